#!/usr/bin/env bash
# Makes the game's pictures and sounds (committed under game/image and
# game/music) with ImageMagick, sox and lame. Deterministic: the same run
# gives the same pictures and tunes.
#   image/test.jpg   640 x 400  snowy night scene on black (black is transparent in the game)
#   image/test2.jpg  800 x 720  a taller snowy scene on black
#   music/bgm2.mp3   looping background tune, about 40 s
#   music/bokoatari.mp3, music/test.mp3, music/bokodame.mp3  short effects
set -euo pipefail
out=${1:-$(cd "$(dirname "$0")/../game" && pwd)}
mkdir -p "$out/image" "$out/music"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Snowflakes as small white circles at pseudo-random places (fixed seed).
flakes() {
  local width=$1 height=$2 count=$3 seed=$4 draw="" i x y r
  RANDOM=$seed
  for ((i = 0; i < count; i++)); do
    x=$((RANDOM % width)) y=$((RANDOM % height)) r=$((RANDOM % 3 + 1))
    draw+="circle $x,$y $((x + r)),$y "
  done
  printf '%s' "$draw"
}

# A fir tree: three stacked triangles with snow on the tips.
tree() {
  local x=$1 base=$2 size=$3
  printf "fill '#1d6b3a' polygon %d,%d %d,%d %d,%d " $((x - size)) $base $((x + size)) $base $x $((base - size * 2))
  printf "polygon %d,%d %d,%d %d,%d " $((x - size * 4 / 5)) $((base - size)) $((x + size * 4 / 5)) $((base - size)) $x $((base - size * 3))
  printf "fill white polygon %d,%d %d,%d %d,%d " $((x - size / 4)) $((base - size * 5 / 2)) $((x + size / 4)) $((base - size * 5 / 2)) $x $((base - size * 3))
}

convert -size 640x400 xc:black \
  -fill '#f4f6ff' -draw "ellipse 520,70 34,34 0,360" -fill black -draw "ellipse 538,60 30,30 0,360" \
  -fill '#eef2ff' -draw "path 'M 0,330 Q 160,290 320,320 T 640,310 L 640,400 L 0,400 Z'" \
  -draw "$(tree 90 330 28) $(tree 210 318 22) $(tree 450 322 30) $(tree 585 312 20)" \
  -fill '#cfd8ff' -draw "$(flakes 640 300 160 11)" \
  -quality 92 "$out/image/test.jpg"

convert -size 800x720 xc:black \
  -fill '#dde6ff' -draw "path 'M 0,560 Q 200,470 400,530 T 800,500 L 800,720 L 0,720 Z'" \
  -fill '#ffffff' -draw "path 'M 0,650 Q 260,610 520,640 T 800,620 L 800,720 L 0,720 Z'" \
  -draw "$(tree 160 560 40) $(tree 330 535 30) $(tree 520 548 46) $(tree 690 520 34)" \
  -fill white -draw "circle 400,600 400,640 circle 400,540 400,567" \
  -fill black -draw "circle 390,535 390,539 circle 410,535 410,539" \
  -fill '#ff8030' -draw "polygon 400,542 400,548 422,545" \
  -fill '#cfd8ff' -draw "$(flakes 800 520 320 23)" \
  -quality 92 "$out/image/test2.jpg"

# Sounds: mono 22.05 kHz, encoded at 64 kbit/s.
note() { sox -n -r 22050 -c 1 -b 16 "$1" synth "$2" pluck "$3" fade 0 "$2" 0.05 vol 0.6; }
tune=(E5 G5 A5 G5 E5 D5 C5 D5 E5 E5 D5 C5 D5 E5 G5 E5 A5 C6 A5 G5 E5 G5 A5 G5 E5 D5 C5 D5 C5 C5 G4 C5)
parts=()
for round in 1 2 3 4 5; do
  for i in "${!tune[@]}"; do
    f=$work/n_${round}_$i.wav
    note "$f" 0.25 "${tune[$i]}"
    parts+=("$f")
  done
done
sox "${parts[@]}" "$work/melody.wav"
sox -n -r 22050 -c 1 -b 16 "$work/bass.wav" synth 40 sine 65.4 sine 98 vol 0.15 fade 0 40 0.5
sox -m "$work/melody.wav" "$work/bass.wav" "$work/bgm.wav" trim 0 40 norm -3
lame --quiet -b 64 "$work/bgm.wav" "$out/music/bgm2.mp3"

sox -n -r 22050 -c 1 -b 16 "$work/hit.wav" synth 0.3 pluck C6 fade 0 0.3 0.1 norm -3
lame --quiet -b 64 "$work/hit.wav" "$out/music/bokoatari.mp3"
for n in C5 E5 G5 C6; do note "$work/cheer_$n.wav" 0.18 "$n"; done
sox "$work"/cheer_C5.wav "$work"/cheer_E5.wav "$work"/cheer_G5.wav "$work"/cheer_C6.wav "$work/cheer.wav" norm -3
lame --quiet -b 64 "$work/cheer.wav" "$out/music/test.mp3"
sox -n -r 22050 -c 1 -b 16 "$work/damage.wav" synth 0.4 square 110 tremolo 30 90 fade 0 0.4 0.2 norm -4
lame --quiet -b 64 "$work/damage.wav" "$out/music/bokodame.mp3"
echo "assets written to $out"
