#!/usr/bin/env python3
"""Draws every bitmap and icon of Tarnvault into resources/generated/.

The pictures are vector drawings rendered here with signed-distance shapes,
so the build needs no image tools and a rerun writes the same bytes: there is
no randomness, no time stamp and no dependency outside the standard library.

    python3 resources/generate/draw_resources.py            # write the files
    python3 resources/generate/draw_resources.py --check    # compare only
    python3 resources/generate/draw_resources.py --out DIR  # write elsewhere

Colour rules the programs rely on:
  * Pictures drawn with white as their key (window skin, key frames) never
    use pure white inside the shape; their edge pixels are blended towards a
    matte colour that matches what lies behind them, never towards white.
  * The settings background and the first-use picture use pure white where
    labels with a white background sit on them.
  * The check marks are opaque and carry the flat panel colour of the
    password background around them.
"""

import argparse
import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------------------
# Palette: deep teal and slate with brass accents.

TEAL_DEEP = (10, 42, 50)
TEAL_DARK = (14, 58, 67)
TEAL = (22, 86, 98)
TEAL_MID = (31, 110, 120)
TEAL_LIGHT = (52, 140, 145)
SLATE_INK = (19, 33, 41)
SLATE_DARK = (38, 52, 63)
SLATE = (84, 101, 115)
SLATE_LIGHT = (196, 207, 214)
SLATE_PALE = (238, 242, 244)
PANEL = (244, 247, 248)
BRASS_SHADOW = (104, 74, 28)
BRASS_DARK = (140, 102, 42)
BRASS = (190, 145, 66)
BRASS_LIGHT = (228, 194, 116)
BRASS_HIGHLIGHT = (249, 230, 176)
GLOW = (255, 226, 150)
WHITE = (255, 255, 255)
NEAR_WHITE = (250, 251, 252)


def mix(c0, c1, t):
  return tuple(c0[i] + (c1[i] - c0[i]) * t for i in range(3))


def clamp01(v):
  return 0.0 if v < 0.0 else (1.0 if v > 1.0 else v)


# ---------------------------------------------------------------------------
# Shapes. dist(x, y) is a signed distance in design units: negative inside.
# bbox is (x0, y0, x1, y1) in design units and bounds the inside.


class Shape:
  bbox = (0.0, 0.0, 0.0, 0.0)

  def dist(self, x, y):
    raise NotImplementedError


class Circle(Shape):

  def __init__(self, cx, cy, r):
    self.cx, self.cy, self.r = cx, cy, r
    self.bbox = (cx - r, cy - r, cx + r, cy + r)

  def dist(self, x, y):
    return math.hypot(x - self.cx, y - self.cy) - self.r


class Ellipse(Shape):

  def __init__(self, cx, cy, rx, ry):
    self.cx, self.cy = cx, cy
    self.rx, self.ry = max(rx, 1e-3), max(ry, 1e-3)
    self.bbox = (cx - rx, cy - ry, cx + rx, cy + ry)

  def dist(self, x, y):
    # First-order distance: the implicit function divided by its gradient.
    dx = (x - self.cx) / self.rx
    dy = (y - self.cy) / self.ry
    k = math.hypot(dx, dy)
    g = math.hypot(dx / self.rx, dy / self.ry)
    if g < 1e-9:
      return -min(self.rx, self.ry)
    return (k - 1.0) * k / g


class RoundRect(Shape):

  def __init__(self, x0, y0, x1, y1, r=0.0):
    self.cx, self.cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    self.hx, self.hy = (x1 - x0) / 2.0, (y1 - y0) / 2.0
    self.r = min(r, self.hx, self.hy)
    self.bbox = (x0, y0, x1, y1)

  def dist(self, x, y):
    qx = abs(x - self.cx) - self.hx + self.r
    qy = abs(y - self.cy) - self.hy + self.r
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - self.r


class Polygon(Shape):

  def __init__(self, points):
    self.pts = [(float(px), float(py)) for px, py in points]
    xs = [p[0] for p in self.pts]
    ys = [p[1] for p in self.pts]
    self.bbox = (min(xs), min(ys), max(xs), max(ys))
    self.edges = []
    n = len(self.pts)
    for i in range(n):
      ax, ay = self.pts[i]
      bx, by = self.pts[(i + 1) % n]
      ex, ey = bx - ax, by - ay
      self.edges.append((ax, ay, bx, by, ex, ey, ex * ex + ey * ey or 1e-12))

  def dist(self, x, y):
    best = 1e30
    inside = False
    for ax, ay, bx, by, ex, ey, ee in self.edges:
      wx, wy = x - ax, y - ay
      t = (wx * ex + wy * ey) / ee
      t = 0.0 if t < 0.0 else (1.0 if t > 1.0 else t)
      dx, dy = wx - ex * t, wy - ey * t
      d = dx * dx + dy * dy
      if d < best:
        best = d
      if (ay > y) != (by > y):
        if x < ax + (y - ay) * (bx - ax) / (by - ay):
          inside = not inside
    d = math.sqrt(best)
    return -d if inside else d


class Capsule(Shape):
  """A line segment with round ends, r wide on each side."""

  def __init__(self, x0, y0, x1, y1, r):
    self.ax, self.ay, self.r = x0, y0, r
    self.ex, self.ey = x1 - x0, y1 - y0
    self.ee = self.ex * self.ex + self.ey * self.ey or 1e-12
    self.bbox = (min(x0, x1) - r, min(y0, y1) - r, max(x0, x1) + r,
                 max(y0, y1) + r)

  def dist(self, x, y):
    wx, wy = x - self.ax, y - self.ay
    t = clamp01((wx * self.ex + wy * self.ey) / self.ee)
    return math.hypot(wx - self.ex * t, wy - self.ey * t) - self.r


class Polyline(Shape):
  """Round-joined strokes through the points, r wide on each side."""

  def __init__(self, points, r):
    self.parts = [
        Capsule(points[i][0], points[i][1], points[i + 1][0], points[i + 1][1],
                r) for i in range(len(points) - 1)
    ]
    self.bbox = _union_bbox(self.parts)

  def dist(self, x, y):
    return min(p.dist(x, y) for p in self.parts)


class Stroke(Shape):
  """The outline of a shape, width wide, centred on its edge."""

  def __init__(self, shape, width):
    self.shape, self.h = shape, width / 2.0
    x0, y0, x1, y1 = shape.bbox
    self.bbox = (x0 - self.h, y0 - self.h, x1 + self.h, y1 + self.h)

  def dist(self, x, y):
    return abs(self.shape.dist(x, y)) - self.h


