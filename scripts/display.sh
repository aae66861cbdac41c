# Starts and stops a private Xvfb display and the Wine server for one run.
# Sourced by test.sh and run-game.sh; start_display sets DISPLAY.

QUILL_XVFB_PID=
start_display() {
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  QUILL_XVFB_PID=$!
  local number
  read -r -t 20 number <"$fifo" || { rm -f "$fifo"; echo "Xvfb did not start" >&2; return 1; }
  rm -f "$fifo"
  DISPLAY=:$number
  export DISPLAY
}

stop_display() {
  WINEPREFIX=$QUILL_WINEPREFIX "$QUILL_WINESERVER" -k >/dev/null 2>&1 || true
  if [ -n "$QUILL_XVFB_PID" ]; then
    kill "$QUILL_XVFB_PID" 2>/dev/null || true
    wait "$QUILL_XVFB_PID" 2>/dev/null || true
    QUILL_XVFB_PID=
  fi
}
