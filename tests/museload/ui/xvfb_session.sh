#!/usr/bin/env bash
# MUSELOAD started as a user starts it, on a virtual X server of its own:
#   xvfb_session.sh download BIN SAMPLES  a double-click on the MP3 file in the list streams it
#                                         to the simulated board, byte for byte
#   xvfb_session.sh missing-library BIN   without PINWEAVE beside it MUSELOAD names the missing
#                                         library in a message box and ends, its window unshown
#   xvfb_session.sh machine-stop BIN SAMPLES  a machine that cannot start (a bad setting, a real
#                                         port that cannot be had) stops MUSELOAD at its start,
#                                         before its window shows: the reason on stderr shows in
#                                         a message box too, and MUSELOAD ends with status 2
#   xvfb_session.sh stop-signal BIN SAMPLES  SIGTERM and SIGHUP during a transfer stop it between
#                                         two bytes and end MUSELOAD with 128 + the signal, the
#                                         capture, report and board state written whole
#   xvfb_session.sh relative-paths BIN SAMPLES  started from a folder of songs with relative
#                                         PCPORT_* file names, MUSELOAD writes them there, not
#                                         in its own folder, which it moves into
# BIN is the directory the build put museload and its libraries in; SAMPLES holds MP3 files.
set -euo pipefail

mode=$1
bin=$2
work=$(mktemp -d)
source "$(dirname "$0")/xsession_lib.sh"
trap cleanup EXIT