class Inset(Shape):
  """A shape grown (positive amount) or shrunk (negative) by a distance."""

  def __init__(self, shape, amount):
    self.shape, self.amount = shape, amount
    x0, y0, x1, y1 = shape.bbox
    grow = max(amount, 0.0)
    self.bbox = (x0 - grow, y0 - grow, x1 + grow, y1 + grow)

  def dist(self, x, y):
    return self.shape.dist(x, y) - self.amount


def _union_bbox(shapes):
  boxes = [s.bbox for s in shapes]
  return (min(b[0] for b in boxes), min(b[1] for b in boxes),
          max(b[2] for b in boxes), max(b[3] for b in boxes))


class Union(Shape):

  def __init__(self, *shapes):
    self.shapes = shapes
    self.bbox = _union_bbox(shapes)

  def dist(self, x, y):
    return min(s.dist(x, y) for s in self.shapes)


class Intersect(Shape):

  def __init__(self, *shapes):
    self.shapes = shapes
    boxes = [s.bbox for s in shapes]
    self.bbox = (max(b[0] for b in boxes), max(b[1] for b in boxes),
                 min(b[2] for b in boxes), min(b[3] for b in boxes))

  def dist(self, x, y):
    return max(s.dist(x, y) for s in self.shapes)


class Subtract(Shape):

  def __init__(self, shape, *holes):
    self.shape, self.holes = shape, holes
    self.bbox = shape.bbox

  def dist(self, x, y):
    d = self.shape.dist(x, y)
    for h in self.holes:
      d = max(d, -h.dist(x, y))
    return d


class Rotate(Shape):
  """A shape turned by angle degrees (clockwise on screen) about (cx, cy)."""

  def __init__(self, shape, angle, cx, cy):
    self.shape, self.cx, self.cy = shape, cx, cy
    a = math.radians(angle)
    self.c, self.s = math.cos(a), math.sin(a)
    x0, y0, x1, y1 = shape.bbox
    corners = [self._fwd(px, py) for px, py in ((x0, y0), (x1, y0), (x0, y1),
                                                 (x1, y1))]
    self.bbox = (min(p[0] for p in corners), min(p[1] for p in corners),
                 max(p[0] for p in corners), max(p[1] for p in corners))

  def _fwd(self, x, y):
    dx, dy = x - self.cx, y - self.cy
    return (self.cx + dx * self.c - dy * self.s,
            self.cy + dx * self.s + dy * self.c)

  def dist(self, x, y):
    dx, dy = x - self.cx, y - self.cy
    return self.shape.dist(self.cx + dx * self.c + dy * self.s,
                           self.cy - dx * self.s + dy * self.c)


# ---------------------------------------------------------------------------
# Paints: a colour (r, g, b) or a function (x, y) -> (r, g, b) in design units.


def linear(x0, y0, x1, y1, stops):
  """A gradient along the line from (x0, y0) to (x1, y1); stops (t, colour)."""
  dx, dy = x1 - x0, y1 - y0
  dd = dx * dx + dy * dy or 1e-12

  def paint(x, y):
    return _at_stops(stops, ((x - x0) * dx + (y - y0) * dy) / dd)

  return paint


def radial(cx, cy, r, stops):
  def paint(x, y):
    return _at_stops(stops, math.hypot(x - cx, y - cy) / r)

  return paint


def _at_stops(stops, t):
  if t <= stops[0][0]:
    return stops[0][1]
  for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
    if t <= t1:
      return mix(c0, c1, (t - t0) / (t1 - t0) if t1 > t0 else 1.0)
  return stops[-1][1]


# ---------------------------------------------------------------------------
# Canvas: premultiplied RGBA floats; design coordinates map to pixels by
# pixel = design * scale + offset.


class Canvas:

  def __init__(self, width, height, scale=1.0, ox=0.0, oy=0.0):
    self.w, self.h = width, height
    self.scale, self.ox, self.oy = scale, ox, oy
    n = width * height
    self.r = [0.0] * n
    self.g = [0.0] * n
    self.b = [0.0] * n
    self.a = [0.0] * n

  def fill(self, shape, paint, opacity=1.0):
    s, ox, oy = self.scale, self.ox, self.oy
    x0, y0, x1, y1 = shape.bbox
    px0 = max(0, int(math.floor(x0 * s + ox)) - 1)
    py0 = max(0, int(math.floor(y0 * s + oy)) - 1)
    px1 = min(self.w, int(math.ceil(x1 * s + ox)) + 2)
    py1 = min(self.h, int(math.ceil(y1 * s + oy)) + 2)
    flat = None if callable(paint) else paint
    dist = shape.dist
    r, g, b, a = self.r, self.g, self.b, self.a
    for py in range(py0, py1):
      y = (py + 0.5 - oy) / s
      row = py * self.w
      for px in range(px0, px1):
        x = (px + 0.5 - ox) / s
        cov = 0.5 - dist(x, y) * s
        if cov <= 0.0:
          continue
        if cov > 1.0:
          cov = 1.0
        cr, cg, cb = flat if flat is not None else paint(x, y)
        al = cov * opacity
        keep = 1.0 - al
        i = row + px
        r[i] = cr * al + r[i] * keep
        g[i] = cg * al + g[i] * keep
        b[i] = cb * al + b[i] * keep
        a[i] = al + a[i] * keep

  def rgba(self):
    """Rows of (r, g, b, alpha 0..255), straight alpha."""
    out = []
    for py in range(self.h):
      row = []
      for px in range(self.w):
        i = py * self.w + px
        al = self.a[i]
        if al <= 1e-6:
          row.append((0, 0, 0, 0))
          continue
        row.append((_byte(self.r[i] / al), _byte(self.g[i] / al),
                    _byte(self.b[i] / al), _byte(al * 255.0)))
      out.append(row)
    return out

  def over(self, background):
    """Rows of (r, g, b): the drawing over an opaque background colour."""
    out = []
    for py in range(self.h):
      row = []
      for px in range(self.w):
        i = py * self.w + px
        keep = 1.0 - self.a[i]
        row.append((_byte(self.r[i] + background[0] * keep),
                    _byte(self.g[i] + background[1] * keep),
                    _byte(self.b[i] + background[2] * keep)))
      out.append(row)
    return out

  def keyed(self, matte, threshold=0.5):
    """Rows of (r, g, b) for a picture shown with white as its key.

    Pixels covered less than the threshold become the key; the rest are
    blended towards the matte (what the picture will stand on), and a blend
    that comes out pure white is nudged off it so it stays visible.
    """
    out = []
    for py in range(self.h):
      row = []
      for px in range(self.w):
        i = py * self.w + px
        al = self.a[i]
        if al < threshold:
          row.append(WHITE)
          continue
        keep = 1.0 - al
        c = (_byte(self.r[i] + matte[0] * keep),
             _byte(self.g[i] + matte[1] * keep),
             _byte(self.b[i] + matte[2] * keep))
        row.append((254, 254, 254) if c == WHITE else c)
      out.append(row)
    return out


