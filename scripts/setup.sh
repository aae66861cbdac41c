#!/usr/bin/env bash
# Prepares a Debian 12 machine for building and testing Quill:
#   - installs the cross compilers, Wine, Xvfb and the asset tools,
#   - enables the ja_JP.UTF-8 locale (Shift-JIS code pages under Wine),
#   - builds the C libraries (zlib, libpng, libjpeg-turbo, libogg, libvorbis,
#     libtheora) as static libraries for both Windows targets into a cache
#     outside the build tree,
#   - creates the 64-bit Wine prefix the tests and the game run in.
# Every step checks whether its work is already done, so a second run takes seconds.
# With --game it prepares only what scripts/run-game.sh needs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/env.sh
. "$here/env.sh"

log() { printf '[setup] %s\n' "$*" >&2; }

packages=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 mingw-w64-x86-64-dev mingw-w64-i686-dev
  libz-mingw-w64-dev wine wine64 xvfb xauth xdotool x11-utils imagemagick locales
  fonts-ipafont-gothic sox lame cmake make autoconf automake libtool pkg-config nasm
  dpkg-dev googletest ca-certificates xz-utils bzip2 procps
  g++ clang libpng-dev libjpeg-dev zlib1g-dev libvorbis-dev python3)

# Wine's DirectShow splitters (AVI and the rest) are built on these plug-ins.
packages+=(gstreamer1.0-plugins-base gstreamer1.0-plugins-good)

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing: ${missing[*]}"
  as_root apt-get update -q
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
}

enable_locale() {
  if locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then return 0; fi
  log "enabling the ja_JP.UTF-8 locale"
  as_root sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen >/dev/null
}

# Source packages come from Debian's deb-src entries, added beside the binary ones.
enable_sources() {
  local f=/etc/apt/sources.list.d/quill-src.sources
  [ -f "$f" ] && return 0
  log "adding deb-src entries"
  as_root tee "$f" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  as_root apt-get update -q
}

