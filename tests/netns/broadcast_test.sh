#!/usr/bin/env bash
# A UDP broadcast to 255.255.255.255:3001 sent from one test host reaches
# another, while the caller's namespace neither gains an interface nor sends.
#
#   broadcast_test.sh NET_PROBE NETNS_TOOL
# Exit 77 (skipped) where network namespaces cannot be made.
set -euo pipefail
probe=$1
netns=$2
source "$(dirname "$0")/lib.sh" bc
msg="zq-broadcast-$net"

# Name of every interface in the caller's namespace.
links() { ip -o link show | awk -F': ' '{print $2}' | sort; }
# "name tx_bytes tx_packets" of every interface but loopback (/proc/net is per namespace).
tx_counters() { awk 'NR > 2 { sub(":", " "); if ($1 != "lo") print $1, $10, $11 }' /proc/net/dev | sort; }

links_before=$(links)
tx_before=$(tx_counters)

"$netns" create "$net" 10.231.0.1/24 10.231.0.2/24
[ "$(links)" = "$links_before" ] || fail "test interfaces appeared in the caller's namespace: $(links | tr '\n' ' ')"
self_ns=$(readlink /proc/self/ns/net)
host1_ns=$("$netns" exec "$net" 1 readlink /proc/self/ns/net)
host2_ns=$("$netns" exec "$net" 2 readlink /proc/self/ns/net)
[ "$host1_ns" != "$self_ns" ] && [ "$host2_ns" != "$self_ns" ] && [ "$host1_ns" != "$host2_ns" ] ||
  fail "hosts do not have namespaces of their own"

"$netns" exec "$net" 2 "$probe" recv 3001 5000 "$work/ready" >"$work/got" &
receiver=$!
for _ in $(seq 100); do
  [ -s "$work/ready" ] && break
  sleep 0.05
done
[ -s "$work/ready" ] || fail "receiver did not bind"

"$netns" exec "$net" 1 "$probe" send 10.231.0.1 eth0 255.255.255.255 3001 "$msg" || fail "send failed"
wait "$receiver" || fail "host 2 received nothing"
got=$(cat "$work/got")
[ "$got" = "10.231.0.1 $msg" ] || fail "host 2 received '$got'"

"$netns" destroy "$net"
[ -z "$(ip netns list | awk '{print $1}' | grep -E "^$net-" || true)" ] || fail "namespaces left after destroy"
[ "$(links)" = "$links_before" ] || fail "interfaces left in the caller's namespace"
[ "$(tx_counters)" = "$tx_before" ] || fail "the caller's namespace sent: $(tx_counters | tr '\n' ' ')"
echo "PASS: host 2 got '$got'; caller's namespace untouched"
