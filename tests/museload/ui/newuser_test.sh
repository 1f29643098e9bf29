#!/usr/bin/env bash
# MUSELOAD tried as a new user tries it, with the simulated board on LPT1 at the wall clock's
# pace: the first start without settings, choosing the port, a download to its end, a
# download cancelled, and a second start that remembers the port.
#   newuser_test.sh BIN SAMPLES CLOSE
# BIN holds the built program and its libraries, SAMPLES the sample MP3 files, CLOSE the
# helper that closes a window as a window manager's close button does.
set -euo pipefail

bin=$1
samples=$2
close_window=$3
work=$(mktemp -d)
source "$(dirname "$0")/xsession_lib.sh"
trap cleanup EXIT

app=$work/MUSELOAD
ini=$app/MUSELOAD.INI
mkdir "$app"
cp "$bin/museload" "$bin/libpinweave.so.1" "$bin/libpcport.so.1" "$app/"
cp "$samples/Chime-128k.mp3" "$samples/Long-Tone-192k.mp3" "$app/"
chime=$app/Chime-128k.mp3
long=$app/Long-Tone-192k.mp3
export PCPORT_BOARD=0x378 PCPORT_PACE=realtime
suppress_toolkit_leaks

step() { echo "step $*"; }
is_one_line() { cmp -s "$ini" <(printf ' %s \r\n' "$1"); }
bar_full() {
  local bar
  bar=$(field Bar bar)
  [[ ${bar%/*} == "${bar#*/}" ]]
}

start_display

step "1: the first start, with no settings file"
PCPORT_CAPTURE=$work/capture1.bin start_museload "$app"
dump
read -r screen_w screen_h < <(awk '$1 == "screen" { print substr($2, 3), substr($3, 3) }' "$work/state")
x=$(field frmDownLoad x) y=$(field frmDownLoad y) w=$(field frmDownLoad w) h=$(field frmDownLoad h)
((${x} * 2 - (screen_w - w) <= 1 && ${x} * 2 - (screen_w - w) >= -1)) ||
  fail "the main window stands at x=$x, not centred on a screen $screen_w wide"
((${y} * 2 - (screen_h - h) <= 1 && ${y} * 2 - (screen_h - h) >= -1)) ||
  fail "the main window stands at y=$y, not centred on a screen $screen_h high"
[[ $(field bntLPT text) == "&Set LPT" ]] || fail "no \"&Set LPT\" button"
xdotool windowfocus --sync "$main"
click_on bntLPT
dialog=$(window '^LPT Setup$') || fail "\"&Set LPT\" opened no \"LPT Setup\""
until_state 50 dialog_shows || fail "the dialog is not in the dump"
[[ $(checked_option) == optLpt0 ]] || fail "the first start selects $(checked_option), not \"None\""
click_on btnCancel
until_state 50 dialog_gone || fail "Cancel left the dialog open"
[[ ! -e $ini ]] || fail "Cancel wrote the settings file"
open_port_setup
[[ $(checked_option) == optLpt0 ]] || fail "Alt+S shows $(checked_option) selected, not \"None\""

step "2: choosing \"LPT&1 378\" and OK"
xdotool windowfocus --sync "$dialog"
click_on optLpt1
until_state 50 '[[ $(checked_option) == optLpt1 ]]' || fail "a click did not select \"LPT&1 378\""
click_on btnOK
until_state 50 dialog_gone || fail "OK left the dialog open"
is_one_line 1 || fail "OK wrote $(od -An -tx1 "$ini" 2>/dev/null || echo nothing), not 20 31 20 0d 0a"
# The keyboard way: Alt+1 goes to "LPT&1 378", again to "LPT&1 3BC", again back; Alt+O.
open_port_setup
[[ $(checked_option) == optLpt1 ]] || fail "the dialog reopens with $(checked_option) selected"
for expected in optLpt1 optLpt4 optLpt1; do
  keys_to "$dialog" alt+1
  until_state 50 '[[ $(checked_option) == $expected && $(field $expected focus) == 1 ]]' ||
    fail "Alt+1 selected $(checked_option), not $expected"
done
rm "$ini"
keys_to "$dialog" alt+o
until_state 50 dialog_gone || fail "Alt+O left the dialog open"
is_one_line 1 || fail "Alt+O wrote $(od -An -tx1 "$ini" 2>/dev/null || echo nothing), not 20 31 20 0d 0a"

step "3: a double-click on Chime-128k.mp3 loads it to its end"
until_state 50 '[[ $(field "fileMP3[0]" text) == Chime-128k.mp3 ]]' || fail "Chime-128k.mp3 is not listed"
xdotool windowfocus --sync "$main"
click_on "fileMP3[0]" 2
bars=()
last_bar=
loading_seen=0
for ((i = 0; i < 600; i++)); do
  dump
  status=$(field Status text)
  [[ $status == "Loading Completed" ]] && break
  if [[ $status == "Loading ..." ]]; then
    loading_seen=1
    [[ $(field FileButton enabled) == 0 ]] || fail "\"&File\" is enabled during the download"
    bar=$(field Bar bar)
    ((${bar%/*} > 0 && ${bar%/*} < ${bar#*/})) && [[ $bar != "$last_bar" ]] && bars+=("$bar")
    last_bar=$bar
  fi
  sleep 0.1
done
[[ $status == "Loading Completed" ]] || fail "the download did not complete: \"$status\""
((loading_seen)) || fail "the status never read \"Loading ...\""
((${#bars[@]} >= 2)) || fail "the bar did not move: ${bars[*]:-never drawn in part}"
for ((i = 1; i < ${#bars[@]}; i++)); do
  ((${bars[i]%/*} > ${bars[i - 1]%/*})) || fail "the bar went back: ${bars[*]}"
done
bar_full || fail "the bar ends at $(field Bar bar)"
[[ $(field FileButton enabled) == 1 ]] || fail "\"&File\" stays disabled"
poll 50 cmp -s "$work/capture1.bin" "$chime" ||
  fail "the board took $(stat -c %s "$work/capture1.bin") bytes, not the $(stat -c %s "$chime") of the file"
echo "  the bar moved through ${#bars[@]} widths from ${bars[0]} to ${bars[-1]};" \
  "the board took all $(stat -c %s "$chime") bytes"

step "4: a second download, cancelled by a release of the left button over Cancel"
xdotool windowfocus --sync "$main"
click_on "fileMP3[1]" 2
until_state 300 '[[ $(field Status text) == "Loading ..." && $(field Bar bar) != 0/* ]]' ||
  fail "the second download did not start: \"$(field Status text)\""
xdotool mousemove --sync $(centre CancelButton) mousedown 1 sleep 0.1 mouseup 1
until_state 100 '[[ $(field Status text) == "Aborted by user" ]]' ||
  fail "the release over Cancel did not abort: \"$(field Status text)\""
bar_full || fail "the bar is not full after the abort: $(field Bar bar)"
[[ $(field FileButton enabled) == 1 ]] || fail "\"&File\" stays disabled after the abort"
# The board writes its capture every 50 ms: the bytes of the last moments come after the abort.
settled() {
  local size
  size=$(stat -c %s "$1")
  sleep 0.1
  [[ $(stat -c %s "$1") == "$size" ]]
}
poll 50 settled "$work/capture1.bin" || fail "the capture still grows after the abort"
taken=$(($(stat -c %s "$work/capture1.bin") - $(stat -c %s "$chime")))
((taken > 0 && taken < $(stat -c %s "$long"))) || fail "the board took $taken bytes of the second file"
cmp -s <(tail -c +$(($(stat -c %s "$chime") + 1)) "$work/capture1.bin") <(head -c "$taken" "$long") ||
  fail "the $taken bytes the board took are not the start of the second file"
echo "  aborted after $taken of $(stat -c %s "$long") bytes"

step "5: closed and started again, the dialog preselects \"LPT&1 378\""
close_museload
is_one_line 1 || fail "the settings file changed: $(od -An -tx1 "$ini")"
PCPORT_CAPTURE=$work/capture2.bin start_museload "$app"
port_preselected optLpt1
is_one_line 1 || fail "Esc changed the settings file: $(od -An -tx1 "$ini")"
close_museload
echo "newuser: all five steps passed"