# Fetches and unpacks a Debian source package into $2, trying the newest
# revision first and older ones when a file of the newest answers 404.
fetch_source() {
  local name=$1 dest=$2
  local dl=$QUILL_CACHE/src/$name
  if [ -d "$dest" ]; then return 0; fi
  mkdir -p "$dl"
  local dsc
  dsc=$(ls "$dl"/*.dsc 2>/dev/null | head -n1 || true)
  if [ -z "$dsc" ]; then
    local v ok=0
    for v in $(apt-cache showsrc "$name" | sed -n 's/^Version: //p' | sort -Vr | uniq); do
      rm -f "$dl"/*
      if (cd "$dl" && apt-get source --download-only -q "$name=$v" >/dev/null 2>&1); then ok=1; break; fi
    done
    [ $ok = 1 ] || { log "could not download the source of $name"; exit 1; }
    dsc=$(ls "$dl"/*.dsc | head -n1)
  fi
  dpkg-source --no-check -x "$dsc" "$dest" >/dev/null
}

# Builds all six libraries for one target into the cache. Runs as its own
# process (setup.sh --deps TRIPLET) so that any failing step stops it.
build_deps_now() {
  local triplet=$1
  local prefix=$QUILL_CACHE/deps/$triplet work=$QUILL_CACHE/work/$triplet
  rm -rf "$work" "$prefix"
  mkdir -p "$work" "$prefix/lib/pkgconfig" "$prefix/include"
  unset CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
  export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
  local jobs; jobs=$(nproc)
  # zlib comes prebuilt from Debian's MinGW package; copy it into the prefix
  # so that every library links the same copy.
  cp /usr/"$triplet"/include/zlib.h /usr/"$triplet"/include/zconf.h "$prefix/include/"
  cp /usr/"$triplet"/lib/libz.a "$prefix/lib/"

  local cmake_common=(-DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$triplet-gcc-posix"
    -DCMAKE_RC_COMPILER="$triplet-windres" -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR:PATH=lib
    -DCMAKE_FIND_ROOT_PATH="$prefix;/usr/$triplet")
  local proc=x86_64; [ "$triplet" = i686-w64-mingw32 ] && proc=i686

  fetch_source libjpeg-turbo "$work/libjpeg-turbo"
  cmake -S "$work/libjpeg-turbo" -B "$work/libjpeg-turbo/build" "${cmake_common[@]}" \
    -DCMAKE_SYSTEM_PROCESSOR=$proc -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_JPEG8=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON
  cmake --build "$work/libjpeg-turbo/build" -j"$jobs"
  cmake --install "$work/libjpeg-turbo/build"

  fetch_source libpng1.6 "$work/libpng"
  cmake -S "$work/libpng" -B "$work/libpng/build" "${cmake_common[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
  cmake --build "$work/libpng/build" -j"$jobs"
  cmake --install "$work/libpng/build"

  local conf=(--host="$triplet" --prefix="$prefix" --disable-shared --enable-static
    CC="$triplet-gcc-posix" CFLAGS="-O2")
  fetch_source libogg "$work/libogg"
  (cd "$work/libogg" && ./configure "${conf[@]}" && make -j"$jobs" && make install)

  fetch_source libvorbis "$work/libvorbis"
  (cd "$work/libvorbis" && ./configure "${conf[@]}" --disable-docs --disable-examples --disable-oggtest &&
    make -j"$jobs" && make install)

  # libtheora's config.sub predates MinGW-w64; its doc/ needs files missing
  # from the tarball, so only the library, headers and pkg-config file are built.
  fetch_source libtheora "$work/libtheora"
  (cd "$work/libtheora" && autoreconf -fi -I m4 &&
    ./configure "${conf[@]}" --disable-examples --disable-oggtest --disable-vorbistest \
      --disable-sdltest --disable-spec &&
    make -C lib -j"$jobs" && make -C lib install && make -C include install && make install-pkgconfigDATA)
  rm -rf "$work"
  touch "$prefix/.complete"
}

build_deps() {
  local triplet=$1
  if [ -f "$QUILL_CACHE/deps/$triplet/.complete" ]; then return 0; fi
  enable_sources
  log "building the C libraries for $triplet (a few minutes)"
  local out=$QUILL_CACHE/build-$triplet.log
  if ! bash "$here/setup.sh" --deps "$triplet" >"$out" 2>&1; then
    tail -n 40 "$out" >&2
    log "building the C libraries for $triplet failed (full output: $out)"
    exit 1
  fi
}

# Real pictures for the decoder tests: PngSuite from libpng's tarball,
# libjpeg-turbo's test images and the BMP files in tests/data/bmp, each with
# ImageMagick's reading of it (raw RGBA bytes and the size) as an independent
# expectation.
extract_testdata() {
  local dest=$QUILL_CACHE/testdata bmpsum
  # The cache is made again when the repository's BMP files changed since.
  bmpsum=$(cd "$QUILL_ROOT/tests/data/bmp" && sha256sum -- * | sha256sum | cut -d' ' -f1)
  if [ -f "$dest/.complete" ] && [ "$(cat "$dest/.bmp-sum" 2>/dev/null)" = "$bmpsum" ]; then return 0; fi
  log "preparing the decoder test pictures"
  enable_sources
  rm -rf "$dest"
  mkdir -p "$dest/png" "$dest/jpeg" "$dest/bmp"
  local src tmp
  tmp=$(mktemp -d)
  for name in libpng1.6 libjpeg-turbo; do
    src=$QUILL_CACHE/src/$name
    if ! ls "$src"/*.orig.tar.* >/dev/null 2>&1; then
      mkdir -p "$src"
      (cd "$src" && apt-get source --download-only -q "$name" >/dev/null 2>&1) || true
    fi
  done
  tar -xf "$(ls "$QUILL_CACHE"/src/libpng1.6/*.orig.tar.* | head -n1)" -C "$tmp" --wildcards '*/contrib/pngsuite/*.png'
  cp "$tmp"/*/contrib/pngsuite/*.png "$dest/png/"
  tar -xf "$(ls "$QUILL_CACHE"/src/libjpeg-turbo/*.orig.tar.* | head -n1)" -C "$tmp" --wildcards '*/testimages/*'
  cp "$tmp"/*/testimages/*.jpg "$dest/jpeg/"
  convert "$dest/jpeg/testorig.jpg" -colorspace Gray -quality 90 "$dest/jpeg/made_gray.jpg"
  convert "$dest/jpeg/testorig.jpg" -colorspace CMYK -quality 90 "$dest/jpeg/made_cmyk.jpg"
  cp "$QUILL_ROOT"/tests/data/bmp/*.bmp "$dest/bmp/"
  rm -rf "$tmp"
  local f
  for f in "$dest"/png/*.png "$dest"/jpeg/*.jpg "$dest"/bmp/*.bmp; do
    [ -f "$f" ] || continue
    # PNG files are read with their stored values (no gamma conversion).
    local keep=; case $f in *.png) keep="-set colorspace sRGB" ;; esac
    convert "$f[0]" $keep -depth 8 "rgba:$f.rgba" >/dev/null 2>&1 &&
      identify -format '%w %h\n' "$f[0]" >"$f.size" 2>/dev/null || rm -f "$f.rgba" "$f.size"
  done
  echo "$bmpsum" >"$dest/.bmp-sum"
  touch "$dest/.complete"
}

# The image fuzzer's seeds from elsewhere: the decoder test pictures. The
# crafted seeds of every fuzzer are made by scripts/fuzz.sh from fuzz/make_seeds.cpp.
make_fuzz_seeds() {
  local dest=$QUILL_CACHE/fuzz-seeds
  if [ -f "$dest/.complete" ]; then return 0; fi
  log "preparing the fuzzers' seed corpora"
  rm -rf "$dest"
  mkdir -p "$dest/images"
  local f
  for f in "$QUILL_CACHE"/testdata/png/*.png "$QUILL_CACHE"/testdata/jpeg/*.jpg "$QUILL_CACHE"/testdata/bmp/*.bmp; do
    [ -f "$f" ] || continue
    # Small pictures only: the fuzzer mutates faster on them.
    [ "$(stat -c %s "$f")" -le 65536 ] && cp "$f" "$dest/images/"
  done
  touch "$dest/.complete"
}

wine_reg() {
  WINEPREFIX=$QUILL_WINEPREFIX WINELOADER=$QUILL_WINE WINEDEBUG=-all DISPLAY= "$QUILL_WINE" reg "$@" >/dev/null 2>&1
}

prepare_wine() {
  if [ -f "$QUILL_WINEPREFIX/.complete" ]; then return 0; fi
  log "creating the Wine prefix"
  rm -rf "$QUILL_WINEPREFIX"
  mkdir -p "$QUILL_WINEPREFIX"
  WINEPREFIX=$QUILL_WINEPREFIX WINELOADER=$QUILL_WINE WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    DISPLAY= "$QUILL_WINE" wineboot -i >/dev/null 2>&1 || true
  WINEPREFIX=$QUILL_WINEPREFIX "$QUILL_WINESERVER" -w
  [ -f "$QUILL_WINEPREFIX/system.reg" ] || { log "wineboot did not create the prefix"; exit 1; }
  # Test programs open and close many windows on a display without a window
  # manager: left unmanaged, Wine does not wait for a window manager to withdraw
  # each one. The game stays a managed window, as on a desktop.
  wine_reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
  wine_reg add 'HKCU\Software\Wine\AppDefaults\quill-game.exe\X11 Driver' /v Managed /d Y /f
  WINEPREFIX=$QUILL_WINEPREFIX "$QUILL_WINESERVER" -w
  touch "$QUILL_WINEPREFIX/.complete"
}

# The library's default face, "ＭＳ ゴシック", is not installed here: the
# prefix lists it as a substitute for the installed IPA Gothic face, so that
# programs naming it get a Japanese Gothic face.
map_fonts() {
  local marker=$QUILL_WINEPREFIX/.fonts-mapped
  [ -f "$marker" ] && return 0
  log "mapping the Japanese Gothic face in the Wine prefix"
  LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 wine_reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
    /v 'ＭＳ ゴシック' /d IPAGothic /f
  WINEPREFIX=$QUILL_WINEPREFIX "$QUILL_WINESERVER" -w
  grep -q '"\\xff2d\\xff33 \\x30b4\\x30b7\\x30c3\\x30af"="IPAGothic"' "$QUILL_WINEPREFIX/system.reg" ||
    { log "the Gothic face was not mapped"; exit 1; }
  touch "$marker"
}

if [ "${1:-}" = --deps ]; then
  set -x
  build_deps_now "$2"
  exit 0
fi

install_packages
enable_locale
mkdir -p "$QUILL_CACHE"
# --game: only what building and running the 64-bit game needs (no 32-bit
# libraries, test pictures or fuzzer seeds), for scripts/run-game.sh.
targets="x86_64-w64-mingw32 i686-w64-mingw32"
[ "${1:-}" = --game ] && targets=x86_64-w64-mingw32
for t in $targets; do build_deps "$t"; done
prepare_wine
map_fonts
if [ "${1:-}" != --game ]; then
  extract_testdata
  make_fuzz_seeds
fi
log "ready"
