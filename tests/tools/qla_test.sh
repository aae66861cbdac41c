#!/usr/bin/env bash
# The archive packer end to end: builds `qla` for this machine, packs a tree
# (nested folders, mixed case, a 4-byte name, Japanese names, an empty file, a
# file of several megabytes, a read-only file), lists it, unpacks it and
# compares, checks bad input, and has the Windows library read every file of
# the archive back through StreamOpen.
# Usage: qla_test.sh ARCHIVE_TEST_EXE SOURCE_DIR
set -u
exe=$1
src=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/qla-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "qla_test: $*" >&2; exit 1; }

g++ -std=c++17 -O2 -Wall -Wextra -Werror -I"$src/quill" "$src/tools/qla/qla.cpp" "$src/quill/file/archive_format.cpp" \
  -o "$work/qla" || fail "qla does not build"
qla=$work/qla

tree=$work/tree
mkdir -p "$tree/image/Sub" "$tree/画像" "$tree/empty folder"
printf 'jpeg bytes' > "$tree/image/Test.jpg"
printf 'deep' > "$tree/image/Sub/Deep.BIN"
printf 'four' > "$tree/ABCD"
printf 'abc' > "$tree/abc"
: > "$tree/empty.txt"
printf 'sjis' > "$tree/テスト.txt"
printf 'trail byte is a backslash' > "$tree/画像/表.bin"
{ for i in $(seq 1 60000); do echo "line $i of a large text file"; done; head -c 1500000 /dev/urandom; } > "$tree/Big.dat"
printf 'locked' > "$tree/ReadOnly.txt"
chmod 0444 "$tree/ReadOnly.txt"
touch -d '2020-01-02 03:04:05' "$tree/image/Test.jpg"

"$qla" pack "$tree" "$work/GAME.QLA" 2> "$work/pack.err" || fail "pack failed: $(cat "$work/pack.err")"
"$qla" list "$work/GAME.QLA" > "$work/list.txt" || fail "list failed"
for line in "ABCD	4" "empty.txt	0" "画像/表.bin	25" "テスト.txt	4" "image/Sub/" "empty folder/"; do
  grep -qxF "$line" "$work/list.txt" || fail "list lacks '$line': $(cat "$work/list.txt")"
done
grep -q "^Big.dat	$(stat -c %s "$tree/Big.dat")	packed " "$work/list.txt" || fail "Big.dat not listed as packed"

"$qla" unpack "$work/GAME.QLA" "$work/out" || fail "unpack failed"
diff -r "$tree" "$work/out" > /dev/null || fail "unpacked tree differs: $(diff -rq "$tree" "$work/out")"
[ "$(stat -c %Y "$work/out/image/Test.jpg")" = "$(stat -c %Y "$tree/image/Test.jpg")" ] || fail "time not kept"
[ -w "$work/out/ReadOnly.txt" ] && [ "$(id -u)" != 0 ] && fail "read-only attribute not kept"
[ "$(stat -c %a "$work/out/ReadOnly.txt")" = 444 ] || fail "read-only attribute not kept"

# Bad input: a clear message and a non-zero exit code, never a crash.
"$qla" pack "$work/GAME.QLA" "$work/x.qla" 2> "$work/e1" && fail "packing a file as a folder succeeded"
grep -q "is not a folder" "$work/e1" || fail "no message for a missing folder"
"$qla" list "$work/none.qla" 2> /dev/null && fail "listing a missing archive succeeded"
head -c 1000 /dev/urandom > "$work/noise.qla"
"$qla" list "$work/noise.qla" 2> "$work/e2" && fail "listing noise succeeded"
grep -q "no archive" "$work/e2" || fail "no message for noise"
for cut in 10 30 1000 $(( $(stat -c %s "$work/GAME.QLA") - 1 )); do
  head -c "$cut" "$work/GAME.QLA" > "$work/cut.qla"
  "$qla" unpack "$work/cut.qla" "$work/cutout" 2> /dev/null
  status=$?
  [ $status -eq 1 ] || fail "truncated archive ($cut bytes) gave exit code $status"
done
"$qla" list "$work/GAME.QLA" --bogus 2> /dev/null && fail "unknown option accepted"
"$qla" 2> /dev/null && fail "no arguments accepted"

# The Windows library reads every file of the packed tree back.
winroot="Z:$(echo "$work" | tr / '\\')"
QLA_TREE_ROOT="$winroot" bash "$src/scripts/wine-exec.sh" "$exe" --gtest_filter='QlaPackedTree.*' > "$work/win.txt" 2>&1 \
  || fail "Windows read-back failed: $(cat "$work/win.txt")"
grep -q "\[  PASSED  \] 1 test" "$work/win.txt" || fail "Windows read-back did not run: $(cat "$work/win.txt")"
echo "qla_test: passed"
