#!/usr/bin/env python3
"""Draws the launcher's pictures: background.png and shape.png (1100 x 670)
and icon.png (128 x 128). Python 3 standard library only.

The painted title band, link buttons, cache button and close button stand
exactly where the window's drag and click areas are. The shape picture is
pure magenta (the key colour) outside the window; its top and bottom rows are
entirely outside, so the visible window is smaller than its rectangle.

Run from anywhere: python3 resources/make_pictures.py
"""
import os
import struct
import zlib

W, H = 1100, 670
HERE = os.path.dirname(os.path.abspath(__file__))
KEY = (255, 0, 255)

# 5 x 7 glyphs, '#' is ink.
GLYPHS = {
    "V": ["#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "3": ["####.", "....#", "....#", ".###.", "....#", "....#", "####."],
    "4": ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
}


class Canvas:
    def __init__(self, width, height, colour, channels=3):
        self.w, self.h, self.channels = width, height, channels
        self.px = [list(colour) for _ in range(width * height)]

    def put(self, x, y, colour):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = list(colour)

    def get(self, x, y):
        return self.px[y * self.w + x]

    def fill(self, x0, y0, x1, y1, colour):
        """Inclusive bounds."""
        for y in range(max(0, y0), min(self.h - 1, y1) + 1):
            for x in range(max(0, x0), min(self.w - 1, x1) + 1):
                self.px[y * self.w + x] = list(colour)

    def frame(self, x0, y0, x1, y1, colour):
        self.fill(x0, y0, x1, y0, colour)
        self.fill(x0, y1, x1, y1, colour)
        self.fill(x0, y0, x0, y1, colour)
        self.fill(x1, y0, x1, y1, colour)

    def text(self, x, y, word, scale, colour):
        for ch in word:
            for row, bits in enumerate(GLYPHS[ch]):
                for col, bit in enumerate(bits):
                    if bit == "#":
                        self.fill(x + col * scale, y + row * scale,
                                  x + col * scale + scale - 1, y + row * scale + scale - 1, colour)
            x += 6 * scale

    def save(self, name):
        rows = bytearray()
        for y in range(self.h):
            rows.append(0)
            for x in range(self.w):
                rows.extend(self.px[y * self.w + x][: self.channels])

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        colour_type = 6 if self.channels == 4 else 2
        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, colour_type, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
        png += chunk(b"IEND", b"")
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(png)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def inside_outline(x, y):
    """The window's outline: rows 1 to 668, corners rounded with radius 16."""
    if y < 1 or y > H - 2:
        return False
    r = 16
    for cx, cy in ((r, 1 + r), (W - 1 - r, 1 + r), (r, H - 2 - r), (W - 1 - r, H - 2 - r)):
        near_x = x < r if cx == r else x > W - 1 - r
        near_y = y < 1 + r if cy == 1 + r else y > H - 2 - r
        if near_x and near_y and (x - cx) ** 2 + (y - cy) ** 2 > r * r:
            return False
    return True


def button(c, x0, y0, x1, y1, fill, edge, label=None):
    c.fill(x0, y0, x1, y1, fill)
    c.frame(x0, y0, x1, y1, edge)
    c.fill(x0 + 1, y0 + 1, x1 - 1, y0 + 1, mix(fill, (255, 255, 255), 0.35))
    if label:
        width = 5 * 3
        c.text((x0 + x1 + 1 - width) // 2, (y0 + y1 + 1 - 21) // 2, label, 3, (240, 228, 190))


def background():
    top, bottom = (34, 40, 60), (14, 17, 28)
    c = Canvas(W, H, top)
    for y in range(H):
        c.fill(0, y, W - 1, y, mix(top, bottom, y / (H - 1)))
    gold = (196, 160, 82)
    # Title band (top drag area) and left panel (left drag area).
    c.fill(1, 1, 946, 89, (46, 58, 92))
    c.fill(1, 89, 946, 89, gold)
    c.fill(1, 90, 289, H - 2, (26, 32, 50))
    c.fill(289, 90, 289, H - 2, gold)
    for x in range(20, 280, 24):
        c.fill(x, 120, x + 1, H - 40, (36, 44, 68))
    # Crest in the middle top block (drag area).
    c.fill(520, 1, 788, 141, (92, 32, 36))
    c.frame(520, 1, 788, 141, gold)
    c.text(530, 50, "VARKOTH", 6, gold)
    # Four link buttons, the cache button and the close button.
    for x0, x1, label in ((313, 404, "1"), (426, 518, "2"), (791, 884, "3"), (903, 997, "4")):
        button(c, x0, 100, x1, 131, (64, 86, 140), (150, 172, 224), label)
    button(c, 1060, 100, 1080, 131, (128, 64, 40), (220, 150, 110))
    for y in range(108, 126):  # a bin: lid and body
        c.fill(1065, y, 1075, y, (235, 210, 190) if y in (108, 109) or y % 4 == 0 else (128, 64, 40))
    button(c, 950, 36, 988, 73, (170, 40, 40), (240, 150, 150))
    for i in range(22):
        for d in (0, 1, 2):
            c.put(958 + i + d, 44 + i, (255, 255, 255))
            c.put(980 - i - d + 2, 44 + i, (255, 255, 255))
    # The web view's frame (the view covers 296..1045 x 153..560).
    c.frame(294, 151, 1047, 562, gold)
    c.fill(296, 153, 1045, 560, (10, 12, 18))
    c.save("background.png")
    return c


def shape():
    c = Canvas(W, H, KEY)
    for y in range(H):
        for x in range(W):
            if inside_outline(x, y):
                c.put(x, y, (0, 0, 0))
    c.save("shape.png")


def icon():
    n = 128
    c = Canvas(n, n, (0, 0, 0, 0), channels=4)
    r = 20
    for y in range(n):
        for x in range(n):
            dx = max(r - x, 0, x - (n - 1 - r))
            dy = max(r - y, 0, y - (n - 1 - r))
            if dx * dx + dy * dy <= r * r:
                c.put(x, y, mix((60, 72, 112), (20, 24, 40), y / (n - 1)) + (255,))
    c.text(34, 22, "V", 12, (214, 176, 92, 255))
    c.save("icon.png")


if __name__ == "__main__":
    background()
    shape()
    icon()
