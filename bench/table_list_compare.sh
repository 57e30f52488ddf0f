#!/usr/bin/env bash
# Opens a database of 10,000 tables in the Databases view (ui_table_list_bench) and reads
# "show table status" for it with `mariadb -e` (hyperfine), side by side on the same throwaway
# server.
#   bench/table_list_compare.sh [BUILD_DIR] [TABLES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tables=${2:-10000}
bench=$build/bench/ui_table_list_bench
[ -x "$bench" ] || { echo "build $bench first" >&2; exit 1; }

# TESSALY_BENCH_PORT: use the server already running there (the tables are made when the
# database is missing) instead of a throwaway one.
if [ -n "${TESSALY_BENCH_PORT:-}" ]; then
    port=$TESSALY_BENCH_PORT
else
    work=$(mktemp -d /tmp/tessaly-bench.XXXXXX)
    cleanup() { scripts/server stop "$work/server" || true; rm -rf "$work"; }
    trap cleanup EXIT INT TERM
    port=$(scripts/server free-port)
    scripts/server start "$work/server" "$port"
fi
sql() { mariadb --no-defaults -h127.0.0.1 -P"$port" -uroot "$@"; }

db=tessaly_bench_tables
if [ -z "$(sql -N -e "show databases like '$db'")" ]; then
    sql -e "create database $db"
    start=$(date +%s)
    for ((i = 1; i <= tables; i++)); do
        echo "create table t$i (id int primary key, name varchar(40), created datetime, key(name));"
    done | sql "$db"
    echo "created $tables tables in $(($(date +%s) - start)) s"
fi
echo "tables: $(sql -N -e "select count(*) from information_schema.tables where table_schema = '$db'")"

hyperfine --warmup 1 --runs 10 \
    -n 'mariadb -e "show table status"' \
    "mariadb --no-defaults -h127.0.0.1 -P$port -uroot -e 'show table status from $db' > /dev/null"
TESSALY_TEST_HOST=127.0.0.1 TESSALY_TEST_PORT=$port TESSALY_TEST_USER=root \
    TESSALY_BENCH_DATABASE=$db "$bench"
