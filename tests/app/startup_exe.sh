#!/bin/bash
# Start-up of the real executable on an X server of its own, driven as a user drives it:
# the login dialog, then the window or the "Application Error" box, and the exit status.
#
#   startup_exe.sh BIBLIOTEKA BIBLIOTEKA-SETUP
#
# Exits 77 (skipped) when there is no Xvfb, xdotool or Perl's X11::Protocol to drive it.
# There is no window manager under Xvfb: windows get the keyboard by windowfocus, and the
# main window is closed the way a window manager closes it, by WM_DELETE_WINDOW.
set -u

SKIP=77
WAIT=20 # seconds, for any one window to appear or the program to end

if [[ "${1:-}" != --on-display ]]; then
  if (($# != 2)); then
    echo "usage: $0 BIBLIOTEKA BIBLIOTEKA-SETUP" >&2
    exit 2
  fi
  for tool in xvfb-run xauth xdotool perl; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIP: $tool is not installed (scripts/test installs it)"
      exit $SKIP
    fi
  done
  if ! perl -MX11::Protocol -e 1 2>/dev/null; then
    echo "SKIP: Perl's X11::Protocol is not installed (scripts/test installs libx11-protocol-perl)"
    exit $SKIP
  fi
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --on-display "$@"
fi
shift
PROGRAM=$1
SETUP=$2

WORK=$(mktemp -d)
APP_PID=
# xvfb-run stops its server when this script ends, unless a signal has ended xvfb-run
# first: then this script stops the server, by the process id in its display's lock file.
# (Not otherwise: xvfb-run fails when its server is gone before it stops it.)
XVFB_RUN_PID=$PPID
stop_orphaned_x_server() {
  kill -0 "$XVFB_RUN_PID" 2>/dev/null && return
  local pid
  pid=$(tr -dc '0-9' <"/tmp/.X${DISPLAY#:}-lock" 2>/dev/null)
  if [[ -n "$pid" && "$(cat "/proc/$pid/comm" 2>/dev/null)" == Xvfb ]]; then
    kill "$pid" 2>/dev/null
  fi
}
cleanup() {
  if [[ -n "$APP_PID" ]] && kill -0 "$APP_PID" 2>/dev/null; then
    kill "$APP_PID" 2>/dev/null
    wait "$APP_PID" 2>/dev/null
  fi
  stop_orphaned_x_server
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

export QT_QPA_PLATFORM=xcb

FAILURES=0
PASSES=0
fail() {
  echo "FAIL: $CASE: $*"
  FAILURES=$((FAILURES + 1))
}

# A fresh home for the program: its configuration and data folders.
new_home() {
  HOME_DIR="$WORK/$CASE"
  mkdir -p "$HOME_DIR/config" "$HOME_DIR/data"
  export HOME="$HOME_DIR" XDG_CONFIG_HOME="$HOME_DIR/config" XDG_DATA_HOME="$HOME_DIR/data"
}

create_database() {
  if ! printf '%s\n' "$1" | "$SETUP" init --password-stdin >"$HOME_DIR/setup.log" 2>&1; then
    fail "biblioteka-setup init failed: $(cat "$HOME_DIR/setup.log")"
    return 1
  fi
}

start_program() {
  "$PROGRAM" >"$HOME_DIR/program.log" 2>&1 &
  APP_PID=$!
}

# The titles of the windows shown now, each in quotes, in SHOWN.
list_windows() {
  local id
  SHOWN=()
  for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    SHOWN+=("\"$(xdotool getwindowname "$id")\"")
  done
}

# Waits for the one window titled exactly $1 and gives it the keyboard; its id in WINDOW.
focus_window() {
  WINDOW=$(timeout "$WAIT" xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
  if [[ -z "$WINDOW" ]]; then
    list_windows
    fail "no window \"$1\" appeared within ${WAIT}s; shown: ${SHOWN[*]:-none}; the program said: $(cat "$HOME_DIR/program.log")"
    return 1
  fi
  xdotool windowfocus --sync "$WINDOW"
}

# Asks the window to close, as the close button of a window manager does.
close_window() {
  perl -MX11::Protocol -e '
    my $x = X11::Protocol->new();
    my $w = $ARGV[0];
    my $event = $x->pack_event(name => "ClientMessage", window => $w, format => 32,
                               type => $x->atom("WM_PROTOCOLS"),
                               data => pack("L5", $x->atom("WM_DELETE_WINDOW"), 0, 0, 0, 0));
    $x->SendEvent($w, 0, 0, $event);
    $x->GetInputFocus();   # a round trip: the event has reached the server
  ' "$1"
}

# The program's exit status once it ends; it is killed (status 124) if it does not end.
program_status() {
  local i
  for ((i = 0; i < WAIT * 10; i++)); do
    if ! kill -0 "$APP_PID" 2>/dev/null; then
      wait "$APP_PID"
      local status=$?
      APP_PID=
      return $status
    fi
    sleep 0.1
  done
  kill "$APP_PID" 2>/dev/null
  wait "$APP_PID" 2>/dev/null
  APP_PID=
  return 124
}

expect_status() {
  program_status
  local status=$?
  if ((status != $1)); then
    fail "exit status $status, expected $1; the program said: $(cat "$HOME_DIR/program.log")"
    return 1
  fi
}

# Types into the login dialog and answers it with a key.
answer_login() {
  focus_window "Database Login" || return 1
  if [[ -n "$1" ]]; then
    xdotool type --delay 30 -- "$1"
  fi
  xdotool key --clearmodifiers "$2"
}

# The "Application Error" box: it shows alone (no main window, no login dialog beside
# it), and Return dismisses it.
dismiss_application_error() {
  focus_window "Application Error" || return 1
  list_windows
  if [[ "${SHOWN[*]}" != '"Application Error"' ]]; then
    fail "windows shown beside the error box: ${SHOWN[*]}"
  fi
  xdotool key --clearmodifiers Return
}

PASSWORD='Kni-ga 2024'

CASE=login_opens_the_window
new_home
if create_database "$PASSWORD"; then
  start_program
  if answer_login "$PASSWORD" Return; then
    focus_window "Бібліотека" && close_window "$WINDOW"
    expect_status 0 && PASSES=$((PASSES + 1))
  fi
fi

CASE=escape_cancels_the_login
new_home
if create_database "$PASSWORD"; then
  start_program
  answer_login "" Escape && dismiss_application_error && expect_status 1 && PASSES=$((PASSES + 1))
fi

CASE=wrong_password
new_home
if create_database "$PASSWORD"; then
  start_program
  answer_login "not-the-password" Return && dismiss_application_error && expect_status 1 && PASSES=$((PASSES + 1))
fi

CASE=no_database_yet
new_home
start_program
if dismiss_application_error; then
  expect_status 1 && PASSES=$((PASSES + 1))
  [[ -e "$XDG_DATA_HOME/biblioteka/lib.sqlite" ]] && fail "the program created a database file"
fi

CASE=unknown_driver
new_home
mkdir -p "$XDG_CONFIG_HOME/biblioteka"
printf '[LibraryDB]\ndriver=oracle\n' >"$XDG_CONFIG_HOME/biblioteka/datasources.ini"
start_program
dismiss_application_error && expect_status 1 && PASSES=$((PASSES + 1))

echo "startup_exe: $PASSES passed, $FAILURES failed"
((FAILURES == 0 && PASSES == 5))
