#!/usr/bin/env bash
# The example programs started as a user starts them, each in a fresh folder
# holding its resources: keys pressed, the window's picture checked pixel by
# pixel, the sound card's capture checked for the sound and its pan, and
# Escape must end each with exit code 0.
# Usage: examples_test.sh EXAMPLES_BUILD_DIR EXAMPLES_SOURCE_DIR [shapes|pictures|sound|stream|turning|movie]...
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

# The bounding box of the yellow pixels of a screenshot, as WxH+X+Y.
yellow_box() {
  convert "$1" -fuzz 8% -fill black +opaque 'rgb(255,255,0)' -format '%@' info:
}

# Holds KEY until the box has left (X0, Y0) in DIRECTION (at most 3 presses);
# sets box_x and box_y to where it is then.
move_box() { # KEY X0 Y0 right|down
  local attempt box w h
  for attempt in 1 2 3; do
    press "$1" 0.4
    sleep 0.2
    screenshot "$dir/moved.png"
    box=$(yellow_box "$dir/moved.png")
    IFS='x+' read -r w h box_x box_y <<< "$box"
    [ "$w" = 60 ] && [ "$h" = 60 ] || fail "box after $1: $box, expected 60 x 60"
    case $4 in
      right) [ "$box_y" = "$3" ] || fail "box after $1: $box, moved down"
             [ "$box_x" -gt "$2" ] && return 0 ;;
      down) [ "$box_x" = "$2" ] || fail "box after $1: $box, moved sideways"
            [ "$box_y" -gt "$3" ] && return 0 ;;
    esac
  done
  fail "the box did not move $4 with $1 (3 presses): $box"
}

shapes() {
  prepare shapes
  program_start "$bin/example_shapes_and_keys.exe" "$dir" "Quill example: shapes and keys"
  wait_drawn 100 380 "0 160 0"
  screenshot "$dir/start.png"
  # The yellow box starts with its top-left corner at (290, 210), 60 pixels square.
  expect_pixel "$dir/start.png" 290 210 "255 255 0" "box at the start"
  expect_pixel "$dir/start.png" 349 269 "255 255 0" "box's last pixel at the start"
  expect_pixel "$dir/start.png" 350 270 "0 0 0" "right of and below the box"
  expect_pixel "$dir/start.png" 100 380 "0 160 0" "filled circle"
  expect_pixel "$dir/start.png" 20 100 "40 60 200" "outline box's left edge"
  expect_pixel "$dir/start.png" 21 100 "0 0 0" "inside the outline box"
  [ "$(yellow_box "$dir/start.png")" = "60x60+290+210" ] || fail "box at the start: $(yellow_box "$dir/start.png")"
  # Right, then Down, each held for a while: the box moves right, then down,
  # and stays 60 pixels square. A press the window did not see (the focus
  # still on its way on a busy machine) is made again.
  move_box Right 290 210 right
  move_box Down "$box_x" 210 down
  finish "shapes and keys"
}

