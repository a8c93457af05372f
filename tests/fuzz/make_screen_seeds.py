#!/usr/bin/env python3
"""Builds the seed corpus of markup_fuzz or ansi_console_fuzz from the example
board's screens and texts and a few hand-made lines.

Called as: make_screen_seeds.py FIXTURES_DIR OUT_DIR TARGET. The targets read
their settings from the end of the input (FuzzedDataProvider) and the text from
its start, so each seed is a text followed by a few setting bytes."""
import os
import sys

fixtures, out, target = sys.argv[1], sys.argv[2], sys.argv[3]
examples = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(fixtures))), "examples")
os.makedirs(out, exist_ok=True)


def example(name):
    with open(os.path.join(examples, name), "rb") as f:
        return f.read()


ESC = b"\x1b"
# Prompts and screen lines of the door, in the markup the door prints them with.
markup_lines = [
    b"PRESS %`B` to }B}EGIN, or any other key to abort. >> ",
    b"Please enter your choice now or press {Q{ to Quit: ",
    b"     Choose {[{%}Y}{]{ to try again.",
    b"Thank you for using ^Gatepass^",
    b"*@cyan@ %*@blink@ *%@both@ @unpaired *@ %}",
    b" Press (%}ENTER}) to Continue or (%}E}) to Exit ",
]
markup_lines += [line for line in example("gatepas4.scr").split(b"\r\n") if line.strip()][:40]

# What reaches the local screen through the console device.
ansi_texts = [
    example("OVERVIEW.TXT"),
    example("RATES.TXT"),
    ESC + b"[2J" + ESC + b"[1;37;44mTitle" + ESC + b"[0m\r\n" + ESC + b"[5;43f" + ESC +
    b"[1;36;40mA" + ESC + b"[0m: Read",
    ESC + b"[s" + ESC + b"[25;80H*" + ESC + b"[u" + ESC + b"[99B" + ESC + b"[99C" + ESC + b"[K",
    ESC + b"[?25l" + ESC + b"(B" + ESC + b"[0;1;5;7;31;42m" + b"x" * 100 + b"\r\n" * 30,
    b"\t\tTabs\x08\x08 and bells\x07\r\n" + ESC + b"[1J" + ESC + b"[0J" + ESC + b"[2K",
]

if target == "markup_fuzz":
    # fg 11, bg 0, flags (markup on, ANSI caller), row 5, column 43: read from the end.
    settings = bytes([43, 5, 0x80, 0x00, 13, 2])
    seeds = [line + settings for line in markup_lines]
else:
    # Pieces of up to 64 bytes; window 1..23; cursor at 1,1; light grey.
    settings = bytes([16] * 40 + [7, 0, 0, 1])
    seeds = [text + settings for text in ansi_texts]

for number, seed in enumerate(seeds):
    with open(os.path.join(out, "seed%02d" % number), "wb") as f:
        f.write(seed)
