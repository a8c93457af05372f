"""A download watched from the sysop's terminal (tmux): while the driver
sends, the status rows show the file, the bytes gone and the rate, rising
once a second; the caller gets the file and the screens exactly as ever.
Sysops attached with `gatepass --attach`, and `gatepass --list`, see the same
progress while it runs."""
import os
import re
import select
import shlex
import subprocess
import threading
import time
import unittest

from harness import Caller, Node, GATEPASS, SLOW, Pane, TmuxServer, put, require
from test_calls import read_fixture

SIZE = 3 << 19  # 1.5 MB
UNITS = {"bytes": 1, "KB": 1 << 10, "MB": 1 << 20}
PROGRESS = r"BIG\.ZIP ([\d.]+) (bytes|KB|MB) of %s, (\d+) cps, (\d+:\d\d|-:--) left"
FIGURES = re.compile("Sending " + PROGRESS % r"1\.5 MB")


def sent_bytes(found):
    """The byte count a match of PROGRESS shows."""
    return float(found.group(1)) * UNITS[found.group(2)]


def offer(node, size):
    """Writes the offered file of `size` random bytes in one piece, as a file
    a sysop has just copied in (the page cache may hold it in large folios,
    which the sender's mapping can take in whole at its first touch; the
    door counts no more of the mapping than the sender has written)."""
    node.write("ADS/BIG.ZIP", os.urandom(size))


class ThrottledReceiver:
    """rz on the caller's side of the line, reading what the door sends at
    about 400 KB a second through a pipe, so that the transfer takes a few
    seconds; everything it was sent is kept."""

    def __init__(self, caller, directory):
        self.caller = caller
        self.got = bytearray()
        read_end, self.write_end = os.pipe()
        caller.pause()
        self.proc = subprocess.Popen(["rz", "-y"], cwd=directory, stdin=read_end,
                                     stdout=caller.fd, stderr=subprocess.DEVNULL)
        os.close(read_end)
        self.thread = threading.Thread(target=self._pump, daemon=True)
        self.thread.start()

    def _pump(self):
        while self.proc.poll() is None:
            ready, _, _ = select.select([self.caller.fd], [], [], 0.05)
            if not ready:
                continue
            try:
                chunk = os.read(self.caller.fd, 8192)
            except OSError:
                break
            self.got.extend(chunk)
            try:
                os.write(self.write_end, chunk)
            except OSError:
                break
            time.sleep(0.02)

    def wait(self):
        rc = self.proc.wait(timeout=60 * SLOW)
        self.thread.join(5)
        os.close(self.write_end)
        # What was read past the session's end (the ZFIN header, then the
        # sender's "OO") is the door's next screen: it goes to the caller's
        # terminal, as it would have without the pipe.
        end = self.got.rfind(b"\x18B08")
        oo = self.got.find(b"OO", end) if end >= 0 else -1
        if oo >= 0:
            tail = bytes(self.got[oo:]).lstrip(b"O")
            del self.got[len(self.got) - len(tail):]
            self.caller.take(tail)
        self.caller.resume()
        return rc


