"""Idle benchmark of the real door (by hand, not a CTest test): the door waits
at its first-level screen for a caller on a pseudo-terminal who types nothing;
reports the CPU seconds and the wake-ups of a minute.

    /usr/bin/python3 tests/e2e/idle_bench.py [SECONDS]
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Node, require  # noqa: E402


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def switches(pid):
    counts = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if "ctxt_switches" in line:
                name, value = line.split(":")
                counts[name] = int(value)
    return counts["voluntary_ctxt_switches"] + counts["nonvoluntary_ctxt_switches"]


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 60.0
    require("rz")
    node = Node()
    try:
        node.door_files()
        for fixture, name in (("typical_pcboard.sys", "PCBOARD.SYS"),
                              ("typical_pcboard.dat", "PCBOARD.DAT"),
                              ("typical_users", "USERS")):
            node.copy_fixture("pcboard_sys/" + fixture, name)
        node.config("PCBOARD.SYS")
        caller = node.start(["gatepass.cfg"])
        caller.wait_for("Press (ENTER) to Continue")
        caller.send("\r")
        caller.wait_for("Enter R, I, Q or G")
        time.sleep(1)
        pid = node.proc.pid
        cpu0, sw0, t0 = cpu_seconds(pid), switches(pid), time.time()
        time.sleep(seconds)
        cpu1, sw1, t1 = cpu_seconds(pid), switches(pid), time.time()
        minutes = (t1 - t0) / 60
        print("idle %.1f s at the first-level screen: cpu %.3f s (%.3f s per minute), "
              "%d wake-ups (%.2f per second)" % (t1 - t0, cpu1 - cpu0, (cpu1 - cpu0) / minutes,
                                                 sw1 - sw0, (sw1 - sw0) / (t1 - t0)))
    finally:
        node.cleanup()


if __name__ == "__main__":
    main()
