#!/usr/bin/env python3
"""Draws Kelvaton's button pictures and icons as small PNG files (standard library only).

"...Be" pictures show a control's active state in bright colours, "...Ki" the inactive state in grey.
Run from the repository root: python3 resources/make_pictures.py
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(path, pixels):
    h = len(pixels)
    w = len(pixels[0])
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def canvas(w=16, h=16, bg=(192, 192, 192)):
    return [[bg for _ in range(w)] for _ in range(h)]


def rect(px, x0, y0, x1, y1, col):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            if 0 <= y < len(px) and 0 <= x < len(px[0]):
                px[y][x] = col


def triangle(px, col):
    for y in range(3, 13):
        half = min(y - 3, 12 - y)
        rect(px, 4, y, 4 + 2 * half, y, col)


def ring(px, cx, cy, r0, r1, col, skip=None):
    for y in range(len(px)):
        for x in range(len(px[0])):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            if r0 <= d <= r1:
                a = math.degrees(math.atan2(y + 0.5 - cy, x + 0.5 - cx)) % 360
                if skip and skip[0] <= a <= skip[1]:
                    continue
                px[y][x] = col


GREEN = (0, 170, 0)
RED = (200, 0, 0)
BLUE = (0, 90, 220)
ORANGE = (230, 120, 0)
GREY = (120, 120, 120)
DARK = (40, 40, 40)


def play(col):
    px = canvas(); triangle(px, col); return px


def stop(col):
    px = canvas(); rect(px, 4, 4, 11, 11, col); return px


def pause(col):
    px = canvas(); rect(px, 4, 3, 6, 12, col); rect(px, 9, 3, 11, 12, col); return px


def loop(col):
    px = canvas(); ring(px, 8, 8, 3.5, 5.5, col, skip=(300, 350))
    rect(px, 11, 2, 14, 4, col); rect(px, 12, 5, 14, 6, col); return px


def eq(col):
    px = canvas()
    for i, hgt in enumerate((6, 10, 4, 8)):
        rect(px, 2 + i * 3, 14 - hgt, 3 + i * 3, 13, col)
    return px


def sound(col, on):
    px = canvas(); rect(px, 2, 6, 4, 9, col)
    for y in range(3, 13):
        w = 5 + min(y - 3, 12 - y, 3)
        rect(px, 5, y, min(w, 8), y, col)
    if on:
        ring(px, 8, 8, 4.5, 5.5, col, skip=(60, 300)); ring(px, 8, 8, 6.5, 7.5, col, skip=(60, 300))
    else:
        for i in range(5):
            rect(px, 10 + i, 5 + i, 10 + i, 5 + i, RED); rect(px, 14 - i, 5 + i, 14 - i, 5 + i, RED)
    return px


def lock(col, closed):
    px = canvas(); rect(px, 3, 8, 12, 14, col)
    if closed:
        ring(px, 8, 7, 2.5, 4.0, col, skip=(0, 180))
        rect(px, 4, 6, 5, 8, col); rect(px, 11, 6, 12, 8, col)
    else:
        ring(px, 11, 5, 2.5, 4.0, col, skip=(0, 180)); rect(px, 13, 4, 14, 6, col)
    rect(px, 7, 10, 8, 12, (230, 230, 230)); return px


def eq_state(changed):
    px = eq(ORANGE if changed else GREY)
    if not changed:
        rect(px, 1, 7, 14, 7, DARK)
    return px


def rot(i):
    px = canvas(bg=(0, 0, 0))
    ring(px, 8, 8, 5.5, 7.0, (60, 60, 60))
    a = math.radians((i - 1) * 45 - 90)
    cx, cy = 8 + 5.5 * math.cos(a), 8 + 5.5 * math.sin(a)
    for y in range(16):
        for x in range(16):
            if math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= 2.2:
                px[y][x] = (0, 255, 0)
    return px


# The application icon: seven level bars on black, laid out on a 64-unit square. Each bar is
# (left, top, right, bottom) in those units, edges exclusive, and its colour.
ICON_UNITS = 64
ICON_BARS = [(6 + i * 8, 58 - hgt, 12 + i * 8, 58, (0, 200 - i * 10, 60 + i * 25))
             for i, hgt in enumerate((20, 34, 46, 28, 40, 16, 30))]
# Sizes of the desktop's icon theme the install rules ship.
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)


def app_icon(size=ICON_UNITS):
    """The icon at size x size pixels: a pixel a bar covers in part takes that part of its colour,
    so the small sizes stay sharp-edged where the bars fall on whole pixels and smooth elsewhere."""
    px = canvas(size, size, bg=(0, 0, 0))
    k = size / ICON_UNITS
    for x0, y0, x1, y1, col in ICON_BARS:
        x0, y0, x1, y1 = x0 * k, y0 * k, x1 * k, y1 * k
        for y in range(int(y0), min(size, math.ceil(y1))):
            cover_y = min(y + 1, y1) - max(y, y0)
            for x in range(int(x0), min(size, math.ceil(x1))):
                a = cover_y * (min(x + 1, x1) - max(x, x0))
                px[y][x] = tuple(round(c * a + b * (1 - a)) for c, b in zip(col, px[y][x]))
    return px


def app_icon_svg():
    """The same icon as a scalable picture, for the theme's scalable folder."""
    bars = "".join('  <rect x="%d" y="%d" width="%d" height="%d" fill="#%02x%02x%02x"/>\n'
                   % (x0, y0, x1 - x0, y1 - y0, *col) for x0, y0, x1, y1, col in ICON_BARS)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="{u}" height="{u}" viewBox="0 0 {u} {u}">\n'
            '  <rect width="{u}" height="{u}" fill="#000000"/>\n{bars}</svg>\n').format(u=ICON_UNITS, bars=bars)


def main():
    pics = os.path.join(HERE, "pictures")
    icons = os.path.join(HERE, "icons")
    os.makedirs(pics, exist_ok=True)
    os.makedirs(icons, exist_ok=True)
    out = {
        "PlayBe": play(GREEN), "PlayKi": play(GREY),
        "StopBe": stop(RED), "StopKi": stop(GREY),
        "PauseBe": pause(ORANGE), "PauseKi": pause(GREY),
        "LoopBe": loop(BLUE), "LoopKi": loop(GREY),
        "EqBe": eq(GREEN), "EqKi": eq(GREY),
        "SoundBe": sound(GREEN, True), "SoundKi": sound(GREY, False),
        "LockBe": lock(BLUE, True), "LockKi": lock(GREY, False),
        "EqAlap": eq_state(True), "EqValt": eq_state(False),
    }
    for name, px in out.items():
        write_png(os.path.join(pics, name + ".png"), px)
    for i in range(1, 9):
        write_png(os.path.join(icons, "Rot%d.png" % i), rot(i))
    write_png(os.path.join(icons, "kelvaton.png"), app_icon())
    # The icon theme's folders, laid out as they are installed under share/icons/hicolor.
    theme = os.path.join(icons, "hicolor")
    for size in ICON_SIZES:
        folder = os.path.join(theme, "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        write_png(os.path.join(folder, "kelvaton.png"), app_icon(size))
    folder = os.path.join(theme, "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "kelvaton.svg"), "w", encoding="utf-8") as f:
        f.write(app_icon_svg())


if __name__ == "__main__":
    main()
