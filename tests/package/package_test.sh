#!/usr/bin/env bash
# Builds the Debian package from an already built tree, unpacks it into a scratch root and starts
# both programs from there: they must report their version and the GUI must find the installed
# translations under the package's share folder.
# usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d /tmp/tessaly-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

(cd "$build" && "${CPACK:-cpack}" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
debs=("$scratch"/out/vantorel-tessaly_*.deb)
[ -f "${debs[0]}" ] || fail "no package was built"
deb=${debs[0]}

depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6widgets6 libqscintilla2-qt6-15 libmariadb3 libpugixml1v5 libzip4 libsodium23 libcurl4; do
    [[ ", $depends," == *", $p,"* ]] || fail "Depends lacks $p: $depends"
done

root=$scratch/root
dpkg -x "$deb" "$root"
for f in usr/bin/tessaly usr/bin/tessaly-cli \
    usr/share/vantorel-tessaly/languages/root.xml usr/share/vantorel-tessaly/languages/de.xml \
    usr/share/vantorel-tessaly/client.xml \
    usr/share/applications/example.vantorel.Tessaly.desktop \
    usr/share/icons/hicolor/scalable/apps/example.vantorel.Tessaly.svg \
    usr/share/metainfo/example.vantorel.Tessaly.metainfo.xml; do
    [ -f "$root/$f" ] || fail "the package lacks $f"
done
if [ -f "$(dirname "$0")/../../data/sql_functions.xml" ]; then
    [ -f "$root/usr/share/vantorel-tessaly/sql_functions.xml" ] || fail "the package lacks sql_functions.xml"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$root/usr/share/metainfo/example.vantorel.Tessaly.metainfo.xml" \
        >"$scratch/appstream.log" 2>&1 || { cat "$scratch/appstream.log" >&2; fail "metainfo"; }
fi

"$root/usr/bin/tessaly-cli" --help 2>&1 | grep -q '^usage: tessaly-cli' || fail "tessaly-cli --help"
[ "$("$root/usr/bin/tessaly-cli" --version)" = "tessaly-cli 2.4.0" ] || fail "tessaly-cli --version"

export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$scratch/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
version=$("$root/usr/bin/tessaly" --version 2>/dev/null)
[[ "$version" == *" 2.4.0" ]] || fail "tessaly --version gave: $version"
"$root/usr/bin/tessaly" --help 2>/dev/null | grep -q -- '--languages' || fail "tessaly --help"
languages=$("$root/usr/bin/tessaly" --home "$scratch/home" --languages 2>/dev/null) ||
    fail "tessaly found no translations: $languages"
[ "$(head -n1 <<<"$languages")" = "$root/usr/share/vantorel-tessaly/languages/" ] ||
    fail "tessaly took its translations from elsewhere: $languages"
grep -q $'^root.xml\tEnglish$' <<<"$languages" || fail "no English translation: $languages"
grep -q $'^de.xml\tDeutsch$' <<<"$languages" || fail "no German translation: $languages"
echo "package test passed: $(basename "$deb")"
