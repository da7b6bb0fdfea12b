#!/usr/bin/python3
"""Files written by astropy, read back by skorvane-tool.

For each sample format, astropy writes an image (with and without scaling
keywords, and a cube); `info` must report astropy's raw samples' minimum and
maximum, and `render` must give, pel for pel, the grey levels worked out
here from the raw samples with the viewer's colour map and default ramp.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from astropy.io import fits

tool = sys.argv[1]


def info(path):
    out = subprocess.run([tool, "info", path], capture_output=True, text=True, check=True).stdout
    return dict(line.split("=", 1) for line in out.splitlines())


def expected_grey(raw, lo, hi):
    slope = np.float64(64.0) / (np.float64(hi) - np.float64(lo))
    with np.errstate(invalid="ignore", over="ignore"):
        product = (raw.astype(np.float64) - lo) * slope
    ok = np.isfinite(product) & (np.abs(product) < 2.0 ** 63)
    index = np.zeros(raw.shape, dtype=np.int64)
    index[ok] = np.trunc(product[ok]).astype(np.int64)
    index = (index & 0xFFFFFFFF).astype(np.uint64)
    index = np.minimum(index, 63)
    return np.clip(4 * index, 0, 255).astype(np.uint8)


def read_png(path):
    # Through ImageMagick's plain greyscale dump, to stay independent of the tool.
    out = subprocess.run(["convert", path, "-depth", "8", "gray:-"], capture_output=True, check=True).stdout
    return np.frombuffer(out, dtype=np.uint8)


rng = np.random.default_rng(5)
cases = {
    "u8": (rng.integers(0, 256, (37, 53)).astype(np.uint8), {}),
    "i16": (rng.integers(-32768, 32767, (40, 31)).astype(np.int16), {}),
    "i16_bzero": (rng.integers(-32768, 32767, (20, 30)).astype(np.int16), {"BZERO": 32768.0, "BSCALE": 1.0}),
    "i32": (rng.integers(-2**31, 2**31 - 1, (25, 33)).astype(np.int32), {}),
    "f32": (rng.normal(100.0, 30.0, (64, 48)).astype(np.float32), {}),
    "f32_nan": (np.where(rng.random((16, 16)) < 0.1, np.nan, rng.random((16, 16))).astype(np.float32), {}),
    "cube": (rng.integers(0, 1000, (3, 12, 10)).astype(np.int16), {}),
}
failures = 0
with tempfile.TemporaryDirectory() as d:
    for name, (data, keys) in cases.items():
        path = os.path.join(d, name + ".fits")
        hdu = fits.PrimaryHDU(data)
        for k, v in keys.items():
            hdu.header[k] = v
        hdu.writeto(path)
        # The raw samples as the file holds them, without scaling.
        with fits.open(path, do_not_scale_image_data=True) as f:
            raw = f[0].data
        facts = info(path)
        lo, hi = np.nanmin(raw.astype(np.float64)), np.nanmax(raw.astype(np.float64))
        if float(facts["Min"]) != lo or float(facts["Max"]) != hi:
            print(f"{name}: info says {facts['Min']}..{facts['Max']}, astropy {lo}..{hi}")
            failures += 1
        png = os.path.join(d, name + ".png")
        subprocess.run([tool, "render", path, png], check=True)
        plane = raw[0] if raw.ndim == 3 else raw
        want = expected_grey(plane[::-1], lo, hi).ravel()   # top row first
        got = read_png(png)
        if got.shape != want.shape or not np.array_equal(got, want):
            print(f"{name}: {np.count_nonzero(got != want)} pels differ")
            failures += 1
        else:
            print(f"{name}: ok ({plane.shape[1]}x{plane.shape[0]}, range {lo}..{hi})")
sys.exit(1 if failures else 0)
