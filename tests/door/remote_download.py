#!/usr/bin/env python3
"""A caller on a pseudo-terminal downloads the offered file of the example with
a real rz, through the door, the dsz adapter and lrzsz, and is upgraded.

usage: remote_download.py SOURCE_DIR BINARY_DIR
"""
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time
import tty


def main():
    source, binary = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="gatepass-remote-")
    try:
        door_dir = os.path.join(work, "door")
        caller_dir = os.path.join(work, "caller")
        shutil.copytree(os.path.join(source, "examples"), door_dir)
        os.makedirs(caller_dir)
        os.makedirs(os.path.join(door_dir, "BBS", "GEN"))
        shutil.copy(os.path.join(door_dir, "dropfiles", "DOOR.SYS"),
                    os.path.join(door_dir, "BBS", "DOOR.SYS"))
        cfg = os.path.join(door_dir, "gatepass.cfg")
        lines = open(cfg, "rb").read().split(b"\r\n")
        lines[0] = b"C:\\BBS\\DOOR.SYS"
        open(cfg, "wb").write(b"\r\n".join(lines))

        master, slave = pty.openpty()
        tty.setraw(slave)
        env = dict(os.environ, GATEPASS_LINE=os.ttyname(slave), GATEPASS_DRIVE_C=door_dir,
                   PATH=binary + os.pathsep + os.environ.get("PATH", ""))
        env.pop("DSZLOG", None)
        door = subprocess.Popen([os.path.join(binary, "gatepass"), "gatepass.cfg"], cwd=door_dir,
                                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

        def drain(seconds):
            end = time.time() + seconds
            out = b""
            while time.time() < end:
                ready, _, _ = select.select([master], [], [], 0.05)
                if ready:
                    out += os.read(master, 4096)
            return out

        def until(text, seconds=15):
            end = time.time() + seconds
            out = b""
            while time.time() < end and text not in out:
                ready, _, _ = select.select([master], [], [], 0.05)
                if ready:
                    out += os.read(master, 4096)
            if text not in out:
                raise SystemExit("never saw %r; got %r" % (text, out[-300:]))

        until(b"[6n")
        os.write(master, b"\x1b[1;1R")  # an ANSI terminal answers the probe
        until(b"ENTER")
        os.write(master, b"\r")
        until(b"Enter R, I, Q or G")
        os.write(master, b"R")
        until(b"letter of your choice")
        os.write(master, b"Z")
        until(b"to abort")
        os.write(master, b"B")
        until(b"Catch it!")
        drain(0.3)
        rz = subprocess.run(["rz"], cwd=caller_dir, stdin=master, stdout=master,
                            stderr=subprocess.DEVNULL, timeout=60)
        until(b"Hit Any Key To Continue")
        os.write(master, b" ")
        until(b"Enter R, I, Q or G")
        os.write(master, b"Q")
        door.wait(timeout=30)

        sent = open(os.path.join(door_dir, "ADS", "BOARD.TXT"), "rb").read()
        received = open(os.path.join(caller_dir, "BOARD.TXT"), "rb").read()
        drop = open(os.path.join(door_dir, "BBS", "DOOR.SYS"), "rb").read().split(b"\r\n")
        before = open(os.path.join(door_dir, "dropfiles", "DOOR.SYS"), "rb").read().split(b"\r\n")
        activity = open(os.path.join(door_dir, "BBS", "GEN", "activity.003"), "rb").read()
        checks = [
            ("rz finished", rz.returncode == 0),
            ("the bytes arrived whole", received == sent),
            ("the door ended with 0", door.returncode == 0),
            ("the new level was written back", drop[14] == b"20"),
            ("the example caller went up", int(before[14]) < int(drop[14])),
            ("the caller list has the caller", os.path.exists(os.path.join(door_dir, "GPASS.Dat"))),
            ("the marker went with Q", not os.path.exists(os.path.join(door_dir, "UP3"))),
            ("the success was logged", b"Successful Gatepass Download of ADS\\BOARD.TXT" in activity),
        ]
        failed = [name for name, ok in checks if not ok]
        for name, ok in checks:
            print(("ok   " if ok else "FAIL ") + name)
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
