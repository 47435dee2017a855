#!/usr/bin/env python3
"""Draws the About dialog's logo: a 109x210 bitmap of 256 colours (8 bits per
pixel, with a palette), written as a Windows BMP file.

  make_logo.py OUTPUT

The picture: a night-blue band fading to teal, a disk platter seen from above
with its tracks, one sector of it lit (the data that comes back), and a
kestrel's wing stroke over it.
"""
import math
import struct
import sys

W, H = 109, 210


def palette():
    colours = []
    # 0..127: the background band, night blue to teal.
    for i in range(128):
        t = i / 127
        colours.append((int(20 + 10 * t), int(32 + 100 * t), int(70 + 70 * t)))
    # 128..191: platter greys, dark to light.
    for i in range(64):
        v = int(90 + 150 * i / 63)
        colours.append((v, v, min(255, v + 10)))
    # 192..239: the lit sector, amber shades.
    for i in range(48):
        t = i / 47
        colours.append((int(200 + 55 * t), int(120 + 100 * t), int(20 + 60 * t)))
    # 240..255: white and near-white for the wing and highlights.
    for i in range(16):
        v = 200 + int(55 * i / 15)
        colours.append((v, v, v))
    return colours


def draw():
    pixels = [[0] * W for _ in range(H)]
    cx, cy, radius = W / 2, 118, 46
    for y in range(H):
        band = int(127 * y / (H - 1))
        for x in range(W):
            pixels[y][x] = band
            dx, dy = x + 0.5 - cx, y + 0.5 - cy
            r = math.hypot(dx, dy)
            if r <= radius:
                angle = math.degrees(math.atan2(-dy, dx)) % 360
                track = int(r) % 6
                shade = 128 + int(40 * (1 - r / radius)) + (8 if track == 0 else 0)
                if 20 <= angle <= 65 and r > 10:
                    shade = 192 + min(47, int(47 * r / radius))
                if r < 6:
                    shade = 128 + 5
                pixels[y][x] = min(shade, 239)
    # The wing: a thick arc over the platter.
    for i in range(400):
        t = i / 399
        x = 10 + 89 * t
        y = 62 - 38 * math.sin(math.pi * t) + 10 * t
        for ox in range(-1, 2):
            for oy in range(-2 + int(3 * (1 - abs(t - 0.5) * 2)), 3):
                px, py = int(x) + ox, int(y) + oy
                if 0 <= px < W and 0 <= py < H:
                    pixels[py][px] = 240 + int(15 * (1 - abs(t - 0.5)))
    # A base line under the picture.
    for x in range(8, W - 8):
        pixels[186][x] = 250
    return pixels


def write_bmp(path, pixels, colours):
    row_size = (W + 3) & ~3
    image = bytearray()
    for y in range(H - 1, -1, -1):  # bottom-up rows
        row = bytes(pixels[y])
        image += row + b"\0" * (row_size - W)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in colours)
    offset = 14 + 40 + len(table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 8, 0, len(image), 2835, 2835, 256, 0)
    with open(path, "wb") as f:
        f.write(header + info + table + image)


if __name__ == "__main__":
    write_bmp(sys.argv[1], draw(), palette())
