#!/usr/bin/env python3
"""Writes the "CLUSTERS" bitmap of the cluster-use map: 20x10 pixels, 4 bits
per pixel with the standard 16-colour palette, two 10x10 images side by side.
Each image is a black frame one pixel wide around an 8x8 checkerboard:
image 0 ("Free") cyan and blue, image 1 ("Used by existing data") maroon and
red, the first colour in the top-left inner pixel.

  make_clusters.py OUTPUT.bmp
"""
import struct
import sys

# The standard 16-colour palette, in its usual order (index: R, G, B).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, RED, BLUE, CYAN = 0, 1, 9, 12, 14
IMAGES = [(CYAN, BLUE), (MAROON, RED)]
SIZE = 10


def pixels():
    rows = []
    for y in range(SIZE):
        row = []
        for first, second in IMAGES:
            for x in range(SIZE):
                if x in (0, SIZE - 1) or y in (0, SIZE - 1):
                    row.append(BLACK)
                else:
                    row.append(first if (x - 1 + y - 1) % 2 == 0 else second)
        rows.append(row)
    return rows


def bmp(rows):
    width, height = len(rows[0]), len(rows)
    stride = (width * 4 + 31) // 32 * 4
    data = b""
    for row in reversed(rows):  # bottom row first
        packed = bytearray()
        for i in range(0, width, 2):
            high = row[i]
            low = row[i + 1] if i + 1 < width else 0
            packed.append(high << 4 | low)
        data += bytes(packed) + b"\0" * (stride - len(packed))
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(data), 2835, 2835, 16, 0)
    return header + info + palette + data


def main():
    with open(sys.argv[1], "wb") as f:
        f.write(bmp(pixels()))


if __name__ == "__main__":
    main()
