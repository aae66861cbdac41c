#!/usr/bin/env bash
# Makes the movies the movie tests play into the folder given (kept between
# runs: a file already there is not made again). The maker and its checker are
# host programs built here from tools/movie with the build machine's Theora,
# Vorbis and Ogg libraries. Each movie is written under a .tmp name, checked
# (Ogg files: their pages read by a Python script and every frame and sample
# decoded back with the reference decoders; AVI files: read by a Python
# script), and only then given its name, so a broken movie fails here.
#   make_movie_data.sh OUT
set -eu
out=${1:?usage: make_movie_data.sh OUT}
src=$(cd "$(dirname "$0")/../../tools/movie" && pwd)
tools=$out/tools
mkdir -p "$out" "$tools"

# Builds a host program when it is missing or older than its source. A new
# maker makes new movies: the old ones are removed.
build() { # NAME LIBS...
  local name=$1
  shift
  if [ ! -x "$tools/$name" ] || [ "$src/$name.cpp" -nt "$tools/$name" ]; then
    [ "$name" = make_test_movie ] && rm -f "$out"/*.ogv "$out"/*.ogg "$out"/*.avi
    timeout 300 g++ -std=c++17 -O2 -Wall -Wextra -o "$tools/$name.tmp" "$src/$name.cpp" "$@" -lm || {
      echo "make_movie_data.sh: cannot build $name; scripts/setup.sh installs libtheora-dev, libvorbis-dev and libogg-dev" >&2
      exit 1
    }
    mv "$tools/$name.tmp" "$tools/$name"
  fi
}
build make_test_movie -ltheoraenc -ltheoradec -lvorbisenc -lvorbis -logg
build check_test_movie -ltheoradec -lvorbisfile -lvorbis -logg

make_movie() { # NAME [VIDEO_FRAMES SOUND_SAMPLES] (Ogg files: for the page check)
  local name=$1
  [ -s "$out/$name" ] && return 0
  rm -f "$out/$name.tmp"
  timeout 300 "$tools/make_test_movie" "$name" "$out/$name.tmp"
  case $name in
  *.avi) timeout 300 python3 "$src/check_avi.py" "$name" "$out/$name.tmp" ;;
  *)
    timeout 300 python3 "$src/check_ogg_pages.py" "$out/$name.tmp" "$2" "$3"
    timeout 300 "$tools/check_test_movie" "$name" "$out/$name.tmp"
    ;;
  esac
  mv "$out/$name.tmp" "$out/$name"
  echo "made $name ($(stat -c %s "$out/$name") bytes)"
}
make_movie count_sound.ogv 90 264600
make_movie count_silent.ogv 90 0
make_movie count_short.ogv 30 0
make_movie vorbis_only.ogg 0 44100
make_movie alpha_side.ogv 30 0
make_movie big640.ogv 90 0
make_movie count_rgb24.avi
make_movie count_yuy2.avi
