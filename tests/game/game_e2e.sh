#!/usr/bin/env bash
# Starts quill-game.exe as a user would, on the test display: checks the
# window's title and size through X, checks screenshots of the start banner and
# of play after walking and jumping (against the frames the world's rules give
# for the keys the game reported), checks that a second copy refuses to start
# while it runs, ends it with Escape, then ends a second run with the window's
# close command and a third with Escape held during the start banner.
# How fast the game ends is judged by the frames it reports, not by the clock,
# which a busy machine stretches.
# Usage: game_e2e.sh <quill-game.exe> <game folder> <quill_game_replay.exe> <quill_game_launcher.exe>
. "$(dirname "$0")/game_driver.sh"
first_pid=
cleanup() {
  for p in $game_pid $first_pid; do kill -KILL "$p" 2>/dev/null; done
  xdo keyup Left space Escape 2>/dev/null
}
trap cleanup EXIT

# Holds a key (or chord) for 200 ms, as a player does: the game looks at the
# keyboard once per frame, so a tap shorter than a frame may go unseen.
press() {
  focus
  xdo keydown "$1"
  sleep 0.2
  xdo keyup "$1"
}

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Presses a key until play ends (every 3 s for up to 60 s: on a busy machine
# the focus can still be on its way when the first press goes out), then waits
# for the game to end and sets status. The press that ended play must have
# done so within a few frames, and the game must then end without the 9.5 s of
# the game-over sequence.
press_until_end() {
  local until=$((SECONDS + 60)) before= frames played_ms
  while [ -z "$(end_line)" ]; do
    game_running || fail "the game ended without ending play after $1"
    [ $SECONDS -lt $until ] || fail "play did not end after $1 within 60 s"
    before=$(last_frame)
    press "$1"
    for _ in $(seq 28); do
      [ -n "$(end_line)" ] && break
      game_running || break
      sleep 0.1
    done
  done
  played_ms=$(now_ms)
  wait_end 60
  took=$(( $(now_ms) - played_ms ))
  frames=$(end_line | sed -n 's/.* over \([0-9]*\) frames/\1/p')
  after_press=$(( frames - before - 1 ))
  [ "$after_press" -le 40 ] || fail "play went on for $after_press frames after $1"
  [ "$took" -lt 9000 ] || fail "the game took $took ms to end after play ended with $1"
}

# Holds a key at least $3 seconds and until a frame reports it seen (the
# pattern matches the frame's keys: left, right, jump, throw); sets seen_at to
# the first frame that saw it.
hold_until_seen() {
  local seen= until=$((SECONDS + 30))
  xdo keydown "$1"
  sleep "$3"
  while [ $SECONDS -lt $until ]; do
    seen=$(grep -a "^frame [0-9]* keys $2" "$report" | head -n1)
    [ -n "$seen" ] && break
    sleep 0.1
  done
  xdo keyup "$1"
  [ -n "$seen" ] || fail "no frame saw the key $1"
  seen_at=$(echo "$seen" | cut -d' ' -f2)
}

# 1. Title, size, the banner, play after walking and jumping, a second copy, and Escape.
rm -f "$report"
start_game
find_window
title=$(xdo getwindowname "$wid")
[ "$title" = "$caption" ] || fail "title is '$title'"
# The X window holds the client area and its 2-pixel sunken edge; the caption
# and frame belong to the window manager (none here).
geometry=$(xdo getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "644x484" ] || fail "window is $geometry: the client area is not 640x480"

# The banner shows from when the game opens its report until play begins
# (the report's "banner shown" line). Screenshots are taken as fast as they
# come in that time by one process started before (starting a screenshot tool
# takes a second or two on a busy machine, and the banner may show for little
# more) and checked afterwards, the last first: checking takes longer than the
# banner lasts.
shots=$(limited 150 python3 "$here/window_shots.py" --from '' "$wid" "$work/banner" "$report" 'banner shown' 120)
case $? in
  0) ;;
  1) fail "the game's window went away during the banner" ;;
  *) fail "no banner, or play did not begin, within 120 s" ;;
