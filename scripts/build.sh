#!/usr/bin/env bash
# Configures (once) and builds Quill for one Windows target, and the archive
# packer qla for this machine:
#   scripts/build.sh [x86_64-w64-mingw32 | i686-w64-mingw32] [TARGET...]
# With targets, only those are built (scripts/run-game.sh builds quill-game
# alone, without the tests, GoogleTest or the benchmarks); without, everything,
# and then build/host/qla too.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"

triplet=${1:-x86_64-w64-mingw32}
[ $# -gt 0 ] && shift
dir=$QUILL_BUILD/$triplet
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$QUILL_ROOT" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$QUILL_ROOT/cmake/$triplet.cmake" \
    -DQUILL_DEPS_PREFIX="$QUILL_CACHE/deps/$triplet" >/dev/null
fi
if [ $# -gt 0 ]; then
  cmake --build "$dir" -j"$(nproc)" --target "$@"
  exit 0
fi
cmake --build "$dir" -j"$(nproc)"

host=$QUILL_BUILD/host
if [ ! -f "$host/CMakeCache.txt" ]; then
  cmake -S "$QUILL_ROOT/tools/qla" -B "$host" >/dev/null
fi
cmake --build "$host" -j"$(nproc)"
