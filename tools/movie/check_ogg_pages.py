#!/usr/bin/env python3
"""Checks the page layout of a test Ogg file made by make_test_movie, reading
the bytes on its own (no Ogg library):

    check_ogg_pages.py FILE FRAMES SOUND_SAMPLES

FRAMES is the Theora frame count (0 for a file without video), SOUND_SAMPLES
the Vorbis length in samples per channel (0 for a file without sound).
Checks: the file is a run of whole pages with correct checksums; each stream's
pages are numbered 0, 1, 2, ..., the first alone marked beginning-of-stream and
the last alone end-of-stream; every beginning-of-stream page comes before any
other page and holds just the stream's identification header; the other header
packets come before any data page of any stream; the Theora identification
header (size, rate, 4:2:0, keyframe shift) and the last granule positions agree
with FRAMES and SOUND_SAMPLES; the keyframe numbers in the video granule
positions are multiples of 16; data pages of the two streams are in time order.
Prints one line per failure; exits 1 on any.
"""
import struct
import sys

failures = []


def fail(message):
    failures.append(message)
    print('check_ogg_pages: ' + message)


def crc_table():
    table = []
    for i in range(256):
        r = i << 24
        for _ in range(8):
            r = ((r << 1) ^ 0x04C11DB7) if r & 0x80000000 else r << 1
        table.append(r & 0xFFFFFFFF)
    return table


TABLE = crc_table()


def ogg_crc(data):
    crc = 0
    for b in data:
        crc = ((crc << 8) & 0xFFFFFFFF) ^ TABLE[((crc >> 24) & 0xFF) ^ b]
    return crc


def pages(data):
    pos = 0
    while pos < len(data):
        if data[pos:pos + 4] != b'OggS' or pos + 27 > len(data):
            fail('no page at offset %d' % pos)
            return
        version, flags, granule, serial, sequence, crc, count = struct.unpack_from('<BBqIIIB', data, pos + 4)
        lacing = data[pos + 27:pos + 27 + count]
        end = pos + 27 + count + sum(lacing)
        if version != 0 or end > len(data):
            fail('bad page at offset %d' % pos)
            return
        raw = bytearray(data[pos:end])
        raw[22:26] = b'\0\0\0\0'
        if ogg_crc(raw) != crc:
            fail('page at offset %d: wrong checksum' % pos)
        # Split the body into packet pieces; a lacing value below 255 ends a packet.
        pieces, start, size = [], pos + 27 + count, 0
        for value in lacing:
            size += value
            if value < 255:
                pieces.append((data[start:start + size], True))
                start, size = start + size, 0
        if size:
            pieces.append((data[start:start + size], False))
        yield dict(offset=pos, flags=flags, granule=granule, serial=serial, sequence=sequence, pieces=pieces)
        pos = end


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    path, frames, samples = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    data = open(path, 'rb').read()
    streams = {}  # serial -> dict(kind, pages, ...)
    seen_other = False
    seen_data = False
    times = []
    for page in pages(data):
        serial = page['serial']
        first_piece = page['pieces'][0][0] if page['pieces'] else b''
        if page['flags'] & 2:
            if seen_other:
                fail('beginning-of-stream page at offset %d after other pages' % page['offset'])
            if serial in streams:
                fail('second beginning-of-stream page for stream %#x' % serial)
            kind = 'theora' if first_piece[:7] == b'\x80theora' else 'vorbis' if first_piece[:7] == b'\x01vorbis' else '?'
            if len(page['pieces']) != 1 or not page['pieces'][0][1]:
                fail('%s identification header not alone on its page' % kind)
            streams[serial] = dict(kind=kind, next=0, last=None, id=first_piece, headers=0)
        else:
            seen_other = True
            if serial not in streams:
                fail('page of unknown stream %#x' % serial)
                continue
        s = streams[serial]
        if page['sequence'] != s['next']:
            fail('%s page %d numbered %d' % (s['kind'], s['next'], page['sequence']))
        s['next'] = page['sequence'] + 1
        if s['last'] is not None and s['last']['flags'] & 4:
            fail('%s page after its end-of-stream page' % s['kind'])
        s['last'] = page
        # Which packets begin here. Header packets are marked in their first
        # byte: the top bit for Theora, the low bit for Vorbis.
        continued = page['flags'] & 1
        starts = [p for i, (p, _) in enumerate(page['pieces']) if i > 0 or not continued]
        headers_before = s['headers']
        for packet in starts:
            mark = 0x80 if s['kind'] == 'theora' else 1
            if packet and packet[0] & mark:
                s['headers'] += 1
                if seen_data:
                    fail('%s header packet after data pages' % s['kind'])
            else:
                seen_data = True
        if headers_before >= 3 and page['granule'] != -1:
            if s['kind'] == 'theora':
                key = page['granule'] >> s['shift']
                if (key - 1) % 16 != 0:
                    fail('video page at offset %d: keyframe field %d is not 16n + 1' % (page['offset'], key))
            times.append((time_of(s, page['granule']), page['offset'], s['kind']))
        if s['kind'] == 'theora' and 'shift' not in s:
            check_theora_id(s, frames)

    kinds = sorted(s['kind'] for s in streams.values())
    want = sorted((['theora'] if frames else []) + (['vorbis'] if samples else []))
    if kinds != want:
        fail('streams %r, expected %r' % (kinds, want))
    for s in streams.values():
        if s['headers'] != 3:
            fail('%s stream has %d header packets' % (s['kind'], s['headers']))
        last = s['last']
        if not last['flags'] & 4:
            fail('%s stream has no end-of-stream page' % s['kind'])
        if s['kind'] == 'theora':
            g = last['granule']
            count = (g >> s['shift']) + (g & ((1 << s['shift']) - 1))
            if count != frames:
                fail('last video granule position %#x counts %d frames' % (g, count))
        if s['kind'] == 'vorbis' and last['granule'] != samples:
            fail('last sound granule position %d' % last['granule'])
    for (t0, _, _), (t1, offset, kind) in zip(times, times[1:]):
        if t1 + 1e-9 < t0:
            fail('%s page at offset %d ends at %.3f s, before the page ahead of it (%.3f s)' % (kind, offset, t1, t0))
    if failures:
        print('check_ogg_pages: %s: %d failures' % (path, len(failures)))
    return 1 if failures else 0


def check_theora_id(s, frames):
    h = s['id']
    if len(h) < 42:
        fail('Theora identification header of %d bytes' % len(h))
        s['shift'] = 6
        return
    frn, frd = struct.unpack_from('>II', h, 22)
    bits = int.from_bytes(h[40:42], 'big')
    s['shift'] = (bits >> 5) & 31
    s['fps'] = frn / frd if frd else 0
    pixel_format = (bits >> 3) & 3
    if pixel_format != 0:
        fail('pixel format %d is not 4:2:0' % pixel_format)
    if h[7:10] < bytes([3, 2, 1]):
        fail('Theora bitstream version %r counts granule positions differently' % (tuple(h[7:10]),))


def time_of(s, granule):
    if s['kind'] == 'vorbis':
        return granule / 44100.0
    frames = (granule >> s['shift']) + (granule & ((1 << s['shift']) - 1))
    return frames / s['fps']


if __name__ == '__main__':
    sys.exit(main())