def _byte(v):
  v = int(v + 0.5)
  return 0 if v < 0 else (255 if v > 255 else v)


# ---------------------------------------------------------------------------
# File writers.


def bmp24(rows):
  """A 24-bit bottom-up BMP file of rows of (r, g, b)."""
  h, w = len(rows), len(rows[0])
  stride = (w * 3 + 3) & ~3
  pad = b"\0" * (stride - w * 3)
  body = bytearray()
  for row in reversed(rows):
    for r, g, b in row:
      body += bytes((b, g, r))
    body += pad
  header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(body), 2835,
                       2835, 0, 0)
  return _bmp_file(header, b"", bytes(body))


def bmp8(rows, keep=()):
  """An 8-bit palette BMP; the colours in keep are kept exactly."""
  h, w = len(rows), len(rows[0])
  palette, index = _quantise(rows, keep)
  stride = (w + 3) & ~3
  pad = b"\0" * (stride - w)
  body = bytearray()
  for row in reversed(rows):
    body += bytes(index[c] for c in row)
    body += pad
  table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
  header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(body), 2835,
                       2835, len(palette), 0)
  return _bmp_file(header, table, bytes(body))


def _bmp_file(header, table, body):
  offset = 14 + len(header) + len(table)
  return (b"BM" + struct.pack("<IHHI", offset + len(body), 0, 0, offset) +
          header + table + body)


def _quantise(rows, keep):
  """Median cut down to 256 colours, deterministic; returns palette, map."""
  counts = {}
  for row in rows:
    for c in row:
      counts[c] = counts.get(c, 0) + 1
  fixed = [c for c in keep if c in counts]
  rest = sorted(c for c in counts if c not in fixed)
  room = 256 - len(fixed)
  if len(rest) <= room:
    palette = fixed + rest
  else:
    boxes = [rest]
    while len(boxes) < room:
      # Split the box with the widest channel range, weighted by pixel count.
      best, best_score, best_ch = None, -1, 0
      for bi, box in enumerate(boxes):
        if len(box) < 2:
          continue
        for ch in range(3):
          lo = min(c[ch] for c in box)
          hi = max(c[ch] for c in box)
          score = (hi - lo) * sum(counts[c] for c in box)
          if score > best_score:
            best, best_score, best_ch = bi, score, ch
      if best is None:
        break
      box = sorted(boxes[best], key=lambda c: (c[best_ch], c))
      total = sum(counts[c] for c in box)
      acc, cut = 0, 1
      for k, c in enumerate(box[:-1]):
        acc += counts[c]
        if acc * 2 >= total:
          cut = k + 1
          break
      boxes[best:best + 1] = [box[:cut], box[cut:]]
    palette = list(fixed)
    for box in boxes:
      n = sum(counts[c] for c in box)
      palette.append(
          tuple(
              int(sum(c[ch] * counts[c] for c in box) / n + 0.5)
              for ch in range(3)))
  index = {}
  for c in counts:
    if c in palette:
      index[c] = palette.index(c)
      continue
    best, best_d = 0, None
    for k, p in enumerate(palette):
      if p in fixed:
        continue
      d = (p[0] - c[0])**2 + (p[1] - c[1])**2 + (p[2] - c[2])**2
      if best_d is None or d < best_d:
        best, best_d = k, d
    index[c] = best
  return palette, index


def png(rows):
  """An RGBA PNG of rows of (r, g, b, a)."""
  h, w = len(rows), len(rows[0])
  raw = bytearray()
  for row in rows:
    raw.append(0)
    for px in row:
      raw += bytes(px)

  def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

  return (b"\x89PNG\r\n\x1a\n" +
          chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
          chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def ico(images):
  """An icon file of square RGBA images; 256 px images are stored as PNG."""
  entries, blobs = [], []
  for rows in images:
    size = len(rows)
    if size >= 256:
      blob = png(rows)
    else:
      xor = bytearray()
      mask_stride = ((size + 31) // 32) * 4
      mask = bytearray()
      for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (r, g, b, a) in enumerate(row):
          xor += bytes((b, g, r, a))
          if a == 0:
            bits[x >> 3] |= 0x80 >> (x & 7)
        mask += bits
      header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                           len(xor) + len(mask), 0, 0, 0, 0)
      blob = header + bytes(xor) + bytes(mask)
    entries.append(size)
    blobs.append(blob)
  offset = 6 + 16 * len(images)
  out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
  for size, blob in zip(entries, blobs):
    dim = 0 if size >= 256 else size
    out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset)
    offset += len(blob)
  for blob in blobs:
    out += blob
  return bytes(out)


# ---------------------------------------------------------------------------
# The strongbox: a small perspective model shared by the window skin, the
# icons and the first-use picture. World units: x right, y up, z away from
# the viewer; the viewer looks from above the front so the lid top shows.

EYE_Y, EYE_Z, FOCAL = 290.0, 360.0, 360.0
BODY_W, BODY_H, BODY_D = 64.0, 92.0, 80.0  # half width, height, depth
LID_W, LID_T, LID_D = 68.0, 16.0, 84.0  # half width, thickness, depth
FEET_Y = -8.0
SCREEN_FLOOR = (EYE_Y - FEET_Y)  # screen y of the feet at z = 0


class BoxPose:

  def __init__(self, lid=0.0, dial=0.0, glow=0.0, sparkles=0):
    self.lid, self.dial, self.glow, self.sparkles = lid, dial, glow, sparkles


class BoxView:
  """Maps world points to design coordinates: feet centre at (cx, bottom)."""

  def __init__(self, cx, bottom, k):
    self.cx, self.bottom, self.k = cx, bottom, k

  def p(self, x, y, z):
    s = FOCAL / (z + EYE_Z)
    return (self.cx + x * s * self.k,
            self.bottom - (SCREEN_FLOOR - (EYE_Y - y) * s) * self.k)

  def front(self, x, y):
    return self.p(x, y, 0.0)


