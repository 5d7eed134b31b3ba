#!/usr/bin/env bash
# The boot-loader's TFTP server run by an ordinary user: real TFTP clients
# (tftp-hpa, curl) get a firmware file byte for byte on a high port, refusals
# are told, port 69 is denied until one of the grants the log names is made,
# and each grant works.
#
#   tftp_user_test.sh TFTP_SERVE
# Exit 77 (skipped) where no ordinary user can be run or the clients are missing.
set -euo pipefail
serve=$1
SKIP=77
fail() { echo "FAIL: $*" >&2; exit 1; }
as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }

# The sysctl grant below changes a namespace-wide setting: run in a network
# namespace of our own, so the tests beside this one keep port 69 closed.
if [ -z "${ZQ_TFTP_USER_OWN_NET:-}" ]; then
  unshare --net true 2>/dev/null || { echo "SKIP: no network namespace of its own here"; exit $SKIP; }
  ZQ_TFTP_USER_OWN_NET=1 exec unshare --net -- bash "$0" "$@"
fi

as_user true 2>/dev/null || { echo "SKIP: cannot run a program as an ordinary user here"; exit $SKIP; }
command -v tftp >/dev/null && command -v curl >/dev/null || { echo "SKIP: tftp or curl missing"; exit $SKIP; }
[ "$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start)" -gt 69 ] || { echo "SKIP: port 69 open to all here"; exit $SKIP; }
ip link set lo up 2>/dev/null || true

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
# Ends the server started last: its input closes.
stop_last() {
  exec {hold}>&-
  wait "${pids[-1]}" || true
}
trap cleanup EXIT
chmod 755 "$work"
folder="$work/firmware"
mkdir -m 755 "$folder"
head -c 300001 /dev/urandom >"$folder/firmware_IPCX_v2.bin"
chmod 644 "$folder/firmware_IPCX_v2.bin"

# Starts the server (the command before it may change who runs it) with its
# input held open on $hold; sets $port, or fails with what it printed.
start() {
  local out="$work/out$((${#pids[@]} + 1))"
  mkfifo "$out.in"
  "$@" <"$out.in" >"$out" 2>&1 &
  pids+=($!)
  exec {hold}>"$out.in"
  for _ in $(seq 200); do
    grep -q -e '^listening' -e '^start failed' "$out" 2>/dev/null && break
    sleep 0.05
  done
  grep -q '^listening' "$out" || { cat "$out" >&2; return 1; }
  port=$(awk '/^listening/ { print $2 }' "$out")
  log=$out
}

# As an ordinary user on a high port.
start as_user "$serve" 127.0.0.1 0 "$folder" || fail "an ordinary user's server did not start"
grep -q "uid 65534" "$log" || fail "the server does not run as the ordinary user: $(cat "$log")"
(cd "$work" && tftp -m binary 127.0.0.1 "$port" -c get firmware_IPCX_v2.bin got-tftp)
cmp "$folder/firmware_IPCX_v2.bin" "$work/got-tftp" || fail "tftp-hpa got other bytes"
curl -sS --tftp-blksize 1024 -o "$work/got-curl" "tftp://127.0.0.1:$port/firmware_IPCX_v2.bin"
cmp "$folder/firmware_IPCX_v2.bin" "$work/got-curl" || fail "curl got other bytes"
! curl -sS -o "$work/none" "tftp://127.0.0.1:$port/missing.bin" 2>/dev/null || fail "a missing file was served"
(cd "$work" && tftp -m binary 127.0.0.1 "$port" -c get ../../etc/passwd got-outside) || true
[ ! -s "$work/got-outside" ] || fail "a file outside the folder was served"
for _ in $(seq 200); do grep -q "event file-missing ../../etc/passwd" "$log" && break; sleep 0.05; done
grep -q "event file-missing missing.bin" "$log" || fail "the missing file was not told: $(cat "$log")"
grep -q "event file-missing ../../etc/passwd" "$log" || fail "the name outside was not told: $(cat "$log")"

# Port 69: denied to the ordinary user...
! as_user "$serve" 127.0.0.1 69 "$folder" </dev/null >"$work/denied" || fail "port 69 opened without a grant"
grep -q "start failed: EACCES" "$work/denied" || fail "port 69: $(cat "$work/denied")"
# ...granted to the program by a file capability...
cp "$serve" "$work/tftp_serve_granted"
if setcap cap_net_bind_service=+ep "$work/tftp_serve_granted" 2>/dev/null; then
  start as_user "$work/tftp_serve_granted" 127.0.0.1 69 "$folder" || fail "setcap did not grant port 69"
  (cd "$work" && tftp -m binary 127.0.0.1 69 -c get firmware_IPCX_v2.bin got-69)
  cmp "$folder/firmware_IPCX_v2.bin" "$work/got-69" || fail "port 69 (setcap) served other bytes"
  stop_last
else
  echo "note: setcap not possible on this file system; that grant was not tried"
fi
# ...or to every user by the unprivileged start (this test's own namespace).
sysctl -qw net.ipv4.ip_unprivileged_port_start=69
start as_user "$serve" 127.0.0.1 69 "$folder" || fail "the unprivileged start did not open port 69"
rm -f "$work/got-69"
(cd "$work" && tftp -m binary 127.0.0.1 69 -c get firmware_IPCX_v2.bin got-69)
cmp "$folder/firmware_IPCX_v2.bin" "$work/got-69" || fail "port 69 (sysctl) served other bytes"
echo "PASS: served byte for byte as uid 65534 with tftp-hpa and curl; port 69 denied, then granted both ways"
