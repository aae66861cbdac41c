#!/usr/bin/env bash
# Sets up the machine, builds Quill for both Windows targets and runs every
# test under 64-bit Wine on a private X display with the ALSA file sink.
# Extra arguments go to ctest (for example -R frame).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"

"$here/setup.sh"
"$here/build.sh" x86_64-w64-mingw32
"$here/build.sh" i686-w64-mingw32

. "$here/display.sh"
start_display
trap stop_display EXIT INT TERM
export DISPLAY
WINEPREFIX=$QUILL_WINEPREFIX "$QUILL_WINESERVER" -p
WINEPREFIX=$QUILL_WINEPREFIX WINEDEBUG=-all WINELOADER=$QUILL_WINE "$QUILL_WINE" wineboot -u >/dev/null 2>&1 || true

start=$(date +%s)
ctest --test-dir "$QUILL_BUILD/x86_64-w64-mingw32" --output-on-failure "$@"
echo "[test] all tests passed in $(( $(date +%s) - start )) s"
