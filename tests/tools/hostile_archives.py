#!/usr/bin/env python3
"""Writes the crafted QLA archives that qla_hostile_test.sh feeds to `qla`.

The archives are laid out by hand, byte for byte, so that they can hold what
the packer never makes: names that climb out of their folder, sizes a packed
block cannot reach and folders nested thousands deep. They are scrambled with
the alternative key (twelve bytes of 0x3C), which every reader tries when the
default key does not reveal the signature.

Usage: hostile_archives.py OUTPUT_DIR
"""
import os
import struct
import sys

NONE = 0xFFFFFFFF
FILE_TIME = 116444736000000000 + 1577934245 * 10000000  # 2020-01-02 03:04:05 UTC


class File:
    def __init__(self, name, data=b"", attributes=0x20, size=None, packed=None):
        self.name = name
        self.data = data
        self.attributes = attributes
        self.size = len(data) if size is None else size  # the size the entry claims
        self.packed = packed  # a packed block stored in place of the data


class Folder:
    def __init__(self, name, children):
        self.name = name
        self.children = children


def is_lead_byte(c):
    return 0x81 <= c <= 0x9F or 0xE0 <= c <= 0xFC


def name_record(name):
    upper = bytearray()
    i = 0
    while i < len(name):
        if is_lead_byte(name[i]) and i + 1 < len(name):
            upper += name[i:i + 2]
            i += 2
            continue
        c = name[i]
        upper.append(c - 32 if 0x61 <= c <= 0x7A else c)
        i += 1
    units = (len(name) + 4) // 4
    return (struct.pack("<HH", units, sum(upper) & 0xFFFF) + bytes(upper).ljust(units * 4, b"\0") +
            name.ljust(units * 4, b"\0"))


def archive(children, code_page=932):
    """A version 4 archive image of the tree, directories in breadth-first order."""
    names, entries, dirs, data = bytearray(), bytearray(), bytearray(), bytearray()
    queue = [(NONE, NONE, children)]
    q = 0
    while q < len(queue):
        own_entry, parent, kids = queue[q]
        record = q * 16
        dirs += struct.pack("<IIII", own_entry, parent, len(kids), len(entries))
        for kid in kids:
            entry = len(entries)
            name_offset = len(names)
            names += name_record(kid.name)
            if isinstance(kid, Folder):
                entries += struct.pack("<IIQQQIII", name_offset, 0x10, FILE_TIME, FILE_TIME, FILE_TIME,
                                       len(queue) * 16, 0, NONE)
                queue.append((entry, record, kid.children))
            else:
                stored = kid.data if kid.packed is None else kid.packed
                packed_size = NONE if kid.packed is None else len(kid.packed)
                entries += struct.pack("<IIQQQIII", name_offset, kid.attributes, FILE_TIME, FILE_TIME, FILE_TIME,
                                       len(data), kid.size, packed_size)
                data += stored
        q += 1
    header_size = 28
    info_size = len(names) + len(entries) + len(dirs)
    header = b"QL" + struct.pack("<HIIIIII", 4, info_size, header_size, header_size + len(data), len(names),
                                 len(names) + len(entries), code_page)
    image = header + data + names + entries + dirs
    return bytes(b ^ 0x3C for b in image)


def match(length, escape):
    """Codes for a match of `length` (4 to 8195) bytes at distance 1."""
    field = length - 4
    c = ((field & 31) << 3) | (4 if field > 31 else 0)
    if c >= escape:
        c += 1
    codes = bytes([escape, c])
    if field > 31:
        codes += bytes([field >> 5])
    return codes + b"\0"


def block(unpacked_size, codes, escape=0xEE):
    return struct.pack("<II", unpacked_size, 9 + len(codes)) + bytes([escape]) + codes


