#!/usr/bin/env bash
# Saved screenshots decoded by ImageMagick against the pixels the library's
# own read-back gives: the whole back screen and a rectangle of it, as PNG and
# as BMP. Usage: screenshot_test.sh API_TESTS_EXE
set -u
exe=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d "${TMPDIR:-/tmp}/quill-api-shot.XXXXXX")
fail() { echo "FAIL: $*" >&2; echo "files kept in $out" >&2; exit 1; }

QUILL_API_OUT=$out timeout 120 bash "$here/../../scripts/wine-exec.sh" "$exe" --child save_screen ||
  fail "the scenario save_screen failed"
for name in whole part; do
  size=$(stat -c %s "$out/$name.rgb")
  [ "$size" -gt 0 ] || fail "no pixels read back for $name"
  for kind in png bmp; do
    file=$out/$name.$kind
    [ -f "$file" ] || fail "$file was not written"
    want=$([ $name = whole ] && echo "640 480" || echo "213 68")
    got=$(timeout 30 identify -format '%w %h' "$file") || fail "ImageMagick cannot read $file"
    [ "$got" = "$want" ] || fail "$file is $got, expected $want"
    timeout 30 convert "$file" -depth 8 "rgb:$out/$name.$kind.rgb" || fail "ImageMagick cannot decode $file"
    cmp "$out/$name.rgb" "$out/$name.$kind.rgb" >&2 || fail "$file differs from the pixels read back"
    echo "screenshot: $name.$kind equals the read-back pixels"
  done
done
rm -rf "$out"
