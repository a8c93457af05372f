"""A caller who has received the offered file and whose line then drops at the
success screen's "Hit Any Key" still goes back to the board with the new level
and is on every record; and the example board's caller, called through
examples/call-example, goes up."""
import os
import pty
import re
import select
import subprocess
import time
import unittest

from harness import BINARY_DIR, SLOW, SOURCE_DIR, Clock, put, require
from test_calls import CallTest, USERS_RECORD, lines_of, read_fixture


class DropAfterSuccess(CallTest):

    def test_line_closed_at_the_success_key_keeps_the_upgrade(self):
        # The caller of the PCBoard fixture is at level 60: 100 is a raise.
        self.pcboard_node(new_security="100")
        clock = Clock()
        caller = self.node.start(["gatepass.cfg"])
        self.title_to_choice(caller)
        rc, rz_dir = self.download(caller)
        self.assertEqual(rc, 0)
        self.check_received(rz_dir)
        caller.wait_for("Hit Any Key To Continue... >>", timeout=20)
        caller.close()
        dropped = time.time()
        self.assertEqual(self.node.wait(timeout=10), 0)
        self.assertLess(time.time() - dropped, 2.0 * SLOW, "the door did not end at once")
        clock.stop()
        self.assertNoChildren()
        self.assertNoSanitizerReport()

        users = read_fixture("pcboard_sys/typical_users")
        self.assertEqual(self.node.read("USERS"), put(users, USERS_RECORD + 107, bytes([100])))
        self.assertIn(self.node.read("PCBOARD.SYS"), self.pcboard_sys_candidates(clock))
        times = self.activity("activity.004", [
            "      * Entered the Gatepass Door at {t}",
            "        Requested download of ADS\\BOARD.TXT via ZModem",
            "        Successful Gatepass Download of ADS\\BOARD.TXT at {t}",
        ], clock)
        self.records_after_upgrade("IRIS IVERSON", "ADS\\BOARD.TXT", "60", "100", times[1], clock)
        # The board has the upgrade: the marker has nothing left to keep.
        self.assertFalse(self.node.exists("UP4"))
        # The transfer log went once it had been read.
        self.assertEqual([n for n in os.listdir(self.node.dir) if n.lower().startswith("dszlog")],
                         [])


class MarkerOfOneCaller(CallTest):
    """A marker left on node 4 raises the caller it names and no one else."""

    def call_and_quit(self, marker):
        self.pcboard_node(new_security="100")
        self.node.write("UP4", marker)
        clock = Clock()
        caller = self.node.start(["gatepass.cfg"])
        self.title_to_choice(caller)
        self.assertEqual(self.quit(caller), 0)
        clock.stop()
        self.assertNoSanitizerReport()
        return clock

    def test_another_callers_marker_leaves_the_level_alone(self):
        marker = b"Yee-ha!\r\nSOMEONE ELSE\r\n100\r\n"
        clock = self.call_and_quit(marker)
        self.assertEqual(self.node.read("USERS"), read_fixture("pcboard_sys/typical_users"))
        self.activity("activity.004", [
            "      * UP4 holds no upgrade for this caller: no change in level",
            "      * Entered the Gatepass Door at {t}",
            "      * Exited Gatepass Door at {t}",
        ], clock)
        self.assertEqual(self.node.read("UP4"), marker)

    def test_the_callers_own_marker_raises_and_goes(self):
        self.call_and_quit(b"Yee-ha!\r\nIRIS IVERSON\r\n100\r\n")
        users = read_fixture("pcboard_sys/typical_users")
        self.assertEqual(self.node.read("USERS"), put(users, USERS_RECORD + 107, bytes([100])))
        self.assertFalse(self.node.exists("UP4"))


