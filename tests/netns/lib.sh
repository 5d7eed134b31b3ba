# Shared by the private-network test scripts: sourced after `probe` and `netns`
# are set. Gives a unique network name in $net, a scratch folder in $work,
# teardown on exit, and exit 77 (skipped) where namespaces cannot be made.
SKIP=77
net="$1$(($$ % 1000000))"
shift

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root; run under tools/in-private-net"; exit $SKIP; }
if ! ip netns add "$net-0" 2>/dev/null; then
  echo "SKIP: cannot create network namespaces here"
  exit $SKIP
fi
ip netns del "$net-0"

work=$(mktemp -d)
cleanup() {
  "$netns" destroy "$net" || true
  rm -rf "$work"
}
trap cleanup EXIT
