#!/usr/bin/env bash
# tessaly-cli export and import against the test server: an exported table imports back with the
# source's checksum (through local infile and through inserts), every format writes a file, a bad
# record is reported by its line with exit code 1, a pipe or a FIFO is read once and Ctrl-C cancels
# it, a table that cannot roll back says what stayed, a failed --create leaves no table, and a
# failed export leaves no file.
set -euo pipefail
cli=$1
: "${TESSALY_TEST_HOST:?run through ./test}" "${TESSALY_TEST_PORT:?}"
conn=(--host "$TESSALY_TEST_HOST" --port "$TESSALY_TEST_PORT" --user "${TESSALY_TEST_USER:-root}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
run_sql() { "$cli" exec "${conn[@]}" - > /dev/null; }
value() {
    mariadb --no-defaults -N -h"$TESSALY_TEST_HOST" -P"$TESSALY_TEST_PORT" \
        -u"${TESSALY_TEST_USER:-root}" -e "$1"
}
checksum() {
    mariadb --no-defaults -N -h"$TESSALY_TEST_HOST" -P"$TESSALY_TEST_PORT" \
        -u"${TESSALY_TEST_USER:-root}" -e "checksum table tessaly_cli_export.$1 extended" | cut -f2
}

run_sql <<'SQL'
drop database if exists tessaly_cli_export;
create database tessaly_cli_export;
use tessaly_cli_export;
create table src (id int primary key, s varchar(50), b blob, n decimal(20,5), d datetime);
insert into src values (1, 'semi;colon, "quote"\nline 🍵', x'00FF0D0A5C27', 1.5, '2024-01-02 03:04:05'),
  (2, null, null, null, null), (3, '', x'', 0, '0000-00-00 00:00:00');
create table copy_a like src;
create table copy_b like src;
SQL

"$cli" export "${conn[@]}" --table tessaly_cli_export.src -o "$work/src.csv" 2> "$work/err" ||
    fail "export: $(cat "$work/err")"
grep -q '^3 rows' "$work/err" || fail "no row count: $(cat "$work/err")"
head -1 "$work/src.csv" | grep -q '^id,s,b,n,d' || fail "no header: $(head -1 "$work/src.csv")"
"$cli" import "$work/src.csv" "${conn[@]}" --database tessaly_cli_export --table copy_a --header \
    2> "$work/err" || fail "import: $(cat "$work/err")"
[ "$(checksum copy_a)" = "$(checksum src)" ] || fail "csv copy differs"

"$cli" export "${conn[@]}" --database tessaly_cli_export --query 'select * from src order by id' \
    --format tsv --binary base64 --no-header -o "$work/src.tsv" 2> /dev/null || fail "tsv export"
"$cli" import "$work/src.tsv" "${conn[@]}" --table tessaly_cli_export.copy_b --format tsv \
    --binary base64 --no-local-infile 2> "$work/err" || fail "tsv import: $(cat "$work/err")"
[ "$(checksum copy_b)" = "$(checksum src)" ] || fail "tsv copy differs"

for format in json jsonl sql; do
    "$cli" export "${conn[@]}" --table tessaly_cli_export.src --format $format \
        -o "$work/src.$format" 2> /dev/null || fail "export --format $format"
done
python3 -c "import json,sys; rows=json.load(open(sys.argv[1])); assert len(rows)==3 and rows[0]['b']=='00FF0D0A5C27', rows" \
    "$work/src.json" || fail "json export is no array of 3 objects"
[ "$(wc -l < "$work/src.jsonl")" -eq 3 ] || fail "jsonl export has no 3 lines"
grep -q 'insert into `src`' "$work/src.sql" || fail "sql export names no table"

# a bad record: its line is reported, the rest is stored, exit code 1
printf 'id,s\n10,ten\n11,"open\n' > "$work/bad.csv"
set +e
"$cli" import "$work/bad.csv" "${conn[@]}" --table tessaly_cli_export.copy_a --header 2> "$work/err"
rc=$?
set -e
[ $rc -eq 1 ] || fail "import of a bad file exited $rc"
grep -q '^line 3: ' "$work/err" || fail "no line of the bad record: $(cat "$work/err")"

# --create guesses the columns
"$cli" import "$work/src.csv" "${conn[@]}" --table tessaly_cli_export.made --header --create \
    2> "$work/err" || fail "import --create: $(cat "$work/err")"
grep -q 'create table' "$work/err" || fail "--create did not show its statement"

# a pipe is read once: every record is stored
seq 1 5000 | sed 's/.*/&,row &/' | sed '1i id,s' > "$work/many.csv"
echo "create table tessaly_cli_export.piped (id int, s varchar(20));" | run_sql
cat "$work/many.csv" | timeout 120 "$cli" import /dev/stdin "${conn[@]}" \
    --table tessaly_cli_export.piped --header 2> "$work/err" || fail "pipe import: $(cat "$work/err")"
grep -q '^5000 rows imported' "$work/err" || fail "pipe import lost records: $(cat "$work/err")"
[ "$(value 'select count(*) from tessaly_cli_export.piped')" = 5000 ] ||
    fail "the table has not every record of the pipe"

# a FIFO whose record draws a warning (refused under the strict SQL mode): the failure names its
# line, nothing stays, and the import does not wait for a second writer
mkfifo "$work/fifo"
sed 's/^4000,.*/4000,much too long to fit/' "$work/many.csv" > "$work/long.csv"
echo "create table tessaly_cli_export.fifo (id int, s varchar(12));" | run_sql
cat "$work/long.csv" > "$work/fifo" &
set +e
timeout 120 "$cli" import "$work/fifo" "${conn[@]}" --table tessaly_cli_export.fifo --header \
    2> "$work/err"
rc=$?
set -e
wait
[ $rc -eq 1 ] || fail "import of a refused record from a FIFO exited $rc: $(cat "$work/err")"
grep -q 'line 4001: .*nothing stored\|nothing stored.*line 4001: ' "$work/err" ||
    fail "no line of the refused record: $(cat "$work/err")"

# Ctrl-C while a FIFO's writer is silent ends the import as cancelled
timeout 120 "$cli" import "$work/fifo" "${conn[@]}" --table tessaly_cli_export.fifo --header \
    2> "$work/err" &
pid=$!
exec 3> "$work/fifo" # returns once the import has opened the FIFO
kill -INT $pid
set +e
wait $pid
rc=$?
set -e
exec 3>&-
[ $rc -eq 130 ] || fail "Ctrl-C on a FIFO import exited $rc: $(cat "$work/err")"
grep -q 'cancelled, nothing stored' "$work/err" || fail "no cancel message: $(cat "$work/err")"

# a table that cannot roll back: the refused record's line and the rows that stayed are said
echo "create table tessaly_cli_export.kept (a int not null) engine=MyISAM;" | run_sql
printf '1\n2\n3\nnot a number\n5\n' > "$work/kept.csv"
set +e
"$cli" import "$work/kept.csv" "${conn[@]}" --table tessaly_cli_export.kept 2> "$work/err"
rc=$?
set -e
[ $rc -eq 1 ] || fail "import of a refused record into MyISAM exited $rc"
grep -q 'nothing stored' "$work/err" && fail "rows stayed, but: $(cat "$work/err")"
grep -q 'line 4: ' "$work/err" || fail "no line of the refused record: $(cat "$work/err")"
grep -q 'cannot roll back: 5 rows of the file stayed' "$work/err" ||
    fail "the rows that stayed are not said: $(cat "$work/err")"

# --create leaves no table behind when the import fails
{ echo n; seq 1 1001; echo x; } > "$work/late.csv"
set +e
"$cli" import "$work/late.csv" "${conn[@]}" --table tessaly_cli_export.late --header --create \
    2> "$work/err"
rc=$?
set -e
[ $rc -eq 1 ] || fail "a failed import --create exited $rc: $(cat "$work/err")"
[ "$(value "select count(*) from information_schema.tables where table_schema = \
'tessaly_cli_export' and table_name = 'late'")" = 0 ] ||
    fail "a failed import --create left its table behind"

# a failed query leaves no file
set +e
"$cli" export "${conn[@]}" --query 'select * from tessaly_cli_export.nothing' -o "$work/none.csv" \
    2> "$work/err"
rc=$?
set -e
[ $rc -eq 1 ] || fail "export of a missing table exited $rc"
[ ! -e "$work/none.csv" ] || fail "a failed export left a file"
[ "$(ls -A "$work" | grep -c '^\.')" -eq 0 ] || fail "a temporary file was left behind"

# In a sticky folder writable by everyone, another user's link is not followed (the kernel's
# protected-symlinks rule); the caller's own link is. A replaced file keeps its owner.
if [ "$(id -u)" -eq 0 ] && id nobody > /dev/null 2>&1; then
    mkdir -m 1777 "$work/shared"
    echo "victim" > "$work/victim.txt"
    ln -s ../victim.txt "$work/shared/planted.csv"
    chown -h nobody "$work/shared/planted.csv"
    set +e
    "$cli" export "${conn[@]}" --table tessaly_cli_export.src -o "$work/shared/planted.csv" \
        2> "$work/err"
    rc=$?
    set -e
    [ $rc -eq 1 ] || fail "export through another user's link in a sticky folder exited $rc"
    grep -q 'Refused to follow the symbolic link' "$work/err" || fail "no refusal: $(cat "$work/err")"
    [ "$(cat "$work/victim.txt")" = victim ] || fail "the link's target was replaced"
    ln -s ../victim.txt "$work/shared/own.csv"
    "$cli" export "${conn[@]}" --table tessaly_cli_export.src -o "$work/shared/own.csv" \
        2> "$work/err" || fail "export through the caller's own link: $(cat "$work/err")"
    cmp -s "$work/victim.txt" "$work/src.csv" || fail "the caller's own link was not followed"
    echo "theirs" > "$work/theirs.csv"
    chown nobody "$work/theirs.csv"
    "$cli" export "${conn[@]}" --table tessaly_cli_export.src -o "$work/theirs.csv" \
        2> "$work/err" || fail "export over another user's file: $(cat "$work/err")"
    [ "$(stat -c %U "$work/theirs.csv")" = nobody ] || fail "the replaced file lost its owner"
    rm -rf "$work/shared" "$work/victim.txt" "$work/theirs.csv"
fi

echo "drop database tessaly_cli_export;" | run_sql
echo "cli export: all checks passed"
