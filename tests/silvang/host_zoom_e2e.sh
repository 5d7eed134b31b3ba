#!/usr/bin/env bash
# The mouse on the picture through the host program, with real pointer input,
# against devsim's stream: every zoom mode dragged in the page's window and in
# full screen (the picture zooms to the frame, no frame stays after the release,
# a pan stops with the button); a double click into full screen tells the page
# of the double click before the focus click; a new video set-up in full screen
# keeps the pictures coming in the full-screen window.
# usage: host_zoom_e2e.sh BIN_DIR SCREENSHOT_DIR
. "$(dirname "$0")/e2e_lib.sh" "$1" "$2"
probe="python3 $(dirname "$0")/picture_probe.py"
start_devsim "$docs/devsim.out"
s=$shots/silvang_zoom

# The drags of one place (w: the page's window, f: full screen), screenshots PREFIX0..6:
# a frame DX1 wide in mode 1 from X Y, a pan by PAN in mode 3 and a move with the button
# up after it, a frame DX2 wide in mode 2. A drag in mode 1 or 2 lasts longer than a
# click (500 ms, which zooms by a step): the button is held for 700 ms before it is let go.
drags() {  # PREFIX X Y DX1 PAN DX2
  local p=$1 x=$2 y=$3 dx1=$4 pan=$5 dx2=$6
  cat <<LINES
SetZoomRectOn 1
Expect 0
WaitPresents 3
Screenshot ${p}0.png
Press $x $y
MoveTo $((x + dx1 / 2)) $((y + 50))
MoveTo $((x + dx1)) $((y + 100))
WaitPresents 3
Screenshot ${p}1.png
Wait 700
Release
MoveTo $((x + dx1 + 80)) $((y + 150))
WaitPresents 3
Screenshot ${p}2.png
SetZoomRectOn 3
WaitPresents 3
Screenshot ${p}3.png
Press $((x + 120)) $((y + 100))
MoveTo $((x + 120 + pan / 2)) $((y + 100))
MoveTo $((x + 120 + pan)) $((y + 100))
Release
WaitPresents 3
Screenshot ${p}4.png
MoveTo $((x + 20)) $((y + 50))
WaitPresents 3
Screenshot ${p}5.png
SetZoomRectOn 2
Press $((x - 30)) $((y + 50))
MoveTo $((x - 30 + dx2 / 2)) $((y + 100))
MoveTo $((x - 30 + dx2)) $((y + 150))
Wait 700
Release
MoveTo $((x + 420)) $((y - 50))
WaitPresents 3
Screenshot ${p}6.png
SetZoomRectOn 0
LINES
}
window="180 150 240 40 360" full="400 300 600 60 960"

{
  cat <<SCRIPT
SetupDecode video H264 640 360 25
GetBindPort
SetVideoParameter 0 \$port 127.0.0.1 $port 1
Play
WaitPlayed 20000
GetWindowSize
SCRIPT
  drags "${s}_w" $window
  # Full screen by a double click, and a new video set-up while in it.
  cat <<SCRIPT
DoubleClick 360 200
GetFullScreen
Expect 1
WaitPresents 5
SetupDecode video H264 640 360 30
Expect 0
WaitPresents 10 20000
GetFullScreen
Expect 1
SCRIPT
  drags "${s}_f" $full
  cat <<SCRIPT
DoubleClick 960 540
GetFullScreen
Expect 0
Stop
SCRIPT
} >"$docs/zoom.txt"

status=0
fail() {
  echo "$*"
  status=1
}
timeout 180 "$bin/silvang_host" "$docs/zoom.txt" >"$docs/zoom.out" 2>&1 || fail "host run failed"
cat "$docs/zoom.out"
W=$(awk '/^GetWindowSize ->/ { print int($4 / 65536) }' "$docs/zoom.out")
[ -n "$W" ] && [ "$W" -gt 0 ] || fail "no window size"

# near ACTUAL EXPECTED: within 12 per cent (a wrong zoom is off by half or more).
near() { awk -v a="$1" -v e="$2" 'BEGIN { d = a - e; if (d < 0) d = -d; exit !(e > 0 && d <= e * 0.12) }'; }
# window pixels per 32 picture pixels of a zoom width zw in a window w wide
squares() { awk -v w="$1" -v zw="$2" 'BEGIN { printf "%.0f", 32 * w / zw }'; }
check_spacing() {  # what FILE WINDOW_WIDTH ZOOM_WIDTH
  local got want
  got=$($probe spacing "$2")
  want=$(squares "$3" "$4")
  echo "$1: squares of $got px (want $want)"
  near "$got" "$want" || fail "$1: the picture is not zoomed to the frame"
}
check_no_frame() {  # what FILE
  local n
  n=$($probe frame "$2")
  [ "$n" -eq 0 ] || fail "$1: a drag frame of $n pixels stays after the release"
}
check_pan() {  # what BEFORE AFTER WANT TOLERANCE
  local got
  got=$($probe shift "$2" "$3")
  echo "$1: moved $got px (want $4)"
  [ $((got - $4)) -le "$5" ] && [ $(($4 - got)) -le "$5" ] || fail "$1: moved $got px, not $4"
}
# Zoom widths in picture pixels, as the drags make them (integer steps as the control's);
# the edges of a square are found to within 8 per cent of its size (tolerance of a pan).
for place in w f; do
  if [ $place = w ]; then
    read -r _ _ dx1 pan dx2 <<<"$window"
    win=$W tolerance=8
  else
    read -r _ _ dx1 pan dx2 <<<"$full"
    win=1920 tolerance=24
  fi
  zw1=$((dx1 * 640 / win))
  pan=$((pan * zw1 / win * win / zw1))
  zw2=$((zw1 * win / dx2))
  [ $zw2 -gt 640 ] && zw2=640
  check_spacing "$place: unzoomed" "${s}_${place}0.png" "$win" 640
  [ "$($probe frame "${s}_${place}1.png")" -gt 0 ] || fail "$place: no drag frame while dragging"
  check_spacing "$place: mode 1 drag" "${s}_${place}2.png" "$win" "$zw1"
  check_no_frame "$place: mode 1" "${s}_${place}2.png"
  check_pan "$place: mode 3 drag" "${s}_${place}3.png" "${s}_${place}4.png" "$pan" $tolerance
  check_pan "$place: mode 3 move with the button up" "${s}_${place}4.png" "${s}_${place}5.png" 0 $tolerance
  check_spacing "$place: mode 2 drag" "${s}_${place}6.png" "$win" "$zw2"
  check_no_frame "$place: mode 2" "${s}_${place}6.png"
done

# The double click into full screen: the page hears of it, then of the focus click
# (press and release, wParam 255), in that order.
order=$(grep -oE '^mouse 0x(203|601 255|602 255)' "$docs/zoom.out" | head -3 | tr '\n' ' ')
[ "$order" = "mouse 0x203 mouse 0x601 255 mouse 0x602 255 " ] || fail "entering full screen, the page heard: $order"
# The set-up in full screen: pictures still reach the full-screen window.
grep -q "WaitPresents:" "$docs/zoom.out" && fail "a window stopped getting pictures"
exit $status
