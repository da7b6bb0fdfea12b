# Helpers for tests and scripts that run a real window under a virtual
# display: start Xvfb on a free display, take a screenshot, read a pixel.

# xvfb_start: starts Xvfb 1024x768x24 on a display it picks itself, and
# exports DISPLAY; XVFB_PID is set.
xvfb_start() {
  local fdfile
  fdfile=$(mktemp)
  # -noreset: the server would otherwise reset when its first client (the
  # readiness check) leaves, refusing whoever connects in that moment.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fdfile" >/dev/null 2>&1 &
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
  [ -n "${XVFB_PID:-}" ] && kill $XVFB_PID 2>/dev/null
  wait $XVFB_PID 2>/dev/null || true
}

# screenshot FILE: the whole screen as PNG.
screenshot() {
  import -window root "$1"
}

# pixel FILE X Y: prints the colour at (X, Y) from the top left as "r,g,b".
pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}

# wait_window NAME: waits until a window whose title matches NAME is mapped.
wait_window() {
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "window '$1' did not appear" >&2
  return 1
}

# wait_pixel FILE X Y COLOUR: takes screenshots into FILE until (X, Y) shows
# COLOUR ("r,g,b"), for up to 10 seconds; prints the last colour seen.
wait_pixel() {
  local seen=""
  for _ in $(seq 40); do
    screenshot "$1"
    seen=$(pixel "$1" "$2" "$3")
    [ "$seen" = "$4" ] && break
    sleep 0.25
  done
  echo "$seen"
}
