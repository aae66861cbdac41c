#!/usr/bin/env bash
# The mouse and key calls as a program meets them: input_probe.exe runs as a
# program on the test display, real presses, clicks and wheel turns are sent
# to its window with xdotool, and the lines it writes show what it saw.
# Usage: input_test.sh PROBE_EXE
set -u
probe=$(readlink -f "$1")
. "$(dirname "$0")/../examples/driver.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/quill-api-input.XXXXXX")
events=$work/events.txt

# Waits (up to 20 s) until events.txt holds a line matching the pattern.
wait_line() { # PATTERN WHAT
  for _ in $(seq 100); do
    grep -qE "$1" "$events" 2>/dev/null && return 0
    kill -0 "$program_pid" 2>/dev/null || fail "the probe ended while waiting for $2"
    sleep 0.2
  done
  echo "---- events.txt ----" >&2; cat "$events" >&2
  fail "no line for $2 within 20 s"
}
count() { grep -cE "$1" "$events"; }
expect_count() { # PATTERN N WHAT
  local n
  n=$(count "$1")
  [ "$n" = "$2" ] || { cat "$events" >&2; fail "$3: $n lines matching '$1', expected $2"; }
}

program_start "$probe" "$work" "Quill api input probe"
wait_drawn 5 5 "255 255 0"
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || xdotool windowfocus --sync "$wid" >/dev/null 2>&1

# Where the client area starts inside the X window (Wine draws the frame).
size=$(xdotool getwindowgeometry "$wid" | awk '/Geometry/ {print $2}')
w=${size%x*}; h=${size#*x}
border=$(( (w - 640) / 2 )); top=$(( h - 480 - border ))

# A key held for many frames gives one press and, once let go, one release;
# the key table shows it down at the press and up at the release.
timeout 5 xdotool keydown a
wait_line "^pressed 30 table 1" "A going down"
sleep 0.6
timeout 5 xdotool keyup a
wait_line "^released 30 table 0" "A coming up"
expect_count "^pressed 30" 1 "A held down"
expect_count "^released 30" 1 "A let go"
# Three taps of Space, each held a tenth of a second: three of each edge.
for _ in 1 2 3; do
  timeout 5 xdotool keydown space; sleep 0.1; timeout 5 xdotool keyup space; sleep 0.15
done
for _ in $(seq 50); do [ "$(count '^released 57')" -ge 3 ] && break; sleep 0.2; done
expect_count "^pressed 57" 3 "Space tapped three times"
expect_count "^released 57" 3 "Space tapped three times"
echo "input: key edges seen"

# Buttons: left down, right down, left up, right up, middle down and up; each
# press is logged as a click where the cursor was.
timeout 5 xdotool mousemove --window "$wid" $((border + 100)) $((top + 50))
sleep 0.3
timeout 5 xdotool mousedown 1; wait_line "^buttons 1$" "the left button down"
timeout 5 xdotool mousedown 3; wait_line "^buttons 3$" "left and right down"
timeout 5 xdotool mouseup 1; wait_line "^buttons 2$" "only the right button down"
timeout 5 xdotool mouseup 3; wait_line "^buttons 0$" "no button down"
timeout 5 xdotool mousemove --window "$wid" $((border + 321)) $((top + 202))
sleep 0.3
timeout 5 xdotool mousedown 2; wait_line "^buttons 4$" "the middle button down"
timeout 5 xdotool mouseup 2
wait_line "^click 4 " "the middle click"
grep -E "^click" "$events" | awk '{print $2, $3, $4}' > "$work/clicks"
printf '1 100 50\n2 100 50\n4 321 202\n' | diff - "$work/clicks" >&2 || fail "clicks logged (button x y) differ"

# The wheel: one notch away from the user, then two toward.
timeout 5 xdotool click 4
wait_line "^wheel" "the wheel turned away"
timeout 5 xdotool click 5; sleep 0.1; timeout 5 xdotool click 5
for _ in $(seq 50); do
  sum=$(awk '/^wheel/ {s += $2} END {print s + 0}' "$events")
  [ "$sum" = -1 ] && break
  sleep 0.2
done
awk '/^wheel/ && $2 > 0 {u += $2} /^wheel/ && $2 < 0 {d -= $2} END {exit !(u == 1 && d == 2)}' "$events" ||
  { cat "$events" >&2; fail "wheel: expected 1 notch away and 2 toward"; }
echo "input: buttons, clicks and wheel seen"

program_end
[ "$status" = 0 ] || { show_log "$work"; fail "the probe ended with exit code $status"; }
grep -q "^end$" "$events" || fail "the probe did not finish its file"
rm -rf "$work"
echo "input: passed"
