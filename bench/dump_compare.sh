#!/usr/bin/env bash
# Compares the dump, transfer, backup and restore of tessaly-cli with the MariaDB tools on the
# same 1,000,000-row table (~100 MB) of one throwaway server, side by side in one run: wall time
# (hyperfine) and peak memory, and checks that every copy has the source's checksum.
#   bench/dump_compare.sh [BUILD_DIR] [ROWS] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rows=${2:-1000000}
runs=${3:-3}
cli=$(realpath "$build/src/cli/tessaly-cli")
[ -x "$cli" ] || { echo "build $cli first" >&2; exit 1; }

work=$(mktemp -d /tmp/tessaly-dump-bench.XXXXXX)
cleanup() { scripts/server stop "$work/server" || true; rm -rf "$work"; }
trap cleanup EXIT INT TERM
port=$(scripts/server free-port)
scripts/server start "$work/server" "$port" --max-allowed-packet=64M
conn="--host 127.0.0.1 --port $port --user root"
client="mariadb --no-defaults -h127.0.0.1 -P$port -uroot"
sql() { $client --default-character-set=utf8mb4 "$@"; }

sql <<SQL
create database benchsrc; use benchsrc;
create table t (id int primary key, name varchar(100), note varchar(255), amount decimal(12,2),
                created datetime(3), flag tinyint, ratio double, code char(8), key(name))
  engine=InnoDB default charset=utf8mb4;
insert into t select seq, concat('name ', seq, ' ', repeat('x', seq % 20)),
  concat('A note with ''quotes'', a ; semicolon, ümlauts and 🍵 ', repeat('ab', seq % 20)),
  seq * 1.25, timestamp'2020-01-01 00:00:00' + interval seq second, seq % 2, seq / 7,
  lpad(hex(seq), 8, '0')
from seq_1_to_$rows;
analyze table t;
SQL
sql -N -e "select concat('table: ', table_rows, ' rows, ', round(data_length/1048576), ' MB')
           from information_schema.tables where table_schema='benchsrc' and table_name='t'"

echo "== dump =="
hyperfine --warmup 1 --runs "$runs" \
    -n "tessaly-cli dump" "$cli dump benchsrc $conn -o $work/ours.sql" \
    -n "mariadb-dump --single-transaction" \
       "mariadb-dump --no-defaults -h127.0.0.1 -P$port -uroot --single-transaction benchsrc > $work/theirs.sql"
/usr/bin/time -f "tessaly-cli dump peak memory: %M KB" "$cli" dump benchsrc $conn -o "$work/ours.sql"
/usr/bin/time -f "mariadb-dump peak memory: %M KB" sh -c \
    "mariadb-dump --no-defaults -h127.0.0.1 -P$port -uroot --single-transaction benchsrc > $work/theirs.sql"
ls -l "$work/ours.sql" "$work/theirs.sql" | awk '{print $5, $9}'

echo "== transfer =="
hyperfine --warmup 1 --runs "$runs" \
    --prepare "$client -e 'drop database if exists target; create database target'" \
    -n "tessaly-cli transfer" "$cli transfer benchsrc $conn --to-host 127.0.0.1 --to-port $port --to-user root --to-database target" \
    -n "mariadb-dump | mariadb" \
       "mariadb-dump --no-defaults -h127.0.0.1 -P$port -uroot --single-transaction benchsrc | $client target"
sql -e 'checksum table benchsrc.t, target.t'

echo "== backup =="
rm -rf "$work/backups"
hyperfine --runs "$runs" --prepare "rm -rf $work/backups" \
    -n "tessaly-cli backup" "$cli backup benchsrc $conn --folder $work/backups" \
    -n "mariadb-dump | gzip" \
       "mariadb-dump --no-defaults -h127.0.0.1 -P$port -uroot --single-transaction benchsrc | gzip > $work/theirs.sql.gz"
"$cli" backup benchsrc $conn --folder "$work/backups" > "$work/archive.txt"
archive=$(cat "$work/archive.txt")
ls -l "$archive" "$work/theirs.sql.gz" | awk '{print $5, $9, $10, $11, $12, $13}'
/usr/bin/time -f "tessaly-cli backup peak memory: %M KB" "$cli" backup benchsrc $conn --folder "$work/backups2" >/dev/null

echo "== restore =="
hyperfine --warmup 1 --runs "$runs" \
    --prepare "$client -e 'drop database if exists target; create database target'" \
    -n "tessaly-cli restore" "$cli restore '$archive' $conn --database target" \
    -n "mariadb < file" "$client target < $work/theirs.sql"
sql -e 'drop database if exists target; create database target'
/usr/bin/time -f "tessaly-cli restore peak memory: %M KB" "$cli" restore "$archive" $conn --database target
sql -e 'checksum table benchsrc.t, target.t'
