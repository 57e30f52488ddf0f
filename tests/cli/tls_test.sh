#!/usr/bin/env bash
# TLS modes against a throwaway server with its own certificate authority: the verify modes accept
# the server's certificate with the right CA and host name and refuse it otherwise.
set -euo pipefail
cli=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/tessaly-tls.XXXXXX)
cleanup() { "$root/scripts/server" stop "$work/server" || true; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cd "$work"
ca_cert() { # name
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$1" \
        -keyout "$1.key" -out "$1.pem" 2>/dev/null
}
ca_cert test-ca
ca_cert other-ca
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server.key -out server.csr \
    2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' > san.ext
openssl x509 -req -in server.csr -CA test-ca.pem -CAkey test-ca.key -CAcreateserial -days 2 \
    -extfile san.ext -out server.pem 2>/dev/null

port=$("$root/scripts/server" free-port)
"$root/scripts/server" start "$work/server" "$port" --ssl-ca="$work/test-ca.pem" \
    --ssl-cert="$work/server.pem" --ssl-key="$work/server.key"
echo "select 1;" > ok.sql
run() { "$cli" exec --host "$1" --port "$port" --user root "${@:2}" ok.sql 2> err; }

run 127.0.0.1 --ssl-mode required || fail "required: $(cat err)"
# "required" encrypts without checking the certificate: another name or CA does not matter.
run localhost --ssl-mode required || fail "required, another host name: $(cat err)"
run 127.0.0.1 --ssl-mode required --ssl-ca other-ca.pem || fail "required, another CA: $(cat err)"
run 127.0.0.1 --ssl-mode verify-ca --ssl-ca test-ca.pem || fail "verify-ca: $(cat err)"
run 127.0.0.1 --ssl-mode verify-identity --ssl-ca test-ca.pem || fail "verify-identity: $(cat err)"
if run 127.0.0.1 --ssl-mode verify-ca --ssl-ca other-ca.pem; then fail "a foreign CA was accepted"; fi
grep -q 2026 err || fail "unexpected error for a foreign CA: $(cat err)"
if run localhost --ssl-mode verify-identity --ssl-ca test-ca.pem; then
    fail "a certificate for another host name was accepted"
fi
echo "TLS modes: all checks passed"
