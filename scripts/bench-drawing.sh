#!/usr/bin/env bash
# Builds one 64-bit drawing benchmark (shapes, graphs, text or software) and runs it
# under Wine on a private X display (the library opens a 640 x 480 window).
# Its Log.txt is left in build/bench-NAME.
#   scripts/bench-drawing.sh NAME [seconds per measurement]
set -euo pipefail
name=${1:?usage: bench-drawing.sh shapes|graphs|text|software [SECONDS]}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"
"$here/setup.sh"
"$here/build.sh" x86_64-w64-mingw32 "bench_$name" >/dev/null

. "$here/display.sh"
start_display
trap stop_display EXIT INT TERM
WINEPREFIX=$QUILL_WINEPREFIX "$QUILL_WINESERVER" -p
WINEPREFIX=$QUILL_WINEPREFIX WINEDEBUG=-all WINELOADER=$QUILL_WINE "$QUILL_WINE" wineboot -u >/dev/null 2>&1 || true

dir=$QUILL_BUILD/bench-$name
mkdir -p "$dir"
cd "$dir"
WINEPREFIX=$QUILL_WINEPREFIX WINELOADER=$QUILL_WINE WINEDEBUG=-all \
  "$QUILL_WINE" "$QUILL_BUILD/x86_64-w64-mingw32/bench_$name.exe" "${2:-2}"
