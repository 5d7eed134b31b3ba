#!/usr/bin/env bash
# tools/demo starts Tollan only once the simulator answers, and never when it fails.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fake_tree "$dir"
if ! unshare --net true 2>/dev/null && ! unshare --map-root-user --net true 2>/dev/null; then
  echo "no network namespaces here: skipped"
  exit 77
fi
# Tollan's stand-in notes whether the simulator was ready when it started.
printf '#!/usr/bin/env bash\nif [ -e "%s/ready" ]; then echo tollan-after-devsim; else echo tollan-too-early; fi >>"%s/calls.log"\n' \
  "$dir" "$dir" >"$dir/build/bin/tollan"

# A simulator that takes a while to open its sockets.
printf '#!/usr/bin/env bash\nsleep 1.5\ntouch "%s/ready"\necho "devsim: SIM00000001 10.88.0.2 control 8091 rtsp 9554"\nexec sleep 60\n' \
  "$dir" >"$dir/build/bin/devsim"
chmod +x "$dir/build/bin/devsim"
"$dir/tools/demo" >"$dir/out" 2>&1
rc=$?
check "demo ends well" test "$rc" = 0
check "Tollan started after the simulator answered" grep -qx tollan-after-devsim "$dir/calls.log"

# A simulator that fails: no Tollan, an error.
rm -f "$dir/calls.log" "$dir/ready"
printf '#!/usr/bin/env bash\necho "devsim: cannot bind" >&2\nexit 1\n' >"$dir/build/bin/devsim"
"$dir/tools/demo" >"$dir/out" 2>&1
rc=$?
check "failed simulator: demo fails" test "$rc" != 0
check "failed simulator: says so" grep -q 'simulator did not start' "$dir/out"
check "failed simulator: no Tollan" test ! -e "$dir/calls.log"
exit $((failures > 0))
