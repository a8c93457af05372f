#!/usr/bin/env python3
"""Builds the seed corpus of line_filter_fuzz: what telnet clients send at
connect and while the caller types, cursor-position answers, and the broken
forms the filters must survive.

Called as: make_line_seeds.py FIXTURES_DIR OUT_DIR TARGET. The target takes
its choices from the last 16 bytes, so each seed ends with 16 of them."""
import os
import sys

out = sys.argv[2]
os.makedirs(out, exist_ok=True)

IAC, SB, SE = b"\xff", b"\xff\xfa", b"\xff\xf0"
WILL, WONT, DO, DONT = (IAC + bytes([c]) for c in (251, 252, 253, 254))
CHOICES = bytes([3, 7, 40, 2, 9, 3, 1, 6, 0, 5, 4, 3, 2, 1, 0, 7])

seeds = {
    "connect": DO + b"\x03" + WILL + b"\x18" + WILL + b"\x1f" + DO + b"\x00" + WILL + b"\x00" +
               SB + b"\x1f\x00\x50\x00\x19" + SE + SB + b"\x18\x00ANSI" + SE,
    "typing": b"r\r\x00z\r\nb\r\x00q" + IAC + IAC + b"x",
    "cursor_report": b"\x1b[24;80R\x1b[1;1Rr\r\x00",
    "split_commands": b"a" + IAC + b"\xfd" + b"\x03b" + SB + b"\x18\x01abc" + DO + b"\x01c",
    "flood": (DO + b"\x03" + DONT + b"\x18" + WILL + b"\x01") * 40,
    "compress": SB + b"\x56" + SE + b"\x78\x9c\x4b\x49\x4d\xcb\x49\x2c\x49\x4d\x51\xc8\x4e\xad"
                b"\x2c\x06\x00\x23\x7b\x05\x16" + b"after",
    "truncated": SB + b"\x18" + b"k" * 700,
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data + CHOICES)
