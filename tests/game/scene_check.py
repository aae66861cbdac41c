#!/usr/bin/env python3
"""Checks a screenshot of the running game against the frames it may show.

usage: scene_check.py SHOT.png FRAMES.txt GAME_FOLDER
       scene_check.py --each FRAMES.txt GAME_FOLDER SHOT.png:FIRST:LAST...
       scene_check.py --texts ROWS SHOT.png

FRAMES.txt is what quill_game_replay printed for the frames around the moment
the screenshot was taken: "frame N" followed by that frame's shapes in drawing
order. For each frame the colour expected at a set of probe points is worked
out from the shapes (the last shape that surely covers a point decides it; a
point near an edge of a shape, or under text, is left out), and the backdrop's
pixels come from the game's pictures as another decoder reads them. The
screenshot passes when every probe of one of the frames holds its colour.

With --each, every screenshot is checked against the frames FIRST to LAST of
FRAMES.txt (its own stretch of the run), and all of them must pass.

With --texts the screen must hold nothing but lines of text that start at
x 250 on the given rows (the start banner and the game-over screens); a row
written "240>390" or "240<380" must also end right or left of that x.
"""
import math
import subprocess
import sys

WIDTH, HEIGHT = 640, 480
EDGE = 1.5          # pixels on either side of an outline that may go either way
SHAPE_TOLERANCE = 8
PICTURE_TOLERANCE = 40  # two JPEG decoders may round differently


def load_ppm(path, crop=None):
    """A binary PPM as window_shots.py writes it, read here: two ImageMagick
    processes per picture take seconds on a busy machine."""
    with open(path, 'rb') as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:  # magic, width, height, maximum, each followed by one white-space byte
        end = at
        while data[end:end + 1] not in (b' ', b'\n', b'\t', b'\r'):
            end += 1
        fields.append(data[at:end])
        at = end + 1
    if fields[0] != b'P6' or fields[3] != b'255':
        raise SystemExit(f'{path}: not an 8-bit binary PPM')
    w, h = int(fields[1]), int(fields[2])
    pixels = data[at:at + w * h * 3]
    if not crop:
        return w, h, pixels
    cw, ch, cx, cy = (int(v) for v in crop.replace('+', 'x').split('x'))
    rows = [pixels[((cy + y) * w + cx) * 3:((cy + y) * w + cx + cw) * 3] for y in range(ch)]
    return cw, ch, b''.join(rows)


def load_rgb(path, crop=None):
    if path.endswith('.ppm'):
        return load_ppm(path, crop)
    args = ['convert', path]
    if crop:
        args += ['-crop', crop, '+repage']
    size = subprocess.run(['identify', '-format', '%w %h', path], check=True,
                          capture_output=True, text=True).stdout.split()
    w, h = int(size[0]), int(size[1])
    if crop:
        w, h = WIDTH, HEIGHT
    data = subprocess.run(args + ['-depth', '8', 'rgb:-'], check=True, capture_output=True).stdout
    return w, h, data


def pixel(image, x, y):
    w, h, data = image
    i = (y * w + x) * 3
    return data[i], data[i + 1], data[i + 2]


def parse_frames(path):
    frames, current = {}, None
    for line in open(path, encoding='cp932', errors='replace'):
        parts = line.split()
        if not parts:
            continue
        if parts[0] == 'frame':
            current = frames.setdefault(int(parts[1]), [])
        elif parts[0] != 'end' and current is not None:
            current.append(parts)
    return frames


def ellipse_q(dx, dy, rx, ry):
    if rx <= 0 or ry <= 0:
        return float('inf')
    return math.hypot(dx / rx, dy / ry)