def nested(depth, leaf):
    tree = leaf
    for _ in range(depth):
        tree = [Folder(b"d", tree)]
    return tree


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    def write(name, image):
        with open(os.path.join(out, name), "wb") as f:
            f.write(image)

    # Names the table check refuses, one archive each; every one would land
    # beside the target folder, or somewhere else, if written as it stands.
    bad_names = {
        "dotdot-folder": [Folder(b"..", [File(b"escaped.txt", b"escaped")])],
        "dotdot-slash": [File(b"../escaped.txt", b"escaped")],
        "dotdot-backslash": [File(b"..\\escaped.txt", b"escaped")],
        "dot": [File(b".", b"dot")],
        "empty": [File(b"", b"empty")],
        "drive": [File(b"c:escaped.txt", b"escaped")],
        "control": [File(b"a\x01b", b"control")],
        "single-byte-backslash": [File(b"A\\", b"backslash")],
        "lead-byte-before-slash": [Folder(b"\x81/..", [File(b"escaped.txt", b"escaped")])],
    }
    for case, tree in bad_names.items():
        write("name-%s.qla" % case, archive([File(b"first.txt", b"first")] + tree))
    # 0x5C as the trail byte of a double-byte character is part of the name.
    write("name-trail-byte.qla", archive([Folder(b"\x95\x5C", [File(b"\x95\x5C.bin", b"trail byte")])]))
    # Plain in the archive, but ".." and "../esc" once converted from EBCDIC.
    write("ebcdic.qla", archive([Folder(b"KK", [File(b"\x85\xa2\x83", b"escaped")]),
                                 File(b"KKa\x85\xa2\x83", b"escaped")], code_page=1047))

    # Names in code page 37, which this system's converter calls CP037, made
    # with Python's own codec; Shift-JIS bytes that are no character; and a
    # code page that no system knows.
    write("cp37.qla", archive([Folder("DATA".encode("cp037"), [File("Read me.txt".encode("cp037"), b"ebcdic names")])],
                              code_page=37))
    write("bad-sjis.qla", archive([File(b"ok.txt", b"fine"), File(b"\x85\x40.txt", b"no character")]))
    write("unknown-code-page.qla", archive([File(b"a.txt", b"unknown code page")], code_page=12345))
    # One name in each code page that the converter knows by another name than
    # "CP" and its number.
    for code_page, codec, name in [(20127, "ascii", "plain.txt"), (28591, "latin_1", "café"),
                                   (28599, "iso8859_9", "şeker"), (28605, "iso8859_15", "€uro"),
                                   (10000, "mac_roman", "naïve"), (20866, "koi8_r", "файл"), (21866, "koi8_u", "їжак"),
                                   (51932, "euc_jp", "日本語"), (51949, "euc_kr", "한국"), (54936, "gb18030", "中文")]:
        write("cp-%d.qla" % code_page,
              archive([File(name.encode(codec), b"code page %d" % code_page)], code_page=code_page))

    # Names that the target folder already holds as links.
    write("links.qla", archive([
        File(b"link.txt", b"from the archive"),
        File(b"hard.txt", b"from the archive"),
        File(b"ro.txt", b"read-only from the archive", attributes=0x21),
    ]))
    write("link-folder.qla", archive([Folder(b"sub", [File(b"f.txt", b"from the archive")])]))

    # 122 bytes whose one entry claims 2^31 - 1 bytes from a 14-byte block.
    small = archive([File(b"big.bin", size=0x7FFFFFFF, packed=block(0x7FFFFFFF, b"A" + match(8195, 0xEE)))])
    assert len(small) == 122, len(small)
    write("claim-small.qla", small)
    # A valid block of about 1 MB that does unpack to 2^31 - 2 bytes.
    size = 0x7FFFFFFE
    whole, rest = divmod(size - 1, 8195)
    codes = b"A" + match(8195, 0xEE) * whole + match(rest, 0xEE)
    write("claim-large.qla", archive([File(b"big.bin", size=size, packed=block(size, codes))]))

    # Folders nested deep: the deepest one holds a file.
    leaf = [File(b"leaf.txt", b"leaf")]
    write("nested-256.qla", archive(nested(256, leaf)))
    write("nested-257.qla", archive(nested(257, leaf)))
    write("nested-17500.qla", archive(nested(17500, leaf)))
    write("nested-20000.qla", archive(nested(20000, leaf)))


main()
