#!/usr/bin/env bash
# Compares tessaly-cli import with "mariadb -e 'load data local infile ...'" on the same CSV file
# of a 1,000,000-row, 8-column table (written by tessaly-cli export), into an empty copy of the
# table on one throwaway server, side by side in one run: wall time (hyperfine) and peak memory,
# and checks that both copies have the source's checksum.
#   bench/import_compare.sh [BUILD_DIR] [ROWS] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rows=${2:-1000000}
runs=${3:-5}
cli=$(realpath "$build/src/cli/tessaly-cli")
[ -x "$cli" ] || { echo "build $cli first" >&2; exit 1; }

work=$(mktemp -d /tmp/tessaly-import-bench.XXXXXX)
cleanup() { scripts/server stop "$work/server" || true; rm -rf "$work"; }
trap cleanup EXIT INT TERM
port=$(scripts/server free-port)
scripts/server start "$work/server" "$port"
conn="--host 127.0.0.1 --port $port --user root"
client="mariadb --no-defaults -h127.0.0.1 -P$port -uroot --default-character-set=utf8mb4"
bench/make_bench_table.sh "$client" "$rows"
"$cli" export $conn --table benchsrc.t -o "$work/t.csv" 2>/dev/null
ls -l "$work/t.csv" | awk '{print "file:", $5, "bytes"}'

reset="$client -e 'drop table if exists benchsrc.t2; create table benchsrc.t2 like benchsrc.t'"
cat > "$work/load.sql" <<SQL
load data local infile '$work/t.csv' into table benchsrc.t2 character set utf8mb4
  fields terminated by ',' optionally enclosed by '"' lines terminated by '\r\n' ignore 1 lines
SQL
echo "== import of $rows rows from CSV =="
hyperfine --runs "$runs" --prepare "$reset" \
    -n "tessaly-cli import" "$cli import $conn $work/t.csv --table benchsrc.t2 --header" \
    -n "mariadb -e load data local infile" "$client --local-infile=1 < $work/load.sql"
peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'; }
sh -c "$reset"
echo "tessaly-cli import peak memory: $(peak "$cli" import $conn "$work/t.csv" --table benchsrc.t2 --header) KB"
$client -N -e 'checksum table benchsrc.t, benchsrc.t2'
sh -c "$reset"
echo "mariadb load data peak memory: $(peak sh -c "$client --local-infile=1 < $work/load.sql") KB"
$client -N -e 'checksum table benchsrc.t, benchsrc.t2'
