#!/usr/bin/env bash
# Starts quill-game.exe as a user would, on the test display: checks the
# window's title and size through X, checks screenshots of the start banner and
# of play after walking and jumping (against the frames the world's rules give
# for the keys the game reported), ends the game with Escape, then with the
# window's close command, then with Escape held during the start banner, and
# checks that a second copy refuses to start.
# Usage: game_e2e.sh <quill-game.exe> <game folder> <quill_game_replay.exe>
. "$(dirname "$0")/game_driver.sh"
first_pid=
cleanup() { for p in $game_pid $first_pid; do kill -KILL "$p" 2>/dev/null; done; xdotool keyup Left space 2>/dev/null; }
trap cleanup EXIT

# Waits up to $1 seconds for the game to end and sets status.
wait_end() {
  local limit=$(( $1 * 10 ))
  for _ in $(seq "$limit"); do
    if ! kill -0 "$game_pid" 2>/dev/null; then
      wait "$game_pid"
      status=$?
      return 0
    fi
    sleep 0.1
  done
  fail "the game did not end within $1 s"
}

# Holds a key (or chord) for 200 ms, as a player does: the game looks at the
# keyboard once per frame, so a tap shorter than a frame may go unseen.
press() {
  focus
  xdotool keydown "$1"
  sleep 0.2
  xdotool keyup "$1"
}

# Presses a key until the game ends (at most 4 times, 3 s apart): on a busy
# machine the focus can still be on its way when the first press goes out.
# Sets took to the milliseconds from the last press to the end.
press_until_end() {
  local attempt sent
  for attempt in 1 2 3 4; do
    sent=$(date +%s%N)
    press "$1"
    for _ in $(seq 30); do
      if ! kill -0 "$game_pid" 2>/dev/null; then
        wait "$game_pid"
        status=$?
        took=$(( ($(date +%s%N) - sent) / 1000000 ))
        return 0
      fi
      sleep 0.1
    done
  done
  fail "the game did not end after $1"
}


# Holds a key at least $3 seconds and until a frame reports it seen (the
# pattern matches the frame's keys: left, right, jump, throw).
hold_until_seen() {
  local seen=
  xdotool keydown "$1"
  sleep "$3"
  for _ in $(seq 100); do
    seen=$(grep -a "^frame [0-9]* keys $2" "$report" | head -n1)
    [ -n "$seen" ] && break
    sleep 0.1
  done
  xdotool keyup "$1"
  [ -n "$seen" ] || fail "no frame saw the key $1"
}

# 1. Title, size, the banner, play after walking and jumping, and Escape.
rm -f "$report"
start_game
find_window
title=$(xdotool getwindowname "$wid")
[ "$title" = "$caption" ] || fail "title is '$title'"
# The X window holds the client area and its 2-pixel sunken edge; the caption
# and frame belong to the window manager (none here).
geometry=$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "644x484" ] || fail "window is $geometry: the client area is not 640x480"

# The banner shows until the first frame of play.
banner_seen=0
for i in $(seq 40); do
  [ "$(last_frame)" -ge 0 ] && break
  import -window "$wid" "$work/banner.png" 2>/dev/null || continue
  [ "$(last_frame)" -ge 0 ] && break # play may have begun while the picture was taken
  if python3 "$here/scene_check.py" --texts 208,240 "$work/banner.png" >"$work/banner.txt" 2>&1; then banner_seen=1; break; fi
  sleep 0.2
done
[ $banner_seen = 1 ] || fail "the start banner was not seen: $(cat "$work/banner.txt" 2>/dev/null)"
echo "banner: $(cat "$work/banner.txt")"

# Walk left, jump, and let the jump end; then the screen must show one of the
# frames around the screenshot as the rules draw them for the reported keys.
for _ in $(seq 100); do [ "$(last_frame)" -ge 0 ] && break; sleep 0.1; done
focus
hold_until_seen Left '1...' 0.5
hold_until_seen space '..1.' 0
sleep 1.5
play_seen=0
for attempt in 1 2 3 4 5; do
  before=$(last_frame)
  import -window "$wid" "$work/play.png" || fail "no screenshot"
  after=$(last_frame)
  replay_frames $((before - 2)) $((after + 1)) >"$work/frames.txt"
  if python3 "$here/scene_check.py" "$work/play.png" "$work/frames.txt" "$data" >"$work/play.txt" 2>&1; then
    play_seen=1
    break
  fi
  sleep 0.5
done
[ $play_seen = 1 ] || fail "the screen does not show the world: $(cat "$work/play.txt")"
echo "play: $(cat "$work/play.txt")"

kill -0 "$game_pid" 2>/dev/null || fail "the game ended on its own"
press_until_end Escape
[ "$status" -eq 0 ] || fail "Escape ended the game with exit code $status"
[ "$took" -lt 5000 ] || fail "the game took $took ms to end after Escape"
echo "Escape: exit code 0 after $took ms; $(grep -a '^average frame time' "$report")"
escape_took=$took

# 2. Closing the window (the system close command, Alt+F4) ends the game with 0.
start_game
find_window
sleep 2.5
press_until_end alt+F4
[ "$status" -eq 0 ] || fail "closing the window ended the game with exit code $status"
echo "close: exit code 0"

# 2b. Escape held during the start banner (1.6 s): the game ends as soon as
# the banner is over, with exit code 0 and without a frame of play.
rm -f "$report"
start_game
find_window
shown=$(date +%s%N)
sleep 0.3
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || xdotool windowfocus --sync "$wid" >/dev/null 2>&1
xdotool keydown Escape
wait_end 10
xdotool keyup Escape
took=$(( ($(date +%s%N) - shown) / 1000000 ))
! grep -aq '^frame ' "$report" || fail "a frame was played with Escape held during the banner"
[ "$status" -eq 0 ] || fail "Escape during the banner ended the game with exit code $status"
# The window is up before the banner starts, so the banner alone takes 1.6 s
# of this. After the banner the game should end about as fast as it did for
# an Escape pressed in play (case 1, which includes the shut-down); the rest
# of start-up after the window shows (graphics) is allowed 4 s.
[ "$took" -ge 1500 ] || fail "the game ended $took ms after its window showed: the banner was cut short"
limit=$(( 1600 + escape_took + 4000 ))
[ "$took" -le "$limit" ] || fail "the game ended $took ms after its window showed (limit $limit ms): not right after the banner"
echo "Escape during the banner: exit code 0, $took ms after the window showed"

# 3. A second copy refuses to start and ends with -1.
start_game
first_pid=$game_pid
find_window
start_game
wait_end 15
[ "$status" -eq 255 ] || fail "the second copy ended with exit code $status, not -1"
echo "second copy: exit code -1"
game_pid=$first_pid
sleep 2 # past the first copy's banner
press_until_end Escape
[ "$status" -eq 0 ] || fail "the first copy ended with exit code $status"
rm -rf "$work"
echo "PASS"
