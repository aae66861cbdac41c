#!/usr/bin/env bash
# Runs one Windows program under 64-bit Wine the way the tests need it: the
# project's prefix, the Japanese locale, the test display, the ALSA file sink,
# and a fresh temporary working folder (the library writes "Log.txt" into the
# folder current at start-up). The folder is removed afterwards unless the
# program failed or QUILL_KEEP_WORKDIR is set; a failing program's "Log.txt" is
# printed. QUILL_SOUND_SINK=none gives the program no sound device at all.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"

exe=$(readlink -f "$1")
shift
: "${DISPLAY:?no DISPLAY: run the tests through scripts/test.sh}"

work=$(mktemp -d "${TMPDIR:-/tmp}/quill-test.XXXXXX")
alsa_config=$(quill_sound_sink "$work")
[ "${QUILL_SOUND_SINK:-}" = none ] && alsa_config=/dev/null

cd "$work"
WINEPREFIX=$QUILL_WINEPREFIX WINELOADER=$QUILL_WINE WINEDEBUG=${WINEDEBUG:--all} LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 \
  ALSA_CONFIG_PATH=$alsa_config QUILL_TEST_WORKDIR=$work QUILL_TESTDATA=$QUILL_CACHE/testdata \
  "$QUILL_WINE" "$exe" "$@"
status=$?
if [ $status -ne 0 ]; then
  echo "[wine-exec] $(basename "$exe") exited with $status; working folder kept: $work" >&2
  [ -f "$work/Log.txt" ] && { echo "---- Log.txt ----" >&2; iconv -f CP932 -t UTF-8 "$work/Log.txt" >&2 || true; }
elif [ -z "${QUILL_KEEP_WORKDIR:-}" ]; then
  rm -rf "$work"
fi
exit $status
