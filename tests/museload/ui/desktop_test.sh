#!/usr/bin/env bash
# MUSELOAD on a desktop: a virtual X server with a window manager, the simulated board on
# LPT1 at the wall clock's pace, each row a way a user meets it, checked by what the window
# shows and by the board's report:
#   desktop_test.sh ROW BIN SAMPLES CLOSE
#   no-board    with LPT2, LPT3 or "LPT1 3BC" chosen a double-click sends nothing: the status
#               line names the port and the port dialog, and the board never heard of it
#   quiet-board a cold board (its chip not set up) asks for nothing: after a few seconds the
#               status line says so and names the set-up, and Cancel still stops the wait
#   cancel-once a double-click on a second song while the first plays, then one release over
#               Cancel: the first song ends, the second starts and plays on until Cancel again
#   keyboard    the focus shows on Cancel from the start as it does once Tab has come round to
#               it; Tab stops only where input goes, in the main window and in LPT Setup; Enter
#               on a file of the list sends it
#   sound-note  the board's sound asked for with no sound server there: the window says so
#               from the start, as standard error does
#   close       the close box during a song stops it as Cancel does, and the program ends
#               with the board's report and sound written: what the board still held is
#               cut, not played out (the program's word on its end)
# BIN holds the built program and its libraries, SAMPLES the sample MP3 files, CLOSE the
# helper that closes a window as a window manager's close button does.
set -euo pipefail

row=$1
bin=$2
samples=$3
close_window=$4
work=$(mktemp -d)
source "$(dirname "$0")/xsession_lib.sh"
trap cleanup EXIT

app=$work/app
mkdir "$app"
cp "$bin/museload" "$bin/libpinweave.so.1" "$bin/libpcport.so.1" "$app/"
export PCPORT_BOARD=0x378 PCPORT_PACE=realtime PCPORT_REPORT=$work/report.txt
suppress_toolkit_leaks
start_display
start_window_manager