class ProgressOnTheSysopsRows(unittest.TestCase):
    def setUp(self):
        require("tmux", "rz")
        self.node = Node()
        self.addCleanup(self.node.cleanup)
        node = self.node
        node.door_files()
        offer(node, SIZE)
        node.copy_fixture("pcboard_sys/typical_pcboard.sys", "PCBOARD.SYS")
        node.write("PCBOARD.SYS", put(read_fixture("pcboard_sys/typical_pcboard.sys"), 18,
                                      b"38400"))
        node.copy_fixture("pcboard_sys/typical_pcboard.dat", "PCBOARD.DAT")
        node.copy_fixture("pcboard_sys/typical_users", "USERS")
        node.config("PCBOARD.SYS", offer="ADS\\BIG.ZIP")
        self.socket = "gp-progress-%d" % os.getpid()
        self.addCleanup(self.tmux, "kill-server")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                              capture_output=True, text=True, check=False).stdout

    def rows(self):
        lines = self.tmux("capture-pane", "-p", "-t", "door").split("\n")
        return [line.rstrip() for line in (lines + [""] * 25)[:25]]

    def start_door(self, console_dir=None):
        master, slave = os.openpty()
        console = "GATEPASS_CONSOLE_DIR=%s " % shlex.quote(console_dir) if console_dir else ""
        command = ("env TERM=tmux-256color LANG=C.UTF-8 GATEPASS_LINE=%s PATH=%s:$PATH "
                   "%s%s gatepass.cfg; echo DOOR-EXIT=$?; sleep 60"
                   % (os.ttyname(slave), shlex.quote(self.node.bin), console,
                      shlex.quote(GATEPASS)))
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "door", "-c",
                  self.node.dir, command)
        caller = Caller(master)
        self.node.caller = caller
        time.sleep(0.5 * SLOW)
        os.close(slave)
        return caller

    def test_rows_show_rising_figures_and_the_caller_sees_none(self):
        caller = self.start_door()
        self.to_the_protocol_screen(caller)
        before = bytes(caller.raw)
        caller.send("B")
        time.sleep(0.3 * SLOW)
        received = self.node.path(".received")
        os.makedirs(received)
        receiver = ThrottledReceiver(caller, received)

        seen = []  # (bytes sent as shown, the whole row 24, row 25)
        while receiver.proc.poll() is None:
            rows = self.rows()
            found = FIGURES.search(rows[23])
            if found:
                seen.append((sent_bytes(found), rows[23], rows[24]))
            time.sleep(0.25)
        self.assertEqual(receiver.wait(), 0)
        with open(self.node.path("ADS/BIG.ZIP"), "rb") as sent, \
                open(os.path.join(received, "BIG.ZIP"), "rb") as got:
            self.assertEqual(got.read(), sent.read())

        counts = sorted(set(s[0] for s in seen))
        self.assertGreaterEqual(len(counts), 3, "no rising byte counts:\n%s"
                                % "\n".join(s[1] for s in seen))
        self.assertEqual([s[0] for s in seen], sorted(s[0] for s in seen), "counts went back")
        self.assertLessEqual(counts[-1], SIZE)
        # Row 24: the node first, the clock at column 75; row 25: the bar, the
        # share and the clock.
        row24, row25 = seen[-1][1], seen[-1][2]
        self.assertTrue(row24.startswith("4  Sending BIG.ZIP "), row24)
        self.assertRegex(row24[74:79], r"\d\d:\d\d")
        self.assertRegex(row25, r"^ [█░]{40} +\d+% +\d+:\d\d so far +\d+ \d\d:\d\d$")

        # The success screen; the status line is back in place of the figures.
        caller.wait_for("Hit Any Key To Continue... >>", timeout=20)
        rows = self.rows()
        self.assertIn("HOME=Help", rows[24])
        self.assertNotIn("Sending", rows[23])
        # None of it ever went to the caller, on the screens or in the transfer.
        with caller.lock:
            after = bytes(caller.raw[len(before):])
        for stream in (after, bytes(receiver.got)):
            self.assertNotIn(b"Sending BIG", stream)
            self.assertNotIn(b" cps, ", stream)
        caller.send("x")
        caller.wait_for("Enter R, I, Q or G")
        caller.send("Q")
        deadline = time.time() + 20 * SLOW
        while time.time() < deadline and not any("DOOR-EXIT=" in r for r in self.rows()):
            time.sleep(0.2)
        self.assertIn("DOOR-EXIT=0", "\n".join(self.rows()))

    def to_the_protocol_screen(self, caller):
        caller.wait_for("Press (ENTER) to Continue")
        caller.send("\r")
        caller.wait_for("Enter R, I, Q or G")
        caller.send("R")
        caller.wait_for("Please enter the letter of your choice now:")
        caller.send("Z")
        caller.wait_for("PRESS B to BEGIN, or any other key to abort. >>")

    def test_attached_sysops_and_the_list_see_the_progress(self):
        # Twice the size of the other test's file: the transfer lasts long
        # enough for a late sysop and a --list while it runs.
        size = 2 * SIZE
        offer(self.node, size)
        progress = PROGRESS % r"3\.0 MB"
        on_rows = re.compile(r"^4  Sending " + progress)
        console_dir = self.node.path("console")
        clients = TmuxServer("gp-progress-clients-%d" % os.getpid())
        self.addCleanup(clients.tmux, "kill-server")
        client_env = {"TERM": "tmux-256color", "GATEPASS_CONSOLE_DIR": console_dir,
                      "SHELL": "/bin/sh", "LANG": "C.UTF-8"}

        def attach(name):
            return Pane(clients, name, self.node.dir, "%s --attach 4" % shlex.quote(GATEPASS),
                        client_env)

        def listed():
            out = subprocess.run([GATEPASS, "--list"], capture_output=True, text=True,
                                 env=dict(os.environ, GATEPASS_CONSOLE_DIR=console_dir),
                                 timeout=10 * SLOW)
            self.assertEqual(out.returncode, 0, out.stderr)
            return out.stdout.splitlines()[1]

        caller = self.start_door(console_dir)
        self.to_the_protocol_screen(caller)
        sysop = attach("sysop")
        sysop.shows("PRESS B to BEGIN, or any other key to abort. >>")
        caller.send("B")
        time.sleep(0.3 * SLOW)
        received = self.node.path(".received")
        os.makedirs(received)
        receiver = ThrottledReceiver(caller, received)

        seen = []  # bytes sent as the attached sysop's row 24 shows them
        late = late_saw = line = None
        while receiver.proc.poll() is None:
            found = on_rows.search(sysop.rows()[23])
            if found:
                seen.append(sent_bytes(found))
            if late is None and re.search(progress, self.rows()[23]):
                # The door's own screen shows counts: a second sysop attaches
                # now, and the node's line is listed.
                late = attach("late")
                late_saw = late.wait_for(lambda r: on_rows.search(r[23]), "the progress rows",
                                         timeout=2)
                line = listed()
            time.sleep(0.2)
        self.assertEqual(receiver.wait(), 0)
        with open(self.node.path("ADS/BIG.ZIP"), "rb") as sent, \
                open(os.path.join(received, "BIG.ZIP"), "rb") as got:
            self.assertEqual(got.read(), sent.read())

        self.assertGreaterEqual(len(set(seen)), 3, "no rising byte counts: %r" % seen)
        self.assertEqual(seen, sorted(seen), "counts went back")
        self.assertLessEqual(seen[-1], size)
        self.assertIsNotNone(late, "the door's screen never showed a count")
        self.assertRegex(late_saw[24], r"^ [█░]{40} +\d+% +\d+:\d\d so far +\d+ \d\d:\d\d$")
        self.assertIn("watching", late.wait_for(lambda r: r[25].strip(), "its note")[25])
        self.assertRegex(line, r"^   4  \S.* +\d\d:\d\d +2  transfer: " + progress + "$")

        # The success screen: both sysops have the status line back, the
        # door's own rows.
        caller.wait_for("Hit Any Key To Continue... >>", timeout=20)
        for client in (sysop, late):
            rows = client.wait_for(lambda r: r[:25] == self.rows(), "the door's screen")
            self.assertIn("HOME=Help", rows[24])
            self.assertNotIn("Sending", rows[23])
        caller.send("x")
        caller.wait_for("Enter R, I, Q or G")
        caller.send("Q")
        sysop.shows("The door on node 4 has ended at ", timeout=20)
        deadline = time.time() + 20 * SLOW
        while time.time() < deadline and not any("DOOR-EXIT=" in r for r in self.rows()):
            time.sleep(0.2)
        self.assertIn("DOOR-EXIT=0", "\n".join(self.rows()))


if __name__ == "__main__":
    unittest.main()
