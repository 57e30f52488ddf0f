#!/usr/bin/env bash
# tessaly-cli through an SSH tunnel: a throwaway OpenSSH server on 127.0.0.1 (own host key, own
# configuration, an authorized test key; the client uses a configuration file and known-hosts
# file of the test's folder, never ~/.ssh). A dump through --ssh replays to the source's rows; a
# profile's jump is used; an unknown host key is refused with ssh's message.
set -euo pipefail
cli=$1
: "${TESSALY_TEST_HOST:?run through ./test}" "${TESSALY_TEST_PORT:?}"
conn=(--host "$TESSALY_TEST_HOST" --port "$TESSALY_TEST_PORT" --user "${TESSALY_TEST_USER:-root}" --ssl-mode disabled)
work=$(mktemp -d)
sshd_pid=
cleanup() {
    [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null && wait "$sshd_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 0; }

# A jump host or user holding shell metacharacters is refused by the program itself: the ssh on
# PATH (a stand-in that records being run) is never started.
mkdir "$work/bin"
printf '#!/bin/sh\ntouch "%s/ssh-ran"\nexit 255\n' "$work" > "$work/bin/ssh"
chmod +x "$work/bin/ssh"
for jump in 'bastion;id' 'ops$(id)@bastion' 'bastion|x' "o'ps@bastion" 'bastion`id`'; do
    set +e
    echo "select 1;" | PATH="$work/bin:$PATH" "$cli" exec "${conn[@]}" --ssh "$jump" - \
        > /dev/null 2> "$work/err"
    rc=$?
    set -e
    [ $rc -eq 2 ] || fail "--ssh '$jump' exited $rc: $(cat "$work/err")"
    grep -q "is not a \(host\|user\) name" "$work/err" || fail "--ssh '$jump': $(cat "$work/err")"
    [ ! -e "$work/ssh-ran" ] || fail "--ssh '$jump' started ssh"
done

[ -x /usr/sbin/sshd ] && command -v ssh >/dev/null && command -v ssh-keygen >/dev/null ||
    skip "OpenSSH's client and server are not installed"
for key in host_key client_key; do ssh-keygen -q -t ed25519 -N '' -f "$work/$key"; done
cp "$work/client_key.pub" "$work/authorized_keys"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/sshd_config" <<EOF
ListenAddress 127.0.0.1
HostKey $work/host_key
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
StrictModes no
UsePAM no
PermitRootLogin yes
PasswordAuthentication no
KbdInteractiveAuthentication no
AllowTcpForwarding yes
AllowStreamLocalForwarding yes
EOF
cat > "$work/ssh_config" <<EOF
Host *
  IdentityFile $work/client_key
  IdentitiesOnly yes
  UserKnownHostsFile $work/known_hosts
  GlobalKnownHostsFile /dev/null
EOF
: > "$work/known_hosts"
sshd=(/usr/sbin/sshd -D -e -f "$work/sshd_config" -p "$port")
# sshd needs its privilege separation folder; without one it runs with a private /run.
if [ -d /run/sshd ]; then
    "${sshd[@]}" 2> "$work/sshd.log" &
else
    unshare --mount --propagation private sh -c \
        'mount -t tmpfs tmpfs /run && mkdir -m 0755 /run/sshd && exec "$@"' sh "${sshd[@]}" \
        2> "$work/sshd.log" &
fi
sshd_pid=$!
for _ in $(seq 1 250); do
    kill -0 "$sshd_pid" 2>/dev/null || skip "sshd cannot run here: $(cat "$work/sshd.log")"
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.02
done
ssh_opts=(--ssh "root@127.0.0.1:$port" --ssh-config "$work/ssh_config")

# An unknown host key is refused, and nothing is added to the known hosts.
set +e
echo "select 1;" | "$cli" exec "${conn[@]}" "${ssh_opts[@]}" - > /dev/null 2> "$work/err"
rc=$?
set -e
[ $rc -eq 1 ] || fail "an unknown host key: exit $rc"
grep -q "Host key verification failed" "$work/err" || fail "no ssh message: $(cat "$work/err")"
[ ! -s "$work/known_hosts" ] || fail "the host key was added to the known hosts"
# Export and import go through the jump too: the same refusal, never a connection straight to the
# host as the jump sees it.
refusedAtTheJump() { # refusedAtTheJump COMMAND ARGS...
    set +e
    "$cli" "$@" "${conn[@]}" "${ssh_opts[@]}" > /dev/null 2> "$work/err"
    local rc=$?
    set -e
    [ $rc -eq 1 ] || fail "$1 with an unknown host key: exit $rc"
    grep -q "Host key verification failed" "$work/err" ||
        fail "$1 did not go through the jump: $(cat "$work/err")"
}
printf 'id\n1\n' > "$work/rows.csv"
refusedAtTheJump export --query "select 1" -o "$work/out.csv"
refusedAtTheJump import "$work/rows.csv" --table tessaly_ssh_src.t --header

echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$work/host_key.pub")" > "$work/known_hosts"
echo "drop database if exists tessaly_ssh_src; create database tessaly_ssh_src;
      create table tessaly_ssh_src.t (id int primary key, s varchar(20));
      insert into tessaly_ssh_src.t values (1, 'through'), (2, 'the tunnel');" |
    "$cli" exec "${conn[@]}" "${ssh_opts[@]}" - > /dev/null 2> "$work/err" ||
    fail "exec through the tunnel: $(cat "$work/err")"
"$cli" dump tessaly_ssh_src "${conn[@]}" "${ssh_opts[@]}" -o "$work/dump.sql" 2> "$work/err" ||
    fail "dump through the tunnel: $(cat "$work/err")"
grep -q "'the tunnel'" "$work/dump.sql" || fail "the dump lacks the rows"

# A profile's jump: saved by hand in the profile folder, used by --profile.
mkdir -p "$work/home/connections"
printf '%s\r\n' '<?xml version="1.0" encoding="utf-8"?>' '<vantorel_connection version="1.0.0">' \
    "        <host>$TESSALY_TEST_HOST</host>" "        <port>$TESSALY_TEST_PORT</port>" \
    "        <username>${TESSALY_TEST_USER:-root}</username>" \
    '        <ssl mode="disabled" ca=""/>' \
    "        <ssh host=\"127.0.0.1\" port=\"$port\" user=\"root\"/>" \
    '</vantorel_connection>' > "$work/home/connections/jump.xml"
echo "select concat('rows: ', count(*)) from tessaly_ssh_src.t;" |
    "$cli" --home "$work/home" exec --profile jump --ssh-config "$work/ssh_config" - \
        > "$work/out" 2> "$work/err" || fail "exec with the profile's jump: $(cat "$work/err")"
echo "drop database tessaly_ssh_src;" | "$cli" exec "${conn[@]}" - > /dev/null
echo "ok"