mkdir "$work/app"
case $mode in
  download)
    cp "$bin/museload" "$bin/libpinweave.so.1" "$bin/libpcport.so.1" "$work/app/"
    printf ' 1 \r\n' >"$work/app/MUSELOAD.INI"
    cp "$3/LowTone-64k.mp3" "$work/app/Tone.mp3"
    start_display
    PCPORT_PACE=virtual PCPORT_CAPTURE=$work/capture.mp3 start_museload "$work/app"
    until_state 50 '[[ $(field "fileMP3[0]" text) == Tone.mp3 ]]' || fail "Tone.mp3 is not listed"
    xdotool windowfocus --sync "$main"
    click_on "fileMP3[0]" 2
    poll 600 cmp -s "$work/capture.mp3" "$work/app/Tone.mp3" ||
      fail "the board received $(stat -c %s "$work/capture.mp3" 2>/dev/null || echo no) bytes," \
        "not the $(stat -c %s "$work/app/Tone.mp3") bytes of the file"
    running || fail "museload ended on its own"
    echo "xvfb_session: the board received all $(stat -c %s "$work/app/Tone.mp3") bytes"
    ;;
  missing-library)
    cp "$bin/museload" "$bin/libpcport.so.1" "$work/app/"
    start_display
    fails_to_start "$work/app" "$work/app/libpinweave.so.1"
    ;;
  machine-stop)
    cp "$bin/museload" "$bin/libpinweave.so.1" "$bin/libpcport.so.1" "$work/app/"
    printf ' 1 \r\n' >"$work/app/MUSELOAD.INI"
    cp "$3/LowTone-64k.mp3" "$work/app/Tone.mp3"
    suppress_toolkit_leaks
    start_display
    for setting in "PCPORT_BUFFER=0" "PCPORT_MACHINE=hw PCPORT_MAP=junk"; do
      read -ra variables <<<"$setting"
      export "${variables[@]}"
      launch "$work/app"
      unset "${variables[@]%%=*}"
      box=$(window '^MUSELOAD$') || fail "$setting: no message box showed"
      if xdotool search --onlyvisible --name 'STA013 MP3 DOWNLOAD' >/dev/null 2>&1; then
        fail "$setting: the main window showed"
      fi
      reason=$(sed -n 's/^pcport: //p' "$work/museload.err")
      [[ -n $reason && $(grep -c '^pcport: ' "$work/museload.err") -eq 1 ]] ||
        fail "$setting: stderr holds no line of the reason, or more than one"
      dump
      [[ $(field msgStop text) == "$reason" ]] ||
        fail "$setting: the box says \"$(field msgStop text)\", stderr \"$reason\""
      keys_to "$box" Return
      poll 300 eval '! running' || fail "$setting: museload did not end after its message box"
      status=0
      wait "$museload" || status=$?
      ((status == 2)) || fail "$setting: museload ended with status $status, not 2"
      echo "xvfb_session: $setting: box and stderr say \"$reason\", status 2"
    done
    ;;
  stop-signal)
    cp "$bin/museload" "$bin/libpinweave.so.1" "$bin/libpcport.so.1" "$work/app/"
    printf ' 1 \r\n' >"$work/app/MUSELOAD.INI"
    # 40 s at real-time pace: the signal lands in the middle of it.
    cp "$3/Long-Tone-192k.mp3" "$work/app/Tone.mp3"
    suppress_toolkit_leaks
    start_display
    for signal in TERM HUP; do
      rm -f "$work/capture.mp3" "$work/report.txt" "$work/board.state"
      PCPORT_PACE=realtime PCPORT_CAPTURE=$work/capture.mp3 PCPORT_REPORT=$work/report.txt \
        PCPORT_BOARD_STATE=$work/board.state start_museload "$work/app"
      until_state 50 '[[ $(field "fileMP3[0]" text) == Tone.mp3 ]]' || fail "Tone.mp3 is not listed"
      xdotool mousemove 0 0 windowfocus --sync "$main"
      click_on "fileMP3[0]" 2
      poll 600 eval '(($(stat -c %s "$work/capture.mp3" 2>/dev/null || echo 0) > 1000))' ||
        fail "SIG$signal: the board took no bytes"
      kill -s "$signal" "$museload"
      poll 300 eval '! running' || fail "SIG$signal: museload did not end"
      status=0
      wait "$museload" || status=$?
      expected=$((128 + $(kill -l "$signal")))
      ((status == expected)) || fail "SIG$signal: museload ended with status $status, not $expected"
      got=$(stat -c %s "$work/capture.mp3")
      ((got < $(stat -c %s "$work/app/Tone.mp3"))) || fail "SIG$signal: the whole song was sent"
      cmp -s -n "$got" "$work/capture.mp3" "$work/app/Tone.mp3" ||
        fail "SIG$signal: the capture is not the song's first $got bytes"
      grep -qx "bytes_received $got" "$work/report.txt" ||
        fail "SIG$signal: the report does not count the $got bytes: $(head -c 300 "$work/report.txt")"
      grep -q '^buffered ' "$work/report.txt" || fail "SIG$signal: the report is not whole"
      [[ $(head -n 1 "$work/board.state") == "pcport board state 1" && $(wc -l <"$work/board.state") == 20 ]] ||
        fail "SIG$signal: the board state is not whole"
      echo "xvfb_session: SIG$signal: status $status after $got bytes, report and state written"
    done
    ;;
  relative-paths)
    cp "$bin/museload" "$bin/libpinweave.so.1" "$bin/libpcport.so.1" "$work/app/"
    printf ' 1 \r\n' >"$work/app/MUSELOAD.INI"
    mkdir "$work/music"
    cp "$3/LowTone-64k.mp3" "$work/music/Tone.mp3"
    suppress_toolkit_leaks
    start_display
    PCPORT_PACE=virtual PCPORT_CAPTURE=got.bin PCPORT_REPORT=got.txt \
      start_museload "$work/music" ../app/museload
    until_state 50 '[[ $(field "fileMP3[0]" text) == Tone.mp3 ]]' || fail "Tone.mp3 is not listed"
    xdotool windowfocus --sync "$main"
    click_on "fileMP3[0]" 2
    poll 600 cmp -s "$work/music/got.bin" "$work/music/Tone.mp3" ||
      fail "the capture in the start folder holds $(stat -c %s "$work/music/got.bin" 2>/dev/null ||
        echo no) bytes, not the song's $(stat -c %s "$work/music/Tone.mp3")"
    kill -s TERM "$museload"
    poll 300 eval '! running' || fail "museload did not end"
    wait "$museload" || true
    grep -q '^bytes_received ' "$work/music/got.txt" || fail "no report in the start folder"
    [[ ! -e $work/app/got.bin && ! -e $work/app/got.txt ]] || fail "files were written beside the program"
    echo "xvfb_session: capture and report are in the folder MUSELOAD was started in"
    ;;
  *)
    fail "unknown session '$mode': download, missing-library or machine-stop"
    ;;
esac