def coverage(shape, x, y):
    """'in', 'out' or 'edge' for the point (x, y), and the colour the shape gives there."""
    kind, v = shape[0], shape[1:]
    if kind == 'picture':
        dx, dy, sx, sy, w, h, which = map(int, v)
        if dx + EDGE < x < dx + w - 1 - EDGE and dy + EDGE < y < dy + h - 1 - EDGE:
            return 'in', ('picture', which, sx + x - dx, sy + y - dy)
        if dx - EDGE <= x <= dx + w - 1 + EDGE and dy - EDGE <= y <= dy + h - 1 + EDGE:
            return 'edge', None
        return 'out', None
    if kind == 'text':
        tx, ty = int(v[0]), int(v[1])
        length = len(' '.join(v[5:])) + 2
        if tx - 4 <= x <= tx + 18 * length and ty - 4 <= y <= ty + 28:
            return 'edge', None
        return 'out', None
    numbers = list(map(int, v))
    if kind == 'pixel':
        px, py, r, g, b = numbers
        if (x, y) == (px, py):
            return 'in', (r, g, b)
        return ('edge', None) if abs(x - px) <= 1 and abs(y - py) <= 1 else ('out', None)
    if kind == 'box':
        x1, y1, x2, y2, r, g, b, filled = numbers
        inside = x1 + EDGE < x < x2 - 1 - EDGE and y1 + EDGE < y < y2 - 1 - EDGE
        near = x1 - EDGE <= x <= x2 + EDGE and y1 - EDGE <= y <= y2 + EDGE
        if filled and inside:
            return 'in', (r, g, b)
        if not near or (not filled and inside):
            return 'out', None
        return 'edge', None
    if kind == 'circle':
        cx, cy, radius, r, g, b, filled = numbers
        rx = ry = radius
    else:
        cx, cy, rx, ry, r, g, b, filled = numbers
    dx, dy = x - cx, y - cy
    inner = ellipse_q(dx, dy, rx - EDGE, ry - EDGE) < 1
    outer = ellipse_q(dx, dy, rx + EDGE, ry + EDGE) > 1
    if outer:
        return 'out', None
    if inner:
        return ('in', (r, g, b)) if filled else ('out', None)
    return 'edge', None


def expected(shapes, x, y):
    """The colour a frame leaves at (x, y), or None when it cannot be told."""
    colour = (0, 0, 0)
    for shape in shapes:
        state, value = coverage(shape, x, y)
        if state == 'in':
            colour = value
        elif state == 'edge':
            colour = None
    return colour


def probes(shapes):
    """Points worth checking: the snowman, every ball's and flake's centre,
    the scenery, and a grid over the backdrop."""
    points = []
    for s in shapes:
        kind, v = s[0], s[1:]
        if kind == 'pixel':
            x, y = int(v[0]), int(v[1])
            points += [(x, y), (x + 15, y), (x + 5, y), (x, y - 30)]
        elif kind in ('circle', 'oval'):
            points.append((int(v[0]), int(v[1])))
        elif kind == 'picture':
            dx, dy, w, h = int(v[0]), int(v[1]), int(v[4]), int(v[5])
            points += [(x, y) for x in range(dx + 3, dx + w, 7) for y in range(dy + 2, dy + h, 4)]
    points += [(85, 277), (300, 350), (600, 350), (37, 350), (87, 350), (137, 350), (62, 350)]
    return [(x, y) for x, y in set(points) if 0 <= x < WIDTH and 0 <= y < HEIGHT]


def check_frame(shot, pictures, shapes):
    checked = mismatched = 0
    first_miss = None
    for x, y in probes(shapes):
        want = expected(shapes, x, y)
        tolerance = SHAPE_TOLERANCE
        if want is not None and want[0] == 'picture':
            _, which, sx, sy = want
            picture = pictures[which]
            if not (0 <= sx < picture[0] and 0 <= sy < picture[1]):
                continue
            want = pixel(picture, sx, sy)
            # The transparent colour (black) is left out; near-black may go either way.
            if max(want) < 24:
                continue
            tolerance = PICTURE_TOLERANCE
        if want is None or max(want) > 255:
            continue
        got = pixel(shot, x, y)
        checked += 1
        if max(abs(a - b) for a, b in zip(got, want)) > tolerance:
            mismatched += 1
            first_miss = first_miss or (x, y, want, got)
    return checked, mismatched, first_miss


