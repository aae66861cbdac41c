#!/usr/bin/env python3
"""Checks a test AVI made by make_test_movie, reading it on its own:

    check_avi.py NAME FILE

NAME is count_rgb24.avi (24-bit BI_RGB, rows bottom-up, each padded to 4
bytes) or count_yuy2.avi (YUY2, full-range YUV). Both are 160 x 128 at 15 fps
with 30 frames and no sound. Checks the RIFF layout (hdrl/avih/strl/strh/strf,
movi, idx1 with offsets counted from the 'movi' tag), the header fields, and
that frame n shows the number n in its top bars and the red, green, blue and
grey patches in its bottom half. Prints one line per failure; exits 1 on any.
"""
import struct
import sys

WIDTH, HEIGHT, FPS, FRAMES = 160, 128, 15, 30
KINDS = {
    'count_rgb24.avi': dict(bits=24, compression=0, handler=(b'DIB ', b'\0\0\0\0'), chunk=(b'00db', b'00dc')),
    'count_yuy2.avi': dict(bits=16, compression=struct.unpack('<I', b'YUY2')[0], handler=(b'YUY2',), chunk=(b'00dc', b'00db')),
}
failures = []


def fail(message):
    failures.append(message)
    print('check_avi: ' + message)


def chunks(data, start, end):
    """Yields (tag, data start, size) of the chunks in data[start:end]."""
    pos = start
    while pos + 8 <= end:
        tag, size = struct.unpack_from('<4sI', data, pos)
        if pos + 8 + size > end:
            fail('chunk %r at %d runs past its parent' % (tag, pos))
            return
        yield tag, pos + 8, size
        pos += 8 + size + (size & 1)
    if pos != end:
        fail('%d stray bytes at the end of a list at %d' % (end - pos, pos))


def find(data, start, end, tag, list_type=None):
    for t, at, size in chunks(data, start, end):
        if t == tag and (list_type is None or data[at:at + 4] == list_type):
            return at, size
    fail('no %r %r' % (tag, list_type))
    raise SystemExit(1)


def full_range_rgb(y, u, v):
    # Inverse of Y = .299R + .587G + .114B, U = 128 + .564(B - Y), V = 128 + .713(R - Y).
    r = y + (v - 128) / 0.713
    b = y + (u - 128) / 0.564
    g = (y - 0.299 * r - 0.114 * b) / 0.587
    return tuple(max(0, min(255, round(c))) for c in (r, g, b))


def pixel(frame, kind, x, y):
    if kind['bits'] == 24:
        pitch = (WIDTH * 3 + 3) & ~3
        row = HEIGHT - 1 - y  # bottom-up
        b, g, r = frame[row * pitch + x * 3: row * pitch + x * 3 + 3]
        return r, g, b
    pair = frame[(y * WIDTH + (x & ~1)) * 2: (y * WIDTH + (x & ~1)) * 2 + 4]
    return full_range_rgb(pair[2] if x & 1 else pair[0], pair[1], pair[3])


def near(c, want, tolerance=2):
    return all(abs(a - b) <= tolerance for a, b in zip(c, want))


