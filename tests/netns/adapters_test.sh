#!/usr/bin/env bash
# Adapters on a host with two addresses and a default route: the first address
# is the adapter's, the gateway comes from the route table, and finding the
# best interface sends nothing.
#
#   adapters_test.sh NET_PROBE NETNS_TOOL
# Exit 77 (skipped) where network namespaces cannot be made.
set -euo pipefail
probe=$1
netns=$2
source "$(dirname "$0")/lib.sh" ad

"$netns" create "$net" 10.232.0.1/24 10.232.0.2/24
host1() { "$netns" exec "$net" 1 "$@"; }
host1 sysctl -qw net.ipv6.conf.all.disable_ipv6=1  # keeps the host quiet while packets are counted
ip -n "$net-1" addr add 10.232.0.11/24 dev eth0
ip -n "$net-1" route add default via 10.232.0.2

got=$(host1 "$probe" adapters)
expected="eth0 10.232.0.1 10.232.0.255 10.232.0.2
lo 127.0.0.1 0.0.0.0 0.0.0.0 loopback"
[ "$got" = "$expected" ] || fail "adapters: got '$got'"
# An address added without a broadcast address still yields the subnet's.
ip -n "$net-2" addr flush dev eth0
ip -n "$net-2" addr add 10.232.0.2/24 dev eth0
got=$("$netns" exec "$net" 2 "$probe" adapters | head -1)
[ "$got" = "eth0 10.232.0.2 10.232.0.255 0.0.0.0" ] || fail "adapters without brd: got '$got'"

eth0_tx() { host1 awk '{ sub(":", " ") } $1 == "eth0" { print $11 }' /proc/net/dev; }
tx_before=$(eth0_tx)
for dest in 198.51.100.7:eth0 10.232.0.2:eth0 255.255.255.255:eth0 127.0.0.1:lo; do
  got=$(host1 "$probe" best "${dest%%:*}") || fail "best ${dest%%:*}: no answer"
  [ "$got" = "${dest#*:}" ] || fail "best ${dest%%:*}: got '$got'"
done
[ "$(eth0_tx)" = "$tx_before" ] || fail "looking up the best interface sent packets"
# Host 2 has no default route: nothing to name.
if "$netns" exec "$net" 2 "$probe" best 198.51.100.7; then fail "best without a route"; fi
echo "PASS: adapters and best interface as expected"
