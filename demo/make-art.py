#!/usr/bin/env python3
"""Draws the demo package's pictures: shapes made by code, no third-party art.

    python3 demo/make-art.py    # writes every picture below and Config/AtlasInfo.xml

What it writes (paths below demo/BrioDemo/):

  Resources/UI/Skin.png, Skin.sprites.json   the UI skin: a sliced window frame, header,
                                             button, inset, list row, tab, progress bar
                                             track and fill, toggle, slider knob, drop
                                             shadow, emblem and the spinning coin's frames;
                                             templates name them "UI/Skin/<name>"
  Resources/UI/BgSky.png, BgStars.png,       the background: a sky gradient (stretched),
  BgHills.png                                a seamless star tile and a row of hills
                                             (tiled, so any screen shape keeps them round)
  Resources/ForAssetBundles/Atlas/UIAtlas.png  the game's icon atlas (bundle atlas/uiatlas)
  Config/AtlasInfo.xml                       its sprite table (rectangles from the lower left)
  Resources/ForAssetBundles/Common/Icons.png   the small shared icon sheet (bundle common/atlas)

Shapes are signed distance functions; a pixel's coverage is its distance to the edge,
so every edge is anti-aliased. Output is deterministic (the star field uses a fixed seed).
"""
import json
import math
import pathlib
import random
import struct
import zlib

HERE = pathlib.Path(__file__).resolve().parent / "BrioDemo"


# ---- pictures -------------------------------------------------------------------

