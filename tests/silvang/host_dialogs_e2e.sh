#!/usr/bin/env bash
# The control's boxes in the host program, answered with real keys under the
# window manager: PlayFile of a file that cannot be read (the box of each tip
# language), and SetCaptureDir without a path (the folder chooser: cancelled,
# its start folder chosen, and a folder of the person's outside the user's data
# folder taken: the person's choice is theirs).
# usage: host_dialogs_e2e.sh BIN_DIR SCREENSHOT_DIR
. "$(dirname "$0")/e2e_lib.sh" "$1" "$2"
mkdir -p "$docs/Silvang" "$docs/outside"
echo "not a recording" >"$docs/Silvang/junk.avi"

cat >"$docs/dialogs.txt" <<SCRIPT
SetTipLanguage 1
Answer Return
PlayFile junk.avi
Expect -1
SetTipLanguage 0
Answer Return
PlayFile junk.avi
Expect -1
Answer Escape
SetCaptureDir 0 ""
Expect 0
GetCaptureDir 0
Answer Return
SetCaptureDir 0 ""
Expect 0
GetCaptureDir 0
Answer Text:$docs/outside/ Return
SetCaptureDir 1 ""
Expect 0
GetCaptureDir 0
SCRIPT

out="$docs/dialogs.out"
timeout 120 "$bin/silvang_host" "$docs/dialogs.txt" >"$out" 2>&1
rc=$?
cat "$out"
status=0
[ $rc -eq 0 ] || { echo "host run failed ($rc)"; status=1; }
expect_line() {
  grep -qxF -- "$1" "$out" || { echo "missing: $1"; status=1; }
}
expect_line "box file error: file can not recognize!"
expect_line "box 文件错误: 文件格式错误，请检查此文件是否无效!"
expect_line "chooser Please Select folder"
expect_line "chooser 请选择保存目录"
grep -q "^box " <(grep -A1 "^chooser 请选择保存目录" "$out") && { echo "the person's folder was refused"; status=1; }
# Cancelled: still none (no text, S_OK); then the start folder (the user's data folder); then the folder outside it.
[ "$(grep -c '^GetCaptureDir -> 0 0$' "$out")" = 1 ] || { echo "a cancelled choice set a folder"; status=1; }
[ "$(grep -cxF "GetCaptureDir -> 0 \"$docs/Silvang\"" "$out")" = 1 ] || { echo "the start folder was not chosen"; status=1; }
[ "$(grep -cxF "GetCaptureDir -> 0 \"$docs/outside\"" "$out")" = 1 ] || { echo "the folder outside was not taken"; status=1; }
exit $status
