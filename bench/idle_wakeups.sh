#!/usr/bin/env bash
# What the programs cost while they wait, on the simulated board at the wall clock's pace:
# MUSELOAD in a window on a virtual X server, and museload-cli. For each measure, the
# processor time (user + system, from /proc) over the wall time, and each thread's wake-ups a
# second (its voluntary and involuntary context switches, from /proc/PID/task):
#   1. MUSELOAD's window idle for 10 s after it shows;
#   2. MUSELOAD playing a 128 kbit/s file for 10 s from the double-click, its sound to a WAV
#      file (to the sound server with PCPORT_AUDIO=play in the environment);
#   3. the same window idle for 10 s after that play;
#   4. the time from the window's close, as a window manager closes it, to the end of the
#      process: after the idle of 3, and right after an 8 kbit/s file has completed, whose
#      tail is the longest to play;
#   5. museload-cli send of the 128 kbit/s file: its whole run, the wake-ups of its threads
#      from 1 s to 6 s, and what its report says is left in the board's buffer.
#   bench/idle_wakeups.sh BUILD_DIR
# Each program keeps what the board received in a capture file, as ./go run has it.
# Needs the packages xvfb, x11-utils and xdotool.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
[[ $# -eq 1 ]] || { echo "usage: bench/idle_wakeups.sh BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
work=$(mktemp -d)
source "$root/tests/museload/ui/xsession_lib.sh"
trap cleanup EXIT

song=Chime-128k.mp3
hum=Hum-8k-Mono.mp3
audio=${PCPORT_AUDIO:-$work/heard.wav}
mkdir "$work/app"
cp -rL "$build/bin/museload" "$build/bin/museload-cli" "$build"/bin/lib*.so.1 "$build/bin/pcport" \
  "$build/samples/$song" "$build/samples/$hum" "$work/app/"
printf ' 1 \r\n' >"$work/app/MUSELOAD.INI"
ticks=$(getconf CLK_TCK)

# One line per thread of process $1: thread id, context switches so far, CPU ticks, name.
threads() {
  local task name switches cpu
  for task in /proc/"$1"/task/*; do
    {
      read -r name <"$task/comm" &&
        switches=$(awk '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { print n }' "$task/status") &&
        cpu=$(awk '{ print $14 + $15 }' "$task/stat") &&
        echo "${task##*/} $switches $cpu $name"
    } 2>/dev/null || true
  done
}

# The process's CPU ticks so far.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# Measures process $1 for $2 seconds and prints the figures under the title $3.
measure() {
  local pid=$1 seconds=$2 title=$3 cpu0 cpu1 t0 t1
  threads "$pid" >"$work/before"
  cpu0=$(cpu_ticks "$pid")
  t0=$(date +%s.%N)
  sleep "$seconds"
  threads "$pid" >"$work/after"
  cpu1=$(cpu_ticks "$pid")
  t1=$(date +%s.%N)
  report "$title" "$cpu0" "$cpu1" "$t0" "$t1"
}

# Prints the CPU share and each thread's wake-ups a second between the two samples in
# $work/before and $work/after; a thread that started in between counts from 0.
report() {
  local title=$1 cpu0=$2 cpu1=$3 t0=$4 t1=$5
  awk -v title="$title" -v c="$((cpu1 - cpu0))" -v hz="$ticks" -v t0="$t0" -v t1="$t1" '
    FNR == NR { switches[$1] = $2; cpu[$1] = $3; next }
    { s = $2 - ($1 in switches ? switches[$1] : 0); u = $3 - ($1 in cpu ? cpu[$1] : 0)
      name = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", name)
      line[++n] = sprintf("    thread %s %-16s %7.1f wake-ups/s %6.2f %% of one core", $1, name,
        s / (t1 - t0), 100 * u / hz / (t1 - t0)) }
    END { printf "%s: %.1f s, %.2f %% of one core\n", title, t1 - t0, 100 * c / hz / (t1 - t0)
      for (i = 1; i <= n; i++) print line[i] }' "$work/before" "$work/after"
}

# The row of file $1 in the window's list, double-clicked; waits for "Loading Completed"
# when $2 is "wait".
play() {
  local row
  dump
  row=$(awk -v name="$1" '$2 == "item" && $0 ~ (" text=" name "$") { print $1; exit }' "$work/state")
  [[ -n $row ]] || fail "$1 is not in the file list"
  xdotool windowfocus --sync "$main"
  click_on "$row" 2
  [[ $2 == wait ]] || return 0
  until_state 6000 '[[ $(field Status text) == "Loading Completed" ]]' ||
    fail "the transfer of $1 did not complete: \"$(field Status text)\""
}

# Closes the window and prints the milliseconds until the process has ended.
close_time() {
  local t0 t1
  t0=$(date +%s%N)
  "$build/bin/newuser_close" "$main"
  wait "$museload" || fail "museload ended with status $?"
  t1=$(date +%s%N)
  echo "$1: the process ended $(((t1 - t0) / 1000000)) ms after the window's close"
}

start_display
# As ./go run starts the program: the received bytes kept in a capture file.
export PCPORT_BOARD=0x378 PCPORT_PACE=realtime PCPORT_AUDIO=$audio PCPORT_CAPTURE=$work/capture.mp3
PCPORT_REPORT=$work/report.txt start_museload "$work/app"
sleep 1
measure "$museload" 10 "MUSELOAD idle"
play "$song" go
measure "$museload" 10 "MUSELOAD playing $song, the sound to ${audio##*/}"
dump
[[ $(field Status text) == "Loading Completed" ]] || fail "$song is still loading after 10 s"
measure "$museload" 10 "MUSELOAD idle after the play"
close_time "MUSELOAD idle"
sed -n 's/^buffered /  the report says buffered /p' "$work/report.txt"

PCPORT_REPORT=$work/report.txt start_museload "$work/app"
play "$hum" wait
close_time "MUSELOAD right after $hum completed"
sed -n 's/^buffered /  the report says buffered /p' "$work/report.txt"

(cd "$work/app" && PCPORT_REPORT=$work/cli-report.txt exec ./museload-cli send --port 1 "$song" \
  >"$work/cli.out" 2>"$work/cli.err") &
cli=$!
t0=$(date +%s.%N)
sleep 1
measure "$cli" 5 "museload-cli send $song, from 1 s to 6 s"
cpu=$(cpu_ticks "$cli")
threads "$cli" >/dev/null
# The last sample a moment before the end, where /proc still has the process.
while kill -0 "$cli" 2>/dev/null; do
  cpu=$(cpu_ticks "$cli" 2>/dev/null || echo "$cpu")
  sleep 0.05
done
wait "$cli" || fail "museload-cli send ended with status $?: $(cat "$work/cli.err")"
t1=$(date +%s.%N)
awk -v c="$cpu" -v hz="$ticks" -v t0="$t0" -v t1="$t1" 'BEGIN {
  printf "museload-cli send %s: %.2f s, %.2f %% of one core\n", "'"$song"'", t1 - t0,
    100 * c / hz / (t1 - t0) }'
sed -n 's/^buffered /  the report says buffered /p' "$work/cli-report.txt"