class Picture:
    """Straight-alpha RGBA floats, rows from the top."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]

    def over(self, x, y, rgba, cover=1.0):
        """Composites a colour over pixel (x, y) with a coverage of 0 to 1."""
        a = rgba[3] * cover
        if a <= 0:
            return
        d = self.px[y * self.w + x]
        out = a + d[3] * (1 - a)
        for i in range(3):
            d[i] = (rgba[i] * a + d[i] * d[3] * (1 - a)) / out
        d[3] = out

    def shape(self, box, sdf, paint, soft=1.0):
        """Fills the shape `sdf(x, y)` (< 0 inside) within box (x, y, w, h) with
        `paint(x, y)` (local pixel centres); `soft` widens the edge."""
        bx, by, bw, bh = box
        for y in range(bh):
            for x in range(bw):
                u, v = x + 0.5, y + 0.5
                cover = min(1.0, max(0.0, 0.5 - sdf(u, v) / soft))
                if cover > 0:
                    self.over(bx + x, by + y, paint(u, v), cover)

    def png(self):
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            for x in range(self.w):
                r, g, b, a = self.px[y * self.w + x]
                raw.extend(round(min(1, max(0, c)) * 255) for c in (r, g, b, a))
        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def hexcolor(text, alpha=1.0):
    text = text.lstrip("#")
    return [int(text[i:i + 2], 16) / 255 for i in (0, 2, 4)] + [alpha]


def mix(a, b, t):
    t = min(1.0, max(0.0, t))
    return [a[i] + (b[i] - a[i]) * t for i in range(4)]


def solid(c):
    return lambda x, y: c


def vertical(top, bottom, h):
    return lambda x, y: mix(top, bottom, y / h)


# ---- distance functions (pixel units) -------------------------------------------------

def box_sdf(cx, cy, hw, hh, r):
    """A rounded rectangle centred at (cx, cy) with half sizes hw, hh and corner radius r."""
    def f(x, y):
        qx, qy = abs(x - cx) - hw + r, abs(y - cy) - hh + r
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    return f


def top_rounded_sdf(w, h, r):
    """A w x h rectangle whose top corners are rounded (the bottom edge runs off below)."""
    inner = box_sdf(w / 2, (h + r) / 2, w / 2, (h + r) / 2, r)
    return lambda x, y: inner(x, min(y, h / 2))


def circle_sdf(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def segment_sdf(ax, ay, bx, by, width):
    def f(x, y):
        px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
        t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
        return math.hypot(px - dx * t, py - dy * t) - width / 2
    return f


def polygon_sdf(points):
    """Signed distance to a closed polygon (any winding)."""
    def f(x, y):
        d = float("inf")
        inside = False
        n = len(points)
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            ex, ey, wx, wy = bx - ax, by - ay, x - ax, y - ay
            t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            d = min(d, math.hypot(wx - ex * t, wy - ey * t))
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ey:
                inside = not inside
        return -d if inside else d
    return f


def star_points(cx, cy, outer, inner, n=5, turn=-math.pi / 2):
    pts = []
    for i in range(2 * n):
        r = outer if i % 2 == 0 else inner
        a = turn + i * math.pi / n
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def union(*fs):
    return lambda x, y: min(f(x, y) for f in fs)


def subtract(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def ring(f, width):
    return lambda x, y: abs(f(x, y)) - width / 2


def inset(f, by):
    return lambda x, y: f(x, y) + by


# ---- a shelf packer --------------------------------------------------------------------

def pack(sizes, width, pad=2):
    """Places (name, w, h) on shelves, tallest first; returns ({name: (x, y)}, height)."""
    order = sorted(sizes, key=lambda s: (-s[2], -s[1], s[0]))
    at, x, y, shelf = {}, pad, pad, 0
    for name, w, h in order:
        if x + w + pad > width:
            x, y, shelf = pad, y + shelf + pad, 0
        at[name] = (x, y)
        x += w + pad
        shelf = max(shelf, h)
    height = y + shelf + pad
    return at, height


# ---- the UI skin -----------------------------------------------------------------------

FRAME_TOP, FRAME_BOTTOM = hexcolor("2e3858"), hexcolor("1b2136")
RIM = hexcolor("5b6ca3")
GOLD, GOLD_DARK, GOLD_LIGHT = hexcolor("f7c948"), hexcolor("b7791f"), hexcolor("fff1b8")


def draw_frame(p, box):
    w, h = box[2], box[3]
    outer = box_sdf(w / 2, h / 2, w / 2 - 1, h / 2 - 1, 14)
    p.shape(box, outer, lambda x, y: mix(RIM, hexcolor("3a4674"), y / h))
    p.shape(box, inset(outer, 2), vertical(FRAME_TOP, FRAME_BOTTOM, h))
    # A faint light along the inside of the top edge.
    p.shape(box, subtract(inset(outer, 2), inset(outer, 3.2)),
            lambda x, y: [1, 1, 1, 0.10 * max(0, 1 - y / 10)])


def draw_header(p, box):
    w, h = box[2], box[3]
    shape = top_rounded_sdf(w - 2, h, 12)
    shape_at = lambda x, y: shape(x - 1, y)
    p.shape(box, shape_at, vertical(hexcolor("5b8be0"), hexcolor("2f53a0"), h))
    p.shape(box, lambda x, y: max(shape_at(x, y), (h - 2) - y), solid(hexcolor("1d3570")))
    p.shape(box, lambda x, y: max(shape_at(x, y) + 1.5, y - 3, -shape_at(x, y) - 3),
            solid([1, 1, 1, 0.28]))


def draw_button(p, box):
    w, h = box[2], box[3]
    body = box_sdf(w / 2, h / 2, w / 2 - 1, h / 2 - 1, 12)
    # The lip along the bottom, then the face above it.
    p.shape(box, body, solid(hexcolor("7d8598")))
    face = box_sdf(w / 2, h / 2 - 2, w / 2 - 2, h / 2 - 3, 11)
    p.shape(box, face, vertical(hexcolor("ffffff"), hexcolor("d3d8e2"), h))
    p.shape(box, subtract(face, inset(face, 1.4)), lambda x, y: [1, 1, 1, 0.9 * max(0, 1 - y / 14)])


def draw_shadow(p, box):
    w, h = box[2], box[3]
    core = box_sdf(w / 2, h / 2, w / 2 - 18, h / 2 - 18, 10)
    def paint(x, y):
        d = core(x, y)
        return [0.01, 0.01, 0.04, 0.55 * math.exp(-max(0.0, d) ** 2 / 70)]
    p.shape(box, lambda x, y: -1, paint)


def draw_inset(p, box):
    w, h = box[2], box[3]
    outer = box_sdf(w / 2, h / 2, w / 2 - 1, h / 2 - 1, 8)
    p.shape(box, outer, solid(hexcolor("0a0e19", 0.95)))
    p.shape(box, inset(outer, 1), vertical(hexcolor("0f1320", 0.95), hexcolor("161c2e", 0.95), h))
    p.shape(box, lambda x, y: max(outer(x, y), -outer(x, y) - 1, (h - 4) - y),
            solid([1, 1, 1, 0.10]))


def draw_row(p, box):
    w, h = box[2], box[3]
    p.shape(box, box_sdf(w / 2, h / 2, w / 2 - 1, h / 2 - 1, 7), solid([1, 1, 1, 1]))


def draw_tab(p, box):
    w, h = box[2], box[3]
    shape = top_rounded_sdf(w - 2, h, 10)
    p.shape(box, lambda x, y: shape(x - 1, y), vertical([1, 1, 1, 1], [0.82, 0.84, 0.9, 1], h))


def draw_bar_track(p, box):
    w, h = box[2], box[3]
    outer = box_sdf(w / 2, h / 2, w / 2 - 0.5, h / 2 - 0.5, h / 2 - 0.5)
    p.shape(box, outer, solid(hexcolor("3d4a72")))
    p.shape(box, inset(outer, 1.5), vertical(hexcolor("070a12"), hexcolor("141a2c"), h))


def draw_bar_fill(p, box):
    w, h = box[2], box[3]
    def paint(x, y):
        t = y / h
        c = mix(hexcolor("8ff5e6"), hexcolor("22b8a6"), t / 0.55) if t < 0.55 else \
            mix(hexcolor("22b8a6"), hexcolor("0f7f71"), (t - 0.55) / 0.45)
        if 0.18 < t < 0.34:
            c = mix(c, [1, 1, 1, 1], 0.35)
        return c
    p.shape(box, lambda x, y: -1, paint)


def draw_knob(p, box):
    w, h = box[2], box[3]
    c = w / 2
    p.shape(box, circle_sdf(c, c + 1.5, c - 2.5), solid([0, 0, 0, 0.45]), soft=2)
    p.shape(box, circle_sdf(c, c, c - 3), solid(hexcolor("8b95ad")))
    p.shape(box, circle_sdf(c, c, c - 4.5), vertical([1, 1, 1, 1], hexcolor("d6dbe6"), h))


def draw_box(p, box):
    w, h = box[2], box[3]
    outer = box_sdf(w / 2, h / 2, w / 2 - 1, h / 2 - 1, 7)
    p.shape(box, outer, solid(RIM))
    p.shape(box, inset(outer, 2), solid(hexcolor("0f1320")))


def draw_check(p, box):
    w, h = box[2], box[3]
    mark = union(segment_sdf(w * 0.22, h * 0.52, w * 0.42, h * 0.72, 5),
                 segment_sdf(w * 0.42, h * 0.72, w * 0.78, h * 0.30, 5))
    p.shape(box, mark, solid(hexcolor("7ef0c9")))


def draw_coin(p, box, turn):
    """A coin turned by `turn` (0 faces the viewer, 0.5 shows its edge)."""
    w, h = box[2], box[3]
    c, r = w / 2, w / 2 - 3
    s = max(0.10, abs(math.cos(turn * math.pi)))
    edge = 3.5 * (1 - s)  # the rim seen from the side
    def squash(f):
        return lambda x, y: f(c + (x - c) / s, y) * s
    p.shape(box, lambda x, y: squash(circle_sdf(c, c, r))(x - edge / 2, y), solid(GOLD_DARK))
    face = squash(circle_sdf(c, c, r))
    p.shape(box, lambda x, y: face(x + edge / 2, y),
            lambda x, y: mix(GOLD_LIGHT, GOLD, math.hypot(x - c * 0.8, y - c * 0.7) / r))
    if s > 0.35:
        p.shape(box, lambda x, y: ring(squash(circle_sdf(c, c, r * 0.72)), 1.6)(x + edge / 2, y),
                solid(hexcolor("d9962a")))
        star = squash(polygon_sdf(star_points(c, c + 0.5, r * 0.5, r * 0.22)))
        p.shape(box, lambda x, y: star(x + edge / 2, y), solid(hexcolor("e0a030")))


def draw_emblem(p, box):
    w, h = box[2], box[3]
    c = w / 2
    p.shape(box, circle_sdf(c, c + 3, c - 6), solid([0, 0, 0, 0.35]), soft=4)
    p.shape(box, circle_sdf(c, c, c - 6), solid(hexcolor("fff1b8")))
    p.shape(box, circle_sdf(c, c, c - 10),
            lambda x, y: mix(hexcolor("ffd75e"), hexcolor("e8871e"), (y - 10) / (h - 20)))
    p.shape(box, ring(circle_sdf(c, c, c - 18), 2), solid([1, 1, 1, 0.45]))
    p.shape(box, polygon_sdf(star_points(c, c + 3, c * 0.55, c * 0.24)), solid(hexcolor("fffaf0")))


def draw_dot(p, box):
    c = box[2] / 2
    p.shape(box, circle_sdf(c, c, c - 1.5), solid([1, 1, 1, 1]))


SKIN = [
    # name, size, border (left, bottom, right, top), draw
    ("Frame", (64, 64), (22, 22, 22, 22), draw_frame),
    ("Header", (64, 48), (16, 6, 16, 16), draw_header),
    ("Button", (64, 48), (16, 16, 16, 16), draw_button),
    ("Shadow", (80, 80), (32, 32, 32, 32), draw_shadow),
    ("Inset", (32, 32), (10, 10, 10, 10), draw_inset),
    ("Row", (32, 32), (9, 9, 9, 9), draw_row),
    ("Tab", (48, 40), (14, 4, 14, 14), draw_tab),
    ("BarTrack", (32, 20), (10, 10, 10, 10), draw_bar_track),
    ("BarFill", (64, 20), (0, 0, 0, 0), draw_bar_fill),
    ("Knob", (32, 32), (0, 0, 0, 0), draw_knob),
    ("Box", (32, 32), (10, 10, 10, 10), draw_box),
    ("Check", (32, 32), (0, 0, 0, 0), draw_check),
    ("Emblem", (128, 128), (0, 0, 0, 0), draw_emblem),
    ("Dot", (16, 16), (0, 0, 0, 0), draw_dot),
] + [(f"Coin{i}", (48, 48), (0, 0, 0, 0), (lambda t: lambda p, b: draw_coin(p, b, t))(i / 8))
     for i in range(8)]


def make_skin():
    at, height = pack([(n, s[0], s[1]) for n, s, _, _ in SKIN], 320)
    p = Picture(320, height)
    sprites = []
    for name, (w, h), border, draw in SKIN:
        x, y = at[name]
        draw(p, (x, y, w, h))
        entry = {"name": name, "rect": [x, y, w, h]}
        if any(border):
            entry["border"] = list(border)
        sprites.append(entry)
    lines = ",\n".join("    " + json.dumps(s) for s in sprites)
    return p, '{\n  "sprites": [\n' + lines + "\n  ]\n}\n"


# ---- the background ----------------------------------------------------------------------

def make_sky():
    p = Picture(4, 256)
    stops = [(0, hexcolor("0c1230")), (0.55, hexcolor("241f5c")), (1, hexcolor("45306f"))]
    for y in range(256):
        t = (y + 0.5) / 256
        for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
            if t0 <= t <= t1:
                c = mix(c0, c1, (t - t0) / (t1 - t0))
        for x in range(4):
            p.px[y * 4 + x] = list(c)
    return p


def make_stars():
    """A seamless 256 x 256 tile: each star is drawn at its place and its wrapped copies."""
    size = 256
    p = Picture(size, size)
    rng = random.Random(20240607)
    for _ in range(46):
        sx, sy = rng.uniform(0, size), rng.uniform(0, size)
        r = rng.choice([0.8, 0.9, 1.1, 1.3, 1.7])
        bright = rng.uniform(0.35, 0.95)
        tint = mix([1, 1, 1, 1], hexcolor(rng.choice(["ffe9a8", "a8d8ff", "ffc0e0"])), 0.5)
        color = [tint[0], tint[1], tint[2], bright]
        span = int(r * 5) + 2
        for ox in (-size, 0, size):
            for oy in (-size, 0, size):
                cx, cy = sx + ox, sy + oy
                x0, y0 = int(cx) - span, int(cy) - span
                if x0 + 2 * span < 0 or y0 + 2 * span < 0 or x0 >= size or y0 >= size:
                    continue
                for y in range(max(0, y0), min(size, y0 + 2 * span + 1)):
                    for x in range(max(0, x0), min(size, x0 + 2 * span + 1)):
                        d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                        glow = math.exp(-(d / r) ** 2) + 0.25 * math.exp(-(d / (3 * r)) ** 2)
                        if r >= 1.3:  # the bright ones get a small cross
                            dx, dy = abs(x + 0.5 - cx), abs(y + 0.5 - cy)
                            glow += 0.5 * math.exp(-min(dx, dy) ** 2 / 0.3) * math.exp(-max(dx, dy) / (2.5 * r))
                        if glow > 0.01:
                            p.over(x, y, color, min(1.0, glow))
    return p


def make_hills():
    """Two ranges of hills, periodic over the 512 pixels of the tile's width."""
    w, h = 512, 192
    p = Picture(w, h)
    def ridge(x, base, parts):
        return base - sum(a * math.sin(2 * math.pi * k * x / w + ph) for k, a, ph in parts)
    back = [(1, 22, 0.3), (3, 10, 1.7), (7, 4, 0.4)]
    front = [(2, 16, 2.1), (5, 7, 0.9), (11, 3, 2.8)]
    for x in range(w):
        yb = ridge(x + 0.5, 92, back)
        yf = ridge(x + 0.5, 138, front)
        for y in range(h):
            cy = y + 0.5
            p.over(x, y, mix(hexcolor("2e2766"), hexcolor("1f1b4a"), (cy - yb) / 80),
                   min(1, max(0, cy - yb + 0.5)))
            p.over(x, y, mix(hexcolor("1a1740"), hexcolor("0e0c26"), (cy - yf) / 50),
                   min(1, max(0, cy - yf + 0.5)))
    return p


