#!/usr/bin/env bash
# tessaly-cli dump, transfer, backup, backups and restore against the test server: each copy has
# the source's checksums and objects, a dump file appears only when complete, and a run that
# leaves something out says so and exits 1.
set -euo pipefail
cli=$1
: "${TESSALY_TEST_HOST:?run through ./test}" "${TESSALY_TEST_PORT:?}"
conn=(--host "$TESSALY_TEST_HOST" --port "$TESSALY_TEST_PORT" --user "${TESSALY_TEST_USER:-root}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
run_sql() { "$cli" exec "${conn[@]}" - > /dev/null; }
# Checksums and object names of a database, one line each, without the database name.
fingerprint() {
    local db=$1
    mariadb --no-defaults -N -h"$TESSALY_TEST_HOST" -P"$TESSALY_TEST_PORT" -u"${TESSALY_TEST_USER:-root}" -e "
      select table_name, table_type from information_schema.tables where table_schema = '$db' order by 1;
      select routine_type, routine_name from information_schema.routines where routine_schema = '$db' order by 1, 2;
      select trigger_name from information_schema.triggers where trigger_schema = '$db' order by 1;
      checksum table \`$db\`.plain, \`$db\`.rows_myisam extended;" | sed "s/^$db\.//"
}

run_sql <<'SQL'
drop database if exists tessaly_dump_src;
drop database if exists tessaly_dump_a;
drop database if exists tessaly_dump_b;
drop database if exists tessaly_dump_c;
create database tessaly_dump_src;
use tessaly_dump_src;
create table plain (id int primary key, s varchar(50), b blob, n decimal(20,5)) engine=InnoDB;
insert into plain values (1, 'semi;colon ''quote'' 🍵', x'00FF0D0A5C27', 1.5), (2, null, null, null);
create table rows_myisam (id int, t text) engine=MyISAM;
insert into rows_myisam values (1, 'delimiter |'), (2, 'line\nbreak');
create view v as select id, s from plain;
create trigger plain_ai after insert on plain for each row set @n = new.id;
delimiter $$
create procedure p() begin select 1; select 'a|b'; end$$
delimiter ;
SQL
before=$(fingerprint tessaly_dump_src)

# dump, replayed with exec
"$cli" dump tessaly_dump_src "${conn[@]}" -o "$work/dump.sql" 2> "$work/err" ||
    fail "dump: $(cat "$work/err")"
echo "create database tessaly_dump_a;" | run_sql
"$cli" exec "${conn[@]}" --database tessaly_dump_a "$work/dump.sql" || fail "replaying the dump"
[ "$(fingerprint tessaly_dump_a)" = "$before" ] || fail "dump copy differs"
# --jobs: small tables are read whole, so two sessions write the bytes of one
"$cli" dump tessaly_dump_src "${conn[@]}" --jobs 1 -o "$work/j1.sql" || fail "dump --jobs 1"
"$cli" dump tessaly_dump_src "${conn[@]}" --jobs 2 -o "$work/j2.sql" 2> "$work/err" ||
    fail "dump --jobs 2: $(cat "$work/err")"
cmp -s "$work/j1.sql" "$work/j2.sql" || fail "dump --jobs 2 differs from --jobs 1"
set +e
"$cli" dump tessaly_dump_src "${conn[@]}" --jobs 0 -o "$work/j0.sql" 2> /dev/null
rc=$?
set -e
[ $rc -eq 2 ] || fail "dump --jobs 0 exited $rc"
"$cli" dump tessaly_dump_src "${conn[@]}" --tables plain --no-views --no-routines > "$work/one.sql"
grep -q 'rows_myisam' "$work/one.sql" && fail "--tables kept another table"
grep -q 'drop table if exists `plain`;' "$work/one.sql" || fail "--tables lost the table"
grep -q 'insert into `plain`' "$work/one.sql" || fail "--tables lost the rows"

# transfer into a new database
"$cli" transfer tessaly_dump_src "${conn[@]}" --to-host "$TESSALY_TEST_HOST" \
    --to-port "$TESSALY_TEST_PORT" --to-user "${TESSALY_TEST_USER:-root}" \
    --to-database tessaly_dump_b --create --jobs 2 2> "$work/err" || fail "transfer: $(cat "$work/err")"
[ "$(fingerprint tessaly_dump_b)" = "$before" ] || fail "transfer copy differs"

# backup, list, restore into another database
archive=$("$cli" --home "$work/home" backup tessaly_dump_src "${conn[@]}" --jobs 2 2> "$work/err") ||
    fail "backup: $(cat "$work/err")"
[ -f "$archive" ] || fail "no archive at $archive"
"$cli" --home "$work/home" backups tessaly_dump_src "${conn[@]}" > "$work/list"
[ "$(wc -l < "$work/list")" -eq 1 ] || fail "backups: $(cat "$work/list")"
grep -q 'tables 2, views 1, procedures 1, functions 0' "$work/list" || fail "counts: $(cat "$work/list")"
# an empty list says why: a folder that does not exist, or archives of another server
set +e
"$cli" backups tessaly_dump_src "${conn[@]}" --folder "$work/nope" > "$work/list" 2> "$work/err"
rc=$?
set -e
[ $rc -eq 1 ] || fail "backups of a missing folder exited $rc"
grep -qF "$work/nope does not exist" "$work/err" || fail "missing folder: $(cat "$work/err")"
[ ! -e "$work/nope" ] || fail "backups created the folder it was asked to list"
if [ "$TESSALY_TEST_HOST" != localhost ]; then
    "$cli" backups tessaly_dump_src --folder "$(dirname "$archive")" > "$work/list" 2> "$work/err" ||
        fail "backups without connection options: $(cat "$work/err")"
    [ ! -s "$work/list" ] || fail "listed another server's archive: $(cat "$work/list")"
    grep -qF "from $TESSALY_TEST_HOST (name the server with --host" "$work/err" ||
        fail "no reason for an empty list: $(cat "$work/err")"
fi
echo "create database tessaly_dump_c;" | run_sql
"$cli" restore "$archive" "${conn[@]}" --database tessaly_dump_c --jobs 2 2> "$work/err" ||
    fail "restore: $(cat "$work/err")"
[ "$(fingerprint tessaly_dump_c)" = "$before" ] || fail "restored copy differs"

# a script the archive does not hold is reported
set +e
"$cli" restore "$archive" "${conn[@]}" --database tessaly_dump_c --scripts table:nothing 2> "$work/err"
rc=$?
set -e
[ $rc -eq 1 ] || fail "restore of a missing script exited $rc"
grep -q '^left out: table nothing' "$work/err" || fail "no left-out line: $(cat "$work/err")"

# a missing archive is not found; a folder is no backup archive
restore_refused() {
    set +e
    "$cli" restore "$1" "${conn[@]}" --database tessaly_dump_c 2> "$work/err"
    rc=$?
    set -e
    [ $rc -eq 1 ] || fail "restore of $1 exited $rc"
    grep -qF "tessaly-cli: $1$2" "$work/err" || fail "$1: $(cat "$work/err")"
}
restore_refused "$work/missing.zip" ": file not found"
restore_refused "$work" " is no backup archive"

# an unwritable output leaves nothing behind and fails
set +e
"$cli" dump tessaly_dump_src "${conn[@]}" -o "$work/no/such/folder/dump.sql" 2> "$work/err"
rc=$?
set -e
[ $rc -eq 1 ] || fail "dump into a missing folder exited $rc"

# an object left out for a reason keeps the dump under an incomplete name unless --force
echo "create table tessaly_dump_src.gone (a int);
create view tessaly_dump_src.v_broken as select a from tessaly_dump_src.gone;
drop table tessaly_dump_src.gone;" | run_sql
set +e
"$cli" dump tessaly_dump_src "${conn[@]}" -o "$work/broken.sql" 2> "$work/err"
rc=$?
set -e
[ $rc -eq 1 ] || fail "dump with an invalid view exited $rc"
[ ! -e "$work/broken.sql" ] || fail "an incomplete dump took its name"
[ -f "$work/broken.sql.incomplete" ] || fail "no incomplete dump: $(cat "$work/err")"
grep -q 'left out: view v_broken' "$work/err" || fail "no left-out line: $(cat "$work/err")"
grep -q 'broken.sql.incomplete' "$work/err" || fail "the incomplete name is not said: $(cat "$work/err")"
"$cli" dump tessaly_dump_src "${conn[@]}" -o "$work/broken.sql" --force 2> "$work/err" ||
    fail "dump --force: $(cat "$work/err")"
[ -f "$work/broken.sql" ] || fail "dump --force wrote no file"
grep -q 'left out: view v_broken' "$work/err" || fail "--force hid the left-out view"

# a system-versioned table: the run says that it copies the current rows only, and
# --dump-history copies every version (where the server can write history rows back)
scalar() {
    mariadb --no-defaults -N -h"$TESSALY_TEST_HOST" -P"$TESSALY_TEST_PORT" -u"${TESSALY_TEST_USER:-root}" -e "$1"
}
if [ "$(scalar "select count(*) from information_schema.system_variables
                where variable_name = 'SYSTEM_VERSIONING_INSERT_HISTORY'")" = 1 ]; then
    echo "create table tessaly_dump_src.versioned (id int primary key, x int) with system versioning;
insert into tessaly_dump_src.versioned values (1, 1);
update tessaly_dump_src.versioned set x = 2;" | run_sql
    "$cli" dump tessaly_dump_src "${conn[@]}" --no-views -o "$work/current.sql" 2> "$work/err" ||
        fail "dump of a versioned table: $(cat "$work/err")"
    grep -qF 'note: table versioned: system-versioned: only its current rows are copied, not its history (--dump-history copies it)' \
        "$work/err" || fail "no note on the versioned table: $(cat "$work/err")"
    "$cli" dump tessaly_dump_src "${conn[@]}" --no-views --dump-history -o "$work/history.sql" \
        2> "$work/err" || fail "dump --dump-history: $(cat "$work/err")"
    grep -q 'note: table versioned' "$work/err" && fail "--dump-history still notes the table"
    echo "drop database if exists tessaly_dump_h; create database tessaly_dump_h;" | run_sql
    "$cli" exec "${conn[@]}" --database tessaly_dump_h "$work/history.sql" ||
        fail "replaying the history dump"
    [ "$(scalar "select count(*) from tessaly_dump_h.versioned for system_time all")" = 2 ] ||
        fail "--dump-history lost versions"
    echo "drop database tessaly_dump_h;" | run_sql
fi

# The help says which global lock several reading sessions take and how to stay on one.
help=$("$cli" dump --help 2>&1 || true)
grep -qF 'flush' <<< "$help" && grep -qF 'tables with read lock' <<< "$help" ||
    fail "the help does not name the global lock of --jobs"
grep -qF -- '--jobs 1 never takes the lock' <<< "$help" || fail "the help offers no way around the lock"

echo "drop database tessaly_dump_src; drop database tessaly_dump_a; drop database tessaly_dump_b; drop database tessaly_dump_c;" | run_sql
echo "cli dump: all checks passed"
