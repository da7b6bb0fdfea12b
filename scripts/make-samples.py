#!/usr/bin/env python3
"""Writes a few sample FITS files for trying the viewer: a synthetic star
field of 512 x 512 pixels in each of the four sample formats, a small
cube, a camera frame as cameras write them (unsigned 16-bit counts through
BZERO, a sky of about 2000 counts with noise, stars, hot pixels and cosmic
rays at 65535), and gzip-compressed copies of the star field and the frame
(.fits.gz). Standard library only."""
import gzip
import math
import os
import random
import struct
import sys

out = sys.argv[1] if len(sys.argv) > 1 else "samples"
os.makedirs(out, exist_ok=True)


def header(bitpix, axes, extra=()):
    cards = ["SIMPLE  = %20s" % "T", "BITPIX  = %20d" % bitpix, "NAXIS   = %20d" % len(axes)]
    cards += ["NAXIS%d  = %20d" % (i + 1, n) for i, n in enumerate(axes)]
    cards += list(extra)
    cards += ["OBJECT  = 'Synthetic star field'", "ORIGIN  = 'skorvane make-samples'", "END"]
    text = "".join(c.ljust(80)[:80] for c in cards)
    return (text + " " * (-len(text) % 2880)).encode("ascii")


def star_field(w, h, seed):
    rnd = random.Random(seed)
    sky = [[100.0 + rnd.gauss(0, 4) for _ in range(w)] for _ in range(h)]
    for _ in range(220):
        cx, cy = rnd.uniform(0, w), rnd.uniform(0, h)
        peak = min(rnd.expovariate(1 / 500.0) + 80, 2500.0)
        sigma = rnd.uniform(0.8, 2.2)
        r = int(4 * sigma) + 1
        for y in range(max(0, int(cy) - r), min(h, int(cy) + r + 1)):
            row = sky[y]
            for x in range(max(0, int(cx) - r), min(w, int(cx) + r + 1)):
                row[x] += peak * math.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (2 * sigma * sigma))
    # A faint galaxy in the middle, so the grey ramp has something to show.
    for y in range(h):
        for x in range(w):
            dx, dy = (x - w * 0.55) / 60.0, (y - h * 0.45) / 25.0
            sky[y][x] += 900 * math.exp(-(dx * dx + dy * dy))
    return sky


def write(name, bitpix, axes, planes, extra=()):
    fmt = {8: ">B", 16: ">h", 32: ">i", -32: ">f"}[bitpix]
    data = bytearray()
    for plane in planes:
        for row in plane:
            for v in row:
                data += struct.pack(fmt, v)
    data += b"\0" * (-len(data) % 2880)
    with open(os.path.join(out, name), "wb") as f:
        f.write(header(bitpix, axes, extra) + bytes(data))


field = star_field(512, 512, 1)
top = max(max(r) for r in field)
write("stars-8bit.fits", 8, [512, 512], [[[min(255, int(v / top * 255 * 3)) for v in r] for r in field]])
write("stars-16bit.fits", 16, [512, 512], [[[min(32767, int(v * 10)) for v in r] for r in field]])
write("stars-32bit.fits", 32, [512, 512], [[[int(v * 1000) for v in r] for r in field]])
write("stars-float.fits", -32, [512, 512], [field], ["BUNIT   = 'ADU'"])
cube = [star_field(128, 96, s) for s in (2, 3, 4)]
write("cube-16bit.fits", 16, [128, 96, 3], [[[int(v) for v in r] for r in p] for p in cube])


def camera_frame(w, h, seed):
    rnd = random.Random(seed)
    sky = [[2000.0 + 300.0 * x / w + rnd.gauss(0, 45) for x in range(w)] for _ in range(h)]
    for _ in range(300):
        cx, cy = rnd.randrange(w), rnd.randrange(h)
        peak = 200 + rnd.expovariate(1 / 3000.0)
        for y in range(max(0, cy - 8), min(h, cy + 9)):
            row = sky[y]
            for x in range(max(0, cx - 8), min(w, cx + 9)):
                row[x] += peak * math.exp(-((x - cx) ** 2 + (y - cy) ** 2) / 8.0)
    for _ in range(300):
        sky[rnd.randrange(h)][rnd.randrange(w)] = 65535.0
    for _ in range(40):
        x, y = rnd.randrange(4, w - 8), rnd.randrange(4, h - 8)
        for k in range(4):
            sky[y + k][x + k] = 65535.0
    return [[int(min(65535.0, v)) - 32768 for v in r] for r in sky]


write("camera-16bit.fits", 16, [1536, 1024], [camera_frame(1536, 1024, 5)],
      ["BZERO   = %20d" % 32768, "BSCALE  = %20d" % 1])
# gzip -n: no name, no time in the stream, so the bytes are the same each run.
for name in ("stars-16bit.fits", "camera-16bit.fits"):
    with open(os.path.join(out, name), "rb") as f:
        data = f.read()
    with open(os.path.join(out, name + ".gz"), "wb") as f:
        f.write(gzip.compress(data, 6, mtime=0))
print("samples written to", out)
