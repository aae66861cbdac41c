#!/usr/bin/env bash
# Configures (once) and builds Quill for one Windows target:
#   scripts/build.sh x86_64-w64-mingw32 | i686-w64-mingw32
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"

triplet=${1:-x86_64-w64-mingw32}
dir=$QUILL_BUILD/$triplet
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$QUILL_ROOT" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$QUILL_ROOT/cmake/$triplet.cmake" \
    -DQUILL_DEPS_PREFIX="$QUILL_CACHE/deps/$triplet" >/dev/null
fi
cmake --build "$dir" -j"$(nproc)"
