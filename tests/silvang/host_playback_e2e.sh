#!/usr/bin/env bash
# Recording playback through the host program in the private network:
# a recording made by the control's recorder from devsim's stream, then
# devsim's recording server holding it: a device recording by item with fast
# forward to its end, a server recording by item, a server recording from a
# time to the end of the last file; and local playback of the same file with
# fast forward to its end. Screenshots of each.
# usage: host_playback_e2e.sh BIN_DIR SCREENSHOT_DIR
. "$(dirname "$0")/e2e_lib.sh" "$1" "$2"
run() {
  echo "== $1"
  timeout 120 "$bin/silvang_host" "$docs/$1.txt" || { echo "$1 failed"; status=1; }
}
status=0

# 1. A recording of devsim's stream, 6 seconds.
start_devsim "$docs/devsim1.out"
record_script rec 1 >"$docs/record.txt"
run record
stop_devsim
recording=$(ls "$docs/Silvang/rec"/*-av.avi 2>/dev/null | head -n 1)
[ -n "$recording" ] || { echo "no recording"; exit 1; }
cp "$recording" "$docs/Silvang/clip.avi"

# 2. devsim's recording server with that recording twice, one after the other in time.
start_devsim "$docs/devsim2.out" --recording-port $((port + 4)) \
  --recording "rec-a,dev-1,2026-01-02 03:04:05,$recording" \
  --recording "rec-b,dev-1,2026-01-02 03:05:05,$recording"
grep -q "^devsim: recording server" "$docs/devsim2.out" || { echo "no recording server"; cat "$docs/devsim2.out"; exit 1; }
vss="127.0.0.1 $((port + 4)) user dev-1"

# Device recording by item: pictures, fast forward (status 2), back to play, the end (event 9, status 8);
# each playback is then played again in the same control after Stop, and shows pictures again.
cat >"$docs/device.txt" <<SCRIPT
PlayVSSFile $vss rec-a 3
WaitEvent 3 20000
WaitPlayed 10000
Screenshot $shots/silvang_host_device_recording.png
Bar 9233
WaitStatus 2 5000
Bar 9241
WaitStatus 7 5000
WaitEvent 9 30000
WaitStatus 8 5000
Stop
Wait 1000
PlayVSSFile $vss rec-a 3
WaitPlayed 15000
Stop
SCRIPT
run device

# Server recording by item; a play from a time that runs into the next file and to the end.
# While it plays, a device id of 32 bytes (more than the play request carries) is refused
# for a server and a device recording, and the recording plays on.
vss_long_id="127.0.0.1 $((port + 4)) user $(printf 'd%.0s' $(seq 32))"
cat >"$docs/server_item.txt" <<SCRIPT
PlayVSSFile $vss rec-a 1
WaitEvent 3 20000
WaitPlayed 10000
Screenshot $shots/silvang_host_server_item.png
PlayVSSFile $vss_long_id rec-a 1
Expect -1
PlayVSSFile $vss_long_id rec-a 3
Expect -1
WaitPlayed 10000
WaitStatus 7 5000
Stop
Wait 1000
PlayVSSFile $vss rec-a 1
WaitPlayed 15000
Stop
SCRIPT
run server_item
cat >"$docs/server_time.txt" <<SCRIPT
PlayVSSFile $vss "2026-01-02 03:05" 2
Expect -1
PlayVSSFile $vss "2026-01-02 03:04:08" 2
WaitEvent 3 20000
WaitPlayed 10000
Screenshot $shots/silvang_host_server_time.png
WaitEvent 9 40000
WaitStatus 8 5000
Stop
Wait 1000
PlayVSSFile $vss "2026-01-02 03:04:08" 2
WaitPlayed 15000
Stop
SCRIPT
run server_time
stop_devsim

# Local playback of the recording: pictures, fast forward, the end (event 14, status 8).
# Paused at its first pictures, the file cannot end before the buttons are tried,
# however slowly the machine takes the screenshot and the clicks.
cat >"$docs/file.txt" <<SCRIPT
PlayFile clip.avi
Expect 0
WaitPlayed 10000
Bar 9212
Screenshot $shots/silvang_host_playfile.png
Bar 9233
WaitStatus 2 5000
Bar 9241
WaitStatus 7 5000
WaitEvent 14 30000
WaitStatus 8 5000
Stop
Answer Return
PlayFile ../clip.avi
Expect -1
SCRIPT
run file

for f in device_recording server_item server_time playfile; do
  [ -s "$shots/silvang_host_$f.png" ] || { echo "no screenshot $f"; status=1; }
done
exit $status
