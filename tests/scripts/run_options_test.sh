#!/usr/bin/env bash
# ./run: --help and unknown options print the usage and start nothing.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fake_tree "$dir"
printf '#!/usr/bin/env bash\necho demo >>"%s/calls.log"\n' "$dir" >"$dir/tools/demo"

run() {  # run ARGS...: sets rc, out, err, calls
  rm -f "$dir/calls.log"
  "$dir/run" "$@" >"$dir/out" 2>"$dir/err"
  rc=$?
  out=$(cat "$dir/out")
  err=$(cat "$dir/err")
  calls=$([ -e "$dir/calls.log" ] && tr '\n' ' ' <"$dir/calls.log")
}

for help in --help -h; do
  run "$help"
  check "$help exits 0" test "$rc" = 0
  check "$help tells what ./run and ./run --demo do" grep -q -- '--demo' <<<"$out"
  check "$help starts nothing" test -z "$calls"
done
for bad in --bogus -x "--demo --bogus" "extra"; do
  # shellcheck disable=SC2086
  run $bad
  check "'$bad' exits 2" test "$rc" = 2
  check "'$bad' names the unknown option" grep -q 'unknown option' <<<"$err"
  check "'$bad' prints the usage" grep -q 'usage: ./run' <<<"$err"
  check "'$bad' starts nothing" test -z "$calls"
done
run
check "no option: install, build what it starts, Tollan" test "$calls" = "install-deps build programs tollan "
run --demo
check "--demo: install, build what it starts, demo" test "$calls" = "install-deps build programs demo "
exit $((failures > 0))
