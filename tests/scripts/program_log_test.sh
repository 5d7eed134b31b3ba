#!/usr/bin/env bash
# Tollan as a person starts it (an ordinary user, under the window manager of
# $DISPLAY) with its log switched on and a settings file whose grid is out of
# range: what it says about the settings, read before the log starts, is in
# the log file, after the start line. The window manager's close ends it.
#   program_log_test.sh path/to/tollan
set -uo pipefail
source "$(dirname "$0")/lib.sh"
tollan=$1
[ -n "${DISPLAY:-}" ] || { echo "needs a display (tools/with-display)"; exit 77; }
dir=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

# The log goes beside the program: a program folder of its own, the data files shared.
mkdir -p "$dir/prog" "$dir/home/Documents" "$dir/drives/c"
cp "$tollan" "$dir/prog/tollan"
ln -s "$(cd "$(dirname "$tollan")" && pwd)/data" "$dir/prog/data"
printf 'file=1;' >"$dir/drives/c/xj_dbg.cfg"
printf '<root><VideoWindow row="99" col="99" left="0" top="0" width="0" height="0"/></root>\n' \
  >"$dir/home/Documents/zq_cfg.xml"

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R 65534:65534 "$dir"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
HOME="$dir/home" XDG_DOCUMENTS_DIR="$dir/home/Documents" XDG_CONFIG_HOME="$dir/home/.config" \
  ZQ_DRIVE_ROOT="$dir/drives" SDL_AUDIODRIVER=dummy "${as_user[@]}" "$dir/prog/tollan" >"$dir/out" 2>&1 &
pid=$!

# Its main window, once the window manager lists it.
window=
for _ in $(seq 600); do
  window=$(wmctrl -lp 2>/dev/null | awk -v pid="$pid" '$3 == pid { print $1; exit }')
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
check "the main window shows" test -n "$window"
[ -n "$window" ] && wmctrl -ic "$window"
ended=0
for _ in $(seq 600); do
  if ! kill -0 "$pid" 2>/dev/null; then
    ended=1
    break
  fi
  sleep 0.1
done
check "the window manager's close ends Tollan" test "$ended" = 1
wait "$pid" 2>/dev/null
pid=

logs=("$dir"/prog/Tollan_*.log)
check "one log file beside the program" test "${#logs[@]}" = 1 -a -f "${logs[0]}"
log=${logs[0]}
start=$(grep -n ': Build ' "$log" | head -1 | cut -d: -f1)
grid=$(grep -n ': settings: grid 99 x 99 out of range' "$log" | head -1 | cut -d: -f1)
check "the settings' line is in the log" test -n "$grid"
check "after the start line" test -n "$start" -a -n "$grid" -a "${grid:-0}" -gt "${start:-0}"
[ "$failures" -gt 0 ] && { echo "--- log"; cat "$log" 2>/dev/null; echo "--- output"; cat "$dir/out"; }
exit $((failures > 0))
