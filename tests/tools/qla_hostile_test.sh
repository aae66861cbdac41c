#!/usr/bin/env bash
# `qla` against crafted archives (made by hostile_archives.py): names that
# climb out of the target folder, links already in the target, entries that
# claim more bytes than their packed block can give, and folders nested
# thousands deep. Each must end with a message and exit code 1, never with a
# file written outside the target, a crash or an uncaught exception.
# Usage: qla_hostile_test.sh SOURCE_DIR
set -u
src=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/qla-hostile.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "qla_hostile_test: $*" >&2; exit 1; }

g++ -std=c++17 -O2 -Wall -Wextra -Werror -I"$src/quill" "$src/tools/qla/qla.cpp" "$src/quill/file/archive_format.cpp" \
  -o "$work/qla" || fail "qla does not build"
qla=$work/qla
arch=$work/archives
python3 "$src/tests/tools/hostile_archives.py" "$arch" || fail "cannot make the crafted archives"

# Runs qla with its output in $work/out.txt and $work/err.txt; the exit code in $status.
run() {
  "$qla" "$@" > "$work/out.txt" 2> "$work/err.txt"
  status=$?
}
# Like run, with the address space limited to about 1 GB.
run_limited() {
  (ulimit -v 1000000; exec "$qla" "$@") > "$work/out.txt" 2> "$work/err.txt"
  status=$?
}
expect_refused() { # WHAT MESSAGE
  [ $status -eq 1 ] || fail "$1: exit code $status, expected 1: $(cat "$work/err.txt")"
  grep -q -- "$2" "$work/err.txt" || fail "$1: no message '$2': $(cat "$work/err.txt")"
}

# Names that would leave their folder are refused by the table check, by
# `list` as well; nothing lands beside the target.
for case in dotdot-folder dotdot-slash dotdot-backslash dot empty drive control single-byte-backslash \
            lead-byte-before-slash; do
  mkdir "$work/names"
  run list "$arch/name-$case.qla"
  expect_refused "listing name-$case" "is damaged"
  run unpack "$arch/name-$case.qla" "$work/names/out"
  expect_refused "unpacking name-$case" "is damaged"
  [ -z "$(ls -A "$work/names/out" 2> /dev/null)" ] || fail "name-$case: something was written: $(ls -AR "$work/names")"
  [ -z "$(ls -A "$work/names" | grep -vx out)" ] || fail "name-$case: written beside the target: $(ls -AR "$work/names")"
  rm -rf "$work/names"
done
# A double-byte character whose trail byte is 0x5C is an ordinary name.
run unpack "$arch/name-trail-byte.qla" "$work/trail"
[ $status -eq 0 ] || fail "name with a 0x5C trail byte refused: $(cat "$work/err.txt")"
[ "$(cat "$work/trail/表/表.bin")" = "trail byte" ] || fail "name with a 0x5C trail byte not unpacked: $(ls -R "$work/trail")"

# Names that only become "..", "../esc" once converted from the archive's
# code page (EBCDIC here) are caught by the tool itself before it writes.
mkdir "$work/conv"
run unpack "$arch/ebcdic.qla" "$work/conv/out"
expect_refused "unpacking ebcdic.qla" "leave the target"
[ -z "$(ls -A "$work/conv" | grep -vx out)" ] || fail "converted names written beside the target: $(ls -AR "$work/conv")"

# Names in code page 37 are converted both ways, although this system's
# converter knows it only as CP037: unpacked and listed in UTF-8, and what qla
# packs in it unpacks to the same tree.
run unpack "$arch/cp37.qla" "$work/cp37"
[ $status -eq 0 ] || fail "code page 37 refused: $(cat "$work/err.txt")"
[ "$(cat "$work/cp37/DATA/Read me.txt" 2> /dev/null)" = "ebcdic names" ] \
  || fail "code page 37 names not converted: $(ls -R "$work/cp37" | od -c | head)"
run list "$arch/cp37.qla"
[ $status -eq 0 ] && grep -qxF "DATA/Read me.txt	12" "$work/out.txt" || fail "code page 37 not listed: $(cat "$work/out.txt" "$work/err.txt")"
mkdir -p "$work/cp37tree/DATA"
printf 'ebcdic names' > "$work/cp37tree/DATA/Read me.txt"
run pack "$work/cp37tree" "$work/cp37-packed.qla" --codepage 37
[ $status -eq 0 ] || fail "packing in code page 37 refused: $(cat "$work/err.txt")"
run unpack "$work/cp37-packed.qla" "$work/cp37-back"
[ $status -eq 0 ] && diff -r "$work/cp37tree" "$work/cp37-back" > /dev/null || fail "code page 37 round trip: $(ls -R "$work/cp37-back")"

