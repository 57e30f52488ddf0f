#!/usr/bin/env bash
# tessaly-cli lock-wait against the test server: an ALTER behind another connection's open
# transaction is reported as waiting for a metadata lock, with the connection that holds it; an
# idle connection waits for nothing; a malformed id is a usage error.
set -euo pipefail
cli=$1
: "${TESSALY_TEST_HOST:?run through ./test}" "${TESSALY_TEST_PORT:?}"
conn=(--host "$TESSALY_TEST_HOST" --port "$TESSALY_TEST_PORT" --user "${TESSALY_TEST_USER:-root}")
client=(mariadb --protocol=tcp -h "$TESSALY_TEST_HOST" -P "$TESSALY_TEST_PORT"
        -u "${TESSALY_TEST_USER:-root}" -N -B --unbuffered)
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"${client[@]}" -e "drop database if exists tessaly_cli_lock; create database tessaly_cli_lock;
    create table tessaly_cli_lock.t (a int) engine = InnoDB"
# The plugin names the holder of a metadata lock; it may be there already.
installed=0
"${client[@]}" -e "install soname 'metadata_lock_info'" 2>/dev/null && installed=1

# The holder keeps a transaction open on the table while it sleeps.
"${client[@]}" -e "start transaction; select * from tessaly_cli_lock.t; select connection_id();
    select sleep(60)" > "$work/holder" 2> /dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/holder" ] && break; sleep 0.1; done
holder=$(head -n 1 "$work/holder")
[ -n "$holder" ] || fail "the holder did not start"
"${client[@]}" -e "alter table tessaly_cli_lock.t comment 'x'" > /dev/null 2>&1 &
pids+=($!)
waiter=
for _ in $(seq 100); do
    waiter=$("${client[@]}" -e "select id from information_schema.processlist
        where info like 'alter table tessaly_cli_lock.t%'")
    [ -n "$waiter" ] && break
    sleep 0.1
done
[ -n "$waiter" ] || fail "the alter did not start"

ok=0
for _ in $(seq 100); do
    "$cli" lock-wait "${conn[@]}" "$waiter" > "$work/out" 2> "$work/err" || fail "$(cat "$work/err")"
    if grep -q "metadata lock" "$work/out"; then ok=1; break; fi
    sleep 0.1
done
[ $ok -eq 1 ] || fail "no lock wait reported: $(cat "$work/out")"
grep -q "^held by connection $holder " "$work/out" || fail "holder not named: $(cat "$work/out")"

# Let the holder go: the alter then ends, and its connection waits for nothing.
"${client[@]}" -e "kill query $holder"
wait "${pids[1]}" || true
"$cli" lock-wait "${conn[@]}" "$waiter" > "$work/out" 2> "$work/err" || fail "$(cat "$work/err")"
grep -q "^connection $waiter: runs no statement$" "$work/out" || fail "still waiting: $(cat "$work/out")"

set +e
"$cli" lock-wait "${conn[@]}" "12x" > /dev/null 2>&1
rc=$?
set -e
[ $rc -eq 2 ] || fail "exit code $rc for a malformed id"
"${client[@]}" -e "drop database tessaly_cli_lock"
[ $installed -eq 1 ] && "${client[@]}" -e "uninstall soname 'metadata_lock_info'"
echo "cli lock-wait: ok"
