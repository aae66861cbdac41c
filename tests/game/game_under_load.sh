#!/usr/bin/env bash
# The game on a busy machine: with two busy loops spinning beside it (one per
# core, started and stopped here), 30 screenshots of its window during play
# must each show a whole frame of the scene: the backdrop picture, the snow
# field, the platform and what moves, as the world's rules draw one of the
# frames around the screenshot for the keys the game reported. A cleared or
# half-drawn screen shows none of them.
# Usage: game_under_load.sh <quill-game.exe> <game folder> <quill_game_replay.exe> <quill_game_launcher.exe>
. "$(dirname "$0")/game_driver.sh"
busy=()
stop_busy() {
  for p in "${busy[@]}"; do kill -KILL "$p" 2>/dev/null; done
  for p in "${busy[@]}"; do wait "$p" 2>/dev/null; done
  busy=()
}
trap 'stop_busy; kill_game' EXIT

rm -f "$report"
start_game
find_window
# From the third frame on, the window has a whole frame of play to show.
wait_for_frame 2 120

for _ in 1 2; do
  (while :; do :; done) &
  busy+=($!)
done
shots=()
first=
for i in $(seq 30); do
  before=$(last_frame)
  shoot "$work/shot$i.png" || fail "the game's window went away after $((i - 1)) screenshots"
  after=$(last_frame)
  first=${first:-$before}
  shots+=("$work/shot$i.png:$((before - 2)):$((after + 1))")
  sleep 0.2
done
stop_busy
last=$(last_frame)
game_running || fail "the game ended during play"
kill_game
echo "30 screenshots during frames $first to $last"

replay_frames $((first - 2)) $((last + 1)) >"$work/frames.txt"
limited 600 python3 "$here/scene_check.py" --each "$work/frames.txt" "$data" "${shots[@]}" >"$work/shots.txt" 2>&1 ||
  fail "$(grep -v ' probes hold their colours' "$work/shots.txt" | head -n 60)"
rm -rf "$work"
echo PASS