pictures() {
  prepare pictures
  program_start "$bin/example_pictures_and_text.exe" "$dir" "Quill example: pictures and text"
  wait_drawn 60 90 "220 30 30"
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

# Where the sound played since byte OFFSET of the capture (32-bit float stereo
# frames at 48000 Hz) was heard: left, right, both or none.
heard_since() { # CAPTURE OFFSET
  python3 - "$1" "$2" <<'PY'
import array, sys
data = array.array("f")
with open(sys.argv[1], "rb") as f:
    f.seek(int(sys.argv[2]) // 8 * 8)
    data.frombytes(f.read())
frames = len(data) // 2
window = 4800  # 0.1 s
left = right = 0
for start in range(0, frames - window + 1, window):
    l = sum(abs(data[2 * i]) for i in range(start, start + window)) / window
    r = sum(abs(data[2 * i + 1]) for i in range(start, start + window)) / window
    if max(l, r) <= 0.01:
        continue
    if l > 20 * r:
        left += 1
    elif r > 20 * l:
        right += 1
    else:
        left += 1
        right += 1
        print("both")
        sys.exit(0)
print("left" if left and not right else "right" if right and not left else "both" if left else "none")
PY
}

# Sets the pan with KEY (the marker must move to X), plays the chime with
# Space and expects it heard on SIDE only. A press the window did not see
# (the focus still on its way on a busy machine) is tried again.
play_panned() { # KEY X SIDE
  local attempt offset where
  for attempt in 1 2 3; do
    press "$1"
    screenshot "$dir/pan.png"
    near "$(pixel "$dir/pan.png" "$2" 220)" "255 150 0" || continue
    offset=$(stat -c %s "$dir/sound.raw")
    press space 0.2
    sleep 1.2
    where=$(heard_since "$dir/sound.raw" "$offset")
    [ "$where" = none ] && continue
    [ "$where" = "$3" ] || fail "the chime panned with $1 was heard: $where, expected: $3"
    echo "sound: the chime panned with $1 was heard: $3"
    return 0
  done
  fail "the chime panned with $1 was not heard (3 tries)"
}

sound() {
  prepare sound
  program_start "$bin/example_sound.exe" "$dir" "Quill example: sound"
  wait_drawn 320 220 "255 150 0"
  # Pan full left and play, then full right and play, then the middle.
  play_panned Left 40 left
  play_panned Right 600 right
  play_panned Down 320 both
  finish "sound"
}

# The frequency (Hz, from zero crossings of the left channel) of the sound
# heard since byte OFFSET of the capture (only its first SECONDS when given),
# or 0 when it is silent.
tone_since() { # CAPTURE OFFSET [SECONDS]
  python3 - "$1" "$2" "${3:-0}" <<'PY'
import array, sys
data = array.array("f")
with open(sys.argv[1], "rb") as f:
    f.seek(int(sys.argv[2]) // 8 * 8)
    data.frombytes(f.read())
left = [data[2 * i] for i in range(len(data) // 2) if abs(data[2 * i]) > 0.0 or abs(data[2 * i + 1]) > 0.0]
if float(sys.argv[3]) > 0:
    first = next((i for i, x in enumerate(left) if abs(x) > 0.05), len(left))
    left = left[first:first + int(float(sys.argv[3]) * 48000)]
loud = [x for x in left if abs(x) > 0.05]
if len(loud) < 4800:
    print(0)
    sys.exit(0)
crossings = sum(1 for a, b in zip(left, left[1:]) if a < 0 <= b)
print(round(crossings * 48000 / len(left)))
PY
}

# Waits (up to 20 s) for the capture to grow by HALVES half seconds of sound
# (default 1) after OFFSET.
sink_grows() { # CAPTURE OFFSET [HALVES]
  local _
  for _ in $(seq 200); do
    [ $(( $(stat -c %s "$1") - $2 )) -ge $(( 192000 * ${3:-1} )) ] && return 0
    sleep 0.1
  done
  fail "the sound card got nothing for 20 s"
}

stream() {
  prepare stream
  cp "$src/resources/intro.ogg" "$src/resources/loop.ogg" "$dir/resources/"
  program_start "$bin/example_stream_music.exe" "$dir" "Quill example: stream music"
  wait_drawn 40 220 "0 200 80"
  local offset hz attempt
  # The intro (330 Hz) gives way to the loop (660 Hz), which goes on.
  for attempt in $(seq 40); do
    offset=$(stat -c %s "$dir/sound.raw")
    sink_grows "$dir/sound.raw" "$offset"
    hz=$(tone_since "$dir/sound.raw" "$offset")
    [ "$hz" -ge 640 ] && [ "$hz" -le 680 ] && break
    [ "$attempt" = 40 ] && fail "the loop was not heard (last: $hz Hz)"
  done
  echo "stream: the loop is heard at $hz Hz"
  # Space halts it: the card then gets silence. A press the window did not
  # see is tried again.
  for attempt in 1 2 3; do
    press space 0.2
    sleep 0.5
    offset=$(stat -c %s "$dir/sound.raw")
    sink_grows "$dir/sound.raw" "$offset"
    hz=$(tone_since "$dir/sound.raw" "$offset")
    [ "$hz" = 0 ] && break
    [ "$attempt" = 3 ] && fail "Space did not halt the music (still $hz Hz)"
  done
  # Enter starts it from the beginning: the intro again. (The mixer may run
  # ahead of the clock, so the first sound after the press is what counts.)
  offset=$(stat -c %s "$dir/sound.raw")
  press Return 0.2
  sink_grows "$dir/sound.raw" "$offset" 4
  hz=$(tone_since "$dir/sound.raw" "$offset" 0.5)
  [ "$hz" -ge 315 ] && [ "$hz" -le 345 ] || fail "Enter did not start the intro again ($hz Hz)"
  echo "stream: halted with Space, the intro again with Enter"
  finish "stream"
}


# Turning, mouse and volume: Space turns the picture a quarter (once per
# press), a click places the marker, the wheel shortens the volume bar and
# Enter plays the chime at that volume.
turning() {
  prepare turning
  program_start "$bin/example_turning_and_mouse.exe" "$dir" "Quill example: turning, mouse and volume"
  wait_drawn 100 455 "0 200 0"
  screenshot "$dir/start.png"
  # resources/picture.png (64 x 48: white 8 x 8 corner, red left, blue right)
  # twice its size about (320, 200): the white corner's middle at (264, 160).
  expect_pixel "$dir/start.png" 264 160 "255 255 255" "unturned: white corner top left"
  expect_pixel "$dir/start.png" 300 220 "220 30 30" "unturned: red left half"
  expect_pixel "$dir/start.png" 340 220 "30 60 220" "unturned: blue right half"
  expect_pixel "$dir/start.png" 274 455 "0 200 0" "volume bar full"
  # A quarter turn clockwise: the corner goes top right, to (360, 144); the
  # red half is above, the blue half below.
  local attempt turned=
  for attempt in 1 2 3; do
    press space 0.5
    sleep 0.3
    screenshot "$dir/turned.png"
    near "$(pixel "$dir/turned.png" 360 144)" "255 255 255" && { turned=1; break; }
  done
  [ -n "$turned" ] || fail "Space did not turn the picture (3 presses)"
  expect_pixel "$dir/turned.png" 320 170 "220 30 30" "turned: red half above"
  expect_pixel "$dir/turned.png" 320 240 "30 60 220" "turned: blue half below"
  expect_pixel "$dir/turned.png" 264 160 "0 0 0" "turned: nothing left of the turned picture"
  # A click places the marker.
  local size w h border top
  size=$(xdotool getwindowgeometry "$wid" | awk '/Geometry/ {print $2}')
  w=${size%x*}; h=${size#*x}
  border=$(( (w - 640) / 2 )); top=$(( h - 480 - border ))
  timeout 5 xdotool mousemove --window "$wid" $((border + 100)) $((top + 380))
  sleep 0.2
  timeout 5 xdotool click 1
  local marked=
  for attempt in $(seq 20); do
    screenshot "$dir/marker.png"
    near "$(pixel "$dir/marker.png" 100 380)" "255 255 0" && { marked=1; break; }
    sleep 0.2
  done
  [ -n "$marked" ] || fail "the click did not place the marker at (100, 380)"
  # Two notches toward the user: volume 255 - 64 = 191, the bar ends at x = 211.
  timeout 5 xdotool click 5
  sleep 0.1
  timeout 5 xdotool click 5
  local shortened=
  for attempt in $(seq 20); do
    screenshot "$dir/volume.png"
    near "$(pixel "$dir/volume.png" 215 455)" "0 0 0" && { shortened=1; break; }
    sleep 0.2
  done
  [ -n "$shortened" ] || fail "the wheel did not shorten the volume bar"
  expect_pixel "$dir/volume.png" 210 455 "0 200 0" "volume bar at 191"
  # The chime, played with Enter at that volume, reaches the sound card.
  local offset heard=
  for attempt in 1 2 3; do
    offset=$(stat -c %s "$dir/sound.raw")
    press Return 0.2
    sleep 1.2
    [ "$(heard_since "$dir/sound.raw" "$offset")" = both ] && { heard=1; break; }
  done
  [ -n "$heard" ] || fail "Enter did not play the chime"
  finish "turning, mouse and volume"
}

# The frame number the movie example shows: its movie, drawn twice its size
# at (160, 80), shows the number as eight black or white bars across its top
# half, the most significant bit on the left.
movie_frame() { # SCREENSHOT
  convert "$1" -crop 320x1+160+144 -depth 8 rgb:- | python3 -c '
import sys
row = sys.stdin.buffer.read()
bits = ["1" if row[(20 + 40 * k) * 3 + 1] > 128 else "0" for k in range(8)]
print(int("".join(bits), 2))'
}

# The movie: it plays (the status box green, the frame number rising), Space
# pauses it (grey, the number stays), Right moves it a second (15 frames) on.
movie() {
  prepare movie
  program_start "$bin/example_movie.exe" "$dir" "Quill example: movie"
  wait_drawn 70 110 "0 200 80"
  screenshot "$dir/start.png"
  # The movie's bottom patches, red, green, blue and grey, twice their size.
  expect_pixel "$dir/start.png" 200 272 "255 0 0" "the movie's red patch"
  expect_pixel "$dir/start.png" 280 272 "0 255 0" "the movie's green patch"
  expect_pixel "$dir/start.png" 360 272 "0 0 255" "the movie's blue patch"
  local first now attempt paused=
  first=$(movie_frame "$dir/start.png")
  for attempt in $(seq 50); do
    screenshot "$dir/later.png"
    now=$(movie_frame "$dir/later.png")
    [ "$now" != "$first" ] && break
    [ "$attempt" = 50 ] && fail "the movie did not move on from frame $first"
    sleep 0.2
  done
  for attempt in 1 2 3; do
    press space 0.2
    sleep 0.3
    screenshot "$dir/paused.png"
    near "$(pixel "$dir/paused.png" 70 110)" "100 100 100" && { paused=1; break; }
  done
  [ -n "$paused" ] || fail "Space did not pause the movie"
  sleep 1
  screenshot "$dir/paused.png"
  first=$(movie_frame "$dir/paused.png")
  sleep 1
  screenshot "$dir/still.png"
  [ "$(movie_frame "$dir/still.png")" = "$first" ] || fail "the paused movie moved on from frame $first"
  local want=$(( first + 15 > 89 ? 89 : first + 15 ))
  press Right 0.2
  for attempt in $(seq 20); do
    screenshot "$dir/on.png"
    now=$(movie_frame "$dir/on.png")
    [ "$now" = "$want" ] && break
    [ "$attempt" = 20 ] && fail "Right did not move the movie from frame $first to $want (shows $now)"
    sleep 0.2
  done
  echo "movie: plays, pauses on frame $first, Right moves it to $want"
  finish "movie"
}

for name in "${@:-shapes pictures sound stream turning movie}"; do
  for one in $name; do
    "$one" || { keep; exit 1; }
    echo "example $one: passed"
  done
done
rm -rf "$work"
