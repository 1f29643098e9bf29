#!/usr/bin/env bash
# MUSELOAD started as a user starts it, on a virtual X server of its own:
#   xvfb_session.sh download BIN         a double-click on the MP3 file in the list streams it
#                                        to the simulated board, byte for byte
#   xvfb_session.sh missing-library BIN  without PINWEAVE beside it MUSELOAD names the missing
#                                        library in a message box and ends, its window unshown
# BIN is the directory the build put museload and its libraries in.
set -euo pipefail

mode=$1
bin=$2
work=$(mktemp -d)
pids=()

cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "xvfb_session: $*" >&2
  [[ -s $work/museload.log ]] && sed 's/^/museload: /' "$work/museload.log" >&2
  exit 1
}

# Runs the command until it succeeds, at most `tries` times, a tenth of a second apart.
poll() {
  local tries=$1 i
  shift
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

start_display() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  poll 100 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(head -n 1 "$work/display")"
  poll 100 xdpyinfo >/dev/null 2>&1 || fail "the X server on $DISPLAY does not answer"
}

le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }

# One second of a 200 Hz square wave, 8 kHz mono, encoded as MP3.
make_mp3() {
  local wav=$work/tone.wav samples=8000 i
  {
    printf RIFF; le32 $((36 + 2 * samples)); printf WAVEfmt' '
    le32 16; le16 1; le16 1; le32 8000; le32 16000; le16 2; le16 16
    printf data; le32 $((2 * samples))
    for ((i = 0; i < samples / 40; i++)); do
      printf '\x00\x20%.0s' {1..20}
      printf '\x00\xe0%.0s' {1..20}
    done
  } >"$wav"
  lame --quiet -b 32 "$wav" "$1"
}

start_museload() {
  cd "$work/app"
  PCPORT_PACE=virtual PCPORT_CAPTURE=$work/capture.mp3 ./museload >"$work/museload.log" 2>&1 &
  museload=$!
  pids+=("$museload")
  cd - >/dev/null
}

visible_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 | grep .; }
running() { kill -0 "$museload" 2>/dev/null; }

mkdir "$work/app"
case $mode in
  download)
    cp "$bin/museload" "$bin/libpinweave.so" "$bin/libpcport.so" "$work/app/"
    printf ' 1 \r\n' >"$work/app/MUSELOAD.INI"
    make_mp3 "$work/app/Tone.mp3"
    start_display
    start_museload
    poll 300 visible_window '^STA013 MP3 DOWNLOAD$' >/dev/null || fail "the main window never showed"
    wid=$(visible_window '^STA013 MP3 DOWNLOAD$')
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    # The file list stands at 456,12 in the window (6840,180 twips at 96 DPI); its only entry
    # is the first row.
    xdotool mousemove --sync $((X + 456 + 30)) $((Y + 12 + 8)) click --repeat 2 --delay 80 1
    poll 600 cmp -s "$work/capture.mp3" "$work/app/Tone.mp3" ||
      fail "the board received $(stat -c %s "$work/capture.mp3" 2>/dev/null || echo no) bytes," \
        "not the $(stat -c %s "$work/app/Tone.mp3") bytes of the file"
    running || fail "museload ended on its own"
    echo "xvfb_session: the board received all $(stat -c %s "$work/app/Tone.mp3") bytes"
    ;;
  missing-library)
    cp "$bin/museload" "$bin/libpcport.so" "$work/app/"
    start_display
    start_museload
    poll 300 visible_window '^MUSELOAD$' >/dev/null || fail "no message box showed"
    box=$(visible_window '^MUSELOAD$')
    if visible_window 'STA013 MP3 DOWNLOAD' >/dev/null; then fail "the main window showed"; fi
    xdotool windowfocus --sync "$box"
    xdotool key Return
    poll 300 eval '! running' || fail "museload did not end after its message box"
    status=0
    wait "$museload" || status=$?
    ((status != 0)) || fail "museload ended with status 0"
    grep -q 'libpinweave.so' "$work/museload.log" || fail "the report does not name libpinweave.so"
    echo "xvfb_session: museload ended with status $status: $(grep -m 1 "^museload:" "$work/museload.log")"
    ;;
  *)
    fail "unknown session '$mode': download or missing-library"
    ;;
esac
