#!/usr/bin/env bash
# Gaps in the board's sound when every core of the computer is busy: a 128 and a 320 kbit/s
# file streamed at the wall clock's pace by MUSELOAD (a real window on a virtual X server, a
# double-click) and by `museload-cli send`, with a busy loop on every core, each run once at
# normal priority (as a user without the right to more, nobody) and once at the raised
# priority the programs ask for (here as root, which may have real-time scheduling). The
# board's report counts the gaps (`underruns`: its 512-byte buffer played empty and more of
# the stream came).
#   bench/load_underruns.sh BUILD_DIR
# Needs the packages xvfb, x11-utils and xdotool. Loads every core for about a minute.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
[[ $# -eq 1 ]] || { echo "usage: bench/load_underruns.sh BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
[[ $(id -u) == 0 ]] || { echo "bench/load_underruns.sh: run it as root, to run each case as both users" >&2; exit 2; }
work=$(mktemp -d)
source "$root/tests/museload/ui/xsession_lib.sh"
trap 'stop_load; cleanup' EXIT
chmod 0777 "$work"

app=$work/app
mkdir "$app"
cp "$build/bin/museload" "$build/bin/museload-cli" "$build/bin/libpinweave.so.1" \
  "$build/bin/libbustap.so.1" "$build/bin/libpcport.so.1" "$app/"
cp "$build/samples/Chime-128k.mp3" "$build/bench/Chime-320k.mp3" "$app/"
printf ' 1 \r\n' >"$app/MUSELOAD.INI"
chmod -R a+rwX "$app"
export PCPORT_BOARD=0x378 PCPORT_PACE=realtime

loaders=()
start_load() {
  local core
  for ((core = 0; core < $(nproc); core++)); do
    bash -c 'while :; do :; done' &
    loaders+=($!)
  done
}
stop_load() {
  local pid
  for pid in "${loaders[@]}"; do kill "$pid" 2>/dev/null || true; done
  loaders=()
}

# As root, or as nobody: the command that runs a program as the user of the case.
as_user() { if [[ $1 == nobody ]]; then echo "setpriv --reuid=65534 --regid=65534 --clear-groups"; fi; }

cli_run() {
  local user=$1 file=$2
  rm -f "$work/report.txt"
  (cd "$app" && PCPORT_REPORT=$work/report.txt $(as_user "$user") ./museload-cli send --port 1 "$file" >/dev/null)
  report_value "$work/report.txt" underruns
}

window_run() {
  local user=$1 file=$2
  rm -f "$work/report.txt"
  # shellcheck disable=SC2046
  PCPORT_REPORT=$work/report.txt start_museload "$app" $(as_user "$user") ./museload
  dump
  local row
  row=$(awk -v name="$file" '$2 == "item" && $0 ~ (" text=" name "$") { print $1; exit }' "$work/state")
  [[ -n $row ]] || fail "$file is not in the file list"
  xdotool mousemove 0 0 windowfocus --sync "$main"
  click_on "$row" 2
  until_state 6000 '[[ $(field Status text) == "Loading Completed" ]]' ||
    fail "the transfer of $file did not complete: \"$(field Status text)\""
  "$build/bin/newuser_close" "$main"
  poll 100 eval '! running' || fail "museload did not end when its window was closed"
  report_value "$work/report.txt" underruns
}

start_display
start_load
echo "underruns with a busy loop on each of $(nproc) cores (each file plays 8 s):"
printf '%-14s %-16s %10s %10s\n' program file normal raised
for program in museload museload-cli; do
  for file in Chime-128k.mp3 Chime-320k.mp3; do
    run=window_run
    [[ $program == museload-cli ]] && run=cli_run
    normal=$($run nobody "$file")
    raised=$($run root "$file")
    printf '%-14s %-16s %10s %10s\n' "$program" "$file" "$normal" "$raised"
  done
done
