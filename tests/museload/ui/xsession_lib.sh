# Driving MUSELOAD in a real window on a virtual X server of its own, as a user does: mouse
# and keys through XTEST, and what the windows show read from the program's own state dump
# (SIGUSR1), never from pixels. Sourced by the window sessions and the screenshot script;
# the caller sets `work` to a scratch directory first.

pids=()
dumps=0

cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

fail() {
  echo "${0##*/}: $*" >&2
  [[ -s $work/state ]] && sed 's/^/last state: /' "$work/state" >&2
  [[ -s $work/museload.err ]] && sed 's/^/museload: /' "$work/museload.err" >&2
  exit 1
}

# Under the sanitizers: the system's D-Bus and font libraries and Qt's own threads (its D-Bus
# connection among them), which Qt's X11 platform starts, may still hold buffers when the
# window closes and the process ends at once; the exit status still counts. What the
# program's own code leaks is checked by the window tests on the offscreen platform, which
# suppress nothing.
suppress_toolkit_leaks() {
  printf 'leak:libdbus-1.so\nleak:libQt6DBus.so\nleak:libQt6Core.so\nleak:libfontconfig.so\n' \
    >"$work/lsan.supp"
  export LSAN_OPTIONS=suppressions=$work/lsan.supp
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

# A 1280 x 1024 screen on the first free display number; no window manager.
start_display() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  poll 100 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(head -n 1 "$work/display")"
  poll 100 xdpyinfo >/dev/null 2>&1 || fail "the X server on $DISPLAY does not answer"
}

# A window manager on the display, as on a desktop: title bars with close boxes, focus on the
# window clicked. Waits until it has taken over the screen.
start_window_manager() {
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  pids+=($!)
  poll 100 eval 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
    fail "the window manager did not start: $(cat "$work/openbox.log")"
}

# The value of counter $2 in the board's report $1.
report_value() {
  awk -v name="$2" '$1 == name { print $2 }' "$1"
}

# Starts the program in directory $1, with the PCPORT_* settings of the caller's environment,
# and waits for its main window. The program is ./museload there unless a command follows.
start_museload() {
  launch "$@"
  main=$(window '^STA013 MP3 DOWNLOAD$') || fail "the main window never showed"
}

# Starts the program as start_museload does, without waiting for anything.
launch() {
  local dir=$1
  shift
  (($#)) || set -- ./museload
  (cd "$dir" && exec "$@" >"$work/museload.out" 2>"$work/museload.err") &
  museload=$!
  pids+=("$museload")
  dumps=0
}

# Starts the program as start_museload does, when it cannot start: its message box shows
# without the main window and takes Enter, and the program ends with a non-zero status,
# naming $2 on stderr.
fails_to_start() {
  local dir=$1 named=$2 box status=0
  shift 2
  launch "$dir" "$@"
  box=$(window '^MUSELOAD$') || fail "no message box showed"
  if xdotool search --onlyvisible --name 'STA013 MP3 DOWNLOAD' >/dev/null 2>&1; then
    fail "the main window showed"
  fi
  keys_to "$box" Return
  poll 300 eval '! running' || fail "museload did not end after its message box"
  wait "$museload" || status=$?
  ((status != 0)) || fail "museload ended with status 0"
  grep -qF "$named" "$work/museload.err" || fail "the report does not name $named"
  echo "museload ended with status $status: $(grep -m 1 -F "$named" "$work/museload.err")"
}

# Closes the main window as a window manager's close button does, with the helper the caller
# names in `close_window`, and waits for the program to end with status 0.
close_museload() {
  "$close_window" "$main"
  poll 100 eval '! running' || fail "museload did not end when its window was closed"
  wait "$museload" || fail "museload ended with status $?"
}

running() { kill -0 "$museload" 2>/dev/null; }

# The id of the visible window whose title matches, waiting up to 30 s for it.
window() {
  local i id
  for ((i = 0; i < 300; i++)); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    [[ -n $id ]] && echo "$id" && return 0
    sleep 0.1
  done
  return 1
}

# Asks the program for its state and keeps it in $work/state: a line per visible window and
# control, "name class x= y= w= h= enabled= focus= [checked=] [bar=] text=...".
dump() {
  local n=$((++dumps))
  kill -USR1 "$museload" || fail "museload is not running"
  poll 100 grep -qx "end $n" "$work/museload.out" || fail "museload wrote no state dump $n"
  sed -n "/^dump $n\$/,/^end $n\$/p" "$work/museload.out" >"$work/state"
}

# The value of `key` for control $1 in the last dump; text= runs to the end of the line.
field() {
  awk -v name="$1" -v key="$2" '$1 == name {
    if (key == "text") { sub(/^.* text=/, ""); print; exit }
    for (i = 3; i <= NF; i++) if (index($i, key "=") == 1) { print substr($i, length(key) + 2); exit }
  }' "$work/state"
}

# The screen point in the middle of control $1, as "x y".
centre() {
  local x y w h
  read -r x y w h < <(awk -v name="$1" '$1 == name {
    for (i = 3; i <= 6; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
    print v["x"], v["y"], v["w"], v["h"]; exit }' "$work/state")
  [[ -n $h ]] || fail "no control $1 on the screen"
  echo $((x + w / 2)) $((y + h / 2))
}

# Clicks the middle of control $1 of the last dump; $2 clicks that many times.
click_on() {
  local at
  at=$(centre "$1")
  # shellcheck disable=SC2086
  xdotool mousemove --sync $at click --repeat "${2:-1}" --delay 80 1
}

# Gives window $1 the keyboard, then presses the keys.
keys_to() {
  local id=$1
  shift
  xdotool windowfocus --sync "$id" key --delay 60 "$@"
}

# Dumps until the shell condition holds, at most `tries` times.
until_state() {
  local tries=$1 i
  shift
  for ((i = 0; i < tries; i++)); do
    dump
    eval "$*" && return 0
    sleep 0.1
  done
  return 1
}

# The port setup dialog: which option the last dump shows checked, whether it is on the
# screen, and opening it with Alt+S, which leaves its window id in `dialog`.
checked_option() {
  local index
  for index in 0 1 2 3 4; do
    [[ $(field "optLpt$index" checked) == 1 ]] && echo "optLpt$index"
  done
  return 0
}
dialog_shows() { [[ $(field frmLPT text) == "LPT Setup" ]]; }
dialog_gone() { [[ -z $(field frmLPT text) ]]; }
open_port_setup() {
  keys_to "$main" alt+s
  dialog=$(window '^LPT Setup$') || fail "Alt+S opened no \"LPT Setup\""
  until_state 50 dialog_shows || fail "the dialog is not in the dump"
}

# Opens the port setup dialog, which must preselect $1, clicks option $2 and presses OK.
choose_port() {
  local preselected=$1 option=$2
  open_port_setup
  [[ $(checked_option) == "$preselected" ]] || fail "the dialog preselects $(checked_option), not $preselected"
  xdotool windowfocus --sync "$dialog"
  click_on "$option"
  until_state 50 '[[ $(checked_option) == '"$option"' ]]' || fail "a click did not select $option"
  click_on btnOK
  until_state 50 dialog_gone || fail "OK left the dialog open"
}

# Opens the port setup dialog, which must preselect $1, and closes it with Esc.
port_preselected() {
  open_port_setup
  [[ $(checked_option) == "$1" ]] || fail "the dialog preselects $(checked_option), not $1"
  keys_to "$dialog" Escape
  until_state 50 dialog_gone || fail "Esc left the dialog open"
}
