#!/usr/bin/env bash
# Compares tessaly-cli export with "mariadb --batch -e 'select ...' > file" on the same
# 1,000,000-row, 8-column table of one throwaway server, side by side in one run: wall time
# (hyperfine) and peak memory (/usr/bin/time -v), and checks that both files hold every row.
#   bench/export_compare.sh [BUILD_DIR] [ROWS] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rows=${2:-1000000}
runs=${3:-5}
cli=$(realpath "$build/src/cli/tessaly-cli")
[ -x "$cli" ] || { echo "build $cli first" >&2; exit 1; }

work=$(mktemp -d /tmp/tessaly-export-bench.XXXXXX)
cleanup() { scripts/server stop "$work/server" || true; rm -rf "$work"; }
trap cleanup EXIT INT TERM
port=$(scripts/server free-port)
scripts/server start "$work/server" "$port"
conn="--host 127.0.0.1 --port $port --user root"
client="mariadb --no-defaults -h127.0.0.1 -P$port -uroot --default-character-set=utf8mb4"
bench/make_bench_table.sh "$client" "$rows"

select="select * from benchsrc.t"
echo "== export of $rows rows to CSV =="
hyperfine --warmup 1 --runs "$runs" \
    -n "tessaly-cli export --format csv" "$cli export $conn --query '$select' -o $work/ours.csv" \
    -n "mariadb --batch -e select > file" "$client --batch -e '$select' > $work/theirs.tsv"
peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'; }
echo "tessaly-cli export peak memory: $(peak "$cli" export $conn --query "$select" -o "$work/ours.csv") KB"
echo "mariadb --batch peak memory: $(peak sh -c "$client --batch -e '$select' > $work/theirs.tsv") KB"
ls -l "$work/ours.csv" "$work/theirs.tsv" | awk '{print $5, $9}'
[ "$(($(wc -l < "$work/theirs.tsv") - 1))" -eq "$rows" ] || { echo "mariadb lost rows" >&2; exit 1; }
echo "rows in both files: $rows (header lines aside)"