def check_texts(wanted, shot_path):
    """wanted: rows as "208,240"; a row may add ">X" or "<X", where its text must end right of or left of x X."""
    rows, limits = [], {}
    for item in wanted.split(','):
        for sign in '<>':
            if sign in item:
                item, limit = item.split(sign)
                limits[int(item)] = (sign, int(limit))
        rows.append(int(item))
    shot = load_rgb(shot_path, '%dx%d+2+2' % (WIDTH, HEIGHT))
    lit = {row: 0 for row in rows}
    right = {row: 0 for row in rows}
    stray = []
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if max(pixel(shot, x, y)) < 60:
                continue
            row = next((r for r in rows if r - 2 <= y <= r + 22), None)
            if row is not None and 248 <= x <= 560:
                lit[row] += 1
                right[row] = max(right[row], x)
            else:
                stray.append((x, y))
    empty = [row for row in rows if lit[row] < 20]
    wrong = [row for row, (sign, limit) in limits.items()
             if (right[row] <= limit if sign == '>' else right[row] >= limit)]
    if stray or empty or wrong:
        sys.exit('FAIL: %d lit pixels outside the text lines (first %s); lines without text: %s; '
                 'lines of the wrong length: %s' % (len(stray), stray[:1], empty, wrong))
    print('text on rows %s, nothing elsewhere' % ', '.join(
        '%d (%d pixels up to x %d)' % (row, lit[row], right[row]) for row in rows))


def shows_a_frame(shot, pictures, frames):
    """The frame the screenshot shows, or None, and a line per frame tried."""
    report = []
    for number in sorted(frames):
        checked, mismatched, miss = check_frame(shot, pictures, frames[number])
        report.append('frame %d: %d of %d probes differ%s' % (
            number, mismatched, checked, ' (first at %s,%s: want %s, got %s)' % miss if miss else ''))
        if checked >= 60 and mismatched == 0:
            return number, checked, report
    return None, 0, report


def main():
    if sys.argv[1] == '--texts':
        check_texts(sys.argv[2], sys.argv[3])
        return
    if sys.argv[1] == '--each':
        frames_path, folder = sys.argv[2:4]
        frames = parse_frames(frames_path)
        pictures = [load_rgb(folder + '/image/test.jpg'), load_rgb(folder + '/image/test2.jpg')]
        failed = []
        for item in sys.argv[4:]:
            shot_path, first, last = item.rsplit(':', 2)
            own = {n: shapes for n, shapes in frames.items() if int(first) <= n <= int(last)}
            shot = load_rgb(shot_path, '%dx%d+2+2' % (WIDTH, HEIGHT))
            number, checked, report = shows_a_frame(shot, pictures, own)
            if number is None:
                failed.append(shot_path)
                print('%s shows none of the frames %s to %s:\n  %s' % (
                    shot_path, first, last, '\n  '.join(report) or 'no frames to compare with'))
            else:
                print('%s shows frame %d: all %d probes hold their colours' % (shot_path, number, checked))
        if failed:
            sys.exit('FAIL: %d of %d screenshots show no whole frame: %s' % (
                len(failed), len(sys.argv) - 4, ' '.join(failed)))
        return
    shot_path, frames_path, folder = sys.argv[1:4]
    shot = load_rgb(shot_path, '%dx%d+2+2' % (WIDTH, HEIGHT))
    pictures = [load_rgb(folder + '/image/test.jpg'), load_rgb(folder + '/image/test2.jpg')]
    frames = parse_frames(frames_path)
    if not frames:
        sys.exit('FAIL: no frames to compare with')
    number, checked, report = shows_a_frame(shot, pictures, frames)
    if number is None:
        sys.exit('FAIL: the screenshot shows none of the frames\n' + '\n'.join(report))
    print('the screenshot shows frame %d: all %d probes hold their colours' % (number, checked))


if __name__ == '__main__':
    main()
