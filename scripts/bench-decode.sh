#!/usr/bin/env bash
# Builds the 64-bit decoding benchmark, makes a 2048 x 2048 JPEG and PNG with
# ImageMagick and runs the decoding benchmark under Wine. Optional argument:
# rounds (medians are printed).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"
"$here/setup.sh"
"$here/build.sh" x86_64-w64-mingw32 bench_decode >/dev/null
dir=$QUILL_BUILD/bench-data
mkdir -p "$dir"
if [ ! -f "$dir/picture.png" ]; then
  convert -size 2048x2048 plasma:fractal -seed 7 "$dir/picture.png"
  convert "$dir/picture.png" -quality 90 "$dir/picture.jpg"
fi
cd "$dir"
WINEPREFIX=$QUILL_WINEPREFIX WINELOADER=$QUILL_WINE WINEDEBUG=-all DISPLAY= \
  "$QUILL_WINE" "$QUILL_BUILD/x86_64-w64-mingw32/bench_decode.exe" picture.jpg picture.png "${1:-9}"
