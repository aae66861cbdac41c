#!/usr/bin/env bash
# Builds the 64-bit start-up benchmark and runs it under Wine on a private X
# display with the ALSA file sink (the library starts its sound device as a
# program's start-up does). Optional argument: starts of each case (medians
# are printed). The library's Log.txt of the last start is left in
# build/bench-startup.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"
"$here/setup.sh"
"$here/build.sh" x86_64-w64-mingw32 bench_startup >/dev/null

. "$here/display.sh"
start_display
trap stop_display EXIT INT TERM
WINEPREFIX=$QUILL_WINEPREFIX "$QUILL_WINESERVER" -p
WINEPREFIX=$QUILL_WINEPREFIX WINEDEBUG=-all WINELOADER=$QUILL_WINE "$QUILL_WINE" wineboot -u >/dev/null 2>&1 || true

dir=$QUILL_BUILD/bench-startup
mkdir -p "$dir"
cd "$dir"
alsa_config=$(quill_sound_sink "$dir")
# The log lines the benchmark quotes are Shift-JIS.
WINEPREFIX=$QUILL_WINEPREFIX WINELOADER=$QUILL_WINE WINEDEBUG=-all LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 \
  ALSA_CONFIG_PATH=$alsa_config \
  "$QUILL_WINE" "$QUILL_BUILD/x86_64-w64-mingw32/bench_startup.exe" "${1:-7}" | iconv -f CP932 -t UTF-8
