# Shared locations for the set-up, build, run and test scripts.
QUILL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QUILL_CACHE=${QUILL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quill}
QUILL_WINEPREFIX=${QUILL_WINEPREFIX:-$QUILL_CACHE/wineprefix64}
QUILL_WINE=/usr/lib/wine/wine64
QUILL_WINESERVER=/usr/lib/wine/wineserver
QUILL_BUILD=${QUILL_BUILD:-$QUILL_ROOT/build}
export QUILL_ROOT QUILL_CACHE QUILL_WINEPREFIX QUILL_WINE QUILL_WINESERVER QUILL_BUILD