def _lid_point(pose, x, dy, dz):
  """World point of the lid, given in lid coordinates about the hinge."""
  a = math.radians(pose.lid)
  c, s = math.cos(a), math.sin(a)
  return (x, BODY_H + dy * c - dz * s, BODY_D + dy * s + dz * c)


def draw_box(cv, view, pose, detail=2):
  """Draws the strongbox. detail 0 is for tiny icons, 2 for full size."""
  k = view.k
  p = view.p
  fr = view.front

  # The opening of the body, seen only when the lid is up: dark walls, and a
  # warm light inside that brightens with the glow.
  if pose.lid > 0.5:
    rim = Polygon([p(-BODY_W, BODY_H, 0), p(BODY_W, BODY_H, 0),
                   p(BODY_W, BODY_H, BODY_D), p(-BODY_W, BODY_H, BODY_D)])
    cv.fill(rim, TEAL_LIGHT)
    inner = Polygon([p(-BODY_W + 6, BODY_H, 5), p(BODY_W - 6, BODY_H, 5),
                     p(BODY_W - 6, BODY_H, BODY_D - 6),
                     p(-BODY_W + 6, BODY_H, BODY_D - 6)])
    gx, gy = p(0, BODY_H, BODY_D * 0.55)
    hot = mix(TEAL_DEEP, GLOW, 0.25 + 0.75 * pose.glow)
    cv.fill(inner, radial(gx, gy, 62 * k, [(0.0, hot),
                                           (0.55, mix(hot, TEAL_DEEP, 0.55)),
                                           (1.0, TEAL_DEEP)]))

  # Front of the body.
  fx0, fy0 = fr(-BODY_W, BODY_H)
  fx1, fy1 = fr(BODY_W, 0)
  body = RoundRect(fx0, fy0, fx1, fy1, 6 * k)
  cv.fill(body, linear(0, fy0, 0, fy1, [(0.0, TEAL_MID), (0.45, TEAL),
                                        (1.0, TEAL_DARK)]))
  if detail >= 1:
    cv.fill(RoundRect(fx0 + 2 * k, fy0, fx1 - 2 * k, fy0 + 9 * k, 3 * k),
            TEAL_LIGHT, 0.35)
    trim = Stroke(RoundRect(fx0 + 6 * k, fy0 + 6 * k, fx1 - 6 * k,
                            fy1 - 6 * k, 4 * k), 3.2 * k)
    cv.fill(trim, linear(0, fy0, 0, fy1, [(0.0, BRASS_LIGHT), (1.0,
                                                               BRASS_DARK)]))
  if detail >= 2:
    for rx, ry in ((fx0 + 13 * k, fy0 + 13 * k), (fx1 - 13 * k, fy0 + 13 * k),
                   (fx0 + 13 * k, fy1 - 13 * k), (fx1 - 13 * k, fy1 - 13 * k)):
      cv.fill(Circle(rx, ry, 3.4 * k),
              radial(rx - 1 * k, ry - 1 * k, 4 * k, [(0.0, BRASS_HIGHLIGHT),
                                                     (1.0, BRASS_DARK)]))

  # Feet.
  for sx in (-1, 1):
    ax, ay = fr(sx * 30, 0)
    bx, by = fr(sx * 52, FEET_Y)
    cv.fill(RoundRect(min(ax, bx), ay - 2 * k, max(ax, bx), by, 2.5 * k),
            SLATE_DARK)

  # Hasp on the body under the lid's latch.
  hx0, hy0 = fr(-11, BODY_H)
  hx1, hy1 = fr(11, BODY_H - 16)
  if detail >= 1:
    cv.fill(RoundRect(hx0, hy0 - 2 * k, hx1, hy1, 3 * k),
            linear(0, hy0, 0, hy1, [(0.0, BRASS_LIGHT), (1.0, BRASS)]))
    if detail >= 2:
      cv.fill(RoundRect(hx0 + 7 * k, hy0 + 3 * k, hx1 - 7 * k, hy1 - 4 * k,
                        1.5 * k), BRASS_SHADOW)

  # Dial with a turning ring and a fixed keyhole.
  dcx, dcy = fr(0, 40)
  cv.fill(Circle(dcx, dcy, 27 * k),
          radial(dcx - 8 * k, dcy - 9 * k, 40 * k, [(0.0, BRASS_HIGHLIGHT),
                                                    (0.5, BRASS),
                                                    (1.0, BRASS_SHADOW)]))
  cv.fill(Circle(dcx, dcy, 21 * k),
          radial(dcx + 4 * k, dcy + 5 * k, 26 * k, [(0.0, TEAL), (1.0,
                                                                TEAL_DEEP)]))
  if detail >= 2:
    for i in range(12):
      tick = Capsule(dcx, dcy - 18.5 * k, dcx, dcy - (15.0 if i % 3 else 13.0)
                     * k, 0.9 * k)
      cv.fill(Rotate(tick, pose.dial + i * 30, dcx, dcy), BRASS_LIGHT)
    pointer = Polygon([(dcx - 3.5 * k, dcy - 27.5 * k),
                       (dcx + 3.5 * k, dcy - 27.5 * k), (dcx, dcy - 21.5 * k)])
    cv.fill(Rotate(pointer, pose.dial, dcx, dcy), TEAL_DEEP)
  if detail >= 1:
    cv.fill(Union(Circle(dcx, dcy - 4 * k, 4.6 * k),
                  Polygon([(dcx - 2.2 * k, dcy - 2 * k),
                           (dcx + 2.2 * k, dcy - 2 * k),
                           (dcx + 3.6 * k, dcy + 9 * k),
                           (dcx - 3.6 * k, dcy + 9 * k)])), SLATE_INK)
  else:
    cv.fill(Circle(dcx, dcy, 8 * k), SLATE_INK)

  # The lid: a slab turned about the hinge at the back top edge. Only faces
  # turned towards the viewer are drawn, farthest first.
  eye = (0.0, EYE_Y, -EYE_Z)
  a = math.radians(pose.lid)
  c, s = math.cos(a), math.sin(a)
  faces = []

  def face(local, normal, paint_fn, name):
    world = [_lid_point(pose, x, dy, dz) for x, dy, dz in local]
    ny, nz = normal
    wn = (ny * c - nz * s, ny * s + nz * c)
    mid = [sum(v[i] for v in world) / len(world) for i in range(3)]
    to_eye = (eye[1] - mid[1], eye[2] - mid[2])
    if wn[0] * to_eye[0] + wn[1] * to_eye[1] <= 1e-6:
      return
    faces.append((mid[2], name, [p(*v) for v in world], paint_fn))

  lw, lt, ld = LID_W, LID_T, LID_D
  face([(-lw, lt, -ld), (lw, lt, -ld), (lw, lt, 0), (-lw, lt, 0)], (1, 0),
       lambda pts: linear(0, pts[0][1], 0, pts[2][1],
                          [(0.0, TEAL_LIGHT), (1.0, TEAL)]), "top")
  face([(-lw, 0, -ld), (lw, 0, -ld), (lw, lt, -ld), (-lw, lt, -ld)], (0, -1),
       lambda pts: linear(0, pts[2][1], 0, pts[0][1],
                          [(0.0, TEAL_MID), (1.0, TEAL_DARK)]), "front")
  under = mix(TEAL_DEEP, GLOW, 0.12 + 0.3 * pose.glow)
  face([(-lw, 0, -ld), (lw, 0, -ld), (lw, 0, 0), (-lw, 0, 0)], (-1, 0),
       lambda pts: linear(0, pts[0][1], 0, pts[2][1],
                          [(0.0, under), (1.0, TEAL_DEEP)]), "under")
  face([(-lw, 0, 0), (lw, 0, 0), (lw, lt, 0), (-lw, lt, 0)], (0, 1),
       lambda pts: TEAL_DARK, "back")
  faces.sort(key=lambda f: -f[0])
  for _, name, pts, paint_fn in faces:
    cv.fill(Polygon(pts), paint_fn(pts))
    if detail >= 1 and name == "front":
      # Brass edge along the bottom of the lid's front and the latch.
      edge = [_lid_point(pose, x, dy, -ld) for x, dy in ((-lw, 0), (lw, 0),
                                                         (lw, 3.5), (-lw, 3.5))]
      cv.fill(Polygon([p(*v) for v in edge]), BRASS)
      if detail >= 2:
        for sx in (-1, 1):
          strap = [_lid_point(pose, x, dy, -ld) for x, dy in
                   ((sx * 36, 0), (sx * 46, 0), (sx * 46, lt), (sx * 36, lt))]
          cv.fill(Polygon([p(*v) for v in strap]),
                  linear(0, p(*strap[2])[1], 0, p(*strap[0])[1],
                         [(0.0, BRASS_LIGHT), (1.0, BRASS_DARK)]))
      latch = [_lid_point(pose, x, dy, -ld - 0.5) for x, dy in ((-9, -2),
                                                                (9, -2),
                                                                (9, lt - 2),
                                                                (-9, lt - 2))]
      cv.fill(Polygon([p(*v) for v in latch]),
              linear(0, p(*latch[2])[1], 0, p(*latch[0])[1],
                     [(0.0, BRASS_LIGHT), (1.0, BRASS_DARK)]))
    if detail >= 2 and name == "top":
      for sx in (-1, 1):
        strap = [_lid_point(pose, x, lt, dz)
                 for x, dz in ((sx * 36, -ld), (sx * 46, -ld), (sx * 46, 0),
                               (sx * 36, 0))]
        cv.fill(Polygon([p(*v) for v in strap]), BRASS, 0.85)
      cv.fill(Stroke(Polygon(pts), 1.6 * k), BRASS_LIGHT, 0.55)
    if detail >= 2 and name == "under":
      cv.fill(Stroke(Polygon(pts), 2.0 * k), BRASS_DARK, 0.8)

  for i in range(pose.sparkles):
    sx, sy, sz, r = ((-34, 122, 30, 7.0), (38, 134, 40, 5.5),
                     (2, 152, 50, 4.5))[i]
    x, y = p(sx, sy, sz)
    draw_sparkle(cv, x, y, r * k)


