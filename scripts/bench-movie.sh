#!/usr/bin/env bash
# Builds the 64-bit movie benchmark, makes the 640 x 480 Theora test movie
# (with the movie tests' maker) and runs the benchmark under Wine.
#   scripts/bench-movie.sh [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"
"$here/setup.sh"
"$here/build.sh" x86_64-w64-mingw32 bench_movie >/dev/null
dir=$QUILL_BUILD/bench-data/movie
timeout 900 "$QUILL_ROOT/tests/movie/make_movie_data.sh" "$dir" >/dev/null
cd "$dir"
WINEPREFIX=$QUILL_WINEPREFIX WINELOADER=$QUILL_WINE WINEDEBUG=-all DISPLAY= \
  "$QUILL_WINE" "$QUILL_BUILD/x86_64-w64-mingw32/bench_movie.exe" big640.ogv "${1:-5}"
