#!/usr/bin/env bash
# tessaly-cli profiles and --profile: a saved profile lists on one line and gives every connection
# option, explicit options override it.
set -euo pipefail
cli=$1
: "${TESSALY_TEST_HOST:?run through ./test}" "${TESSALY_TEST_PORT:?}"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$home/connections"
# A profile with a legacy plain-text password (read, never written) and a start-up script.
printf '%s\r\n' '<?xml version="1.0" encoding="utf-8"?>' \
    '<vantorel_connection version="1.0.0">' \
    "  <host>$TESSALY_TEST_HOST</host>" \
    '  <database>tessaly_cli_profile</database>' \
    "  <port>$TESSALY_TEST_PORT</port>" \
    "  <username>${TESSALY_TEST_USER:-root}</username>" \
    '  <password></password>' \
    '  <compress>False</compress>' \
    '  <use_cache>False</use_cache>' \
    '  <cached_updates>False</cached_updates>' \
    '  <charset>utf8mb4</charset>' \
    '  <script>set @from_profile = 7;</script>' \
    '  <ssl mode="disabled" ca=""/>' \
    '</vantorel_connection>' > "$home/connections/test server.xml"

"$cli" --home "$home" profiles > "$home/list"
printf 'test server\t%s\t%s\t%s\ttessaly_cli_profile\n' "$TESSALY_TEST_HOST" "$TESSALY_TEST_PORT" \
    "${TESSALY_TEST_USER:-root}" | cmp -s - "$home/list" || fail "profiles printed: $(cat "$home/list")"

conn=(--host "$TESSALY_TEST_HOST" --port "$TESSALY_TEST_PORT" --user "${TESSALY_TEST_USER:-root}")
echo "create database if not exists tessaly_cli_profile;" | "$cli" exec "${conn[@]}" -
# The start-up script of the profile ran: a failing check statement proves the variable's value.
echo "select if(@from_profile = 7 and database() = 'tessaly_cli_profile', 1, (select 1 union select 2));" \
    | "$cli" --home "$home" exec --profile "test server" - 2> "$home/err" || fail "$(cat "$home/err")"
if "$cli" --home "$home" exec --profile "no such" - < /dev/null 2> "$home/err"; then
    fail "an unknown profile was accepted"
fi
# An explicit option overrides the profile.
if echo "select 1;" | "$cli" --home "$home" exec --profile "test server" --port 1 - 2>/dev/null; then
    fail "--port did not override the profile"
fi
# A FIFO among the profiles is skipped with a message, never waited on; asked for by name it is
# refused with the file and the reason.
mkfifo "$home/connections/pipe.xml"
timeout 20 "$cli" --home "$home" profiles > "$home/list" 2> "$home/err" || fail "profiles: $(cat "$home/err")"
grep -q '^test server' "$home/list" || fail "profiles printed: $(cat "$home/list")"
grep -q 'skipped ".*pipe.xml": not a regular file' "$home/err" || fail "no message: $(cat "$home/err")"
if timeout 20 "$cli" --home "$home" exec --profile pipe - < /dev/null 2> "$home/err"; then
    fail "a FIFO profile was accepted"
fi
grep -q 'profile "pipe" cannot be read: ".*pipe.xml": not a regular file' "$home/err" \
    || fail "unclear message: $(cat "$home/err")"
echo "cli profiles: all checks passed"
