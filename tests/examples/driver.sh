# Helpers that start a Windows program the way a user does and look at it from
# outside: on the test display, in a fresh working folder with the ALSA file
# sink as its sound card, driven with real key presses, seen through
# screenshots. Sourced by the example and package tests.
#   program_start EXE WORKDIR CAPTION   starts it and waits for its window (sets wid, program_pid)
#   wait_drawn X Y "R G B"              waits until the window shows that colour there
#   client_w, client_h                  the window's client size (default 640 x 480)
#   press KEY [SECONDS]                 holds a key down (default 0.3 s)
#   screenshot FILE                     the picture of the window's client area
#   pixel FILE X Y                      prints "R G B" of one pixel
#   program_end                         Escape until it ends; sets status
: "${DISPLAY:?no DISPLAY: run the tests through scripts/test.sh}"
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/env.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }
program_pid=
wid=
driver_cleanup() { [ -n "$program_pid" ] && kill -KILL "$program_pid" 2>/dev/null; true; }
trap driver_cleanup EXIT

program_start() {
  local exe=$1 work=$2 caption=$3
  local alsa_config
  alsa_config=$(quill_sound_sink "$work")
  (cd "$work" && WINEPREFIX=$QUILL_WINEPREFIX WINELOADER=$QUILL_WINE WINEDEBUG=-all LANG=ja_JP.UTF-8 \
    LC_ALL=ja_JP.UTF-8 ALSA_CONFIG_PATH=$alsa_config exec "$QUILL_WINE" "$exe") &
  program_pid=$!
  for _ in $(seq 200); do
    wid=$(xdotool search --onlyvisible --name "^$caption\$" 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] && break
    kill -0 "$program_pid" 2>/dev/null || { show_log "$work"; fail "$(basename "$exe") ended before showing its window"; }
    sleep 0.1
  done
  [ -n "$wid" ] || fail "no window titled '$caption'"
}

# Waits (up to 20 s) until the window shows the colour "R G B" at (X, Y): the
# window appears before start-up has made the graphics device, which can take
# seconds on a busy machine.
wait_drawn() { # X Y "R G B"
  local shot=${TMPDIR:-/tmp}/quill-wait-$$.png got=
  for _ in $(seq 40); do
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended before drawing"
    screenshot "$shot"
    got=$(pixel "$shot" "$1" "$2")
    rm -f "$shot" "$shot.whole.png"
    near "$got" "$3" && return 0
    sleep 0.5
  done
  fail "the window did not show ($3) at ($1, $2) within 20 s (last: $got)"
}

show_log() { [ -f "$1/Log.txt" ] && { echo "---- Log.txt ----" >&2; iconv -f CP932 -t UTF-8 "$1/Log.txt" >&2 || true; }; }

press() {
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || xdotool windowfocus --sync "$wid" >/dev/null 2>&1
  xdotool keydown "$1"
  sleep "${2:-0.3}"
  xdotool keyup "$1"
}

# The window's client area (client_w x client_h, set by the caller): Wine draws
# the frame and caption of a window itself when no window manager runs, so the
# X window is the client area with a border around it and a caption on top.
client_w=640
client_h=480
screenshot() {
  import -window "$wid" "$1.whole.png" 2>/dev/null || fail "no screenshot of the window"
  local size w h border
  size=$(identify -format '%w %h' "$1.whole.png")
  w=${size% *}
  h=${size#* }
  border=$(( (w - client_w) / 2 ))
  [ $border -ge 0 ] && [ $(( h - client_h - border )) -ge 0 ] || fail "window of ${w} x ${h} is smaller than its client area"
  convert "$1.whole.png" -crop "${client_w}x${client_h}+${border}+$(( h - client_h - border ))" +repage "$1"
}

pixel() {
  convert "$1" -crop "1x1+$2+$3" -depth 8 rgb:- | od -An -tu1 | tr -s ' ' | sed 's/^ //'
}

# True when "R G B" lies within 24 of each channel of the expected colour.
near() {
  local got=($1) want=($2) i
  for i in 0 1 2; do
    local d=$(( ${got[$i]:-999} - ${want[$i]} ))
    [ ${d#-} -le 24 ] || return 1
  done
}

expect_pixel() { # FILE X Y "R G B" WHAT
  local got
  got=$(pixel "$1" "$2" "$3")
  near "$got" "$4" || fail "$5: pixel ($2, $3) is ($got), expected ($4)"
}

program_end() {
  local attempt
  for attempt in 1 2 3 4; do
    press Escape 0.2
    for _ in $(seq 30); do
      if ! kill -0 "$program_pid" 2>/dev/null; then
        wait "$program_pid"
        status=$?
        program_pid=
        return 0
      fi
      sleep 0.1
    done
  done
  fail "the program did not end after Escape"
}
