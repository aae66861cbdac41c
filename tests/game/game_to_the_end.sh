#!/usr/bin/env bash
# Plays quill-game.exe to its natural end, with the ALSA file sink as its
# sound card: walks left and throws snow until the power runs out, checks the
# game-over screens (and the rank's comment line the reported keys lead to),
# the exit code, and that the sink holds the start of the music (panned to the
# left) and the final jingle (panned to the right) as another decoder decodes them.
# Usage: game_to_the_end.sh <quill-game.exe> <game folder> <quill_game_replay.exe> <quill_game_launcher.exe>
. "$(dirname "$0")/game_driver.sh"
shooter=
trap 'xdo keyup Left z 2>/dev/null; kill_game; [ -z "$shooter" ] || kill "$shooter" 2>/dev/null' EXIT
start_game ALSA_CONFIG_PATH="$(quill_sound_sink "$work")"
find_window
wait_for_frame 0 120

# Walk left off the screen (45 steps of 6 pixels from x 240), then throw snow
# while walking on: there each throw's snowballs leave at once, so every
# frame throws and spends 2 of the 38 points of power.
focus
xdo keydown Left
until=$((SECONDS + 120))
while [ "$(grep -ac '^frame [0-9]* keys 1' "$report")" -lt 45 ]; do
  game_running || fail "the game ended during play"
  [ $SECONDS -lt $until ] || fail "no 45 frames of walking left within 120 s"
  sleep 0.1
done
xdo keydown z
# From the end of play until the game ends, screenshots as fast as they come
# (checked afterwards, since checking one takes longer than taking it), by one
# process started now, so that it is ready when play ends: the game-over
# lines show for about two seconds.
limited 450 python3 "$here/window_shots.py" --from 'average frame time' "$wid" "$work/over" "$report" - 420 \
  >"$work/shots.txt" &
shooter=$!
until=$((SECONDS + 300))
while [ -z "$(end_line)" ]; do
  game_running || fail "the game ended during play"
  [ "$(last_frame)" -lt 2000 ] || fail "the game did not end within 2000 frames of play"
  [ $SECONDS -lt $until ] || fail "the game did not end within 300 s of play (last frame $(last_frame))"
  sleep 0.1
done
over=$(date +%s%N)
xdo keyup Left z
echo "$(end_line)"

wait_end 60
took=$(( ($(date +%s%N) - over) / 1000000 ))
wait "$shooter" || fail "the screenshots did not end with the game's window"
shooter=
n=$(cat "$work/shots.txt")
[ "$status" -eq 0 ] || fail "the game ended with exit code $status"
# 1.5 s of game over, the count-down, then 8 s of the final lines.
[ "$took" -ge 9000 ] || fail "the game ended $took ms after play: the game-over sequence was cut short"
echo "exit code 0, $took ms after play ended; $n screenshots"

# The score the rules give for the reported keys decides whether the rank has a comment line.
replay_frames 0 -1 >"$work/end.txt"
read -r _ _ point _ stage _ < <(grep -a '^end ' "$work/end.txt")
score=$(( stage * 5000 + point * 112 ))
if [ $score -lt 10000 ] || [ $score -ge 150000 ]; then
  final_rows=208,240\<380,272 # ranks F, A, S and Y have a comment; C and B have none
else
  final_rows=208,240\<380
fi
echo "play ended at point $point, stage $stage: score $score, final screen rows $final_rows"

# The game-over lines and then the final lines must each be seen with nothing
# of the scene around them. The line under "Game Over!!!" ("POINT:95  STAGE:0!")
# is longer than the score under the rank's heading ("10640点! C"). The
# game-over lines come first and the final lines stay longest, so the search
# for the one starts at the first screenshot and for the other at the last.
seen_over=0
seen_final=0
for ((i = 1; i <= n && seen_over == 0; i++)); do
  check --texts 208,240\>390 "$work/over$i.ppm" >"$work/over.txt" 2>&1 && seen_over=$i
done
[ $seen_over -gt 0 ] || fail "the game-over lines were not seen in $n screenshots"
for ((i = 1; i < seen_over; i++)); do
  ! check --texts "$final_rows" "$work/over$i.ppm" >/dev/null 2>&1 || fail "the final lines showed before the game-over lines"
done
for ((i = n; i > seen_over && seen_final == 0; i--)); do
  check --texts "$final_rows" "$work/over$i.ppm" >"$work/final.txt" 2>&1 && seen_final=$i
done
[ $seen_final -gt 0 ] || fail "the final score lines were not seen after them (screenshots $((seen_over + 1)) to $n)"
echo "game over (screenshot $seen_over): $(cat "$work/over.txt"); final (screenshot $seen_final): $(cat "$work/final.txt")"

[ -s "$work/sound.raw" ] || fail "nothing reached the sound card"
limited 120 lame --quiet --decode "$data/music/bgm2.mp3" "$work/music.wav" || fail "lame cannot decode the music"
limited 120 lame --quiet --decode "$data/music/bokoatari.mp3" "$work/jingle.wav" || fail "lame cannot decode the jingle"
limited 300 python3 "$here/music_check.py" "$work/sound.raw" "$work/music.wav" -300 || fail "the music was not heard"
limited 300 python3 "$here/music_check.py" --last "$work/sound.raw" "$work/jingle.wav" 400 || fail "the final jingle was not heard"
rm -rf "$work"
echo PASS
