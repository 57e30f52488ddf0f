#!/usr/bin/env bash
# tessaly-cli exec against the test server: failures are printed with their line, name and number,
# the exit code tells whether any statement failed, and passwords never come from the command line.
set -euo pipefail
cli=$1
: "${TESSALY_TEST_HOST:?run through ./test}" "${TESSALY_TEST_PORT:?}"
conn=(--host "$TESSALY_TEST_HOST" --port "$TESSALY_TEST_PORT" --user "${TESSALY_TEST_USER:-root}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cat > "$work/ok.sql" <<'SQL'
drop database if exists tessaly_cli;
create database tessaly_cli;
use tessaly_cli;
create table t (n int, s varchar(20));
insert into t values (1, 'semi;colon'), (2, '-- not a comment');
delimiter $$
create procedure p() begin select count(*) from t; end$$
delimiter ;
call p();
SQL
"$cli" exec "${conn[@]}" "$work/ok.sql" 2> "$work/err" || fail "a clean script failed: $(cat "$work/err")"

cat > "$work/bad.sql" <<'SQL'
use tessaly_cli;
insert into t values (3, 'x');

selec 1;
insert into t values (4, 'y');
select * from no_such_table;
SQL
set +e
"$cli" exec "${conn[@]}" "$work/bad.sql" 2> "$work/err"
rc=$?
set -e
[ $rc -eq 1 ] || fail "exit code $rc after failed statements"
grep -q '^line 4: ER_PARSE_ERROR (1064): ' "$work/err" || fail "no parse error line: $(cat "$work/err")"
grep -q '^line 6: ER_NO_SUCH_TABLE (1146): ' "$work/err" || fail "no missing table line"
[ "$(wc -l < "$work/err")" -eq 2 ] || fail "unexpected output: $(cat "$work/err")"

set +e
"$cli" exec "${conn[@]}" --stop-on-error "$work/bad.sql" 2> "$work/err"
rc=$?
set -e
[ $rc -eq 1 ] || fail "exit code $rc with --stop-on-error"
[ "$(wc -l < "$work/err")" -eq 1 ] || fail "--stop-on-error went on: $(cat "$work/err")"

echo "select 1;" | "$cli" exec "${conn[@]}" - || fail "reading standard input"
if "$cli" exec "${conn[@]}" --password secret "$work/ok.sql" 2>/dev/null; then
    fail "a password on the command line was taken"
fi
# A password file that is a folder or missing is an error, never a login without a password.
for bad in "$work" "$work/no-such-file"; do
    if "$cli" exec "${conn[@]}" --password-file "$bad" "$work/ok.sql" 2> "$work/err"; then
        fail "--password-file $bad was accepted"
    fi
    grep -q "cannot read the password file $bad: " "$work/err" || fail "unclear: $(cat "$work/err")"
done

# A statement that fails at a NUL byte says where the byte is.
printf 'select 1;\nselect\n  2, sel\0ect;\n' > "$work/nul.sql"
if "$cli" exec "${conn[@]}" "$work/nul.sql" 2> "$work/err"; then fail "the NUL statement passed"; fi
grep -q '^line 2: .*(the statement holds a NUL byte at line 3, byte 9)$' "$work/err" \
    || fail "no NUL position: $(cat "$work/err")"
echo "cli exec: all checks passed"
