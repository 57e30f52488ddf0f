#!/usr/bin/env bash
# Compares dump and restore of tessaly-cli on one and on two sessions (--jobs 1, --jobs 2) with
# mariadb-dump --single-transaction and "mariadb < file", on one throwaway server holding one
# 1,000,000-row table and ten 100,000-row tables: wall, user and system time (hyperfine), peak
# memory (/usr/bin/time), and the checksums of each restored copy against the source.
# The dump is also timed in ROUNDS rounds that run the three dumps back to back in turn, with the
# server's CPU time of each: on a machine whose speed drifts, the ratio within a round is steadier
# than hyperfine's means, which time each command's runs together.
# POOL is the server's InnoDB buffer pool: the default 256M holds most but not all of the 322 MB
# of data, so part of every dump reads pages from disk one at a time; 1G holds all of it, and the
# dumps measure the clients and the server's CPU alone.
#   bench/parallel_compare.sh [BUILD_DIR] [BIG_ROWS] [SMALL_ROWS] [RUNS] [ROUNDS] [POOL]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
big=${2:-1000000}
small=${3:-100000}
runs=${4:-3}
rounds=${5:-5}
pool=${6:-256M}
cli=$(realpath "$build/src/cli/tessaly-cli")
[ -x "$cli" ] || { echo "build $cli first" >&2; exit 1; }

work=$(mktemp -d /tmp/tessaly-parallel-bench.XXXXXX)
cleanup() { scripts/server stop "$work/server" || true; rm -rf "$work"; }
trap cleanup EXIT INT TERM
port=$(scripts/server free-port)
scripts/server start "$work/server" "$port" --max-allowed-packet=64M --innodb-buffer-pool-size="$pool"
conn="--host 127.0.0.1 --port $port --user root"
client="mariadb --no-defaults -h127.0.0.1 -P$port -uroot"
dumper="mariadb-dump --no-defaults -h127.0.0.1 -P$port -uroot --single-transaction"
sql() { $client --default-character-set=utf8mb4 "$@"; }

fill() { # table rows
    sql benchsrc <<SQL
create table $1 (id int primary key, name varchar(100), note varchar(255), amount decimal(12,2),
                 created datetime(3), flag tinyint, ratio double, code char(8), key(name))
  engine=InnoDB default charset=utf8mb4;
insert into $1 select seq, concat('name ', seq, ' ', repeat('x', seq % 20)),
  concat('A note with ''quotes'', a ; semicolon, ümlauts and 🍵 ', repeat('ab', seq % 20)),
  seq * 1.25, timestamp'2020-01-01 00:00:00' + interval seq second, seq % 2, seq / 7,
  lpad(hex(seq), 8, '0')
from seq_1_to_$2;
analyze table $1;
SQL
}
sql -e "create database benchsrc"
fill big "$big"
for i in $(seq 1 10); do fill "small$i" "$small"; done
tables="big $(for i in $(seq 1 10); do printf 'small%s ' "$i"; done)"
checksums() { # database
    local list=""
    for t in $tables; do list="$list${list:+, }\`$1\`.$t"; done
    sql -N -e "checksum table $list extended" | awk '{print $2}' | tr '\n' ' '
}
source_sums=$(checksums benchsrc)
sql -N -e "select concat(count(*), ' tables, ', sum(table_rows), ' rows, ',
           round(sum(data_length)/1048576), ' MB') from information_schema.tables
           where table_schema='benchsrc'"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores, buffer pool $pool"

echo "== dump =="
hyperfine --warmup 1 --runs "$runs" --export-markdown "$work/dump.md" \
    -n "tessaly-cli dump --jobs 1" "$cli dump benchsrc $conn --jobs 1 -o $work/j1.sql" \
    -n "tessaly-cli dump --jobs 2" "$cli dump benchsrc $conn --jobs 2 -o $work/j2.sql" \
    -n "mariadb-dump --single-transaction" "$dumper benchsrc > $work/theirs.sql"
for jobs in 1 2; do
    /usr/bin/time -f "tessaly-cli dump --jobs $jobs: peak %M KB, user %U s, system %S s" \
        "$cli" dump benchsrc $conn --jobs "$jobs" -o "$work/j$jobs.sql"
done
/usr/bin/time -f "mariadb-dump: peak %M KB, user %U s, system %S s" \
    sh -c "$dumper benchsrc > $work/theirs.sql"
ls -l "$work/j1.sql" "$work/j2.sql" "$work/theirs.sql" | awk '{print $5, $9}'

