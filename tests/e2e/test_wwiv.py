"""The README's WWIV 5 recipe under an emulation of WWIV's four exec modes for
a chain (boards.Wwiv): a whole call with a download of the control bytes, a
hang-up at a menu and one during the transfer, through the README's wrapper
with each mode's command line; and the six drop files as WWIV writes them,
read as WWIV means them."""
import json
import os
import signal
import subprocess
import sys
import time
import unittest

import boards
import test_boards
from harness import GATEPASS, SLOW, DoorTest

# The call steps every board's test runs (test_boards keeps no name for it).
BoardCall = test_boards.Mystic.__bases__[0]
CONTROL = test_boards.CONTROL
DEADLINE = test_boards.DEADLINE


class WwivCall(BoardCall):
    drop_name = "door32.sys"
    mode = None
    listen = False

    def make_board(self):
        return boards.Wwiv(self.node, self.mode)

    def history(self):
        path = self.node.path("gatepass-history.jsonl")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def activity(self):
        return self.node.read("activity.001").decode("cp437") \
            if self.node.exists("activity.001") else ""

    def assertBoardEnded(self, rc):
        """The door's exit status, or, in the listen modes, the SIGKILL the
        board sends its shell when the door's connection closes; nothing else
        was signalled."""
        if self.listen:
            self.assertIn(rc, (0, -signal.SIGKILL))
            for sig, comm in self.board.signals:
                self.assertEqual((sig, comm), (signal.SIGKILL, "gatepass-wwiv"),
                                 "the SIGKILL went to the wrapper's shell, not the door")
        else:
            self.assertEqual(rc, 0)
            self.assertEqual(self.board.signals, [])

    def assertDropFilesAsWritten(self):
        # WWIV reads none of its drop files back; the door leaves them alone.
        for name, data in self.board.written.items():
            with open(os.path.join(self.board.temp, name), "rb") as f:
                self.assertEqual(f.read(), data, name)

    def assertRecordsKept(self, end):
        """The call's records survived however the board ended it: one
        history line with this ending, and the door's exit in the activity log."""
        calls = self.history()
        self.assertEqual(len(calls), 1, calls)
        self.assertEqual(calls[0].get("ended"), end, calls[0])
        self.assertIn("Entered the Gatepass Door", self.activity())

    def test_whole_call_downloads_the_control_bytes_whole(self):
        caller = self.start_call()
        rz_dir = self.choose_download(caller)
        rc, took = caller.receive(rz_dir)
        self.assertEqual(rc, 0, bytes(self.board.stderr_log))
        with open(os.path.join(rz_dir, "CONTROL.ZIP"), "rb") as f:
            received = f.read()
        self.assertEqual(len(received), len(CONTROL))
        self.assertTrue(received == CONTROL, "the file did not arrive byte for byte")
        sys.stderr.write("\n  WWIV %s: %d bytes in %.2f s, %.0f bytes/s\n"
                         % (self.mode, len(CONTROL), took, len(CONTROL) / took))
        self.success_screen(caller, offer="ADS\\CONTROL.ZIP")
        mark = caller.mark()
        caller.send("Q")
        caller.wait_for("Gatepass comes to you from", since=mark)
        self.assertBoardEnded(self.board.finish())
        self.assertNoChildren()
        self.assertNoSanitizerReport()
        self.assertUpgraded()
        self.assertFalse(self.node.exists("LINTEL.ERR"), self.node.read("LINTEL.ERR")
                         if self.node.exists("LINTEL.ERR") else "")
        self.assertDropFilesAsWritten()
        self.assertRecordsKept("Q")
        self.assertIn("Exited Gatepass Door", self.activity())
        if not self.listen:
            # The board took the line back and opened its session again.
            deadline = time.time() + 2 * SLOW
            while self.board.banners < 2 and time.time() < deadline:
                time.sleep(0.05)
            self.assertEqual(self.board.banners, 2)

    def live_in_session(self):
        """The door's session without zombies: in the listen modes the board
        kills the wrapper's shell, the door is then the init process's child,
        and how soon that reaps it says nothing about the door."""
        out = subprocess.run(["ps", "-eo", "pid=,sid=,stat=,comm="], capture_output=True,
                             text=True).stdout
        rows = [line.split(None, 3) for line in out.splitlines()]
        return [(r[0], r[3]) for r in rows
                if len(r) == 4 and r[1] == str(self.node.proc.pid) and not r[2].startswith("Z")]

    def assertNoChildren(self):
        deadline = time.time() + 2 * SLOW
        while self.live_in_session() and time.time() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.live_in_session(), [], "processes left behind by the door")

    def hang_up_and_time(self, caller, hang_up):
        hung_up = hang_up()
        rc = self.board.finish(timeout=15)
        while self.live_in_session() and time.time() < hung_up + 15:
            time.sleep(0.02)
        elapsed = time.time() - hung_up
        self.assertLess(elapsed, DEADLINE, "the door took %.2f s to end" % elapsed)
        self.assertBoardEnded(rc)
        self.assertNoChildren()
        self.assertNoSanitizerReport()
        if self.listen:
            self.assertTrue(self.board.killed, "the board sent no SIGKILL on the hang-up")

    def test_hang_up_at_a_menu(self):
        caller = self.start_call()
        self.title_to_choice(caller)

        def hang_up():
            caller.close()
            return time.time()
        self.hang_up_and_time(caller, hang_up)
        self.assertDropFilesAsWritten()
        self.assertRecordsKept("hangup")

    def test_hang_up_during_the_transfer(self):
        self.hang_up_during_a_transfer()
        self.assertDropFilesAsWritten()
        self.assertRecordsKept("hangup")
        # The cut transfer is recorded as a lost line, not as a missing log.
        transfers = self.history()[0].get("transfers", [])
        self.assertEqual([(t.get("result"), t.get("code")) for t in transfers], [("lost", "L")])
        self.assertFalse(self.node.exists("GPASS.Dat"), "upgraded on a broken transfer")


