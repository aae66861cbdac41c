#!/usr/bin/env bash
# Makes the sound decoder tests' fixture files with sox and lame. The files
# are committed; run this again only to change them. The ".ref.wav" files are
# each encoded file decoded by the other tool (lame --decode, sox), so the
# tests compare against a decoder that is not Quill's.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# MPEG-2 Layer III: 22050 Hz mono at 64 kbit/s (208- and 209-byte frames of 576 samples).
sox -n -r 22050 -c 1 -b 16 "$tmp/t22.wav" synth 1 sine 440 vol 0.5
lame --quiet --noreplaygain -t -b 64 "$tmp/t22.wav" tone22k.mp3
lame --quiet --decode tone22k.mp3 tone22k.ref.wav
# MPEG-1 Layer III: 44100 Hz stereo at 128 kbit/s, half a second.
sox -n -r 44100 -c 2 -b 16 "$tmp/t44.wav" synth 0.5 sine 440 vol 0.5
lame --quiet --noreplaygain -t -b 128 "$tmp/t44.wav" tone44k.mp3
lame --quiet --decode tone44k.mp3 tone44k.ref.wav
# The same tone as Ogg Vorbis.
sox -n -r 44100 -c 2 -b 16 tone44k.ogg synth 0.5 sine 440 vol 0.5
# IMA ADPCM WAVE and its decoding by sox.
sox -n -r 22050 -c 1 -b 16 "$tmp/t22i.wav" synth 0.5 sine 440 vol 0.5
sox "$tmp/t22i.wav" -e ima-adpcm tone_ima.wav
sox tone_ima.wav -e signed-integer -b 16 tone_ima.ref.wav