# Code pages that the converter knows by other names than "CP" and the number.
for case in 20127:plain.txt 28591:café 28599:şeker 28605:€uro 10000:naïve 20866:файл 21866:їжак 51932:日本語 \
            51949:한국 54936:中文; do
  cp=${case%%:*}
  run unpack "$arch/cp-$cp.qla" "$work/cp-$cp"
  [ $status -eq 0 ] && [ "$(cat "$work/cp-$cp/${case#*:}" 2> /dev/null)" = "code page $cp" ] \
    || fail "code page $cp: $(cat "$work/err.txt") $(ls "$work/cp-$cp" 2> /dev/null | od -c | head -3)"
done

# Names that do not convert, and code pages no converter knows, are refused
# before anything is written; a listing shows such names as escaped bytes and
# says so. Packing in an unknown code page is refused as such.
for case in "bad-sjis:\\x85@.txt:cannot be converted from code page 932" \
            "unknown-code-page:a.txt:code page 12345 is not known"; do
  name=${case%%:*}; rest=${case#*:}; shown=${rest%%:*}; message=${rest#*:}
  mkdir "$work/conv2"
  run unpack "$arch/$name.qla" "$work/conv2/out"
  expect_refused "unpacking $name.qla" "$message"
  [ -z "$(ls -A "$work/conv2/out" 2> /dev/null)" ] || fail "$name.qla: written: $(ls -AR "$work/conv2" | od -c | head)"
  rm -rf "$work/conv2"
  run list "$arch/$name.qla"
  expect_refused "listing $name.qla" "$message"
  grep -qF "$shown" "$work/out.txt" || fail "listing $name.qla does not show '$shown': $(od -c "$work/out.txt" | head)"
done
run pack "$work/cp37tree" "$work/unknown.qla" --codepage 12345
expect_refused "packing in code page 12345" "code page 12345 is not known"

# Names that the archive cannot hold as they are, which this system allows:
# a colon, a backslash, a control character; and a folder whose name ends in a
# byte that readers take as the first of a double-byte character, with the
# separator behind it (code page 1252's "é" is 0xE9). Each is refused by name
# before anything is written; a file named café is packed.
for case in "colon:a:b.txt" 'backslash:a\b.txt' "$(printf 'control:a\tb.txt')"; do
  kind=${case%%:*}
  name=${case#*:}
  mkdir -p "$work/bad-$kind"
  printf 'x' > "$work/bad-$kind/$name"
  run pack "$work/bad-$kind" "$work/bad-$kind.qla"
  expect_refused "packing a name with a $kind" "cannot hold"
  grep -qF -- "$name" "$work/err.txt" || fail "packing a name with a $kind: the name is not given: $(cat "$work/err.txt")"
  [ ! -e "$work/bad-$kind.qla" ] || fail "an archive was written for a name with a $kind"
done
mkdir -p "$work/latin/café" "$work/latin-file"
printf 'x' > "$work/latin/café/a.txt"
printf 'latin' > "$work/latin-file/café"
run pack "$work/latin" "$work/latin.qla" --codepage 1252
expect_refused "packing the folder café in code page 1252" "latin/café: the archive cannot hold"
[ ! -e "$work/latin.qla" ] || fail "an archive was written for the folder café"
run pack "$work/latin-file" "$work/latin-file.qla" --codepage 1252
[ $status -eq 0 ] || fail "the file café refused: $(cat "$work/err.txt")"
run unpack "$work/latin-file.qla" "$work/latin-back"
[ $status -eq 0 ] && diff -r "$work/latin-file" "$work/latin-back" > /dev/null || fail "the file café: $(cat "$work/err.txt")"
# In code page 949 every byte with the top bit set starts a character: the
# folder 서울 ends in 0xBF 0xEF, whose 0xEF would start one in Shift-JIS.
mkdir -p "$work/korean/서울"
printf 'seoul' > "$work/korean/서울/a.txt"
run pack "$work/korean" "$work/korean.qla" --codepage 949
[ $status -eq 0 ] || fail "the folder 서울 refused in code page 949: $(cat "$work/err.txt")"
run unpack "$work/korean.qla" "$work/korean-back"
[ $status -eq 0 ] && diff -r "$work/korean" "$work/korean-back" > /dev/null || fail "the folder 서울: $(cat "$work/err.txt")"

# Names that differ only in the case of a-z are one name to the archive's
# readers: a folder that holds two such files or folders is refused, naming
# both, before an archive is written; one of them would be lost.
mkdir -p "$work/cases-files" "$work/cases-folders/Sub" "$work/cases-folders/sub"
printf 'one' > "$work/cases-files/a.txt"
printf 'two' > "$work/cases-files/A.TXT"
printf 'one' > "$work/cases-folders/Sub/a.txt"
printf 'two' > "$work/cases-folders/sub/b.txt"
for case in "files:cases-files: A.TXT and a.txt" "folders:cases-folders: Sub and sub"; do
  name=${case%%:*}
  run pack "$work/cases-$name" "$work/cases-$name.qla"
  expect_refused "packing names that differ in case ($name)" "${case#*:} are one name in the archive"
  [ ! -e "$work/cases-$name.qla" ] || fail "an archive was written for names that differ in case ($name)"
done

# Links already in the target are never written through: files are replaced,
# folders refused, and the files and folders they point at keep their bytes,
# times and modes.
outside=$work/outside
mkdir -p "$outside/dir" "$work/links"
printf 'precious' > "$outside/link-target.txt"
printf 'precious' > "$outside/hard-target.txt"
printf 'precious' > "$outside/ro-target.txt"
touch -d '2001-02-03 04:05:06' "$outside"/*.txt "$outside/dir"
ln -s "$outside/link-target.txt" "$work/links/link.txt"
ln "$outside/hard-target.txt" "$work/links/hard.txt"
ln -s "$outside/ro-target.txt" "$work/links/ro.txt"
ln -s "$outside/dir" "$work/links/sub"
before=$(cd "$outside" && stat -c '%n %s %Y %a' * dir)
run unpack "$arch/links.qla" "$work/links"
[ $status -eq 0 ] || fail "unpacking over links failed: $(cat "$work/err.txt")"
for name in link.txt hard.txt ro.txt; do
  [ -f "$work/links/$name" ] && [ ! -L "$work/links/$name" ] || fail "$name is still a link"
  [ "$(stat -c %h "$work/links/$name")" = 1 ] || fail "$name still shares its file"
done
[ "$(cat "$work/links/link.txt")" = "from the archive" ] || fail "link.txt not unpacked"
[ "$(stat -c %a "$work/links/ro.txt")" = 444 ] || fail "ro.txt not made read-only"
[ "$(stat -c %Y "$work/links/ro.txt")" = "$(date -d '2020-01-02 03:04:05 UTC' +%s)" ] || fail "ro.txt has not its time"
run unpack "$arch/link-folder.qla" "$work/links"
expect_refused "unpacking into a linked folder" "link"
after=$(cd "$outside" && stat -c '%n %s %Y %a' * dir)
[ "$before" = "$after" ] || fail "files outside the target changed: $before / $after"
[ -z "$(ls -A "$outside/dir")" ] || fail "written through the folder link: $(ls -A "$outside/dir")"
for name in link-target hard-target ro-target; do
  [ "$(cat "$outside/$name.txt")" = precious ] || fail "written through $name"
done

# Entries that claim more than their packed block can give are refused before
# anything is allocated; running out of memory is a message, never an abort.
run_limited list "$arch/claim-small.qla"
[ $status -eq 0 ] || fail "listing claim-small.qla failed: $(cat "$work/err.txt")"
run_limited unpack "$arch/claim-small.qla" "$work/claim"
expect_refused "unpacking claim-small.qla (122 bytes claiming 2^31 - 1)" "more than its packed block"
[ ! -e "$work/claim/big.bin" ] || fail "claim-small.qla: big.bin written"
run_limited unpack "$arch/claim-large.qla" "$work/claim"
expect_refused "unpacking claim-large.qla under a 1 GB limit" "out of memory"

# Nesting deeper than 256 folders is refused with a message, before anything
# is written; 256 folders are unpacked.
run unpack "$arch/nested-256.qla" "$work/deep"
[ $status -eq 0 ] || fail "256 nested folders refused: $(cat "$work/err.txt")"
[ "$(cat "$work/deep/$(printf 'd/%.0s' $(seq 256))leaf.txt")" = leaf ] || fail "256 nested folders not unpacked"
run list "$arch/nested-256.qla"
[ $status -eq 0 ] && grep -q "^$(printf 'd/%.0s' $(seq 256))leaf.txt	4\$" "$work/out.txt" \
  || fail "256 nested folders not listed: $(cat "$work/err.txt")"
for depth in 257 17500 20000; do
  run_limited list "$arch/nested-$depth.qla"
  expect_refused "listing nested-$depth.qla" "nested deeper than 256"
  run_limited unpack "$arch/nested-$depth.qla" "$work/nested"
  expect_refused "unpacking nested-$depth.qla" "nested deeper than 256"
  [ -z "$(ls -A "$work/nested" 2> /dev/null)" ] || fail "nested-$depth.qla: folders written"
done
echo "qla_hostile_test: passed"