def draw_sparkle(cv, x, y, r):
  star = Polygon([(x, y - r), (x + r * 0.28, y - r * 0.28), (x + r, y),
                  (x + r * 0.28, y + r * 0.28), (x, y + r),
                  (x - r * 0.28, y + r * 0.28), (x - r, y),
                  (x - r * 0.28, y - r * 0.28)])
  cv.fill(Inset(star, r * 0.12), BRASS_DARK)
  cv.fill(star, radial(x, y, r, [(0.0, BRASS_HIGHLIGHT), (1.0, BRASS_LIGHT)]))


def box_extent(pose, k=1.0):
  """Design-space bounds (x0, y0, x1, y1) of the box for a view at (0, 0)."""
  view = BoxView(0.0, 0.0, k)
  pts = [view.p(sx * BODY_W, y, z) for sx in (-1, 1) for y in (FEET_Y, BODY_H)
         for z in (0, BODY_D)]
  pts += [view.p(sx * LID_W, *_lid_point(pose, 0, dy, dz)[1:])
          for sx in (-1, 1) for dy in (0, LID_T) for dz in (0, -LID_D)]
  return (min(q[0] for q in pts), min(q[1] for q in pts),
          max(q[0] for q in pts), max(q[1] for q in pts))


# ---------------------------------------------------------------------------
# The key: upright, turning about its own long axis by phi degrees.


