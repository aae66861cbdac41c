#!/usr/bin/env bash
# Makes the long MP3 files the stream tests play, with sox and lame, into the
# folder given (kept between runs: a file already there is not made again).
# 22050 Hz mono at 32 kbit/s keeps them small and quick to make.
set -eu
out=$1
mkdir -p "$out"
make_mp3() { # NAME SECONDS
  [ -s "$out/$1" ] && return 0
  timeout 600 sox -n -r 22050 -c 1 -b 16 "$out/$1.wav" synth "$2" sine 440 vol 0.5
  timeout 600 lame --quiet --noreplaygain -t -b 32 "$out/$1.wav" "$out/$1.tmp"
  rm -f "$out/$1.wav"
  mv "$out/$1.tmp" "$out/$1"
}
make_mp3 tone179s.mp3 179
make_mp3 tone200s.mp3 200
make_mp3 tone60min.mp3 3600
