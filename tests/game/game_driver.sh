# Sourced by the game's end-to-end scripts: starts quill-game.exe on the test
# display as a user would and drives it through X.
# Expects: the arguments <quill-game.exe> <game folder> <quill_game_replay.exe>,
# and sets exe, data, replay, here, work (a working folder), report (the file
# the game reports its frames to), caption and the functions below.
set -u
exe=$(readlink -f "$1")
data=$(readlink -f "$2")
replay=$(readlink -f "$3")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../../scripts/env.sh"
: "${DISPLAY:?no DISPLAY: run the tests through scripts/test.sh}"

caption='球に当たれ！スペースでジャンプ！z,xで雪発射！'
work=$(mktemp -d "${TMPDIR:-/tmp}/quill-game.XXXXXX")
report=$work/report.txt
game_pid=
fail() { echo "FAIL: $*" >&2; echo "working folder kept: $work" >&2; exit 1; }

# Starts the game in its folder; extra VAR=value arguments go to its environment.
start_game() {
  (cd "$data" && exec env QUILL_GAME_REPORT="$report" WINEPREFIX="$QUILL_WINEPREFIX" WINELOADER="$QUILL_WINE" \
    WINEDEBUG=-all LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 "$@" "$QUILL_WINE" "$exe") &
  game_pid=$!
}

# Waits for the game's window and sets wid.
find_window() {
  wid=
  for _ in $(seq 150); do
    wid=$(xdotool search --onlyvisible --name "$caption" 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] && return 0
    kill -0 "$game_pid" 2>/dev/null || fail "the game ended before showing its window"
    sleep 0.1
  done
  fail "no window titled $caption"
}

focus() { xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || xdotool windowfocus --sync "$wid" >/dev/null 2>&1; }

# The last frame the running game reported, or -1 before the first.
last_frame() {
  local n
  n=$(grep -a '^frame ' "$report" 2>/dev/null | tail -n1 | cut -d' ' -f2)
  echo "${n:--1}"
}

# Replays the reported keys through the world's rules: replay_frames FIRST LAST > out.
replay_frames() {
  WINEPREFIX=$QUILL_WINEPREFIX WINELOADER=$QUILL_WINE WINEDEBUG=-all "$QUILL_WINE" "$replay" "$report" "$1" "$2" \
    2>"$work/replay.txt" || fail "the replay failed: $(cat "$work/replay.txt")"
}
