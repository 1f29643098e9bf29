#!/usr/bin/env bash
# Takes the README's screenshots from the real program on a virtual X server, so they show
# what MUSELOAD shows today:
#   docs/screenshots/main-window.png  the main window during a transfer
#   docs/screenshots/port-setup.png   the "LPT Setup" dialog
# Usage: tools/screenshots.sh [BUILD_DIR]   (default build/default; build it first)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" 2>/dev/null && pwd) ||
  { echo "screenshots: no build directory ${1:-$root/build/default}; run ./go build first" >&2; exit 1; }
for file in bin/museload bin/libpinweave.so.1 bin/libpcport.so.1 samples/Long-Tone-192k.mp3; do
  [[ -e $build/$file ]] || { echo "screenshots: $build/$file is missing; build the project first" >&2; exit 1; }
done
for tool in Xvfb xdpyinfo xdotool import; do
  command -v "$tool" >/dev/null ||
    { echo "screenshots: $tool is not installed (packages xvfb x11-utils xdotool imagemagick)" >&2; exit 1; }
done

work=$(mktemp -d)
source "$root/tests/museload/ui/xsession_lib.sh"
trap cleanup EXIT

shots=$root/docs/screenshots
mkdir -p "$shots" "$work/app"
cp "$build/bin/museload" "$build/bin/libpinweave.so.1" "$build/bin/libpcport.so.1" "$build"/samples/*.mp3 \
  "$work/app/"
printf ' 1 \r\n' >"$work/app/MUSELOAD.INI"

start_display
PCPORT_BOARD=0x378 PCPORT_PACE=realtime start_museload "$work/app"
dump
row=$(awk '$2 == "item" && / text=Long-Tone-192k.mp3$/ { print $1; exit }' "$work/state")
[[ -n $row ]] || fail "Long-Tone-192k.mp3 is not in the file list"
xdotool windowfocus --sync "$main"
click_on "$row" 2
# Past half way the fill runs under the percentage, which then shows white on blue.
until_state 600 '[[ $(field Status text) == "Loading ..." ]] && (($(field Bar bar | cut -d/ -f1) > 170))' ||
  fail "the transfer did not get going: \"$(field Status text)\""
import -window "$main" "$shots/main-window.png"
xdotool mousemove --sync $(centre CancelButton) click 1
until_state 100 '[[ $(field Status text) == "Aborted by user" ]]' || fail "Cancel did not stop the transfer"

keys_to "$main" alt+s
dialog=$(window '^LPT Setup$') || fail "Alt+S opened no \"LPT Setup\""
# The dialog has painted once it is in the dump.
until_state 50 '[[ $(field frmLPT text) == "LPT Setup" ]]' || fail "the dialog is not in the dump"
import -window "$dialog" "$shots/port-setup.png"
keys_to "$dialog" Escape
echo "screenshots: wrote $shots/main-window.png and $shots/port-setup.png"
