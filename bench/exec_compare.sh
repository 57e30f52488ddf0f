#!/usr/bin/env bash
# Runs a ~100 MB dump written by mariadb-dump through `tessaly-cli exec` and through `mariadb`,
# side by side on the same throwaway server, and reports wall time (hyperfine) and peak memory.
#   bench/exec_compare.sh [BUILD_DIR] [ROWS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rows=${2:-300000}
cli=$build/src/cli/tessaly-cli
[ -x "$cli" ] || { echo "build $cli first" >&2; exit 1; }

work=$(mktemp -d /tmp/tessaly-bench.XXXXXX)
cleanup() { scripts/server stop "$work/server" || true; rm -rf "$work"; }
trap cleanup EXIT INT TERM
port=$(scripts/server free-port)
scripts/server start "$work/server" "$port"
sql() { mariadb --no-defaults --default-character-set=utf8mb4 -h127.0.0.1 -P"$port" -uroot "$@"; }

sql <<SQL
create database benchsrc; use benchsrc;
create table t (id int primary key, name varchar(100), note text, amount decimal(12,2),
                created datetime(3), payload blob, key(name));
insert into t select seq, concat('name ', seq, ' ', repeat('x', seq % 50)),
  concat('A note with ''quotes'', a ; semicolon, ümlauts and 🍵 ', repeat('abc ', seq % 100)),
  seq * 1.25, now(3) - interval seq second, unhex(sha2(seq, 256))
from seq_1_to_$rows;
SQL
mariadb-dump --no-defaults -h127.0.0.1 -P"$port" -uroot benchsrc > "$work/dump.sql"
echo "dump: $(du -h "$work/dump.sql" | cut -f1)"

prepare="mariadb --no-defaults -h127.0.0.1 -P$port -uroot -e 'drop database if exists target; create database target'"
hyperfine --warmup 1 --runs 5 --prepare "$prepare" \
    -n "tessaly-cli exec" "$cli exec --host 127.0.0.1 --port $port --user root --database target $work/dump.sql" \
    -n "mariadb < file" "mariadb --no-defaults -h127.0.0.1 -P$port -uroot target < $work/dump.sql"

for tool in cli client; do
    sql -e 'drop database if exists target; create database target'
    if [ $tool = cli ]; then
        /usr/bin/time -f "$tool peak memory: %M KB" "$cli" exec --host 127.0.0.1 --port "$port" \
            --user root --database target "$work/dump.sql"
    else
        /usr/bin/time -f "$tool peak memory: %M KB" sh -c \
            "mariadb --no-defaults -h127.0.0.1 -P$port -uroot target < $work/dump.sql"
    fi
done
sql -e 'checksum table benchsrc.t, target.t'