# ---- the game's icon atlas ------------------------------------------------------------------

def icon_star(p, b):
    c = b[2] / 2
    p.shape(b, polygon_sdf(star_points(c, c + 2, c - 4, c * 0.42)),
            lambda x, y: mix(hexcolor("fff3a0"), hexcolor("f4a41c"), y / b[3]))
    p.shape(b, ring(polygon_sdf(star_points(c, c + 2, c - 4, c * 0.42)), 2), solid(hexcolor("c06a10")))


def icon_heart(p, b):
    w, h = b[2], b[3]
    r = w * 0.2
    lobes = union(circle_sdf(w * 0.5 - r * 0.95, h * 0.38, r), circle_sdf(w * 0.5 + r * 0.95, h * 0.38, r))
    a = math.radians(45)
    tip = (w * 0.5, h * 0.38 + r * 0.95 / math.tan(a) + r / math.sin(a))
    point = polygon_sdf([(w * 0.5 - r * 0.95 - r * math.cos(a), h * 0.38 + r * math.sin(a)), tip,
                         (w * 0.5 + r * 0.95 + r * math.cos(a), h * 0.38 + r * math.sin(a)),
                         (w * 0.5, h * 0.38)])
    heart = union(lobes, point)
    p.shape(b, heart, lambda x, y: mix(hexcolor("ff7a8e"), hexcolor("d61f45"), y / h))
    p.shape(b, circle_sdf(w * 0.33, h * 0.32, w * 0.06), solid([1, 1, 1, 0.5]))


