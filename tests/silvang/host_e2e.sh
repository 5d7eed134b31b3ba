#!/usr/bin/env bash
# The host program against devsim's stream server in the private network:
# play over UDP and TCP, record 5 seconds, take a snapshot, show a title and
# status icons, go full screen and back, a click that selects the window,
# StopWithOutWait and playing again, screenshots; a page that destroys the
# control from its handler of a right click while pictures are shown.
# usage: host_e2e.sh BIN_DIR SCREENSHOT_DIR
. "$(dirname "$0")/e2e_lib.sh" "$1" "$2"
start_devsim "$docs/devsim.out"

cat >"$docs/udp.txt" <<SCRIPT
SetCaptureDir 0 e2e
Expect 0
SetupDecode video H264 640 360 25
Expect 0
SetupDecode audio PCMU 8000 16 1
Expect 0
GetBindPort
SetVideoParameter 0 \$port 127.0.0.1 $port 1
Expect 0
SetAudioOn 1
Play
Expect 0
WaitEvent 5 20000
WaitEvent 3 20000
SetShowTitle "CAM 1 (udp)\\r\\nrecording\\r\\n" 10 30 1
Expect 0
SetStatus 80 5
Expect 0
StartRecord
Expect 0
Wait 5000
SnapShot
WaitEvent 7 10000
StopRecord
WaitEvent 21 5000
Screenshot $shots/silvang_host_udp.png
SetFullScreen 1
Expect 0
GetFullScreen
Expect 1
GetWindowSize
Expect $(((1920 << 16) | 1080))
Wait 1500
Screenshot $shots/silvang_host_fullscreen.png
SetFullScreen 1
Expect 0
GetFullScreen
Expect 0
SetDrawBorder 1
Expect 1
Click 320 200
WaitEvent 2 5000
isOnFocus
Expect 1
Wait 500
Screenshot $shots/silvang_host_focus.png
StopWithOutWait
Expect 0
Stop
Wait 1000
SetupDecode video H264 640 360 25
Expect 0
SetupDecode audio PCMU 8000 16 1
Expect 0
SetVideoParameter 0 \$port 127.0.0.1 $port 1
Expect 0
Play
Expect 0
WaitPlayed 20000
Stop
SCRIPT

cat >"$docs/tcp.txt" <<SCRIPT
SetupDecode video H264 640 360 25
SetConnectType 1
Expect 0
SetVideoParameter 0 1 127.0.0.1 $port 1
Expect 0
Play
Expect -4
WaitEvent 5 20000
WaitEvent 3 20000
Wait 1000
Screenshot $shots/silvang_host_tcp.png
Stop
SCRIPT

# The handler's destroy returns at once; the control is gone once the click has been handled.
cat >"$docs/destroy.txt" <<SCRIPT
SetupDecode video H264 640 360 25
GetBindPort
SetVideoParameter 0 \$port 127.0.0.1 $port 1
Play
WaitPlayed 20000
DestroyOnMouse 516
RightClick 320 200
Wait 500
GetPlayStatus
Expect 1
Stop
Expect -80001
SCRIPT

status=0
timeout 120 "$bin/silvang_host" "$docs/udp.txt" || { echo "UDP run failed"; status=1; }
timeout 120 "$bin/silvang_host" "$docs/tcp.txt" || { echo "TCP run failed"; status=1; }
timeout 120 "$bin/silvang_host" "$docs/destroy.txt" >"$docs/destroy.out" || { cat "$docs/destroy.out"; echo "destroy run failed"; status=1; }
grep -q "destroyed from the mouse event 516" "$docs/destroy.out" || { echo "the handler did not run"; status=1; }
ls "$docs/Silvang/e2e"/*-av.avi >/dev/null 2>&1 || { echo "no recording"; status=1; }
ls "$docs/Silvang/e2e"/capimg_*.jpg >/dev/null 2>&1 || { echo "no snapshot"; status=1; }
# An independent reader (ffprobe) finds both streams and the 5 seconds of pictures.
for f in "$docs/Silvang/e2e"/*-av.avi; do
  video=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=codec_name,nb_read_packets \
    -of csv=p=0 "$f")
  audio=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 "$f")
  echo "recording: video $video, audio $audio"
  case "$video" in h264,*) ;; *) echo "not an H.264 recording"; status=1 ;; esac
  [ "${video#h264,}" -ge 75 ] 2>/dev/null || { echo "too few pictures: $video"; status=1; }
  [ "$audio" = "pcm_mulaw" ] || { echo "no G.711 audio: $audio"; status=1; }
done
[ -s "$shots/silvang_host_udp.png" ] && [ -s "$shots/silvang_host_tcp.png" ] || { echo "no screenshots"; status=1; }
# The full-screen picture covers the screen: the PNG's width and height (IHDR, big-endian).
size=$(od -An -tu1 -j16 -N8 "$shots/silvang_host_fullscreen.png" 2>/dev/null |
  awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 "x" $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
[ "$size" = "1920x1080" ] || { echo "full-screen screenshot is $size"; status=1; }
exit $status
