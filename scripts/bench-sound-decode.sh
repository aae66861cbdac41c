#!/usr/bin/env bash
# Builds the 64-bit sound decoding benchmark, makes an Ogg Vorbis file as long
# as the game's music (game/music/bgm2.mp3, decoded by lame and encoded by sox)
# and runs the benchmark under Wine.
#   scripts/bench-sound-decode.sh [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"
"$here/setup.sh"
"$here/build.sh" x86_64-w64-mingw32 bench_sound_decode >/dev/null
dir=$QUILL_BUILD/bench-data
mkdir -p "$dir"
cp "$QUILL_ROOT/game/music/bgm2.mp3" "$dir/bgm2.mp3"
if [ ! -f "$dir/bgm2.ogg" ]; then
  lame --quiet --decode "$dir/bgm2.mp3" "$dir/bgm2.wav"
  sox "$dir/bgm2.wav" "$dir/bgm2.ogg" 2>/dev/null
  rm -f "$dir/bgm2.wav"
fi
cd "$dir"
WINEPREFIX=$QUILL_WINEPREFIX WINELOADER=$QUILL_WINE WINEDEBUG=-all DISPLAY= \
  "$QUILL_WINE" "$QUILL_BUILD/x86_64-w64-mingw32/bench_sound_decode.exe" bgm2.mp3 bgm2.ogg "${1:-3}"
