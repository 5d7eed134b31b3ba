#!/usr/bin/env bash
# Devices on one host of a private network, a client on another.
#   netns_test.sh DEVSIM PROBE
set -euo pipefail
devsim=$1 probe=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
net="ds$$"
if ! "$root/tools/netns" create "$net" 10.89.0.1/24 10.89.0.2/24 2>/dev/null; then
  echo "no permission for network namespaces: skipped"
  "$root/tools/netns" destroy "$net" 2>/dev/null || true
  exit 77
fi
trap '"$root/tools/netns" destroy "$net"' EXIT
"$root/tools/netns" exec "$net" 2 "$devsim" --devices 3 --address 10.89.0.2 --no-rtsp --reboot-ms 500 &
sleep 0.5
cd "$(mktemp -d)"
"$root/tools/netns" exec "$net" 1 "$probe" 10.89.0.1 3
