#!/usr/bin/python3
"""Writes large synthetic star fields for the comparison scripts: sky noise,
a few thousand stars and a faint galaxy, as FITS files.

usage: make-large.py DIR SIZE BITPIX [SIZE BITPIX ...]
writes DIR/large-SIZE-BITPIX.fits (BITPIX 16 or -32), unless it exists.
A BITPIX written as noise16 or noise-32 gives pure Gaussian noise instead,
in DIR/noise-SIZE-BITPIX.fits: the hard case for a compressor."""
import os
import sys

import numpy as np


def star_field(n, seed):
    rng = np.random.default_rng(seed)
    sky = (100.0 + rng.normal(0.0, 4.0, (n, n))).astype(np.float32)
    stars = n * n // 20000
    ys, xs = rng.integers(8, n - 8, stars), rng.integers(8, n - 8, stars)
    peaks = np.minimum(rng.exponential(500.0, stars) + 80.0, 2500.0)
    yy, xx = np.mgrid[-6:7, -6:7]
    for y, x, p in zip(ys, xs, peaks):
        sky[y - 6:y + 7, x - 6:x + 7] += (p * np.exp(-(xx * xx + yy * yy) / 4.5)).astype(np.float32)
    c = np.arange(n, dtype=np.float32)
    gx = np.exp(-((c - n * 0.55) / (n / 8.0)) ** 2)
    gy = np.exp(-((c - n * 0.45) / (n / 20.0)) ** 2)
    sky += (900.0 * np.outer(gy, gx)).astype(np.float32)
    return sky


def noise(n, seed):
    rng = np.random.default_rng(seed)
    return (1000.0 + rng.normal(0.0, 300.0, (n, n))).astype(np.float32)


def write(path, n, bitpix, kind):
    field = star_field(n, n) if kind == "large" else noise(n, n)
    data = np.minimum(field * 10, 32767).astype(">i2") if bitpix == 16 else field.astype(">f4")
    cards = ["SIMPLE  = %20s" % "T", "BITPIX  = %20d" % bitpix, "NAXIS   = %20d" % 2,
             "NAXIS1  = %20d" % n, "NAXIS2  = %20d" % n, "END"]
    head = "".join(c.ljust(80) for c in cards)
    head += " " * (-len(head) % 2880)
    raw = data.tobytes()
    with open(path + ".tmp", "wb") as f:
        f.write(head.encode("ascii"))
        f.write(raw)
        f.write(b"\0" * (-len(raw) % 2880))
    os.replace(path + ".tmp", path)


out = sys.argv[1]
os.makedirs(out, exist_ok=True)
args = sys.argv[2:]
for size, bitpix in zip(args[::2], args[1::2]):
    kind = "noise" if bitpix.startswith("noise") else "large"
    bitpix = bitpix[len("noise"):] if kind == "noise" else bitpix
    path = os.path.join(out, "%s-%s-%s.fits" % (kind, size, bitpix.replace("-", "m")))
    if not os.path.exists(path):
        write(path, int(size), int(bitpix), kind)
    print(path)
