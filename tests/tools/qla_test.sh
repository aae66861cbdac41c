#!/usr/bin/env bash
# The archive packer end to end: builds `qla` for this machine, packs a tree
# (nested folders, mixed case, a 4-byte name, Japanese names, an empty file, a
# file of several megabytes, a read-only file), lists it, unpacks it and
# compares, checks bad input, and has the Windows library read every file of
# the archive back through StreamOpen.
# With QLA_EXE, the Windows build qla.exe is checked against it under Wine.
# Usage: qla_test.sh ARCHIVE_TEST_EXE SOURCE_DIR [QLA_EXE]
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
for option in --key --codepage; do
  "$qla" pack "$tree" "$work/x.qla" "$option" 2> "$work/e3"
  [ $? = 2 ] || fail "$option without a value: exit code not 2"
  grep -q "option $option needs a value" "$work/e3" || fail "$option without a value: $(cat "$work/e3")"
done

# The usage, asked for: every option and what it means, exit code 0.
for ask in --help help -h; do
  "$qla" $ask > "$work/help.txt" 2>&1 || fail "qla $ask exits with $?"
  for text in "qla pack FOLDER" "qla list ARCHIVE" "qla unpack ARCHIVE FOLDER" --key SetArchiveKeyText \
              "not encryption" --codepage "default 932" "game/image gives game/image.qla"; do
    grep -qF -- "$text" "$work/help.txt" || fail "qla $ask does not say '$text'"
  done
done

# Packing a folder into an archive inside it leaves the archive out, also
# when the archive is there from an earlier run; without an archive name the
# archive is the folder's name plus .qla, beside it.
mkdir -p "$work/data/sub"
printf 'one' > "$work/data/a.txt"
printf 'two' > "$work/data/sub/b.txt"
for run in 1 2; do
  "$qla" pack "$work/data" "$work/data/data.qla" 2> "$work/e4" || fail "packing into the folder failed: $(cat "$work/e4")"
  "$qla" list "$work/data/data.qla" > "$work/inside.txt" || fail "list of the inner archive failed"
  [ "$(cat "$work/inside.txt")" = "$(printf 'a.txt\t3\nsub/\nsub/b.txt\t3')" ] \
    || fail "archive packed into its own folder (run $run) holds: $(cat "$work/inside.txt")"
done
rm "$work/data/data.qla"
"$qla" pack "$work/data/" 2> /dev/null || fail "pack without an archive name failed"
[ -f "$work/data.qla" ] || fail "pack without an archive name did not write data.qla beside the folder"

# qla.exe, the Windows build of the packer, under Wine: its archive unpacks
# with this machine's qla to the same tree, and it unpacks this machine's.
if [ -n "${3:-}" ]; then
  . "$src/scripts/env.sh"
  winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }
  qla_exe() {
    WINEPREFIX=$QUILL_WINEPREFIX WINELOADER=$QUILL_WINE WINEDEBUG=-all LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 DISPLAY= \
      "$QUILL_WINE" "$exe_win" "$@"
  }
  exe_win=$3
  qla_exe --help > "$work/winhelp.txt" 2>&1 || fail "qla.exe --help exits with $?"
  grep -qF -- "--key TEXT" "$work/winhelp.txt" || fail "qla.exe --help: $(cat "$work/winhelp.txt")"
  qla_exe pack "$(winpath "$tree")" "$(winpath "$work/WIN.QLA")" --key "secret" 2> "$work/winpack.err" \
    || fail "qla.exe pack failed: $(cat "$work/winpack.err")"
  "$qla" unpack "$work/WIN.QLA" "$work/winout" --key secret || fail "qla.exe's archive does not unpack"
  diff -r "$tree" "$work/winout" > /dev/null || fail "qla.exe's archive differs: $(diff -rq "$tree" "$work/winout")"
  [ "$(stat -c %Y "$work/winout/image/Test.jpg")" = "$(stat -c %Y "$tree/image/Test.jpg")" ] || fail "qla.exe kept no time"
  qla_exe unpack "$(winpath "$work/GAME.QLA")" "$(winpath "$work/winout2")" 2> "$work/winunpack.err" \
    || fail "qla.exe unpack failed: $(cat "$work/winunpack.err")"
  diff -r "$tree" "$work/winout2" > /dev/null || fail "qla.exe unpacked a different tree: $(diff -rq "$tree" "$work/winout2")"
  echo "qla_test: qla.exe passed"
fi

# The Windows library reads every file of the packed tree back.
winroot="Z:$(echo "$work" | tr / '\\')"
QLA_TREE_ROOT="$winroot" bash "$src/scripts/wine-exec.sh" "$exe" --gtest_filter='QlaPackedTree.*' > "$work/win.txt" 2>&1 \
  || fail "Windows read-back failed: $(cat "$work/win.txt")"
grep -q "\[  PASSED  \] 1 test" "$work/win.txt" || fail "Windows read-back did not run: $(cat "$work/win.txt")"
echo "qla_test: passed"