def icon_coin(p, b):
    draw_coin(p, b, 0)


def icon_gem(p, b):
    w, h = b[2], b[3]
    pts = [(w * 0.5, h * 0.9), (w * 0.1, h * 0.4), (w * 0.28, h * 0.16), (w * 0.72, h * 0.16),
           (w * 0.9, h * 0.4)]
    p.shape(b, polygon_sdf(pts), lambda x, y: mix(hexcolor("a0f4ff"), hexcolor("1a9fc6"), y / h))
    p.shape(b, polygon_sdf([(w * 0.28, h * 0.16), (w * 0.5, h * 0.4), (w * 0.72, h * 0.16)]),
            solid([1, 1, 1, 0.35]))
    p.shape(b, polygon_sdf([(w * 0.1, h * 0.4), (w * 0.5, h * 0.4), (w * 0.5, h * 0.9)]),
            solid([0, 0.1, 0.3, 0.18]))


def icon_trophy(p, b):
    w, h = b[2], b[3]
    cup = union(box_sdf(w / 2, h * 0.32, w * 0.26, h * 0.2, 4),
                circle_sdf(w / 2, h * 0.42, w * 0.26))
    cup = lambda x, y, f=cup: max(f(x, y), y - h * 0.62 if y > h * 0.5 else f(x, y))
    handles = union(ring(circle_sdf(w * 0.24, h * 0.34, w * 0.11), 3.5),
                    ring(circle_sdf(w * 0.76, h * 0.34, w * 0.11), 3.5))
    stem = union(box_sdf(w / 2, h * 0.7, w * 0.06, h * 0.1, 1), box_sdf(w / 2, h * 0.84, w * 0.22, h * 0.06, 3))
    paint = lambda x, y: mix(hexcolor("ffe27a"), hexcolor("d08a18"), y / h)
    p.shape(b, union(handles, stem), solid(hexcolor("c8861c")))
    p.shape(b, cup, paint)
    p.shape(b, polygon_sdf(star_points(w / 2, h * 0.36, w * 0.12, w * 0.05)), solid([1, 1, 1, 0.8]))


