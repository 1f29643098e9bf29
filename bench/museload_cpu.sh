#!/usr/bin/env bash
# The processor time MUSELOAD spends on a real-time transfer: the real program in a window
# on a virtual X server, the simulated board on LPT1 at the wall clock's pace, a double-click
# on each file named, and its CPU time (user + system, from /proc) over the wall time from
# the double-click to "Loading Completed". Also checks that the board took every byte.
#   bench/museload_cpu.sh BUILD_DIR FILE.mp3...
# Needs the packages xvfb, x11-utils and xdotool.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
[[ $# -ge 2 ]] || { echo "usage: bench/museload_cpu.sh BUILD_DIR FILE.mp3..." >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
work=$(mktemp -d)
source "$root/tests/museload/ui/xsession_lib.sh"
trap cleanup EXIT

mkdir "$work/app"
cp "$build/bin/museload" "$build/bin/libpinweave.so.1" "$build/bin/libpcport.so.1" "$work/app/"
for file in "$@"; do cp "$file" "$work/app/"; done
printf ' 1 \r\n' >"$work/app/MUSELOAD.INI"
ticks=$(getconf CLK_TCK)

# User plus system time of the program so far, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$museload/stat"; }

start_display
PCPORT_BOARD=0x378 PCPORT_PACE=realtime PCPORT_CAPTURE=$work/capture.bin \
  PCPORT_REPORT=$work/report.txt start_museload "$work/app"
sent=0
for file in "$@"; do
  name=$(basename "$file")
  dump
  row=$(awk -v name="$name" '$2 == "item" && $0 ~ (" text=" name "$") { print $1; exit }' "$work/state")
  [[ -n $row ]] || fail "$name is not in the file list"
  xdotool windowfocus --sync "$main"
  read -r x y < <(centre "$row")
  xdotool mousemove --sync "$x" "$y"
  cpu0=$(cpu_ticks)
  t0=$(date +%s.%N)
  xdotool click --repeat 2 --delay 80 1
  until_state 6000 '[[ $(field Status text) == "Loading Completed" ]]' ||
    fail "the transfer of $name did not complete: \"$(field Status text)\""
  t1=$(date +%s.%N)
  cpu1=$(cpu_ticks)
  sent=$((sent + $(stat -c %s "$file")))
  poll 50 test "$(stat -c %s "$work/capture.bin")" -ge "$sent" || fail "the capture stops short"
  awk -v name="$name" -v t0="$t0" -v t1="$t1" -v c="$((cpu1 - cpu0))" -v hz="$ticks" 'BEGIN {
    printf "%s: %.2f s wall, %.2f s CPU, %.1f %% of one core\n", name, t1 - t0, c / hz,
      100 * c / hz / (t1 - t0) }'
done
"$build/bin/newuser_close" "$main"
poll 100 eval '! running' || fail "museload did not end when its window was closed"
cat "$@" | cmp -s - "$work/capture.bin" || fail "the board did not take the files byte for byte"
echo "the board took every byte; its counters:"
sed 's/^/  /' "$work/report.txt"
