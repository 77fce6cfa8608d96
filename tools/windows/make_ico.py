#!/usr/bin/env python3
"""Packs PNG pictures into one Windows icon file (.ico), one entry each.

Usage: make_ico.py OUTPUT.ico PICTURE.png ...

Each entry keeps its PNG as it is, which Windows reads in icons since Vista; the
sizes come from the pictures' own headers (256 is written as 0, as the format has it).
"""
import struct
import sys


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise ValueError("not a PNG picture")
    return struct.unpack(">II", data[16:24])


def main(argv):
    if len(argv) < 3:
        sys.exit("usage: make_ico.py OUTPUT.ico PICTURE.png ...")
    pictures = []
    for path in argv[2:]:
        with open(path, "rb") as f:
            data = f.read()
        width, height = png_size(data)
        if width > 256 or height > 256:
            sys.exit(f"{path}: {width}x{height} is larger than an icon entry can be")
        pictures.append((width, height, data))
    pictures.sort(key=lambda p: p[0])
    out = struct.pack("<HHH", 0, 1, len(pictures))
    offset = 6 + 16 * len(pictures)
    for width, height, data in pictures:
        out += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, _, data in pictures:
        out += data
    with open(argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv)
