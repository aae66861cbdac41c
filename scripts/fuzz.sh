#!/usr/bin/env bash
# Builds one fuzzer of the library's portable core for this machine (clang
# with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) and runs it
# over its seed corpus for a number of seconds. Crashes, leaks and inputs that
# ask for more memory than the limit stop it with a non-zero status; the input
# that did it is left in build/fuzz.
#   scripts/fuzz.sh images|archive|archive_link|packer|sound|sound_decode|theora [SECONDS [libFuzzer options...]]
# With "check" for SECONDS it runs a set number of inputs from a fixed seed,
# starting again from the seeds alone, so that a slow machine tries much the
# same inputs as a fast one (the tests run it so).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"

name=${1:?usage: fuzz.sh images|archive|archive_link|packer|sound|sound_decode|theora [SECONDS]}
seconds=${2:-20}
root=$QUILL_ROOT
# Seeds crafted by fuzz/make_seeds.cpp (its first argument), and compiler flags of one fuzzer.
crafted=
flags=()
case $name in
  images)
    sources=("$root/fuzz/fuzz_images.cpp" "$root/fuzz/host_support.cpp" "$root/fuzz/host_gdi.cpp"
      "$root/quill/file/memory_stream.cpp" "$root"/quill/image/decode_*.cpp "$root/quill/image/raster_image.cpp"
      "$root/quill/image/convert.cpp" "$root/quill/image/pixel_format.cpp")
    libs=(-lpng -ljpeg -lz)
    crafted=images ;;
  archive)
    sources=("$root/fuzz/fuzz_archive.cpp" "$root/quill/file/archive_format.cpp")
    libs=()
    crafted=archive ;;
  archive_link)
    # The archive reader and manager over a disk of the fuzzer's own; the few
    # Windows calls they make are stood in for by fuzz/host/windows.h.
    sources=("$root/fuzz/fuzz_archive_link.cpp" "$root/fuzz/host_support.cpp" "$root/quill/file/archive_link.cpp"
      "$root/quill/file/archive_format.cpp" "$root/quill/file/file_settings.cpp")
    flags=(-I"$root/fuzz/host" -Wno-ignored-attributes)
    libs=()
    crafted=link ;;
  packer)
    # The packer, and qla packing and unpacking trees in a folder of memory.
    sources=("$root/fuzz/fuzz_packer.cpp" "$root/tools/qla/qla.cpp" "$root/quill/file/archive_format.cpp")
    flags=(-Dmain=QlaMain)
    libs=()
    crafted=packer
    # qla's folders go into a folder of this run's own, in memory where there is some.
    scratch=$(mktemp -d /dev/shm/quill-fuzz-packer.XXXXXX 2>/dev/null || mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    export TMPDIR=$scratch ;;
  sound)
    sources=("$root/fuzz/fuzz_sound.cpp" "$root/fuzz/host_support.cpp" "$root/quill/file/memory_stream.cpp"
      "$root/quill/sound/sound_scan.cpp")
    libs=() ;;
  sound_decode)
    sources=("$root/fuzz/fuzz_sound_decode.cpp" "$root/fuzz/host_support.cpp" "$root/quill/file/memory_stream.cpp"
      "$root/quill/sound/sound_decode.cpp" "$root/quill/sound/sound_scan.cpp")
    libs=(-lvorbisfile -lvorbis -logg) ;;
  theora)
    # The movie decoder's page walk, header checks, index, seeks and colours.
    sources=("$root/fuzz/fuzz_theora.cpp" "$root/fuzz/host_support.cpp" "$root/quill/file/memory_stream.cpp"
      "$root/quill/movie/theora_ogg.cpp" "$root/quill/movie/theora_convert.cpp")
    libs=(-ltheoradec -logg) ;;
  *) echo "fuzz.sh: unknown fuzzer $name (images, archive, archive_link, packer, sound, sound_decode or theora)" >&2; exit 2 ;;
esac

