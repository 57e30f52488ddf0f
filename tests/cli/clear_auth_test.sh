#!/usr/bin/env bash
# A fake server without TLS that asks for a clear-text password: no mode may send the password,
# and the required modes send nothing at all (not even the user name) before they refuse.
set -euo pipefail
cli=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/tessaly-clear-auth.XXXXXX)
server_pid=
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cd "$work"
echo "select 1;" > ok.sql
export TESSALY_PASSWORD=Pw-7f3a9c-secret
# mode  expected error number
cases="disabled:5010 preferred:5010 required:2026 verify-ca:2026 verify-identity:2026"
for plugin in mysql_clear_password dialog; do
    rm -f port record
    python3 "$here/fake_auth_server.py" port record "$plugin" &
    server_pid=$!
    for _ in $(seq 100); do [ -s port ] && break; sleep 0.1; done
    [ -s port ] || fail "the fake server did not start"
    for c in $cases; do
        mode=${c%%:*} number=${c#*:}
        : > record
        if "$cli" exec --host 127.0.0.1 --port "$(cat port)" --user bob --ssl-mode "$mode" \
            ok.sql 2> err; then
            fail "$plugin/$mode: connected"
        fi
        grep -q "($number)" err || fail "$plugin/$mode: unexpected error: $(cat err)"
        if grep -q -a "$TESSALY_PASSWORD" record; then fail "$plugin/$mode: password sent"; fi
        if [ "$number" = 2026 ] && [ -s record ]; then
            fail "$plugin/$mode: sent $(wc -c < record) bytes before refusing"
        fi
    done
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=
done
echo "clear-text authentication: all checks passed"
