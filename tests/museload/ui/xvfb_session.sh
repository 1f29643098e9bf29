#!/usr/bin/env bash
# MUSELOAD started as a user starts it, on a virtual X server of its own:
#   xvfb_session.sh download BIN SAMPLES  a double-click on the MP3 file in the list streams it
#                                         to the simulated board, byte for byte
#   xvfb_session.sh missing-library BIN   without PINWEAVE beside it MUSELOAD names the missing
#                                         library in a message box and ends, its window unshown
#   xvfb_session.sh machine-stop BIN SAMPLES  a machine that cannot start (a bad setting, a real
#                                         port that cannot be had) stops MUSELOAD at its first
#                                         download: the reason on stderr shows in a message box
#                                         too, and MUSELOAD ends with the platform's status 2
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
    # Under the sanitizers: the platform ends the program inside its event loop, where the
    # system's D-Bus and font libraries still hold their buffers; the exit status still counts.
    printf 'leak:libdbus-1.so\nleak:libfontconfig.so\n' >"$work/lsan.supp"
    export LSAN_OPTIONS=suppressions=$work/lsan.supp
    start_display
    for setting in "PCPORT_BUFFER=0" "PCPORT_MACHINE=hw PCPORT_MAP=junk"; do
      read -ra variables <<<"$setting"
      export "${variables[@]}"
      start_museload "$work/app"
      unset "${variables[@]%%=*}"
      until_state 50 '[[ $(field "fileMP3[0]" text) == Tone.mp3 ]]' || fail "Tone.mp3 is not listed"
      # The pointer may still stand where the last run clicked, and a synchronous move to
      # where it stands waits for a motion that never comes.
      xdotool mousemove 0 0 windowfocus --sync "$main"
      click_on "fileMP3[0]" 2
      box=$(window '^MUSELOAD$') || fail "$setting: no message box showed"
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
  *)
    fail "unknown session '$mode': download, missing-library or machine-stop"
    ;;
esac
