#!/usr/bin/env bash
# Peak memory of `tessaly-cli backups` and `tessaly-cli restore` on hostile and on large archives,
# on one throwaway server: a 1 MB archive whose index.xml inflates to 1 GB, one whose table entry
# inflates to 1 GB of blanks, and one whose entry holds 1,000,000 short insert statements (which
# restores). Prints wall time and peak resident memory (/usr/bin/time) of each run.
#   bench/archive_memory.sh [BUILD_DIR] [ENTRY_MB]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
entry_mb=${2:-1024}
cli=$(realpath "$build/src/cli/tessaly-cli")
[ -x "$cli" ] || { echo "build $cli first" >&2; exit 1; }

work=$(mktemp -d /tmp/tessaly-archive-bench.XXXXXX)
cleanup() { scripts/server stop "$work/server" >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT INT TERM
port=$(scripts/server free-port)
scripts/server start "$work/server" "$port" >/dev/null
conn=(--host 127.0.0.1 --port "$port" --user root)
mariadb --no-defaults -h127.0.0.1 -P"$port" -uroot -e "create database benchrestore"

# The archives: written with Python's zipfile, streaming the entries so the script itself stays
# small in memory.
python3 - "$work" "$entry_mb" <<'PY'
import sys, zipfile
work, mb = sys.argv[1], int(sys.argv[2])
index = ('<vantorel_backup_index><database>benchrestore</database><host>127.0.0.1</host>'
         '<scripts><script group="table"><name>t</name></script></scripts>'
         '</vantorel_backup_index>')
piece = b' ' * (1 << 20)

def archive(path, entries):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, chunks in entries:
            with z.open(name, 'w', force_zip64=True) as out:
                for chunk in chunks():
                    out.write(chunk)

def blanks(head, tail=b''):
    def chunks():
        yield head
        for _ in range(mb):
            yield piece
        yield tail
    return chunks

def inserts():
    yield b'create table t (id int primary key, v varchar(40));\n'
    row = 0
    for _ in range(40):
        lines = []
        for _ in range(25000):
            lines.append(b"insert into t values (%d, 'a short value of some length');\n" % row)
            row += 1
        yield b''.join(lines)

archive(f'{work}/index_bomb.zip',
        [('index.xml', blanks(index.encode() + b'<!--', b'-->'))])
archive(f'{work}/entry_bomb.zip',
        [('index.xml', lambda: [index.encode()]),
         ('table.t.sql', blanks(b'create table t (id int);\n'))])
archive(f'{work}/many_statements.zip',
        [('index.xml', lambda: [index.encode()]), ('table.t.sql', inserts)])
PY
ls -l "$work"/*.zip

measure() { # label command...
    local label=$1 log="$work/time.log" start end
    shift
    start=$(date +%s.%N)
    /usr/bin/time -v "$@" >"$work/out.log" 2>"$log" || true
    end=$(date +%s.%N)
    printf '%-44s wall %6.2f s   peak %8d KB\n' "$label" "$(echo "$end - $start" | bc)" \
        "$(grep 'Maximum resident' "$log" | awk '{print $NF}')"
    grep -vE "^\s" "$log" | grep -v "Command being timed" | head -3 || true
}

mkdir -p "$work/list"
cp "$work/index_bomb.zip" "$work/list/"
measure "backups (index inflates to ${entry_mb} MB)" \
    "$cli" backups benchrestore "${conn[@]}" --folder "$work/list"
measure "restore (entry inflates to ${entry_mb} MB)" \
    "$cli" restore "$work/entry_bomb.zip" "${conn[@]}" --database benchrestore
mariadb --no-defaults -h127.0.0.1 -P"$port" -uroot -e "drop table if exists benchrestore.t"
measure "restore (1,000,000 inserts in one entry)" \
    "$cli" restore "$work/many_statements.zip" "${conn[@]}" --database benchrestore
mariadb --no-defaults -h127.0.0.1 -P"$port" -uroot -N -e "select count(*) from benchrestore.t"