def icon_medal(color, dark):
    def draw(p, b):
        w, h = b[2], b[3]
        p.shape(b, polygon_sdf([(w * 0.3, 0), (w * 0.46, 0), (w * 0.56, h * 0.45), (w * 0.4, h * 0.45)]),
                solid(hexcolor("3f6fd8")))
        p.shape(b, polygon_sdf([(w * 0.54, 0), (w * 0.7, 0), (w * 0.6, h * 0.45), (w * 0.44, h * 0.45)]),
                solid(hexcolor("e24a5a")))
        p.shape(b, circle_sdf(w / 2, h * 0.64, w * 0.3), solid(hexcolor(dark)))
        p.shape(b, circle_sdf(w / 2, h * 0.64, w * 0.25),
                lambda x, y: mix([1, 1, 1, 1], hexcolor(color), 0.35 + y / h * 0.6))
        p.shape(b, polygon_sdf(star_points(w / 2, h * 0.65, w * 0.14, w * 0.06)), solid(hexcolor(dark, 0.7)))
    return draw


def icon_sound(on):
    def draw(p, b):
        w, h = b[2], b[3]
        body = polygon_sdf([(w * 0.14, h * 0.38), (w * 0.3, h * 0.38), (w * 0.5, h * 0.2),
                            (w * 0.5, h * 0.8), (w * 0.3, h * 0.62), (w * 0.14, h * 0.62)])
        white = solid(hexcolor("eef2ff"))
        p.shape(b, body, white)
        if on:
            for r in (0.16, 0.3):
                arc = ring(circle_sdf(w * 0.5, h * 0.5, w * r), 3.5)
                p.shape(b, lambda x, y, a=arc: max(a(x, y), w * 0.56 - x), white)
        else:
            p.shape(b, union(segment_sdf(w * 0.6, h * 0.36, w * 0.86, h * 0.64, 4),
                             segment_sdf(w * 0.6, h * 0.64, w * 0.86, h * 0.36, 4)), solid(hexcolor("ff7a8e")))
    return draw