class Terminal:
    """The sysop's terminal in front of examples/call-example: it answers the
    door's ANSI probe and reads what arrives as text, colours left out."""

    def __init__(self, fd):
        self.fd = fd
        self.raw = b""
        self.seen = 0  # how far into the text wait_for has looked

    def text(self):
        return re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", self.raw.decode("utf-8", "replace"))

    def pump(self, seconds):
        ready, _, _ = select.select([self.fd], [], [], seconds)
        if ready:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return False
            if not data:
                return False
            if b"\x1b[6n" in data:
                os.write(self.fd, b"\x1b[1;1R")
            self.raw += data
        return True

    def wait_for(self, needle, timeout=15):
        deadline = time.time() + timeout * SLOW
        while time.time() < deadline:
            at = self.text().find(needle, self.seen)
            if at >= 0:
                self.seen = at + len(needle)
                return
            if not self.pump(0.05):
                break
        raise AssertionError("never saw %r; got:\n%s" % (needle, self.text()[-2000:]))

    def send(self, keys):
        os.write(self.fd, keys)

    def rest(self, proc):
        while proc.poll() is None:
            self.pump(0.05)
        while self.pump(0.2):
            pass
        return self.text().replace("\r\n", "\n")


class ExampleBoardCall(unittest.TestCase):
    """examples/call-example on a terminal, as a new sysop runs it."""

    def setUp(self):
        require("rz")

    def run_call(self, ending):
        master, slave = pty.openpty()
        proc = subprocess.Popen([os.path.join(SOURCE_DIR, "examples", "call-example"),
                                 "--bin", BINARY_DIR], stdin=slave, stdout=slave, stderr=slave,
                                start_new_session=True)
        os.close(slave)

        def cleanup():
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            os.close(master)
        self.addCleanup(cleanup)
        term = Terminal(master)
        term.wait_for("Press (ENTER) to Continue", timeout=20)
        term.send(b"\r")
        term.wait_for("Enter R, I, Q or G")
        term.send(b"R")
        term.wait_for("Please enter the letter of your choice now:")
        term.send(b"Z")
        term.wait_for("or any other key to abort.")
        term.send(b"B")
        term.wait_for("rz ended with status 0; received so far: BOARD.TXT", timeout=60)
        term.wait_for("Hit Any Key To Continue... >>", timeout=20)
        ending(term)
        out = term.rest(proc)
        self.assertEqual(proc.wait(timeout=30 * SLOW), 0)
        return out

    def test_the_example_caller_goes_up(self):
        def quit_to_board(term):
            term.send(b" ")
            term.wait_for("Enter R, I, Q or G")
            term.send(b"Q")
        out = self.run_call(quit_to_board)
        self.assertIn("Calling the example board as IRIS IVERSON (security level 10)", out)
        self.assertIn("The door ended with exit status 0.", out)
        self.assertIn("IRIS IVERSON had security level 10 before the call and has 20 now", out)
        self.assertIn("Successful Gatepass Download of ADS\\BOARD.TXT", out)
        self.assertIn("* Exited Gatepass Door at", out)
        self.assertNotIn("marker UP4 is left", out)

    def test_hanging_up_at_the_success_key_keeps_the_upgrade(self):
        out = self.run_call(lambda term: term.send(b"\x1d"))
        self.assertIn("[hanging up]", out)
        self.assertIn("IRIS IVERSON had security level 10 before the call and has 20 now", out)
        self.assertNotIn("The upgrade marker UP4 is left", out)
        self.assertNotIn("* Exited Gatepass Door at", out)

    def test_logging_off_after_the_upgrade_reports_it(self):
        def log_off(term):
            term.send(b" ")
            term.wait_for("Enter R, I, Q or G")
            term.send(b"G")
        out = self.run_call(log_off)
        self.assertNotIn("Traceback", out)
        self.assertIn("The door ended with exit status 62.", out)
        self.assertIn("IRIS IVERSON had security level 10 before the call and has 20 now", out)
        self.assertIn("* Logged off from the Gatepass Door at", out)


if __name__ == "__main__":
    unittest.main()
