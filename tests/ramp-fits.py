#!/usr/bin/env python3
"""Writes the real-window tests' fixture: a 64 x 32 16-bit image whose
sample is its column (Min 0, Max 63). usage: ramp-fits.py PATH"""
import struct
import sys

cards = ["SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
         "NAXIS1  =                   64", "NAXIS2  =                   32", "END"]
head = "".join(c.ljust(80) for c in cards)
head += " " * (-len(head) % 2880)
data = b"".join(struct.pack(">h", x) for y in range(32) for x in range(64))
data += b"\0" * (-len(data) % 2880)
open(sys.argv[1], "wb").write(head.encode() + data)