def icon_globe(p, b):
    w, h = b[2], b[3]
    c, r = w / 2, w / 2 - 5
    p.shape(b, circle_sdf(c, c, r), lambda x, y: mix(hexcolor("7fd6ff"), hexcolor("2a74d8"), y / h))
    lines = union(ring(circle_sdf(c, c, r), 2.5), segment_sdf(c, c - r, c, c + r, 2.2),
                  segment_sdf(c - r, c, c + r, c, 2.2),
                  ring(box_sdf(c, c, r * 0.45, r, r * 0.45), 2.2))
    p.shape(b, lambda x, y: max(lines(x, y), circle_sdf(c, c, r + 1)(x, y)), solid(hexcolor("eaf6ff")))


def icon_avatar(p, b):
    w, h = b[2], b[3]
    c = w / 2
    p.shape(b, circle_sdf(c, c, c - 3), solid(hexcolor("4a5a8f")))
    clip = circle_sdf(c, c, c - 5)
    p.shape(b, lambda x, y: max(clip(x, y), circle_sdf(c, h * 0.92, w * 0.34)(x, y)), solid(hexcolor("ffd7a8")))
    p.shape(b, circle_sdf(c, h * 0.4, w * 0.17), solid(hexcolor("ffd7a8")))


def icon_video(p, b):
    w, h = b[2], b[3]
    p.shape(b, box_sdf(w / 2, h / 2, w * 0.4, h * 0.3, 8), lambda x, y: mix(hexcolor("ff9a5c"), hexcolor("e0442e"), y / h))
    p.shape(b, polygon_sdf([(w * 0.42, h * 0.34), (w * 0.42, h * 0.66), (w * 0.66, h * 0.5)]), solid([1, 1, 1, 1]))


