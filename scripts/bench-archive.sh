#!/usr/bin/env bash
# Builds the 64-bit archive benchmark, makes a tree of about 50 MB (text-like
# and random files in nested folders) and runs the archive benchmark under Wine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"
"$here/setup.sh"
"$here/build.sh" x86_64-w64-mingw32 bench_archive >/dev/null
dir=$QUILL_BUILD/bench-archive
if [ ! -d "$dir/tree" ]; then
  mkdir -p "$dir/tree"
  python3 - "$dir/tree" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(7)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(2000)]
total = 0
n = 0
while total < 50 * 1000 * 1000:
    folder = os.path.join(root, "d%02d" % (n % 12), "s%d" % (n % 5))
    os.makedirs(folder, exist_ok=True)
    size = rng.choice([2000, 30000, 200000, 1500000])
    if n % 3 == 0:
        data = rng.randbytes(size)
    else:
        data = b" ".join(rng.choice(words) for _ in range(size // 5))[:size]
    with open(os.path.join(folder, "file%04d.bin" % n), "wb") as f:
        f.write(data)
    total += len(data)
    n += 1
PY
fi
WINEPREFIX=$QUILL_WINEPREFIX WINELOADER=$QUILL_WINE WINEDEBUG=-all DISPLAY= \
  "$QUILL_WINE" "$QUILL_BUILD/x86_64-w64-mingw32/bench_archive.exe" "Z:$(echo "$dir" | tr / '\\')"