keep_port() { printf ' %s \r\n' "$1" >"$app/MUSELOAD.INI"; }
bar_full() {
  local bar
  bar=$(field Bar bar)
  [[ ${bar%/*} == "${bar#*/}" ]]
}
# Double-clicks the first file of the list.
play_first() {
  until_state 50 '[[ -n $(field "fileMP3[0]" text) ]]' || fail "no file is listed"
  xdotool mousemove 0 0 windowactivate --sync "$main"
  click_on "fileMP3[0]" 2
}

case $row in
  no-board)
    cp "$samples/Chime-128k.mp3" "$app/"
    for port in "2 LPT2 at 0x278" "3 LPT3 at 0x3BC" "17 LPT1 at 0x3BC"; do
      code=${port%% *} name=${port#* }
      keep_port "$code"
      rm -f "$work/report.txt"
      start_museload "$app"
      play_first
      said="No board answers on $name: choose its port with Set LPT"
      until_state 100 '[[ $(field Status text) == "$said" ]]' ||
        fail "code $code: the status reads \"$(field Status text)\", not \"$said\""
      bar_full || fail "code $code: the bar ends at $(field Bar bar)"
      [[ $(field FileButton enabled) == 1 ]] || fail "code $code: \"&File\" stays disabled"
      close_museload
      [[ $(report_value "$work/report.txt" bytes_received) == 0 ]] ||
        fail "code $code: the board received $(report_value "$work/report.txt" bytes_received) bytes"
      [[ $(report_value "$work/report.txt" bus_acked) == 0 && $(report_value "$work/report.txt" bus_not_acked) == 0 ]] ||
        fail "code $code: the board on LPT1 was addressed"
      echo "desktop: code $code: \"$said\", the board on LPT1 took nothing"
    done
    ;;
  quiet-board)
    cp "$samples/Chime-128k.mp3" "$app/"
    keep_port 1
    PCPORT_BOARD=0x378,cold start_museload "$app"
    play_first
    said="The board asks for no data: set its chip up (museload-cli init)"
    until_state 300 '[[ $(field Status text) == "$said" ]]' ||
      fail "the status reads \"$(field Status text)\", not \"$said\""
    [[ $(field FileButton enabled) == 0 ]] || fail "\"&File\" is enabled while the transfer waits"
    xdotool mousemove --sync $(centre CancelButton) mousedown 1 sleep 0.1 mouseup 1
    until_state 100 '[[ $(field Status text) == "Aborted by user" ]]' ||
      fail "the release over Cancel did not abort: \"$(field Status text)\""
    bar_full || fail "the bar is not full after the abort: $(field Bar bar)"
    close_museload
    [[ $(report_value "$work/report.txt" bytes_received) == 0 ]] ||
      fail "the cold board received $(report_value "$work/report.txt" bytes_received) bytes"
    echo "desktop: a cold board is named in the status line, and Cancel ends the wait"
    ;;
  close)
    # 40 s of song; a board that holds 64 KB, about 2.7 s of it, so a cut is plain to see.
    cp "$samples/Long-Tone-192k.mp3" "$app/"
    song=$app/Long-Tone-192k.mp3
    mkdir "$app/pcport"
    cp "$bin/pcport/libpcport_sound.so" "$app/pcport/"
    keep_port 1
    PCPORT_BUFFER=65536 PCPORT_CAPTURE=$work/capture.mp3 PCPORT_AUDIO=$work/sound.wav \
      start_museload "$app"
    play_first
    poll 600 eval '(($(stat -c %s "$work/capture.mp3" 2>/dev/null || echo 0) > 100000))' ||
      fail "the board took no bytes"
    close_museload
    got=$(stat -c %s "$work/capture.mp3")
    ((got < $(stat -c %s "$song"))) || fail "the whole song was sent before the window closed"
    cmp -s -n "$got" "$work/capture.mp3" "$song" || fail "the capture is not the song's first $got bytes"
    [[ $(report_value "$work/report.txt" bytes_received) == "$got" ]] ||
      fail "the report does not count the $got bytes: $(head -c 300 "$work/report.txt")"
    held=$(report_value "$work/report.txt" buffered)
    # What the sound holds, against what the board took: the part it still held is not in it.
    rate=$(od -An -tu4 -j24 -N4 "$work/sound.wav" | tr -d ' ')
    frame=$(od -An -tu2 -j32 -N2 "$work/sound.wav" | tr -d ' ')
    heard_ms=$((($(stat -c %s "$work/sound.wav") - 44) * 1000 / (rate * frame)))
    took_ms=$((got * 8 / 192))
    held_ms=$((held * 8 / 192))
    # Played out, the sound would run as long as what the board took; cut, it lacks what the
    # board held (how much that is depends on how far ahead the PC was, slower under the
    # sanitizers), so at least half of that must be missing, and enough of it to tell.
    ((held_ms > 500 && heard_ms < took_ms - held_ms / 2)) ||
      fail "the sound runs $heard_ms ms of the $took_ms ms the board took, $held bytes held: it was played out"
    echo "desktop: closed after $got bytes; $heard_ms ms heard of $took_ms ms taken, $held bytes cut"
    ;;
  cancel-once)
    cp "$samples/Long-Tone-192k.mp3" "$samples/Chime-128k.mp3" "$app/"
    keep_port 1
    for try in 1 2 3; do
      PCPORT_CAPTURE=$work/capture.mp3 start_museload "$app"
      until_state 50 '[[ $(field "fileMP3[1]" text) == Long-Tone-192k.mp3 ]]' || fail "the songs are not listed"
      xdotool mousemove 0 0 windowactivate --sync "$main"
      click_on "fileMP3[1]" 2
      until_state 100 '[[ $(field Status text) == "Loading ..." && $(field Bar bar) != 0/* ]]' ||
        fail "try $try: Long-Tone did not start"
      click_on "fileMP3[0]" 2
      xdotool mousemove --sync $(centre CancelButton) mousedown 1 sleep 0.1 mouseup 1
      until_state 100 '[[ $(field FileInfo text) == "Chime-128k.mp3: 129148 Bytes" ]]' ||
        fail "try $try: the held double-click did not start Chime: \"$(field FileInfo text)\""
      # Chime plays on: its bar moves, the board takes its bytes after Long-Tone's.
      until_state 100 '[[ $(field Status text) != "Loading ..." || $(field Bar bar) != 0/* ]]'
      [[ $(field Status text) == "Loading ..." ]] ||
        fail "try $try: Chime ended at once: \"$(field Status text)\""
      # The pointer stands over Cancel still: a synchronous move there would wait for ever.
      xdotool mousemove --sync 0 0 mousemove --sync $(centre CancelButton) mousedown 1 sleep 0.1 mouseup 1
      until_state 100 '[[ $(field Status text) == "Aborted by user" ]]' ||
        fail "try $try: the second release over Cancel did not abort: \"$(field Status text)\""
      close_museload
      echo "desktop: try $try: one release ended Long-Tone, Chime played on until the next"
    done
    ;;
  keyboard)
    cp "$samples/Chime-128k.mp3" "$app/"
    keep_port 1
    PCPORT_PACE=virtual PCPORT_CAPTURE=$work/capture.mp3 start_museload "$app"
    xdotool mousemove 0 0 windowactivate --sync "$main"
    until_state 50 '[[ $(field CancelButton focus) == 1 ]]' || fail "Cancel has not the focus at start"
    cancel_shot() { import -window root -crop "$(field CancelButton w)x$(field CancelButton h)+$(field CancelButton x)+$(field CancelButton y)" "$1"; }
    cancel_shot "$work/at-start.png"
    stops=()
    for tab in 1 2 3 4; do
      keys_to "$main" Tab
      dump
      stops+=("$(awk '/ focus=1 / { print $1 }' "$work/state")")
    done
    [[ ${stops[*]} == "FileButton bntLPT fileMP3 CancelButton" ]] || fail "Tab stops at ${stops[*]}"
    cancel_shot "$work/after-tabs.png"
    [[ $(compare -metric AE "$work/at-start.png" "$work/after-tabs.png" null: 2>&1) == 0 ]] ||
      fail "Cancel looks otherwise at start than with the focus Tab brought: the focus is not drawn"
    keys_to "$main" alt+s
    dialog=$(window '^LPT Setup$') || fail "Alt+S opened no \"LPT Setup\""
    stops=()
    for tab in 1 2 3 4; do
      keys_to "$dialog" Tab
      dump
      stops+=("$(awk '/ focus=1 / { print $1 }' "$work/state")")
    done
    [[ ${stops[*]} == "optLpt1 btnCancel btnOK optLpt1" ]] || fail "Tab stops in LPT Setup at ${stops[*]}"
    keys_to "$dialog" Escape
    until_state 50 dialog_gone || fail "Esc left the dialog open"
    keys_to "$main" Tab Tab Tab Down Return
    poll 600 cmp -s "$work/capture.mp3" "$app/Chime-128k.mp3" ||
      fail "Enter on the file sent $(stat -c %s "$work/capture.mp3" 2>/dev/null || echo no) bytes"
    until_state 100 '[[ $(field Status text) == "Loading Completed" ]]' ||
      fail "the status reads \"$(field Status text)\" after Enter"
    close_museload
    echo "desktop: the focus shows from the start, Tab passes the pictures, Enter sends the file"
    ;;
  sound-note)
    cp "$samples/Chime-128k.mp3" "$app/"
    mkdir "$app/pcport"
    cp "$bin/pcport/libpcport_sound.so" "$app/pcport/"
    keep_port 1
    PCPORT_AUDIO=play PULSE_SERVER=unix:$work/no-sound-server start_museload "$app"
    said=$(sed -n 's/^pcport: //p' "$work/museload.err")
    [[ $said == "PCPORT_AUDIO=play: no sound output, "* ]] || fail "stderr says \"$said\""
    dump
    shown=$(field FileInfo text)
    [[ -n $shown && $said == "${shown%…}"* && $shown == "PCPORT_AUDIO=play: no sound output"* ]] ||
      fail "the file line says \"$shown\", stderr \"$said\""
    [[ $(field Status text) == "Download file" ]] || fail "the status reads \"$(field Status text)\""
    close_museload
    echo "desktop: the window says \"$shown\" from the start"
    ;;
  *)
    fail "unknown row '$row'"
    ;;
esac
