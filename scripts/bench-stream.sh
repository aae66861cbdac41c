#!/usr/bin/env bash
# Builds the 64-bit stream sound benchmark and runs it under Wine on a private
# display with the ALSA file sink, on the game's music (game/music/bgm2.mp3)
# and an Ogg Vorbis file made from it (decoded by lame, encoded by sox).
#   scripts/bench-stream.sh [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"
"$here/setup.sh"
"$here/build.sh" x86_64-w64-mingw32 bench_stream >/dev/null
dir=$QUILL_BUILD/bench-data
mkdir -p "$dir"
cp "$QUILL_ROOT/game/music/bgm2.mp3" "$dir/bgm2.mp3"
if [ ! -f "$dir/bgm2.ogg" ]; then
  timeout 300 lame --quiet --decode "$dir/bgm2.mp3" "$dir/bgm2.wav"
  timeout 300 sox "$dir/bgm2.wav" "$dir/bgm2.ogg" 2>/dev/null
  rm -f "$dir/bgm2.wav"
fi
. "$here/display.sh"
start_display
trap stop_display EXIT INT TERM
cd "$dir"
alsa_config=$(quill_sound_sink "$dir")
WINEPREFIX=$QUILL_WINEPREFIX "$QUILL_WINESERVER" -p
WINEPREFIX=$QUILL_WINEPREFIX WINELOADER=$QUILL_WINE WINEDEBUG=-all LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 \
  ALSA_CONFIG_PATH=$alsa_config timeout 600 "$QUILL_WINE" "$QUILL_BUILD/x86_64-w64-mingw32/bench_stream.exe" \
  bgm2.mp3 bgm2.ogg "${1:-20}"