def draw_key(cv, cx, top, phi, k=1.0, tilt=0.0):
  """Bow centre at (cx, top + 18k); the shaft runs down, the bit to the right
  when phi is 0. tilt turns the whole key on screen about the bow centre."""
  c, s = math.cos(math.radians(phi)), math.sin(math.radians(phi))
  face = abs(c)
  side = 1.0 if s >= 0 else -1.0
  by = top + 18 * k
  thick = 5.0 * k

  ct, st = math.cos(math.radians(tilt)), math.sin(math.radians(tilt))

  def place(shape):
    return Rotate(shape, tilt, cx, by) if tilt else shape

  def fill(shape, paint, opacity=1.0):
    # Paints are given for the upright key; turn them with the shape.
    if tilt and callable(paint):
      upright = paint

      def paint(x, y):
        dx, dy = x - cx, y - by
        return upright(cx + dx * ct + dy * st, by - dx * st + dy * ct)

    cv.fill(place(shape), paint, opacity)

  lit = mix(BRASS_DARK, BRASS_LIGHT, 0.25 + 0.6 * face)
  shade = mix(BRASS_SHADOW, BRASS_DARK, 0.5 + 0.3 * face)
  edge_shift = side * (thick / 2.0) * abs(s)

  # Bit: the key's flat ward, extruded by its thickness when turned away.
  bit_pts = [(3.5, 44), (19, 44), (19, 49), (13, 49), (13, 53), (19, 53),
             (19, 61), (3.5, 61)]
  proj = [(cx + x * c * k, top + (18 + y) * k) for x, y in bit_pts]
  if abs(c) > 0.08:
    fill(Polygon([(x + 2 * edge_shift, y) for x, y in proj]), shade)
    fill(Polygon(proj),
         linear(cx, 0, cx + 19 * c * k, 0,
                [(0.0, lit), (1.0, mix(lit, shade, 0.35))]))
  else:
    fill(RoundRect(cx - 3 * k, top + 62 * k, cx + 3 * k, top + 79 * k, k),
         shade)

  # Shaft: a cylinder, so its shading does not change as it turns.
  fill(RoundRect(cx - 4.2 * k, top + 36 * k, cx + 4.2 * k, top + 86 * k,
                 3.5 * k),
       linear(cx - 4.2 * k, 0, cx + 4.2 * k, 0,
              [(0.0, BRASS_SHADOW), (0.35, BRASS_HIGHLIGHT), (0.6, BRASS),
               (1.0, BRASS_SHADOW)]))
  fill(RoundRect(cx - 7 * k, top + 33 * k, cx + 7 * k, top + 40 * k, 2 * k),
       linear(cx - 7 * k, 0, cx + 7 * k, 0,
              [(0.0, BRASS_DARK), (0.35, BRASS_HIGHLIGHT), (1.0, BRASS_DARK)]))

  # Bow: a ring seen at an angle, its rim showing on the side turned away.
  r_out, r_in = 18.0 * k, 7.5 * k
  rx = max(r_out * face, 0.5)
  bow_x = cx - edge_shift * 0.3
  rim = Ellipse(cx + edge_shift, by, rx + thick / 2.0 * abs(s), r_out)
  holes = (Ellipse(bow_x, by, r_in * face, r_in),) if face > 0.3 else ()
  fill(Subtract(rim, *holes), shade)
  fill(Subtract(Ellipse(bow_x, by, rx, r_out), *holes),
       radial(cx - 6 * k * c, by - 8 * k, 26 * k,
              [(0.0, mix(BRASS_HIGHLIGHT, lit, 1.0 - face)), (0.6, lit),
               (1.0, mix(lit, shade, 0.6))]))
  if face > 0.3:
    fill(Stroke(Ellipse(bow_x, by, 12.8 * k * face, 12.8 * k), 1.2 * k),
         shade, 0.7)


# ---------------------------------------------------------------------------
# The pictures.

SKIN_W, SKIN_H = 168, 200
SKIN_K = 0.9
SKIN_MATTE = SLATE_INK  # edges of the window shape fade into a dark rim

# Opening row (168, 169, 170, 189) grows the box from the ground; the job row
# (189, 145, 146, 147) lifts the lid while the dial turns.
SKIN_FRAMES = {
    "skin_opening_1": (0.36, BoxPose(dial=-135)),
    "skin_opening_2": (0.62, BoxPose(dial=-90)),
    "skin_opening_3": (0.84, BoxPose(dial=-45)),
    "skin_rest": (1.0, BoxPose()),
    "skin_busy_1": (1.0, BoxPose(lid=14, dial=30, glow=0.35)),
    "skin_busy_2": (1.0, BoxPose(lid=32, dial=60, glow=0.7, sparkles=1)),
    "skin_busy_3": (1.0, BoxPose(lid=52, dial=90, glow=1.0, sparkles=3)),
}


def skin(scale, pose):
  cv = Canvas(SKIN_W, SKIN_H)
  draw_box(cv, BoxView(SKIN_W / 2.0, SKIN_H - 6, SKIN_K * scale), pose,
           detail=2 if scale > 0.5 else 1)
  return bmp24(cv.keyed(SKIN_MATTE))


KEY_W, KEY_H = 85, 101
# What the key stands on: the teal band of the password backgrounds.
KEY_MATTE = (17, 66, 76)
KEY_PHASES = (25, 115, 205, 295)


def key_frame(phase):
  cv = Canvas(KEY_W, KEY_H)
  draw_key(cv, KEY_W / 2.0 - 2, 6, KEY_PHASES[phase], 1.0)
  return bmp8(cv.keyed(KEY_MATTE), keep=(WHITE,))


BAND = 0.37  # share of the width taken by the teal band


def password_background(w, h):
  """Teal band on the left (behind the key), flat panel on the right."""
  cv = Canvas(w, h)
  band = round(w * BAND)
  cv.fill(RoundRect(0, 0, band, h),
          linear(0, 0, 0, h, [(0.0, (24, 90, 102)), (0.5, KEY_MATTE),
                              (1.0, TEAL_DEEP)]))
  cv.fill(Polygon([(0, h * 0.62), (band, h * 0.18), (band, h * 0.42),
                   (0, h * 0.86)]), TEAL_LIGHT, 0.10)
  ccx, ccy = band / 2.0, h * 0.47
  for i, r in enumerate((0.30, 0.40, 0.50, 0.62)):
    cv.fill(Intersect(Stroke(Circle(ccx, ccy, h * r), 1.0),
                      RoundRect(0, 0, band, h)), BRASS_LIGHT,
            0.10 if i % 2 else 0.06)
  cv.fill(RoundRect(band, 0, band + 2, h),
          linear(0, 0, 0, h, [(0.0, BRASS_LIGHT), (1.0, BRASS_DARK)]))
  cv.fill(RoundRect(band + 2, 0, band + 3, h), (222, 229, 232))
  return bmp24(cv.over(PANEL))


CHECK_SIZE = 18


def check_mark(on):
  cv = Canvas(CHECK_SIZE, CHECK_SIZE)
  box = RoundRect(2, 2, 16, 16, 3.2)
  if on:
    cv.fill(box, linear(0, 2, 0, 16, [(0.0, TEAL_LIGHT), (1.0, TEAL)]))
    cv.fill(Stroke(box, 1.0), TEAL_DARK)
    cv.fill(Polyline([(5.2, 9.2), (7.9, 12.0), (12.9, 5.9)], 1.15),
            NEAR_WHITE)
  else:
    cv.fill(box, linear(0, 2, 0, 16, [(0.0, (255, 255, 255)),
                                      (1.0, (236, 241, 243))]))
    cv.fill(Stroke(Inset(box, -0.5), 1.1), SLATE)
  return bmp24(cv.over(PANEL))