seeds=$QUILL_CACHE/fuzz-seeds/$name
if [ "$name" = sound ]; then
  # The sound tests' own fixtures, the PCM one cut short so that mutations stay quick.
  seeds=$QUILL_BUILD/fuzz/seeds-sound
  mkdir -p "$seeds"
  cp "$root"/tests/sound/data/*.mp3 "$root"/tests/sound/data/tone_ima.wav "$seeds/"
  head -c 2000 "$root/tests/sound/data/tone22k.ref.wav" > "$seeds/pcm.wav"
fi
if [ "$name" = sound_decode ]; then
  # The sound tests' fixtures: Ogg Vorbis (one of them with a last page that
  # claims 400000000 samples), IMA ADPCM WAVE (one of them in blocks larger
  # than a conversion step), a short MP3, and PCM cut short so that mutations
  # stay quick.
  seeds=$QUILL_BUILD/fuzz/seeds-sound_decode
  mkdir -p "$seeds"
  cp "$root"/tests/sound/data/*.ogg "$root"/tests/sound/data/tone_ima*.wav "$root/tests/sound/data/tone16k8.mp3" "$seeds/"
  rm -f "$seeds"/*.ref.wav
  head -c 2000 "$root/tests/sound/data/tone22k.ref.wav" > "$seeds/pcm.wav"
  head -c 3000 "$root/tests/sound/data/tone_ima96.ref.wav" > "$seeds/pcm_stereo.wav"
  # libvorbisfile 1.3.7 itself loses the serial number list of a chained
  # stream whose later link has broken headers (8 bytes a link); its other
  # state and every block of ours are checked by the fuzzer itself.
  printf 'leak:libvorbisfile.so\n' > "$QUILL_BUILD/fuzz/lsan-sound_decode.supp"
  export LSAN_OPTIONS=suppressions=$QUILL_BUILD/fuzz/lsan-sound_decode.supp
fi
if [ "$name" = theora ]; then
  # The movie tests' own movies (made here by their maker once): Theora with
  # and without a Vorbis track, short, side by side with alpha, and an Ogg
  # file of Vorbis alone.
  movies=$QUILL_BUILD/fuzz/movie_data
  timeout 900 "$root/tests/movie/make_movie_data.sh" "$movies" >/dev/null
  seeds=$QUILL_BUILD/fuzz/seeds-theora
  mkdir -p "$seeds"
  for movie in count_short.ogv count_sound.ogv alpha_side.ogv vorbis_only.ogg; do
    cp "$movies/$movie" "$seeds/"
  done
fi
more=()
if [ -n "$crafted" ]; then
  # Made again whenever the seed maker or the format code changes; the image
  # fuzzer also takes the set-up's test pictures.
  maker=$QUILL_BUILD/fuzz/make_seeds
  mkdir -p "$QUILL_BUILD/fuzz"
  if [ ! -x "$maker" ] || [ "$root/fuzz/make_seeds.cpp" -nt "$maker" ] || [ "$root/quill/file/archive_format.cpp" -nt "$maker" ]; then
    clang++ -std=c++17 -O1 -I"$root/quill" "$root/fuzz/make_seeds.cpp" "$root/quill/file/archive_format.cpp" -o "$maker"
  fi
  if [ "$name" = images ]; then
    [ -d "$seeds" ] || { echo "fuzz.sh: no test pictures in $seeds; run scripts/setup.sh" >&2; exit 1; }
    more=("$seeds")
  fi
  seeds=$QUILL_BUILD/fuzz/seeds-$name
  rm -rf "$seeds"
  mkdir -p "$seeds"
  "$maker" "$crafted" "$seeds" >/dev/null
fi
[ -d "$seeds" ] || { echo "fuzz.sh: no seed corpus in $seeds; run scripts/setup.sh" >&2; exit 1; }

dir=$QUILL_BUILD/fuzz
corpus=$dir/corpus-$name
limits=(-max_total_time="$seconds")
if [ "$seconds" = check ]; then
  # About 15 seconds of inputs each on a quiet machine; the time limit only
  # guards a machine far slower than that.
  case $name in
    archive|sound) runs=1000000 ;;
    archive_link) runs=50000 ;;
    images) runs=25000 ;;
    sound_decode) runs=15000 ;;
    theora) runs=3000 ;;
    packer) runs=6000 ;;
  esac
  corpus=$dir/check-$name
  rm -rf "$corpus"
  limits=(-runs=$runs -seed=1 -max_total_time=240)
fi
mkdir -p "$corpus"
exe=$dir/fuzz_$name
# Rebuilt when any source or header of the library or the fuzzers is newer than the program.
if [ ! -x "$exe" ] || [ -n "$(find "${sources[@]}" "$root/quill" "$root/fuzz" -newer "$exe" -name '*.[ch]*' -print -quit)" ]; then
  clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/quill" "${flags[@]}" "${sources[@]}" "${libs[@]}" -o "$exe"
fi

cd "$dir"
# The work corpus grows across runs; the seeds stay as they were made.
"$exe" "${limits[@]}" -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 \
  -print_final_stats=1 -artifact_prefix="$dir/$name-" "${@:3}" "$corpus" "$seeds" "${more[@]}"
