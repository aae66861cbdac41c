#!/usr/bin/env bash
# A program outside Quill's tree (tests/package/program, UTF-8 strings with
# "Café" among them), configured and built the ways the README gives: with
# Quill added as a subfolder (add_subdirectory), and with find_package against
# Quill installed by `cmake --install` into a temporary prefix, found through
# CMAKE_PREFIX_PATH and through Quill_DIR, with the toolchain file installed
# there. The install's host qla packs and lists a folder. Each build must need
# no DLL but Windows' own, start on the test display with its caption, draw its
# box and end with exit code 0.
# Usage: package_test.sh QUILL_BUILD_DIR SOURCE_DIR TRIPLET
set -u
build=$(readlink -f "$1")
src=$(readlink -f "$2")
triplet=$3
. "$src/tests/examples/driver.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/quill-package.XXXXXX")
client_w=320
client_h=240
deps=$(sed -n 's/^QUILL_DEPS_PREFIX:PATH=//p' "$build/CMakeCache.txt")

# Windows' own DLLs; anything else (libstdc++, libgcc, winpthread) would have
# to be shipped beside the program.
check_imports() {
  local dll
  for dll in $("$triplet-objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p'); do
    case ${dll,,} in
      kernel32.dll|user32.dll|gdi32.dll|msvcrt.dll|ole32.dll|advapi32.dll|shell32.dll) ;;
      *) fail "$2: the program needs $dll" ;;
    esac
  done
}

run_outside() { # EXE WHAT
  mkdir -p "$work/run-$2"
  program_start "$1" "$work/run-$2" "外のプログラム Café"
  wait_drawn 160 120 "0 200 0"
  screenshot "$work/run-$2/shot.png"
  expect_pixel "$work/run-$2/shot.png" 100 80 "0 200 0" "$2: box's first pixel"
  expect_pixel "$work/run-$2/shot.png" 219 159 "0 200 0" "$2: box's last pixel"
  expect_pixel "$work/run-$2/shot.png" 220 160 "0 0 0" "$2: right of and below the box"
  program_end
  [ "$status" = 0 ] || { show_log "$work/run-$2"; fail "$2: exit code $status"; }
  echo "package_test: $2 build starts, draws and ends with 0"
}

configure_and_build() { # FOLDER WHAT TOOLCHAIN CMAKE-ARGS...
  local dir=$1 what=$2 toolchain=$3
  shift 3
  cmake -S "$src/tests/package/program" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release "$@" > "$work/$what-configure.log" 2>&1 \
    || { cat "$work/$what-configure.log" >&2; fail "$what: configure failed"; }
  cmake --build "$dir" -j2 > "$work/$what-build.log" 2>&1 \
    || { tail -n 40 "$work/$what-build.log" >&2; fail "$what: build failed"; }
  [ -f "$dir/outside.exe" ] || fail "$what: no outside.exe"
  check_imports "$dir/outside.exe" "$what"
}

# find_package against an installed Quill, with the host qla installed beside
# it as the README's recipe does.
cmake --install "$build" --prefix "$work/prefix" > "$work/install.log" 2>&1 \
  || { cat "$work/install.log" >&2; fail "cmake --install failed"; }
{ cmake -S "$src/tools/qla" -B "$work/host" && cmake --build "$work/host" -j2 &&
  cmake --install "$work/host" --prefix "$work/prefix"; } > "$work/host.log" 2>&1 \
  || { tail -n 40 "$work/host.log" >&2; fail "the host qla did not build and install"; }
for f in include/quill/quill.h lib/libquill.a lib/cmake/Quill/QuillConfig.cmake lib/quill/libpng16.a bin/qla.exe \
    bin/qla share/quill/$triplet.cmake share/doc/quill/LICENSE share/doc/quill/licenses/libpng-LICENSE \
    share/doc/quill/licenses/zlib-LICENSE; do
  [ -f "$work/prefix/$f" ] || fail "the install lacks $f: $(cd "$work/prefix" && find . -type f)"
done
[ -z "$(find "$work/prefix/include" -type f ! -name quill.h)" ] || fail "the install has headers other than quill.h"
mkdir -p "$work/data/sub" && printf 'packed' > "$work/data/sub/a.txt"
timeout 60 "$work/prefix/bin/qla" pack "$work/data" > "$work/qla.log" 2>&1 || { cat "$work/qla.log" >&2; fail "the installed qla could not pack"; }
timeout 60 "$work/prefix/bin/qla" list "$work/data.qla" 2>&1 | grep -qi 'sub.a\.txt' \
  || fail "the installed qla does not list sub/a.txt in what it packed"
installed_toolchain=$work/prefix/share/quill/$triplet.cmake
configure_and_build "$work/package" package "$installed_toolchain" -DCMAKE_PREFIX_PATH="$work/prefix"
grep -q "^Quill_DIR:PATH=$work/prefix/lib/cmake/Quill\$" "$work/package/CMakeCache.txt" \
  || fail "CMAKE_PREFIX_PATH found another Quill: $(grep ^Quill_DIR "$work/package/CMakeCache.txt")"
configure_and_build "$work/package-dir" package-dir "$installed_toolchain" -DQuill_DIR="$work/prefix/lib/cmake/Quill"
# Nothing of the source or build tree is used by the installed package.
grep -rqF "$src" "$work/prefix/lib/cmake/Quill" "$work/prefix/share/quill" && fail "the installed package refers to the source folder"
run_outside "$work/package/outside.exe" package
run_outside "$work/package-dir/outside.exe" package-dir

# add_subdirectory of Quill's folder: only the library is configured.
configure_and_build "$work/subfolder" subfolder "$src/cmake/$triplet.cmake" -DQUILL_SOURCE_DIR="$src" -DQUILL_DEPS_PREFIX="$deps"
for target in gtest quill-game bench_shapes quill_frame_tests example_sound; do
  grep -q "^$target:" "$work/subfolder/Makefile" && fail "the subfolder build has the target $target"
done
run_outside "$work/subfolder/outside.exe" subfolder
rm -rf "$work"
echo "package_test: passed"
