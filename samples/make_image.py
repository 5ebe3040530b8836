#!/usr/bin/env python3
"""Writes image.bmp: the picture Amber puts on its quad.

It is made to show at a glance whether it is drawn upright and unmirrored: a
large dark "F" (no symmetry), each corner labelled (TL, TR, BL, BR), a grey
ramp from black on the left to white on the right, and a background that
darkens from the top-left corner to the bottom-right one.  The corners stay
light, so the quad's corner colours show through the texture.

Plain Python 3, no libraries: python3 make_image.py [output.bmp]
"""
import struct
import sys

SIZE = 256
INK = (24, 24, 24)

FONT = {
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
}
SCALE = 2
GLYPH_W, GLYPH_H = 5 * SCALE, 7 * SCALE
LABEL_W = 2 * GLYPH_W + SCALE


def background(x, y):
    level = 255 - (x + y) * 45 // (2 * (SIZE - 1))
    return (level, level, level)


def make_pixels():
    pixels = [[background(x, y) for x in range(SIZE)] for y in range(SIZE)]

    def fill(x0, y0, x1, y1, colour):
        for y in range(y0, y1):
            for x in range(x0, x1):
                pixels[y][x] = colour

    # The F: stem, top bar, middle bar.
    fill(64, 48, 96, 208, INK)
    fill(64, 48, 192, 80, INK)
    fill(64, 112, 160, 140, INK)

    # Grey ramp, black at the left.
    for x in range(48, 208):
        level = (x - 48) * 255 // (208 - 48 - 1)
        fill(x, 224, x + 1, 240, (level, level, level))

    def label(text, x0, y0):
        for i, ch in enumerate(text):
            for row, bits in enumerate(FONT[ch]):
                for col, bit in enumerate(bits):
                    if bit == "#":
                        gx = x0 + i * (GLYPH_W + SCALE) + col * SCALE
                        gy = y0 + row * SCALE
                        fill(gx, gy, gx + SCALE, gy + SCALE, INK)

    margin = 12
    label("TL", margin, margin)
    label("TR", SIZE - margin - LABEL_W, margin)
    label("BL", margin, SIZE - margin - GLYPH_H)
    label("BR", SIZE - margin - LABEL_W, SIZE - margin - GLYPH_H)
    return pixels


def bmp_bytes(pixels):
    height = len(pixels)
    width = len(pixels[0])
    row_size = (width * 3 + 3) & ~3
    image_size = row_size * height
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + image_size, 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, image_size, 2835, 2835, 0, 0)
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up, as Windows bitmaps are
        row = bytearray()
        for r, g, b in pixels[y]:
            row += bytes((b, g, r))
        row += bytes(row_size - len(row))
        rows.append(bytes(row))
    return header + info + b"".join(rows)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "image.bmp"
    with open(out, "wb") as f:
        f.write(bmp_bytes(make_pixels()))


if __name__ == "__main__":
    main()
