#!/usr/bin/env python3
"""Makes the demo package's sprite atlas: a generated picture, no drawn art.

    python3 demo/make-atlas.py    # writes the atlas texture and Config/AtlasInfo.xml

The texture (Resources/ForAssetBundles/Atlas/UIAtlas.png, 128x64) holds four
32x32 icons along its top and a nine-slice button and a bar along its bottom.
The sprite table gives each rectangle as the atlas packer writes it: x, y,
width, height in pixels from the texture's lower left corner.
"""
import math
import pathlib
import struct
import zlib

HERE = pathlib.Path(__file__).resolve().parent / "BrioDemo"
PNG = HERE / "Resources" / "ForAssetBundles" / "Atlas" / "UIAtlas.png"
TABLE = HERE / "Config" / "AtlasInfo.xml"
TEXTURE_PATH = "Atlas/UIAtlas"
W, H = 128, 64

# name, rect (x, y, w, h from the lower left), border (left, bottom, right, top), pivot
SPRITES = [
    ("Star", (0, 32, 32, 32), (0, 0, 0, 0), (0.5, 0.5)),
    ("Heart", (32, 32, 32, 32), (0, 0, 0, 0), (0.5, 0.5)),
    ("Coin", (64, 32, 32, 32), (0, 0, 0, 0), (0.5, 0.5)),
    ("Gem", (96, 32, 32, 32), (0, 0, 0, 0), (0.5, 0)),
    ("Button", (0, 0, 64, 32), (8, 8, 8, 8), (0.5, 0.5)),
    ("Bar", (64, 8, 64, 16), (4, 4, 4, 4), (0, 0.5)),
]


def star(u, v):
    """Inside a five-pointed star centred in the unit square."""
    x, y = u - 0.5, 0.5 - v
    r = math.hypot(x, y)
    a = math.atan2(y, x) - math.pi / 2
    k = (a % (2 * math.pi / 5)) / (2 * math.pi / 5)
    edge = 0.2 + 0.25 * abs(1 - 2 * k) ** 1.5
    return r < edge


def heart(u, v):
    x, y = (u - 0.5) * 2.9, (0.5 - v) * 2.9 + 0.15
    return (x * x + y * y - 1) ** 3 - x * x * y ** 3 < 0


def coin(u, v):
    r = math.hypot(u - 0.5, v - 0.5)
    return 2 if r < 0.3 else 1 if r < 0.42 else 0


def gem(u, v):
    return abs(u - 0.5) + abs(v - 0.5) * 0.8 < 0.4


def rounded(u, v, w, h, radius):
    """Inside a rounded rectangle of w x h pixels; u, v in pixels from its top left."""
    cx = min(max(u, radius), w - radius)
    cy = min(max(v, radius), h - radius)
    return math.hypot(u - cx, v - cy) <= radius


def pixel(px, py):
    """RGBA of the texture's pixel (px, py), rows from the top."""
    clear = (0, 0, 0, 0)
    if py < 32:
        u, v = (px % 32 + 0.5) / 32, (py + 0.5) / 32
        icon = px // 32
        if icon == 0:
            return (255, 204, 0, 255) if star(u, v) else clear
        if icon == 1:
            return (230, 40, 70, 255) if heart(u, v) else clear
        if icon == 2:
            c = coin(u, v)
            return (250, 190, 40, 255) if c == 2 else (200, 140, 20, 255) if c == 1 else clear
        return (60, 200, 220, 255) if gem(u, v) else clear
    y = py - 32
    if px < 64:
        if not rounded(px + 0.5, y + 0.5, 64, 32, 8):
            return clear
        edge = min(px, 63 - px, y, 31 - y) < 2
        return (30, 60, 120, 255) if edge else (70, 130, 220, 255)
    # The bar: table y 8..24 is rows 40..56 from the top of the texture, 8..24 here.
    if 8 <= y < 24 and rounded(px - 64 + 0.5, y - 8 + 0.5, 64, 16, 4):
        return (80, 200, 90, 255)
    return clear


def png(width, height, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def number(v):
    return str(int(v)) if float(v).is_integer() else str(v)


def table():
    rows = ['<?xml version="1.0" encoding="utf-8"?>', "<root>"]
    for i, (name, rect, border, pivot) in enumerate(SPRITES, start=1):
        rows.append(
            f"  <Atlas><id>{i}</id><texturePath>{TEXTURE_PATH}</texturePath>"
            f"<spriteName>{name}</spriteName><alignment>0</alignment>\n"
            f"    <rect>{','.join(map(number, rect))}</rect>"
            f"<pivot>{','.join(map(number, pivot))}</pivot>"
            f"<border>{','.join(map(number, border))}</border></Atlas>")
    rows.append("</root>")
    return "\n".join(rows) + "\n"


def main():
    rgba = bytearray()
    for y in range(H):
        for x in range(W):
            rgba.extend(pixel(x, y))
    PNG.parent.mkdir(parents=True, exist_ok=True)
    PNG.write_bytes(png(W, H, rgba))
    TABLE.write_text(table(), encoding="utf-8")
    print(f"wrote {PNG.relative_to(HERE.parent)} and {TABLE.relative_to(HERE.parent)}")


if __name__ == "__main__":
    main()
