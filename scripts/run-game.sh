#!/usr/bin/env bash
# Sets up the machine, builds the game (and only what it needs) and runs it with game/ as its working
# folder. On the user's display (DISPLAY set and reachable) the game runs until
# it ends. Without one it runs on a private Xvfb display, where nobody can play:
# a screenshot is saved next to the build, then Escape ends the game. At the
# end it prints the game's average frame time over the run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"

"$here/setup.sh" --game
# The game alone: no tests, GoogleTest, examples or benchmarks.
"$here/build.sh" x86_64-w64-mingw32 quill-game >/dev/null
exe=$QUILL_BUILD/x86_64-w64-mingw32/quill-game.exe
shot=$QUILL_BUILD/quill-game-screenshot.png
caption='球に当たれ！スペースでジャンプ！z,xで雪発射！'

. "$here/display.sh"
private=0
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  private=1
  start_display
fi
trap '[ $private = 1 ] && stop_display; rm -f "${report:-}"' EXIT INT TERM
export DISPLAY

report=$(mktemp "${TMPDIR:-/tmp}/quill-game-report.XXXXXX")
cd "$QUILL_ROOT/game"
QUILL_GAME_REPORT=$report WINEPREFIX=$QUILL_WINEPREFIX WINELOADER=$QUILL_WINE WINEDEBUG=-all LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 \
  "$QUILL_WINE" "$exe" &
game=$!

# Screenshot of the running game, 4 s in (after the start banner).
wid=
for _ in $(seq 150); do
  wid=$(xdotool search --onlyvisible --name "$caption" 2>/dev/null | head -n1 || true)
  [ -n "$wid" ] && break
  kill -0 "$game" 2>/dev/null || break
  sleep 0.1
done
if [ -n "$wid" ]; then
  sleep 4
  if import -window "$wid" "$shot" 2>/dev/null; then echo "screenshot of the running game: $shot"; fi
fi

if [ $private = 1 ] && [ -n "$wid" ]; then
  xdotool windowfocus --sync "$wid" >/dev/null 2>&1 || true
  xdotool keydown Escape && sleep 0.2 && xdotool keyup Escape
fi
set +e
wait "$game"
status=$?
grep -a '^average frame time' "$report" || true
echo "quill-game.exe exited with code $status"
exit $status
