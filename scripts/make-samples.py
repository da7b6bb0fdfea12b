#!/usr/bin/env python3
"""Writes a few sample FITS files for trying the viewer: a synthetic star
field of 512 x 512 pixels in each of the four sample formats, and a small
cube. Standard library only."""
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
print("samples written to", out)
