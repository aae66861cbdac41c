#!/usr/bin/env bash
# Plays quill-game.exe to its natural end, with the ALSA file sink as its
# sound card: walks left and throws snow until the power runs out, checks the
# game-over screens (and the rank's comment line the reported keys lead to),
# the exit code, and that the sink holds the start of the music (panned to the
# left) and the final jingle (panned to the right) as another decoder decodes them.
# Usage: game_to_the_end.sh <quill-game.exe> <game folder> <quill_game_replay.exe>
. "$(dirname "$0")/game_driver.sh"
trap 'xdotool keyup Left z 2>/dev/null; [ -n "$game_pid" ] && kill -KILL "$game_pid" 2>/dev/null' EXIT
start_game ALSA_CONFIG_PATH="$(quill_sound_sink "$work")"
find_window
for _ in $(seq 200); do grep -aq '^frame ' "$report" 2>/dev/null && break; sleep 0.1; done

# Walking left while throwing snow costs the power in a few hundred frames.
focus
xdotool keydown Left z
for _ in $(seq 1800); do
  grep -aq '^average frame time' "$report" && break
  kill -0 "$game_pid" 2>/dev/null || fail "the game ended during play"
  sleep 0.1
done
xdotool keyup Left z
grep -aq '^average frame time' "$report" || fail "the game did not end within 3 minutes of play"
over=$(date +%s%N)
echo "$(grep -a '^average frame time' "$report")"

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

# Screenshots until the game ends: the game-over lines and the final lines
# must each be seen with nothing of the scene around them. The line under
# "Game Over!!!" ("POINT:95  STAGE:0!") is longer than the score under the
# rank's heading ("10640点! C").
seen_over=0
seen_final=0
n=0
while kill -0 "$game_pid" 2>/dev/null; do
  n=$((n + 1))
  import -window "$wid" "$work/over$n.png" 2>/dev/null || break
  if [ $seen_final = 0 ] && python3 "$here/scene_check.py" --texts "$final_rows" "$work/over$n.png" >"$work/final.txt" 2>&1; then
    seen_final=$n
  elif [ $seen_over = 0 ] && [ $seen_final = 0 ] && python3 "$here/scene_check.py" --texts 208,240\>390 "$work/over$n.png" >"$work/over.txt" 2>&1; then
    seen_over=$n
  fi
  sleep 0.3
done
wait "$game_pid"
status=$?
game_pid=
took=$(( ($(date +%s%N) - over) / 1000000 ))
[ "$status" -eq 0 ] || fail "the game ended with exit code $status"
[ $seen_over -gt 0 ] || fail "the game-over lines were not seen"
[ $seen_final -gt $seen_over ] || fail "the final score lines were not seen after them"
echo "game over: $(cat "$work/over.txt"); final: $(cat "$work/final.txt")"
# 1.5 s of game over, the count-down, then 8 s of the final lines.
[ "$took" -ge 9000 ] || fail "the game ended $took ms after play: the game-over sequence was cut short"
echo "exit code 0, $took ms after play ended"

[ -s "$work/sound.raw" ] || fail "nothing reached the sound card"
lame --quiet --decode "$data/music/bgm2.mp3" "$work/music.wav" || fail "lame cannot decode the music"
lame --quiet --decode "$data/music/bokoatari.mp3" "$work/jingle.wav" || fail "lame cannot decode the jingle"
python3 "$here/music_check.py" "$work/sound.raw" "$work/music.wav" -300 || fail "the music was not heard"
python3 "$here/music_check.py" --last "$work/sound.raw" "$work/jingle.wav" 400 || fail "the final jingle was not heard"
rm -rf "$work"
echo PASS