def icon_clock(p, b):
    w, h = b[2], b[3]
    c = w / 2
    p.shape(b, circle_sdf(c, c, c - 4), solid(hexcolor("eef2ff")))
    p.shape(b, circle_sdf(c, c, c - 8), solid(hexcolor("2e3858")))
    p.shape(b, union(segment_sdf(c, c, c, c * 0.45, 3.5), segment_sdf(c, c, c * 1.38, c * 1.18, 3.5)),
            solid(hexcolor("7ef0c9")))


ATLAS_TEXTURE = "Atlas/UIAtlas"
ATLAS_ICONS = [
    ("Star", icon_star), ("Heart", icon_heart), ("Coin", icon_coin), ("Gem", icon_gem),
    ("Trophy", icon_trophy), ("MedalGold", icon_medal("ffd34d", "a86d10")),
    ("MedalSilver", icon_medal("e6ecf5", "7d8aa0")), ("MedalBronze", icon_medal("f0a36a", "8a4a22")),
    ("SoundOn", icon_sound(True)), ("SoundOff", icon_sound(False)), ("Globe", icon_globe),
    ("Avatar", icon_avatar), ("Video", icon_video), ("Clock", icon_clock),
]


def make_atlas():
    size, cols = 64, 8
    rows = (len(ATLAS_ICONS) + cols - 1) // cols
    W, H = size * cols, size * rows
    p = Picture(W, H)
    rows_xml = ['<?xml version="1.0" encoding="utf-8"?>', "<root>"]
    for i, (name, draw) in enumerate(ATLAS_ICONS):
        x, y = (i % cols) * size, (i // cols) * size
        draw(p, (x, y, size, size))
        # The table counts rows from the texture's lower left corner.
        rows_xml.append(
            f"  <Atlas><id>{i + 1}</id><texturePath>{ATLAS_TEXTURE}</texturePath>"
            f"<spriteName>{name}</spriteName><alignment>0</alignment>\n"
            f"    <rect>{x},{H - y - size},{size},{size}</rect><pivot>0.5,0.5</pivot>"
            f"<border>0,0,0,0</border></Atlas>")
    rows_xml.append("</root>")
    return p, "\n".join(rows_xml) + "\n"


def make_common_icons():
    """The shared 64 x 32 sheet of bundle common/atlas (Icons.sprites.json cuts it):
    four 16 x 16 icons along the top, a bar below."""
    p = Picture(64, 32)
    p.shape((0, 0, 16, 16), union(segment_sdf(4, 4, 12, 12, 2.5), segment_sdf(4, 12, 12, 4, 2.5)),
            solid(hexcolor("ff6b6b")))
    p.shape((16, 0, 16, 16), union(segment_sdf(3.5, 8.5, 6.5, 11.5, 2.5), segment_sdf(6.5, 11.5, 12.5, 4.5, 2.5)),
            solid(hexcolor("5fe0a0")))
    p.shape((32, 0, 16, 16), circle_sdf(8, 8, 6.5), solid(hexcolor("5aa8ff")))
    p.shape((32, 0, 16, 16), union(box_sdf(8, 9.5, 1.1, 3, 0.5), circle_sdf(8, 5, 1.2)), solid([1, 1, 1, 1]))
    p.shape((48, 0, 16, 16), polygon_sdf(star_points(8, 8.6, 7, 3)), solid(hexcolor("ffcc33")))
    p.shape((0, 16, 64, 16), box_sdf(32, 8, 31, 6, 6), vertical(hexcolor("8ff5e6"), hexcolor("159080"), 16))
    return p


def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    if isinstance(data, str):
        path.write_text(data, encoding="utf-8")
    else:
        path.write_bytes(data)
    print("wrote", path.relative_to(HERE.parent))


def main():
    ui = HERE / "Resources" / "UI"
    skin, sheet = make_skin()
    write(ui / "Skin.png", skin.png())
    write(ui / "Skin.sprites.json", sheet)
    write(ui / "BgSky.png", make_sky().png())
    write(ui / "BgStars.png", make_stars().png())
    write(ui / "BgHills.png", make_hills().png())
    atlas, table = make_atlas()
    write(HERE / "Resources" / "ForAssetBundles" / "Atlas" / "UIAtlas.png", atlas.png())
    write(HERE / "Config" / "AtlasInfo.xml", table)
    write(HERE / "Resources" / "ForAssetBundles" / "Common" / "Icons.png", make_common_icons().png())


if __name__ == "__main__":
    main()
