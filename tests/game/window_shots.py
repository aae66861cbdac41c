#!/usr/bin/env python3
"""Takes screenshots of one X window as fast as they come, for screens that
show only briefly (the game's start banner, its game-over lines): ImageMagick's
import takes a second or more per picture on a busy machine, this takes each
picture with one XGetImage call of a process started once.

usage: window_shots.py [--from START] WINDOW PREFIX REPORT LINE [SECONDS]

With --from, waits until the file REPORT exists (START "") or holds a line
starting with START, so that the process is ready when the screen comes. Then
writes PREFIX1.ppm, PREFIX2.ppm, ... (binary PPM, which ImageMagick reads) in
the order taken, until the file REPORT holds a line starting with LINE (the
picture taken while that line appeared is dropped: it may show what came
after), or, with LINE "-", until the window goes away; or until SECONDS
(default 120) have passed. Prints the number of pictures written; exits with
1 when the window went away before the line appeared, 2 on the deadline.
"""
import ctypes
import ctypes.util
import os
import sys
import time


class XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.POINTER(ctypes.c_ubyte)),
                ('byte_order', ctypes.c_int), ('bitmap_unit', ctypes.c_int), ('bitmap_bit_order', ctypes.c_int),
                ('bitmap_pad', ctypes.c_int), ('depth', ctypes.c_int), ('bytes_per_line', ctypes.c_int),
                ('bits_per_pixel', ctypes.c_int), ('red_mask', ctypes.c_ulong), ('green_mask', ctypes.c_ulong),
                ('blue_mask', ctypes.c_ulong)]


ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
Z_PIXMAP = 2
ALL_PLANES = ctypes.c_ulong(0xFFFFFFFF)


def line_seen(report, line):
    try:
        with open(report, 'rb') as f:
            return any(row.startswith(line.encode()) for row in f)
    except OSError:
        return False


def to_ppm(image):
    """The picture as binary PPM; 24/32-bit TrueColor with the masks of an X server of this kind."""
    width, height, pitch = image.width, image.height, image.bytes_per_line
    if image.bits_per_pixel != 32 or image.byte_order != 0 or image.red_mask != 0xFF0000 or image.blue_mask != 0xFF:
        raise SystemExit(f'window_shots.py: {image.bits_per_pixel}-bit pixels with red mask {image.red_mask:#x}')
    raw = ctypes.string_at(image.data, pitch * height)
    out = bytearray(width * height * 3)
    for y in range(height):
        row = raw[y * pitch:y * pitch + width * 4]
        out[y * width * 3:(y + 1) * width * 3 + 0:3] = row[2::4]
        out[y * width * 3 + 1:(y + 1) * width * 3:3] = row[1::4]
        out[y * width * 3 + 2:(y + 1) * width * 3:3] = row[0::4]
    return b'P6\n%d %d\n255\n' % (width, height) + bytes(out)


def main():
    args = sys.argv[1:]
    start = None
    if args[:1] == ['--from'] and len(args) > 1:
        start, args = args[1], args[2:]
    if len(args) not in (4, 5):
        raise SystemExit(__doc__)
    window, prefix, report, line = int(args[0], 0), args[1], args[2], args[3]
    deadline = time.monotonic() + (float(args[4]) if len(args) == 5 else 120)
    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library('X11') or 'libX11.so.6')
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XGetImage.restype = ctypes.POINTER(XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
    x.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
    display = x.XOpenDisplay(None)
    if not display:
        raise SystemExit('window_shots.py: no X display')
    # A window that goes away is an X error: answered here, it makes the call fail instead of ending the process.
    ignore = ERROR_HANDLER(lambda d, e: 0)
    x.XSetErrorHandler(ignore)
    while start is not None and not (os.path.exists(report) if start == '' else line_seen(report, start)):
        if time.monotonic() > deadline:
            print(0)
            sys.exit(2)
        time.sleep(0.02)
    written = 0
    gone = False
    until_gone = line == '-'
    while until_gone or not line_seen(report, line):
        if time.monotonic() > deadline:
            break
        root, px, py, bw, depth = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int(), ctypes.c_uint(), ctypes.c_uint()
        width, height = ctypes.c_uint(), ctypes.c_uint()
        if not x.XGetGeometry(display, window, ctypes.byref(root), ctypes.byref(px), ctypes.byref(py),
                              ctypes.byref(width), ctypes.byref(height), ctypes.byref(bw), ctypes.byref(depth)):
            gone = True
            break
        image = x.XGetImage(display, window, 0, 0, width.value, height.value, ALL_PLANES, Z_PIXMAP)
        if not image:
            gone = True
            break
        picture = to_ppm(image.contents)
        x.XDestroyImage(image)
        if not until_gone and line_seen(report, line):
            break  # taken while the line appeared: it may show what came after
        written += 1
        with open(f'{prefix}{written}.ppm', 'wb') as f:
            f.write(picture)
        time.sleep(0.05)
    print(written)
    if until_gone:
        sys.exit(0 if gone else 2)
    if not line_seen(report, line):
        sys.exit(1 if gone else 2)


if __name__ == '__main__':
    main()
