# Helpers for tests and scripts that run a real window under a virtual
# display: start Xvfb on a free display, take a screenshot, read a pixel.

# fail MESSAGE: says so and ends the test, and the program under test
# ($pid) with it.
fail() {
  echo "FAIL: $*"
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  exit 1
}

# runtime_dir DIR: makes DIR/runtime the session's own runtime directory
# (XDG_RUNTIME_DIR, private), as a desktop session has one; Qt says so on
# stderr when there is none.
runtime_dir() {
  mkdir -m 700 -p "$1/runtime"
  export XDG_RUNTIME_DIR=$1/runtime
}

# xvfb_start [DEPTH] [SIZE]: starts Xvfb (1024x768, 24 bits a pel unless
# given) on a display it picks itself, and exports DISPLAY; XVFB_PID is set.
xvfb_start() {
  local fdfile depth=${1:-24} size=${2:-1024x768}
  fdfile=$(mktemp)
  # -noreset: the server would otherwise reset when its first client (the
  # readiness check) leaves, refusing whoever connects in that moment.
  Xvfb -displayfd 3 -screen 0 "${size}x${depth}" -nolisten tcp -noreset 3>"$fdfile" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    if [ -s "$fdfile" ]; then
      export DISPLAY=:$(head -n 1 "$fdfile")
      rm -f "$fdfile"
      xdpyinfo >/dev/null 2>&1 && return 0
    fi
    sleep 0.1
  done
  rm -f "$fdfile"
  echo "could not start Xvfb" >&2
  return 1
}

xvfb_stop() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  fi
}

# screenshot FILE: the whole screen as PNG.
screenshot() {
  import -window root "$1"
}

# pixel FILE X Y: prints the colour at (X, Y) from the top left as "r,g,b".
pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}

# poll SECONDS CMD...: runs CMD every 50 ms until it succeeds; fails once
# SECONDS have passed. The deadlines are generous: a loaded two-core
# machine running the sanitizer build must still meet them.
poll() {
  local end=$(( $(date +%s) + $1 ))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$end" ] || return 1
    sleep 0.05
  done
}

shown() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
not_shown() { ! shown "$1"; }

# wait_window NAME: waits until a window whose title matches NAME is mapped.
wait_window() {
  poll 30 shown "$1" && return 0
  echo "window '$1' did not appear" >&2
  return 1
}

# wait_gone NAME: waits until no window whose title matches NAME is mapped.
wait_gone() {
  poll 30 not_shown "$1" && return 0
  echo "window '$1' did not close" >&2
  return 1
}

# windows PID: how many windows of process PID are mapped (menus too).
windows() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l; }
# focused NAME: whether the keyboard's focus is in the window NAME.
focused() { xdotool getwindowfocus getwindowname 2>/dev/null | grep -q -- "$1"; }

# wait_focus NAME: waits until keys go to the window NAME. Without a window
# manager nobody hands the focus over when a window asks for it before the
# server has mapped it; after a second the window is given the focus, as a
# click of the user's would.
focus_given() {
  focused "$1" && return 0
  xdotool search --onlyvisible --name "$1" windowfocus >/dev/null 2>&1 || true
  return 1
}
wait_focus() {
  poll 1 focused "$1" && return 0
  poll 30 focus_given "$1" && return 0
  echo "window '$1' did not get the focus" >&2
  return 1
}

# shot_until FILE CHECK...: takes screenshots into FILE until CHECK (a
# command that looks at FILE) succeeds, for up to 30 seconds.
shot_check() { local f=$1; shift; screenshot "$f" && "$@"; }
shot_until() { poll 30 shot_check "$@"; }

# wait_pixel FILE X Y COLOUR: takes screenshots into FILE until (X, Y) shows
# COLOUR ("r,g,b"), for up to 30 seconds; prints the last colour seen.
pixel_is() { [ "$(pixel "$1" "$2" "$3")" = "$4" ]; }
wait_pixel() {
  shot_until "$1" pixel_is "$1" "$2" "$3" "$4" || true
  pixel "$1" "$2" "$3"
}

# popups PID: how many popup windows (menus, completion lists: the ones
# that bypass the window manager) process PID has mapped.
popups() {
  local n=0 w
  for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep -q "Override Redirect State: yes" && n=$((n + 1))
  done
  echo "$n"
}
no_popup() { [ "$(popups "$1")" = 0 ]; }
a_popup() { [ "$(popups "$1")" -ge 1 ]; }

# menu PID KEYS KEY: once no popup of process PID's shows (a completion
# list may linger a moment after its dialog), opens a menu of the bar of
# its window, waits for the menu to show, and picks the entry.
menu() {
  poll 30 no_popup "$1" || return 1
  xdotool key --clearmodifiers "$2"
  poll 30 a_popup "$1" || return 1
  xdotool key "$3"
}
