#!/usr/bin/env bash
# Sets up the machine, builds the game (and only what it needs) and runs it with game/ as its working
# folder. On the user's display (DISPLAY set and reachable) the game runs until
# it ends. Without one it runs on a private Xvfb display, where nobody can play:
# once the game reports frames of play a screenshot is saved next to the build,
# then Escape is pressed until the game ends (after 60 s more the game is
# ended by force, and the script says so). At the end it prints the game's
# average frame time over the run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"

"$here/setup.sh" --game
# The game alone: no tests, GoogleTest, examples or benchmarks.
"$here/build.sh" x86_64-w64-mingw32 quill-game >/dev/null
exe=$QUILL_BUILD/x86_64-w64-mingw32/quill-game.exe
shot=$QUILL_BUILD/quill-game-screenshot.png
caption='球に当たれ！スペースでジャンプ！z,xで雪発射！'

# Every tool below runs under a time limit: on a busy machine anything may be slow, nothing may hang.
limited() { local s=$1; shift; timeout -k 5 "$s" "$@"; }
xdo() { limited 20 xdotool "$@"; }

. "$here/display.sh"
private=0
if [ -z "${DISPLAY:-}" ] || ! limited 20 xdpyinfo >/dev/null 2>&1; then
  private=1
  start_display
fi
game=
trap '[ -n "$game" ] && kill -KILL "$game" 2>/dev/null; [ $private = 1 ] && stop_display; rm -f "${report:-}"' EXIT
trap 'exit 130' INT TERM
export DISPLAY

report=$(mktemp "${TMPDIR:-/tmp}/quill-game-report.XXXXXX")
cd "$QUILL_ROOT/game"
QUILL_GAME_REPORT=$report WINEPREFIX=$QUILL_WINEPREFIX WINELOADER=$QUILL_WINE WINEDEBUG=-all LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 \
  "$QUILL_WINE" "$exe" &
game=$!
running() { kill -0 "$game" 2>/dev/null; }
frames() { grep -ac '^frame ' "$report" 2>/dev/null || true; }

# Start-up may take long on a busy machine: the screenshot waits for 50 frames
# of play (about a second), for at most 3 minutes.
until=$((SECONDS + 180))
while running && [ "$(frames)" -lt 50 ] && [ $SECONDS -lt $until ]; do sleep 0.2; done
wid=
running && wid=$(xdo search --onlyvisible --name "$caption" 2>/dev/null | head -n1)
if [ -z "$wid" ]; then
  running && echo "no window of the game after $((SECONDS)) s: no screenshot" >&2
elif [ "$(frames)" -lt 50 ]; then
  echo "the game played fewer than 50 frames within 3 minutes: no screenshot" >&2
else
  rm -f "$shot"
  # The window always shows a whole frame of the scene; a shot that is dark
  # all over is said, and up to ten are taken until one shows the scene.
  tries=0
  for _ in $(seq 10); do
    running && limited 30 import -window "$wid" "$shot" 2>/dev/null || break
    tries=$((tries + 1))
    mean=$(limited 30 convert "$shot" -format '%[fx:mean>0.05]' info: 2>/dev/null || echo 1)
    [ "$mean" = 1 ] && break
    echo "screenshot $tries is dark all over: taken again" >&2
    sleep 0.3
  done
  [ -f "$shot" ] && echo "screenshot of the running game: $shot"
fi

forced=0
if [ $private = 1 ]; then
  # Escape until the game ends: a key that comes before the frame loop reads
  # the keyboard, or before the window has the focus, goes unseen.
  until=$((SECONDS + 60))
  while running && [ $SECONDS -lt $until ]; do
    if [ -n "$wid" ]; then
      xdo windowfocus --sync "$wid" >/dev/null 2>&1 || true
      xdo keydown Escape >/dev/null 2>&1 || true
      sleep 0.2
      xdo keyup Escape >/dev/null 2>&1 || true
    fi
    for _ in $(seq 15); do running && sleep 0.2; done
    [ -n "$wid" ] || wid=$(xdo search --onlyvisible --name "$caption" 2>/dev/null | head -n1)
  done
  if running; then
    echo "the game did not end within 60 s of pressing Escape: ended by force" >&2
    kill -KILL "$game" 2>/dev/null || true
    forced=1
  fi
fi
set +e
wait "$game"
status=$?
game=
grep -a '^average frame time' "$report" || echo "the game reported no average frame time (play did not end by itself)"
if [ $forced = 1 ]; then
  echo "quill-game.exe was ended by force"
  exit 1
fi
echo "quill-game.exe exited with code $status"
exit $status
