#!/usr/bin/env bash
# Recordings and the playback bar through the host program in the private
# network: a recording of devsim's stream with the sound off and one with it
# on, both holding the stream's G.711 sound as their headers declare (ffprobe
# reads and decodes them); then the sound-off recording played with every bar
# button, to its end, and again from the bar after the end, after the bar's
# stop and after the page's Stop; the sound-on one to its end and again.
# usage: host_bar_record_e2e.sh BIN_DIR SCREENSHOT_DIR
. "$(dirname "$0")/e2e_lib.sh" "$1" "$2"
status=0
run() {
  echo "== $1"
  timeout 120 "$bin/silvang_host" "$docs/$1.txt" || { echo "$1 failed"; status=1; }
}

start_devsim "$docs/devsim.out"
for sound in 0 1; do
  record_script "sound$sound" "$sound" >"$docs/record$sound.txt"
  run "record$sound"
done
stop_devsim

# Each recording: named and declared with sound, and its sound is there for an independent reader.
for sound in 0 1; do
  f=$(ls "$docs/Silvang/sound$sound"/*.avi 2>/dev/null | head -n 1)
  [ -n "$f" ] || { echo "no recording with sound $sound"; exit 1; }
  case "$f" in *-av.avi) ;; *) echo "sound $sound: named $f"; status=1 ;; esac
  streams=$(ffprobe -v error -count_packets -show_entries stream=codec_name,nb_read_packets -of csv=p=0 "$f" | tr '\n' ' ')
  echo "sound $sound: $streams"
  case "$streams" in "h264,"*" pcm_mulaw,"*) ;; *) echo "sound $sound: streams $streams"; status=1 ;; esac
  audio=$(ffprobe -v error -count_packets -select_streams a:0 -show_entries stream=nb_read_packets -of csv=p=0 "$f")
  [ "${audio:-0}" -ge 100 ] 2>/dev/null || { echo "sound $sound: $audio sound packets"; status=1; }
  errors=$(ffmpeg -v error -i "$f" -map 0:a -f null - 2>&1)
  [ -z "$errors" ] || { echo "sound $sound: the sound does not decode: $errors"; status=1; }
  cp "$f" "$docs/Silvang/sound$sound.avi"
done

# Every bar button, the end, and play from the bar after the end, the bar's stop and Stop.
cat >"$docs/bar.txt" <<SCRIPT
PlayFile sound0.avi
Expect 0
WaitPlayed 10000
Bar 9212
Bar 9248
Bar 9247
Bar 9241
WaitStatus 7 5000
Bar 9261
Bar 9233
WaitStatus 2 5000
Bar 9214
Bar 9241
WaitStatus 7 5000
WaitEvent 14 30000
WaitStatus 8 5000
Click 320 200
Bar 9241
WaitStatus 7 10000
WaitPlayed 10000
Screenshot $shots/silvang_host_bar_again.png
Bar 9236
WaitStatus 8 5000
Bar 9241
WaitStatus 7 10000
WaitPlayed 10000
Stop
WaitStatus 1 5000
Click 320 200
Bar 9241
WaitStatus 7 10000
WaitPlayed 10000
Stop
PlayFile sound1.avi
Expect 0
WaitPlayed 10000
WaitStatus 8 30000
Click 320 200
Bar 9241
WaitStatus 7 10000
WaitPlayed 10000
Stop
SCRIPT
run bar
[ -s "$shots/silvang_host_bar_again.png" ] || { echo "no screenshot"; status=1; }
exit $status
