#!/usr/bin/env bash
# Starts quill-game.exe with the ALSA file sink as its sound card, lets it play
# for a few seconds and ends it with Escape; then checks that the sink holds
# the start of the game's music (panned to the left), compared with the music
# decoded by another decoder. Usage: game_sound.sh <quill-game.exe> <game folder>
set -u
exe=$(readlink -f "$1")
data=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/env.sh"
: "${DISPLAY:?no DISPLAY: run the tests through scripts/test.sh}"

work=$(mktemp -d "${TMPDIR:-/tmp}/quill-game-sound.XXXXXX")
fail() { echo "FAIL: $*" >&2; echo "working folder kept: $work" >&2; exit 1; }
cat > "$work/asound.conf" <<CONF
pcm.!default { type file; slave.pcm "null"; file "$work/sound.raw"; format "raw" }
CONF

(cd "$data" && WINEPREFIX=$QUILL_WINEPREFIX WINELOADER=$QUILL_WINE WINEDEBUG=-all LANG=ja_JP.UTF-8 \
  LC_ALL=ja_JP.UTF-8 ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:$work/asound.conf exec "$QUILL_WINE" "$exe") &
pid=$!
caption='球に当たれ！スペースでジャンプ！z,xで雪発射！'
wid=
for _ in $(seq 150); do
  wid=$(xdotool search --onlyvisible --name "$caption" 2>/dev/null | head -n1 || true)
  [ -n "$wid" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the game ended before showing its window"
  sleep 0.1
done
[ -n "$wid" ] || fail "the game showed no window"
sleep 5
for _ in 1 2 3 4; do
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || xdotool windowfocus --sync "$wid" >/dev/null 2>&1
  xdotool keydown Escape; sleep 0.2; xdotool keyup Escape
  for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break 2; sleep 0.1; done
done
kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; fail "the game did not end after Escape"; }
wait "$pid" || fail "the game ended with exit code $?"

[ -s "$work/sound.raw" ] || fail "nothing reached the sound card"
lame --quiet --decode "$data/music/bgm2.mp3" "$work/music.wav" || fail "lame cannot decode the music"
python3 "$here/music_check.py" "$work/sound.raw" "$work/music.wav" -300 || fail "the music was not heard"
rm -rf "$work"
echo PASS
