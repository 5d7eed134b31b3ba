# Shared by the host program's end-to-end scripts (sourced): arguments,
# a private documents folder, and devsim on loopback ports.
# usage (from a script): . e2e_lib.sh BIN_DIR SCREENSHOT_DIR
set -u
bin=$1
shots=$2
mkdir -p "$shots"
# Below the kernel's ephemeral range (32768 up), where an outgoing connection may hold any port.
port=$((20000 + RANDOM % 12000))
docs=$(mktemp -d)
export XDG_DOCUMENTS_DIR=$docs
devsim=
trap '[ -n "$devsim" ] && kill $devsim 2>/dev/null; wait 2>/dev/null; rm -rf "$docs"' EXIT

# start_devsim OUTFILE EXTRA...: devsim with a stream server on $port; waits for its device line.
start_devsim() {
  local out=$1
  shift
  "$bin/devsim" --address 127.0.0.1 --stream-port "$port" --rtsp-port $((port + 1)) --ptz-port $((port + 2)) \
    --web-port $((port + 3)) --no-discovery "$@" >"$out" 2>&1 &
  devsim=$!
  for _ in $(seq 1 300); do grep -q "^devsim: SIM" "$out" && break; sleep 0.1; done
  grep -q "^devsim: SIM" "$out" || { echo "devsim did not start"; cat "$out"; exit 1; }
}

stop_devsim() {
  kill "$devsim" 2>/dev/null
  wait "$devsim" 2>/dev/null
  devsim=
}

# record_script FOLDER SOUND: a host script recording 6 seconds of devsim's stream
# (H.264 and G.711) into FOLDER of the capture folder, the speaker off (0) or on (1).
record_script() {
  cat <<SCRIPT
SetCaptureDir 0 $1
SetupDecode video H264 640 360 25
SetupDecode audio PCMU 8000 16 1
GetBindPort
SetVideoParameter 0 \$port 127.0.0.1 $port 1
SetAudioOn $2
Play
WaitEvent 3 20000
WaitPlayed 10000
StartRecord
Expect 0
Wait 6000
StopRecord
WaitEvent 21 5000
Stop
SCRIPT
}