def check_picture(frame, kind, n):
    number = 0
    for k in range(8):
        c = pixel(frame, kind, k * (WIDTH // 8) + WIDTH // 16, HEIGHT // 4)
        lit = c[1] >= 128
        number = number * 2 + lit
        if not near(c, (255, 255, 255) if lit else (0, 0, 0)):
            fail('frame %d: bar %d is %r' % (n, k, c))
    if number != n % 256:
        fail('frame %d shows the number %d' % (n, number))
    for p, want in enumerate([(255, 0, 0), (0, 255, 0), (0, 0, 255), (128, 128, 128)]):
        c = pixel(frame, kind, p * (WIDTH // 4) + WIDTH // 8, HEIGHT * 3 // 4)
        if not near(c, want):
            fail('frame %d: bottom patch %d is %r, not %r' % (n, p, c, want))
    # Every byte of the frame against the picture, stored as the description
    # says: BGR rows bottom-up padded to 4 bytes, or Y0 U Y1 V pairs with
    # full-range values (within 1 for rounding).
    rows = [expected_row(kind, n, y) for y in range(HEIGHT)]
    if kind['bits'] == 24:
        rows.reverse()
    for index, want in enumerate(rows):
        got = frame[index * len(want): (index + 1) * len(want)]
        if got != want and any(abs(a - b) > (kind['bits'] == 16) for a, b in zip(got, want)):
            fail('frame %d: stored row %d differs from the picture' % (n, index))
            return


def picture(n, x, y):
    if y < HEIGHT // 2:
        return (255, 255, 255) if (n % 256) >> (7 - x // (WIDTH // 8)) & 1 else (0, 0, 0)
    return [(255, 0, 0), (0, 255, 0), (0, 0, 255), (128, 128, 128)][x // (WIDTH // 4)]


def expected_row(kind, n, y):
    row = bytearray()
    if kind['bits'] == 24:
        for x in range(WIDTH):
            r, g, b = picture(n, x, y)
            row += bytes((b, g, r))
        row += bytes(((WIDTH * 3 + 3) & ~3) - WIDTH * 3)
        return bytes(row)
    clamp = lambda v: max(0, min(255, round(v)))
    for x in range(0, WIDTH, 2):
        yuv = []
        for r, g, b in (picture(n, x, y), picture(n, x + 1, y)):
            luma = 0.299 * r + 0.587 * g + 0.114 * b
            yuv.append((luma, 128 + 0.564 * (b - luma), 128 + 0.713 * (r - luma)))
        (y0, u0, v0), (y1, u1, v1) = yuv
        row += bytes((clamp(y0), clamp((u0 + u1) / 2), clamp(y1), clamp((v0 + v1) / 2)))
    return bytes(row)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in KINDS:
        print('usage: check_avi.py {%s} FILE' % '|'.join(KINDS))
        return 2
    kind = KINDS[sys.argv[1]]
    data = open(sys.argv[2], 'rb').read()
    frame_bytes = ((WIDTH * 3 + 3) & ~3) * HEIGHT if kind['bits'] == 24 else WIDTH * 2 * HEIGHT

    riff, size, form = struct.unpack_from('<4sI4s', data, 0)
    if riff != b'RIFF' or form != b'AVI ' or size + 8 != len(data):
        fail('RIFF header %r %d %r for %d bytes' % (riff, size, form, len(data)))
        return 1
    hdrl, hdrl_size = find(data, 12, len(data), b'LIST', b'hdrl')
    avih, avih_size = find(data, hdrl + 4, hdrl + hdrl_size, b'avih')
    if avih_size != 56:
        fail('avih is %d bytes' % avih_size)
    (us_per_frame, max_bytes, _, flags, total, initial, streams, buffer_size,
     width, height) = struct.unpack_from('<10I', data, avih)
    if us_per_frame != round(1e6 / FPS):
        fail('dwMicroSecPerFrame %d' % us_per_frame)
    if not flags & 0x10:
        fail('avih does not announce the index')
    if (total, initial, streams, width, height) != (FRAMES, 0, 1, WIDTH, HEIGHT):
        fail('avih frames/initial/streams/size %r' % ((total, initial, streams, width, height),))
    if buffer_size < frame_bytes:
        fail('dwSuggestedBufferSize %d below a frame of %d bytes' % (buffer_size, frame_bytes))

    strl, strl_size = find(data, hdrl + 4, hdrl + hdrl_size, b'LIST', b'strl')
    strh, strh_size = find(data, strl + 4, strl + strl_size, b'strh')
    fcc_type, handler, _, _, _, _, scale, rate, start, length, sbuf = struct.unpack_from('<4s4sIHHIIIIII', data, strh)
    if strh_size < 48 or fcc_type != b'vids' or handler not in kind['handler']:
        fail('strh %r %r (%d bytes)' % (fcc_type, handler, strh_size))
    if rate / scale != FPS or start != 0 or length != FRAMES or sbuf < frame_bytes:
        fail('strh rate %d/%d start %d length %d buffer %d' % (rate, scale, start, length, sbuf))
    strf, strf_size = find(data, strl + 4, strl + strl_size, b'strf')
    bi = struct.unpack_from('<IiiHHII', data, strf)
    if strf_size < 40 or bi != (40, WIDTH, HEIGHT, 1, kind['bits'], kind['compression'], frame_bytes):
        fail('strf (BITMAPINFOHEADER) %r' % (bi,))

    movi, movi_size = find(data, 12, len(data), b'LIST', b'movi')
    frames = [(tag, at, size) for tag, at, size in chunks(data, movi + 4, movi + movi_size)]
    if len(frames) != FRAMES:
        fail('%d chunks in movi' % len(frames))
    for n, (tag, at, size) in enumerate(frames):
        if tag not in kind['chunk'] or size != frame_bytes:
            fail('movi chunk %d is %r of %d bytes' % (n, tag, size))
            continue
        check_picture(data[at:at + size], kind, n)

    idx1, idx1_size = find(data, 12, len(data), b'idx1')
    if idx1_size != 16 * FRAMES:
        fail('idx1 is %d bytes' % idx1_size)
    for n in range(min(idx1_size // 16, len(frames))):
        tag, flags, offset, size = struct.unpack_from('<4sIII', data, idx1 + 16 * n)
        # Offsets count from the 'movi' tag, i.e. the list's data start.
        header = movi + offset
        if (tag, size) != (frames[n][0], frame_bytes) or not flags & 0x10 or header + 8 != frames[n][1] \
                or data[header:header + 4] != tag:
            fail('idx1 entry %d: %r flags %#x offset %d size %d' % (n, tag, flags, offset, size))
    if failures:
        print('check_avi: %s: %d failures' % (sys.argv[1], len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