# Seconds of CPU the server has used so far.
server_cpu() {
    awk -v tick="$(getconf CLK_TCK)" '{printf "%.2f", ($14 + $15) / tick}' \
        "/proc/$(cat "$work/server/mariadbd.pid")/stat"
}
timed() { # label command...: one line "label wall client-cpu server-cpu"
    local label=$1 before after
    shift
    before=$(server_cpu)
    /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@"
    after=$(server_cpu)
    awk -v l="$label" -v b="$before" -v a="$after" \
        '{printf "%s %s %.2f %.2f\n", l, $1, $2 + $3, a - b}' "$work/time.txt"
}
echo "== dump, $rounds rounds in turn (wall s, client CPU s, server CPU s) =="
: > "$work/rounds.txt"
for round in $(seq 1 "$rounds"); do
    timed j1 "$cli" dump benchsrc $conn --jobs 1 -o "$work/j1.sql" >> "$work/rounds.txt"
    timed j2 "$cli" dump benchsrc $conn --jobs 2 -o "$work/j2.sql" >> "$work/rounds.txt"
    timed theirs sh -c "$dumper benchsrc > $work/theirs.sql" >> "$work/rounds.txt"
done
awk '
    { wall[$1, ++n[$1]] = $2; client[$1] += $3; server[$1] += $4 }
    function median(label,   i, j, k, t, v) {
        k = n[label]
        for (i = 1; i <= k; i++) v[i] = wall[label, i]
        for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
        return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
    }
    END {
        split("j1 j2 theirs", labels, " ")
        names["j1"] = "tessaly-cli dump --jobs 1"; names["j2"] = "tessaly-cli dump --jobs 2"
        names["theirs"] = "mariadb-dump --single-transaction"
        for (l = 1; l <= 3; l++) {
            label = labels[l]
            printf "%-34s median wall %.2f s, mean client CPU %.2f s, mean server CPU %.2f s\n",
                names[label], median(label), client[label] / n[label], server[label] / n[label]
        }
        for (i = 1; i <= n["j2"]; i++) ratio[i] = wall["j2", i] / wall["theirs", i]
        k = n["j2"]
        for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (ratio[j] < ratio[i]) { t = ratio[i]; ratio[i] = ratio[j]; ratio[j] = t }
        printf "--jobs 2 / mariadb-dump per round:"
        for (i = 1; i <= k; i++) printf " %.2f", ratio[i]
        printf " (median %.2f)\n", k % 2 ? ratio[(k + 1) / 2] : (ratio[k / 2] + ratio[k / 2 + 1]) / 2
    }' "$work/rounds.txt"
cp "$work/j2.sql" "$work/j2-first.sql"
"$cli" dump benchsrc $conn --jobs 2 -o "$work/j2.sql"
cmp -s "$work/j2.sql" "$work/j2-first.sql" && echo "two --jobs 2 dumps are equal" ||
    echo "MISMATCH: two --jobs 2 dumps differ"
sql -e "drop database if exists target; create database target"
sql target < "$work/j2.sql"
[ "$(checksums target)" = "$source_sums" ] && echo "the --jobs 2 dump replays to the source" ||
    echo "MISMATCH: the --jobs 2 dump replays to other checksums"

echo "== restore =="
"$cli" backup benchsrc $conn --jobs 2 --folder "$work/backups" > "$work/archive.txt"
archive=$(cat "$work/archive.txt")
prepare="$client -e 'drop database if exists target; create database target'"
hyperfine --runs "$runs" --prepare "$prepare" --export-markdown "$work/restore.md" \
    -n "tessaly-cli restore --jobs 1" "$cli restore '$archive' $conn --database target --jobs 1" \
    -n "tessaly-cli restore --jobs 2" "$cli restore '$archive' $conn --database target --jobs 2" \
    -n "mariadb < file" "$client target < $work/theirs.sql"
for jobs in 1 2; do
    sql -e "drop database if exists target; create database target"
    /usr/bin/time -f "tessaly-cli restore --jobs $jobs: peak %M KB, user %U s, system %S s" \
        "$cli" restore "$archive" $conn --database target --jobs "$jobs"
    [ "$(checksums target)" = "$source_sums" ] || echo "MISMATCH: restore --jobs $jobs"
done
sql -e "drop database if exists target; create database target"
/usr/bin/time -f "mariadb < file: peak %M KB, user %U s, system %S s" \
    sh -c "$client target < $work/theirs.sql"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$work/dump.md" "$work/restore.md"
