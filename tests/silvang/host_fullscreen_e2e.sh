#!/usr/bin/env bash
# Full screen through the host program with real input, looked at on the
# screen: devsim's live stream taken into full screen and back three times each
# way (a double click in, the page's call out; the page's call in, a double
# click out, the page's frame resized meanwhile), and a recording of it played
# with sound from the start, taken into full screen at once and left there
# until it ends, then played again from the bar, three times. Each time the
# page's window fills its frame again, and while pictures come it shows them
# (its pixels, read from the display); the bar's play after each end starts the
# file again.
# usage: host_fullscreen_e2e.sh BIN_DIR SCREENSHOT_DIR
. "$(dirname "$0")/e2e_lib.sh" "$1" "$2"
here=$(dirname "$0")
status=0
# run NAME LOOKS: the host with $docs/NAME.txt, its LOOKS Look lines answered from the screen.
run() {
  echo "== $1"
  "$bin/silvang_host" "$docs/$1.txt" >"$docs/$1.out" 2>&1 &
  local host=$!
  python3 "$here/window_look.py" "$docs/$1.out" "$host" 15 "$shots" >"$docs/$1.looks"
  wait "$host" || { echo "$1 failed"; status=1; }
  cat "$docs/$1.out" "$docs/$1.looks"
  # Pictures wherever pictures come (pic-*, full-*); the page's window fills its frame.
  awk -v run="$1" -v want="$2" '
    /^looked / {
      n++
      if ($2 ~ /^(pic|full)/ && $3 != "picture") { print run ": " $2 " is blank"; bad = 1 }
      if ($2 !~ /^full/ && $4 != $5) { print run ": " $2 " is " $4 " in a frame of " $5; bad = 1 }
    }
    END { if (n != want) { print run ": " n " looks of " want; bad = 1 } exit bad }' "$docs/$1.looks" || status=1
}

start_devsim "$docs/devsim.out"
record_script rec 1 >"$docs/record.txt"
timeout 120 "$bin/silvang_host" "$docs/record.txt" >"$docs/record.out" 2>&1 || { cat "$docs/record.out"; echo "record failed"; exit 1; }
recording=$(ls "$docs/Silvang/rec"/*-av.avi 2>/dev/null | head -n 1)
[ -n "$recording" ] || { echo "no recording"; exit 1; }
cp "$recording" "$docs/Silvang/clip.avi"

{
  cat <<SCRIPT
SetupDecode video H264 640 360 25
SetupDecode audio PCMU 8000 16 1
GetBindPort
SetVideoParameter 0 \$port 127.0.0.1 $port 1
SetAudioOn 1
Play
WaitPlayed 20000
Look $docs/pic-live
SCRIPT
  sizes=(0 640x480 760x560 700x500)
  for i in 1 2 3; do
    cat <<SCRIPT
DoubleClick 300 200
GetFullScreen
Expect 1
WaitPresents 5
Look $docs/full-live-dbl$i
SetFullScreen 0
GetFullScreen
Expect 0
Look $docs/pic-live-call$i
SetFullScreen 1
GetFullScreen
Expect 1
WaitPresents 5
Look $docs/full-live-call$i
Resize ${sizes[$i]/x/ }
DoubleClick 900 500
GetFullScreen
Expect 0
Look $docs/pic-live-dbl$i
SCRIPT
  done
  echo Stop
} >"$docs/live.txt"
run live 13
stop_devsim

# Full screen as soon as the first picture shows (the page's window may still be
# taking its size from the window manager then), until the file's end leaves it.
{
  cat <<SCRIPT
SetAudioOn 1
PlayFile clip.avi
Expect 0
WaitPlayed 10000
SCRIPT
  for i in 1 2 3; do
    cat <<SCRIPT
DoubleClick 300 200
GetFullScreen
Expect 1
WaitStatus 8 60000
WaitFullScreen 0
Look $docs/size-file$i
Click 320 200
Bar 9241
WaitStatus 7 10000
WaitPlayed 10000
Look $docs/pic-file$i
SCRIPT
  done
  echo Stop
} >"$docs/file.txt"
run file 6
exit $status
