# Shared by the script tests: a copy of the tree's scripts with stand-ins for
# what they start, each stand-in writing its name to calls.log.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
failures=0
check() {  # check WHAT COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
# fake_tree DIR: DIR gets run and tools/ from the tree; install-deps, build and tollan are stand-ins
# that log their name and arguments.
fake_tree() {
  local dir=$1
  mkdir -p "$dir/tools" "$dir/build/bin"
  cp "$root/run" "$dir/"
  cp "$root/tools/demo" "$root/tools/netns" "$root/tools/in-private-net" "$dir/tools/"
  for f in tools/install-deps tools/build build/bin/tollan; do
    printf '#!/usr/bin/env bash\necho %s "$@" >>"%s/calls.log"\n' "$(basename "$f")" "$dir" >"$dir/$f"
    chmod +x "$dir/$f"
  done
}