esac
banner_seen=0
for ((i = shots; i > 0; i--)); do
  if check --texts 208,240 "$work/banner$i.ppm" >"$work/banner.txt" 2>&1; then banner_seen=$i; break; fi
done
[ $banner_seen -gt 0 ] || fail "the start banner was not seen in $shots shots: $(cat "$work/banner.txt" 2>/dev/null)"
echo "banner: $(cat "$work/banner.txt") (shot $banner_seen of $shots)"

# Walk left and jump; a few frames into the jump the screen must show one of
# the frames around the screenshot as the rules draw them for the reported keys.
wait_for_frame 0 60
focus
hold_until_seen Left '1...' 0.5
hold_until_seen space '..1.' 0
wait_for_frame $((seen_at + 5)) 60
play_seen=0
attempts=0
until=$((SECONDS + 90))
while [ $play_seen = 0 ] && [ $SECONDS -lt $until ]; do
  attempts=$((attempts + 1))
  before=$(last_frame)
  shoot "$work/play.png" || fail "no screenshot of play"
  after=$(last_frame)
  replay_frames $((before - 2)) $((after + 1)) >"$work/frames.txt"
  if check "$work/play.png" "$work/frames.txt" "$data" >"$work/play.txt" 2>&1; then play_seen=1; break; fi
  sleep 0.5
done
[ $play_seen = 1 ] || fail "the screen does not show the world ($attempts shots): $(cat "$work/play.txt")"
echo "play: $(cat "$work/play.txt")"

# A second copy refuses to start and ends with -1, while the first plays on.
first_pid=$game_pid
start_game
wait_end 90
[ "$status" -eq -1 ] || fail "the second copy ended with exit code $status, not -1"
echo "second copy: exit code -1"
game_pid=$first_pid
first_pid=

game_running || fail "the game ended on its own"
press_until_end Escape
[ "$status" -eq 0 ] || fail "Escape ended the game with exit code $status"
echo "Escape: exit code 0, $after_press frames after the press, $took ms after play ended; $(end_line)"

# 2. Closing the window (the system close command, Alt+F4) in play ends the game with 0.
rm -f "$report"
start_game
find_window
wait_for_frame 0 120
press_until_end alt+F4
[ "$status" -eq 0 ] || fail "closing the window ended the game with exit code $status"
echo "close: exit code 0, $after_press frames after the press, $took ms after play ended"

# 3. Escape held during the start banner (1.6 s): the game ends as soon as
# the banner is over, with exit code 0 and without a frame of play.
rm -f "$report"
start_game
find_window
shown=$(now_ms)
focus
xdo keydown Escape
until=$((SECONDS + 120))
while [ -z "$(end_line)" ] && game_running && [ $SECONDS -lt $until ]; do sleep 0.1; done
[ -n "$(end_line)" ] || fail "play did not end with Escape held during the banner"
played_ms=$(now_ms)
wait_end 60
ended=$(( $(now_ms) - played_ms ))
xdo keyup Escape
took=$(( played_ms - shown ))
! grep -aq '^frame ' "$report" || fail "a frame was played with Escape held during the banner"
[ "$status" -eq 0 ] || fail "Escape during the banner ended the game with exit code $status"
# The window is up before the banner starts, so the banner alone takes 1.6 s
# of the time from the window to the end of play; the game's own clock says
# how long it showed (a busy machine stretches its wait, so only the least
# is checked). Play ends right after it: the report ends with no frame, and
# the game then ends without the 9.5 s of the game-over sequence.
[ "$took" -ge 1500 ] || fail "play ended $took ms after the window showed: the banner was cut short"
banner=$(tr -d '\r' <"$report" | sed -n 's/^banner shown for \([0-9]*\) ms$/\1/p')
[ -n "$banner" ] || fail "the game did not report the banner"
[ "$banner" -ge 1590 ] || fail "the banner showed for $banner ms, not 1.6 s"
[ "$ended" -lt 9000 ] || fail "the game took $ended ms to end after play ended"
echo "Escape during the banner: exit code 0; the banner showed for $banner ms, play ended $took ms after the window showed"
rm -rf "$work"
echo "PASS"
