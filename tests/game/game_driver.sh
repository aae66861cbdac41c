# Sourced by the game's end-to-end scripts: starts quill-game.exe on the test
# display as a user would and drives it through X.
# Expects: the arguments <quill-game.exe> <game folder> <quill_game_replay.exe>
# <quill_game_launcher.exe>, and sets exe, data, replay, launcher, here, work (a
# working folder), report (the file the game reports its frames to), caption
# and the functions below.
#
# A busy machine stretches everything here: every external tool runs under
# its own timeout, waits poll for the state they need until a deadline, and a
# screenshot is only taken of a window that still exists.
set -u
exe=$(readlink -f "$1")
data=$(readlink -f "$2")
replay=$(readlink -f "$3")
launcher=$(readlink -f "$4")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../../scripts/env.sh"
: "${DISPLAY:?no DISPLAY: run the tests through scripts/test.sh}"

caption='球に当たれ！スペースでジャンプ！z,xで雪発射！'
work=$(mktemp -d "${TMPDIR:-/tmp}/quill-game.XXXXXX")
report=$work/report.txt
game_pid=
wid=
fail() { echo "FAIL: $*" >&2; echo "working folder kept: $work" >&2; exit 1; }

# Runs a tool for at most $1 seconds (then ends it, by force 5 s later).
limited() { local s=$1; shift; timeout -k 5 "$s" "$@"; }
xdo() { limited 20 xdotool "$@"; }

# Starts the game in its folder; extra VAR=value arguments go to its environment.
# The launcher starts it and writes the exit code the game returned to a file
# of this start (see wait_end); ending the launcher ends the game.
declare -A code_files=()
starts=0
start_game() {
  starts=$((starts + 1))
  local code_file=$work/exit-code-$starts.txt
  (cd "$data" && exec env QUILL_GAME_REPORT="$report" WINEPREFIX="$QUILL_WINEPREFIX" WINELOADER="$QUILL_WINE" \
    WINEDEBUG=-all LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 "$@" "$QUILL_WINE" "$launcher" "Z:$code_file" "Z:$exe") &
  game_pid=$!
  code_files[$game_pid]=$code_file
}

game_running() { [ -n "$game_pid" ] && kill -0 "$game_pid" 2>/dev/null; }

# Ends the game by force (no check may depend on how).
kill_game() {
  if [ -n "$game_pid" ]; then
    kill -KILL "$game_pid" 2>/dev/null
    wait "$game_pid" 2>/dev/null
  fi
  game_pid=
}

# Waits (up to 90 s: start-up is slow on a busy machine) for the game's window and sets wid.
find_window() {
  local until=$((SECONDS + 90))
  wid=
  while [ $SECONDS -lt $until ]; do
    wid=$(xdo search --onlyvisible --name "$caption" 2>/dev/null | head -n1)
    [ -n "$wid" ] && return 0
    game_running || fail "the game ended before showing its window"
    sleep 0.1
  done
  fail "no window titled $caption within 90 s"
}

window_exists() { [ -n "$wid" ] && limited 10 xwininfo -id "$wid" >/dev/null 2>&1; }

# Saves a screenshot of the game's window to $1; fails when the window is gone.
shoot() {
  game_running && window_exists || return 1
  limited 30 import -window "$wid" "$1" 2>/dev/null
}

focus() { xdo windowactivate --sync "$wid" >/dev/null 2>&1 || xdo windowfocus --sync "$wid" >/dev/null 2>&1; }

# The last frame the running game reported, or -1 before the first.
last_frame() {
  local n
  n=$(grep -a '^frame ' "$report" 2>/dev/null | tail -n1 | cut -d' ' -f2)
  echo "${n:--1}"
}

# The game's last line, written when play ends: "average frame time T ms over N frames".
end_line() { grep -a '^average frame time' "$report" 2>/dev/null | tr -d '\r'; }

# Waits until the game has reported frame $1 (within $2 s); fails otherwise.
wait_for_frame() {
  local until=$((SECONDS + $2))
  while [ "$(last_frame)" -lt "$1" ]; do
    game_running || fail "the game ended before frame $1"
    [ $SECONDS -lt $until ] || fail "no frame $1 within $2 s (last $(last_frame))"
    sleep 0.1
  done
}

# Waits up to $1 seconds for the game to end and sets status to the exit code
# the game returned (-1 as -1).
wait_end() {
  local until=$((SECONDS + $1)) code_file=${code_files[$game_pid]:-}
  while game_running; do
    [ $SECONDS -lt $until ] || fail "the game did not end within $1 s"
    sleep 0.1
  done
  wait "$game_pid"
  status=$?
  game_pid=
  [ -s "$code_file" ] || fail "the launcher reported no exit code (its own exit status $status)"
  local loader=$status
  status=$(tr -d '\r\n' <"$code_file")
  [ "$loader" -eq $((status & 255)) ] || echo "note: the game returned $status, its loader ended with status $loader"
}

# Replays the reported keys through the world's rules: replay_frames FIRST LAST > out.
replay_frames() {
  WINEPREFIX=$QUILL_WINEPREFIX WINELOADER=$QUILL_WINE WINEDEBUG=-all limited 120 "$QUILL_WINE" "$replay" "$report" "$1" "$2" \
    2>"$work/replay.txt" || fail "the replay failed: $(cat "$work/replay.txt")"
}

check() { limited 120 python3 "$here/scene_check.py" "$@"; }

# A test ended by force may have left keys held on the shared test display.
xdo keyup Escape Left Right space z x alt+F4 2>/dev/null