SETTINGS_W, SETTINGS_H = 520, 450
HEADER_H, FOOTER_Y = 52, 398


def settings_background():
  """Header band, white body (labels and pages sit on it), light footer."""
  w, h = SETTINGS_W, SETTINGS_H
  cv = Canvas(w, h)
  cv.fill(RoundRect(0, 0, w, HEADER_H),
          linear(0, 0, w, HEADER_H, [(0.0, TEAL_DARK), (0.6, TEAL),
                                     (1.0, TEAL_MID)]))
  cv.fill(Polygon([(w * 0.55, HEADER_H), (w * 0.70, 0), (w * 0.78, 0),
                   (w * 0.63, HEADER_H)]), TEAL_LIGHT, 0.12)
  clip = RoundRect(0, 0, w, HEADER_H)
  kx, ky = w - 118.0, HEADER_H * 0.5
  for r in (24, 36, 48, 60, 72):
    cv.fill(Intersect(Stroke(Circle(kx, ky, r), 1.0), clip), BRASS_LIGHT,
            0.10)
  key = Canvas(w, h)
  draw_key(key, kx, ky - 18 * 0.8, 25, 0.8, tilt=-90)
  _blend(cv, key)
  cv.fill(RoundRect(0, HEADER_H, w, HEADER_H + 2),
          linear(0, 0, w, 0, [(0.0, BRASS_DARK), (0.5, BRASS_LIGHT),
                              (1.0, BRASS_DARK)]))
  cv.fill(RoundRect(0, FOOTER_Y, w, h), SLATE_PALE)
  cv.fill(RoundRect(0, FOOTER_Y, w, FOOTER_Y + 1), SLATE_LIGHT)
  return bmp8(cv.over(WHITE), keep=(WHITE, SLATE_PALE))


PAGE_W, PAGE_H = 114, 42
PAGE_STATES = {
    # state: (fill top, fill bottom, border, accent bar, accent width)
    "normal": ((255, 255, 255), (236, 241, 243), SLATE_LIGHT, (128, 160, 166),
               3.0),
    "hover": ((244, 251, 251), (222, 239, 239), TEAL_LIGHT, TEAL_LIGHT, 3.0),
    "pressed": ((214, 233, 233), (228, 241, 241), TEAL_MID, BRASS, 4.5),
    "disabled": ((246, 247, 248), (240, 242, 243), (220, 225, 228),
                 (214, 220, 223), 3.0),
}


def page_button(state):
  top, bottom, border, accent, accent_w = PAGE_STATES[state]
  cv = Canvas(PAGE_W, PAGE_H)
  outer = RoundRect(1, 1, PAGE_W - 1, PAGE_H - 1, 6)
  cv.fill(outer, linear(0, 1, 0, PAGE_H - 1, [(0.0, top), (1.0, bottom)]))
  if state == "pressed":
    cv.fill(Intersect(outer, RoundRect(1, 1, PAGE_W - 1, 5, 0)), TEAL_MID,
            0.18)
  cv.fill(Intersect(outer, RoundRect(1, 1, 1 + accent_w, PAGE_H - 1)),
          accent)
  cv.fill(Stroke(Inset(outer, -0.5), 1.0), border)
  return bmp24(cv.over(WHITE))


BROWSE = 20


def browse_button(state):
  cv = Canvas(BROWSE, BROWSE)
  box = RoundRect(1, 1, BROWSE - 1, BROWSE - 1, 3.5)
  shift = 0.0
  dots = SLATE_DARK
  if state == "down":
    cv.fill(box, linear(0, 1, 0, 19, [(0.0, (205, 221, 226)),
                                      (1.0, (226, 235, 238))]))
    cv.fill(Stroke(Inset(box, -0.5), 1.0), SLATE)
    shift = 0.8
  else:
    cv.fill(box, linear(0, 1, 0, 19, [(0.0, (255, 255, 255)),
                                      (1.0, (229, 236, 239))]))
    if state == "focus":
      cv.fill(Stroke(Inset(box, -0.75), 1.5), TEAL_LIGHT)
      dots = TEAL
    else:
      cv.fill(Stroke(Inset(box, -0.5), 1.0), (160, 176, 186))
  for x in (6.0, 10.0, 14.0):
    cv.fill(Circle(x + shift, 12.0 + shift, 1.35), dots)
  return bmp24(cv.over(WHITE))


FIRST_USE_W, FIRST_USE_H = 366, 129
# Where the picture leaves white room for its labels (pixels, left top right
# bottom); the dialog templates put labels 1087 to 1090 on these boxes.
FIRST_USE_LABELS = {
    "program": (14, 106, 126, 124),
    "encrypt": (120, 22, 230, 38),
    "decrypt": (120, 82, 230, 98),
    "icon": (262, 106, 362, 124),
}


def draw_document(cv, x0, y0, size, detail=2):
  """The .vqt document: a page with a folded corner and the box as badge."""
  k = size / 256.0
  fold = 56 * k
  px0, py0, px1, py1 = x0 + 36 * k, y0 + 10 * k, x0 + 196 * k, y0 + 238 * k
  page = Polygon([(px0, py0), (px1 - fold, py0), (px1, py0 + fold), (px1, py1),
                  (px0, py1)])
  line_w = max(4.0 * k, 1.0)
  cv.fill(Inset(page, line_w * 0.5), SLATE)
  cv.fill(Inset(page, -line_w * 0.5),
          linear(0, py0, 0, py1, [(0.0, NEAR_WHITE), (1.0, (229, 236, 239))]))
  cv.fill(Polygon([(px1 - fold, py0), (px1, py0 + fold),
                   (px1 - fold, py0 + fold)]), SLATE_LIGHT)
  cv.fill(Stroke(Polygon([(px1 - fold, py0), (px1, py0 + fold),
                          (px1 - fold, py0 + fold)]), line_w), SLATE)
  if detail >= 1:
    for i, y in enumerate((70, 100, 130)):
      right = (px1 - fold - 12 * k) if i == 0 else (px1 - 26 * k)
      cv.fill(RoundRect(px0 + 22 * k, y0 + y * k, right, y0 + (y + 12) * k,
                        6 * k), SLATE_LIGHT)
  badge = BoxPose()
  bx0, by0, bx1, by1 = box_extent(badge)
  bk = 128.0 * k / (bx1 - bx0)
  view = BoxView(x0 + 170 * k, y0 + 250 * k, bk)
  if detail == 0:
    view = BoxView(x0 + 160 * k, y0 + 252 * k, bk * 1.2)
  draw_box(cv, view, badge, detail=min(detail, 1))


