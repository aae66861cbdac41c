#!/usr/bin/env bash
# The example programs started as a user starts them, each in a fresh folder
# holding its resources: keys pressed, the window's picture checked pixel by
# pixel, the sound card's capture checked for the sound and its pan, and
# Escape must end each with exit code 0.
# Usage: examples_test.sh EXAMPLES_BUILD_DIR EXAMPLES_SOURCE_DIR [shapes|pictures|sound]...
set -u
bin=$(readlink -f "$1")
src=$(readlink -f "$2")
shift 2
. "$(dirname "$0")/driver.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/quill-examples.XXXXXX")
keep() { echo "working folder kept: $work" >&2; }

prepare() { # NAME: a fresh folder with the resources; sets dir
  dir=$work/$1
  mkdir -p "$dir"
  cp -r "$src/resources" "$dir/"
}

finish() { # WHAT
  program_end
  [ "$status" = 0 ] || { show_log "$dir"; fail "$1 ended with exit code $status"; }
}

shapes() {
  prepare shapes
  program_start "$bin/example_shapes_and_keys.exe" "$dir" "Quill example: shapes and keys"
  screenshot "$dir/start.png"
  # The yellow box starts with its top-left corner at (290, 210), 60 pixels square.
  expect_pixel "$dir/start.png" 290 210 "255 255 0" "box at the start"
  expect_pixel "$dir/start.png" 349 269 "255 255 0" "box's last pixel at the start"
  expect_pixel "$dir/start.png" 350 270 "0 0 0" "right of and below the box"
  expect_pixel "$dir/start.png" 100 380 "0 160 0" "filled circle"
  expect_pixel "$dir/start.png" 20 100 "40 60 200" "outline box's left edge"
  expect_pixel "$dir/start.png" 21 100 "0 0 0" "inside the outline box"
  # Right, then Down, each held for a while: the box moves right and down.
  press Right 0.6
  press Down 0.6
  sleep 0.3
  screenshot "$dir/moved.png"
  expect_pixel "$dir/moved.png" 291 211 "0 0 0" "old place of the box after Right and Down"
  local x y found=
  for x in $(seq 300 8 580); do
    if near "$(pixel "$dir/moved.png" "$x" 300)" "255 255 0"; then found=$x; break; fi
  done
  [ -n "$found" ] || fail "the box is not on row 300 after Right and Down"
  finish "shapes and keys"
}

pictures() {
  prepare pictures
  program_start "$bin/example_pictures_and_text.exe" "$dir" "Quill example: pictures and text"
  screenshot "$dir/shot.png"
  # resources/picture.png: 64 x 48, left half red (220, 30, 30) with a white
  # 8 x 8 square in its top-left corner, right half blue (30, 60, 220).
  expect_pixel "$dir/shot.png" 42 62 "255 255 255" "whole: white corner"
  expect_pixel "$dir/shot.png" 60 90 "220 30 30" "whole: left half"
  expect_pixel "$dir/shot.png" 90 90 "30 60 220" "whole: right half"
  expect_pixel "$dir/shot.png" 104 90 "0 0 0" "whole: right of the picture"
  # Stretched twice: the white corner is 16 pixels, the picture 128 x 96.
  expect_pixel "$dir/shot.png" 204 64 "255 255 255" "stretched: white corner"
  expect_pixel "$dir/shot.png" 212 72 "255 255 255" "stretched: white corner twice as large"
  expect_pixel "$dir/shot.png" 250 140 "220 30 30" "stretched: left half"
  expect_pixel "$dir/shot.png" 320 140 "30 60 220" "stretched: right half"
  expect_pixel "$dir/shot.png" 330 150 "0 0 0" "stretched: right of it"
  # Mirrored: blue on the left, red on the right, the white corner top right.
  expect_pixel "$dir/shot.png" 450 90 "30 60 220" "mirrored: left is blue"
  expect_pixel "$dir/shot.png" 490 90 "220 30 30" "mirrored: right is red"
  expect_pixel "$dir/shot.png" 500 62 "255 255 255" "mirrored: white corner top right"
  # The text lines: white letters on black in the rows below the pictures.
  local lit
  lit=$(convert "$dir/shot.png" -crop 300x20+40+340 -threshold 50% -format '%[fx:mean*w*h]' info:)
  [ "${lit%.*}" -ge 100 ] || fail "no text on the line at y = 340 ($lit lit pixels)"
  finish "pictures and text"
}

sound() {
  prepare sound
  program_start "$bin/example_sound.exe" "$dir" "Quill example: sound"
  # Pan full left and play, wait for the chime to end, then pan full right and play.
  press Left
  press space 0.2
  sleep 1.5
  press Right
  press space 0.2
  sleep 1.5
  screenshot "$dir/shot.png"
  # The pan marker sits at the right edge now.
  expect_pixel "$dir/shot.png" 600 220 "255 150 0" "pan marker on the right"
  finish "sound"
  # The capture: 32-bit float stereo frames at 48000 Hz. The first chime must
  # be heard on the left only, the second on the right only.
  python3 - "$dir/sound.raw" <<'PY' || fail "the chimes were not heard as panned"
import array, sys
data = array.array("f")
with open(sys.argv[1], "rb") as f:
    data.frombytes(f.read())
frames = len(data) // 2
window = 4800  # 0.1 s
loud = []
for start in range(0, frames - window, window):
    l = sum(abs(data[2 * i]) for i in range(start, start + window)) / window
    r = sum(abs(data[2 * i + 1]) for i in range(start, start + window)) / window
    if max(l, r) > 0.01:
        loud.append((start / 48000, l, r))
if not loud:
    sys.exit("nothing was heard")
left = [t for t, l, r in loud if l > 20 * r]
right = [t for t, l, r in loud if r > 20 * l]
print("sound: %d loud windows, %d left only, %d right only" % (len(loud), len(left), len(right)))
if not left or not right:
    sys.exit("a chime was not panned: %r" % loud[:20])
if min(left) > min(right):
    sys.exit("the right chime came first")
PY
}

for name in "${@:-shapes pictures sound}"; do
  for one in $name; do
    "$one" || { keep; exit 1; }
    echo "example $one: passed"
  done
done
rm -rf "$work"