class WwivDoor32Socket(WwivCall):
    mode = "door32"


class WwivStdio(WwivCall):
    mode = "stdio"


class WwivListenPort(WwivCall):
    mode = "listen"
    listen = True


class WwivListenUnix(WwivCall):
    mode = "unix"
    listen = True


class WwivReadme(unittest.TestCase):
    def test_the_readme_gives_the_command_lines_the_emulation_runs(self):
        _, section = boards.readme_wrapper("WWIV 5")
        for mode, command in boards.Wwiv.commands.items():
            self.assertIn("`%s`" % command, section, mode)
        self.assertIn("Configuration line 1: `%PCBDIR%door32.sys`", section)


class WwivDropFileCheck(DoorTest):
    """gatepass --check on WWIV's own door32.sys: line 9 as read and the unit
    it was taken in, the minutes that follow."""

    tools = ()

    def test_check_shows_line_9_and_the_unit_it_was_read_in(self):
        node = self.node
        node.door_files()
        node.config("%PCBDIR%door32.sys")
        temp = node.path("temp")
        os.makedirs(temp)
        boards.wwiv_drop_files(temp, boards.WWIV_USER, boards.wwiv_board_values(node.dir))
        for unit, shown in ((None, '"2640" in minutes (GATEPASS_DOOR32_TIME=minutes): 2640 minutes'),
                            ("seconds",
                             '"2640" in seconds (GATEPASS_DOOR32_TIME=seconds): 44 minutes')):
            env = {"PATH": node.bin + ":/usr/bin:/bin", "PCBDIR": temp + "/",
                   "GATEPASS_LINE": "stdio", "HOME": node.dir}
            if unit:
                env["GATEPASS_DOOR32_TIME"] = unit
            done = subprocess.run([GATEPASS, "--check", "gatepass.cfg"], cwd=node.dir, env=env,
                                  capture_output=True, text=True, timeout=20)
            self.assertIn("time on line 9:     " + shown, done.stdout, done.stdout)
        env["GATEPASS_DOOR32_TIME"] = "secs"
        done = subprocess.run([GATEPASS, "--check", "gatepass.cfg"], cwd=node.dir, env=env,
                              capture_output=True, text=True, timeout=20)
        self.assertEqual(done.returncode, 1)
        self.assertIn('GATEPASS_DOOR32_TIME="secs" is neither minutes nor seconds',
                      done.stdout + done.stderr)


del BoardCall, WwivCall

if __name__ == "__main__":
    unittest.main()
