#!/usr/bin/env python3
"""Builds the seed corpus of drop_file_fuzz from our fixtures: each seed is the
kind byte the target expects followed by the file(s) of that kind."""
import os
import sys

fixtures, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)


def read(rel):
    with open(os.path.join(fixtures, rel), "rb") as f:
        return f.read()


seeds = {
    "pcboard_sys": bytes([0]) + read("pcboard_sys/typical_pcboard.sys") + read("pcboard_sys/typical_users"),
    "users_sys": bytes([1]) + read("pcboard_sys/typical_pcboard.sys") +
                 read("users_sys/typical_users.sys") + read("pcboard_sys/typical_users"),
    "door_sys": bytes([2]) + read("door_sys/typical.sys"),
    "callinfo_bbs": bytes([3]) + read("callinfo_bbs/typical.bbs"),
    "chain_txt": bytes([4]) + read("chain_txt/typical.txt"),
    "dorinfo_def": bytes([5]) + read("dorinfo_def/typical.def"),
    "sfdoors_dat": bytes([6]) + read("sfdoors_dat/typical.dat"),
    "gtuser_bbs": bytes([8]) + read("gtuser_bbs/typical.bbs"),
    "tribbs_sys": bytes([9]) + read("tribbs_sys/typical.sys"),
    "door32_sys": bytes([10]) + read("door32_sys/telnet.sys"),
    "door32_sys_lf": bytes([10]) + read("door32_sys/local_lf.sys"),
}
door = read("userinfo_dat/typical_door.sys")
info = read("userinfo_dat/typical.dat")
# The target splits the input in half: pad the shorter part with line ends.
half = max(len(door), len(info))
seeds["userinfo_dat"] = bytes([7]) + door.ljust(half, b"\n") + info.ljust(half, b"\n")
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