def first_use_picture():
  w, h = FIRST_USE_W, FIRST_USE_H
  cv = Canvas(w, h)
  pose = BoxPose(lid=40, dial=45, glow=1.0, sparkles=2)
  x0, y0, x1, y1 = box_extent(pose)
  k = 98.0 / (y1 - y0)
  left = FIRST_USE_LABELS["program"][0]
  draw_box(cv, BoxView(left - x0 * k, 100, k), pose, detail=2)
  # Encrypt to the right, decrypt back to the left.
  ax0, ax1 = 132, 218
  cv.fill(Polygon([(ax0, 47), (ax1 - 14, 47), (ax1 - 14, 41), (ax1, 51),
                   (ax1 - 14, 61), (ax1 - 14, 55), (ax0, 55)]),
          linear(ax0, 0, ax1, 0, [(0.0, TEAL_LIGHT), (1.0, TEAL)]))
  cv.fill(Polygon([(ax1, 66), (ax0 + 14, 66), (ax0 + 14, 60), (ax0, 70),
                   (ax0 + 14, 80), (ax0 + 14, 74), (ax1, 74)]),
          linear(ax1, 0, ax0, 0, [(0.0, BRASS_LIGHT), (1.0, BRASS_DARK)]))
  icon_left = FIRST_USE_LABELS["icon"][0]
  doc = Canvas(w, h)
  draw_document(doc, icon_left - 36 * 100 / 256.0, 2, 100, detail=2)
  _blend(cv, doc)
  return bmp24(cv.over(WHITE))


def _blend(dst, src):
  for i in range(dst.w * dst.h):
    al = src.a[i]
    if al > 0.0:
      keep = 1.0 - al
      dst.r[i] = src.r[i] + dst.r[i] * keep
      dst.g[i] = src.g[i] + dst.g[i] * keep
      dst.b[i] = src.b[i] + dst.b[i] * keep
      dst.a[i] = al + dst.a[i] * keep


def _detail(size):
  return 0 if size <= 20 else (1 if size <= 40 else 2)


def program_icon_image(size):
  cv = Canvas(size, size, size / 256.0)
  pose = BoxPose()
  x0, y0, x1, y1 = box_extent(pose)
  k = 232.0 / max(x1 - x0, y1 - y0)
  if size <= 20:
    k *= 1.06
  draw_box(cv, BoxView(128 - (x0 + x1) / 2 * k, 128 + (y1 - y0) / 2 * k + 2,
                       k), pose, detail=_detail(size))
  return cv.rgba()


def stub_icon_image(size):
  cv = Canvas(size, size, size / 256.0)
  pose = BoxPose()
  x0, y0, x1, y1 = box_extent(pose)
  k = 200.0 / max(x1 - x0, y1 - y0)
  draw_box(cv, BoxView(108 - (x0 + x1) / 2 * k, 118 + (y1 - y0) / 2 * k, k),
           pose, detail=_detail(size))
  kk = 1.45 if size > 20 else 1.7
  draw_key(cv, 196, 64 - 18 * kk, 25, kk, tilt=38)
  return cv.rgba()


def document_icon_image(size):
  cv = Canvas(size, size, size / 256.0)
  draw_document(cv, 0, 0, 256, detail=_detail(size))
  return cv.rgba()


PROGRAM_ICON_SIZES = (16, 24, 32, 48, 64, 256)
# Every byte of the stub counts towards its fixed length: the four sizes the
# shell needs most.
STUB_ICON_SIZES = (16, 32, 48, 256)
# The forwarder's icon group carries nine images; the document icon of the
# main program's setup page is the same file.
DOCUMENT_ICON_SIZES = (16, 20, 24, 32, 40, 48, 64, 128, 256)


def outputs():
  """Yields (file name, function returning the file's bytes)."""
  for name, (scale, pose) in SKIN_FRAMES.items():
    yield name + ".bmp", (lambda s=scale, p=pose: skin(s, p))
  for phase in range(4):
    yield "key_%d.bmp" % phase, (lambda f=phase: key_frame(f))
  yield "password_background.bmp", lambda: password_background(376, 212)
  yield "stub_background.bmp", lambda: password_background(350, 200)
  yield "check_on.bmp", lambda: check_mark(True)
  yield "check_off.bmp", lambda: check_mark(False)
  yield "settings_background.bmp", settings_background
  for state in PAGE_STATES:
    yield "page_button_%s.bmp" % state, (lambda s=state: page_button(s))
  for state in ("up", "down", "focus"):
    yield "browse_%s.bmp" % state, (lambda s=state: browse_button(s))
  yield "first_use_picture.bmp", first_use_picture
  yield "program.ico", lambda: ico(
      [program_icon_image(s) for s in PROGRAM_ICON_SIZES])
  yield "stub.ico", lambda: ico(
      [stub_icon_image(s) for s in STUB_ICON_SIZES])
  yield "document.ico", lambda: ico(
      [document_icon_image(s) for s in DOCUMENT_ICON_SIZES])


def main(argv):
  here = os.path.dirname(os.path.abspath(__file__))
  parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
  parser.add_argument("--out", default=os.path.join(here, "..", "generated"),
                      help="output folder (default: resources/generated)")
  parser.add_argument("--check", action="store_true",
                      help="compare with the files there instead of writing")
  parser.add_argument("--only", nargs="*", default=None,
                      help="draw only these file names")
  args = parser.parse_args(argv)
  os.makedirs(args.out, exist_ok=True)
  stale = []
  for name, draw in outputs():
    if args.only is not None and name not in args.only:
      continue
    data = draw()
    path = os.path.join(args.out, name)
    if args.check:
      try:
        with open(path, "rb") as f:
          same = f.read() == data
      except OSError:
        same = False
      if not same:
        stale.append(name)
      continue
    with open(path, "wb") as f:
      f.write(data)
  if stale:
    print("out of date: " + ", ".join(stale), file=sys.stderr)
    return 1
  return 0


if __name__ == "__main__":
  sys.exit(main(sys.argv[1:]))
