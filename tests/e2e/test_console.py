"""The sysop's console in a real terminal: tmux runs a local test run of the
example board, and what tmux shows is read back with capture-pane."""
import os
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import GATEPASS, BINARY_DIR, EXAMPLES, SLOW, require

LEGEND_ROW_25 = ("  F3=Print[N]  F4=Page[N]  F5=Shell  F7=Alarm[N]  F8=Dump  F9=Display"
                 "  F10=Chat")


class LocalConsole(unittest.TestCase):
    HEIGHT = 25

    def setUp(self):
        require("tmux")
        self.dir = tempfile.mkdtemp(prefix="gatepass-e2e-tmux-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        shutil.copytree(EXAMPLES, self.dir, dirs_exist_ok=True)
        self.socket = os.path.basename(self.dir)
        command = "env TERM=tmux-256color PATH=%s:$PATH %s gatepass.cfg LOCAL; " \
                  "echo DOOR-EXIT=$?; sleep 60" % (shlex.quote(BINARY_DIR), shlex.quote(GATEPASS))
        self.tmux("new-session", "-d", "-x", "80", "-y", str(self.HEIGHT), "-s", "door",
                  "-c", self.dir, command)
        self.addCleanup(self.tmux, "kill-server")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                              capture_output=True, text=True, check=False).stdout

    def rows(self):
        lines = self.tmux("capture-pane", "-p", "-t", "door").split("\n")
        lines = (lines + [""] * 25)[:25]
        return [line.rstrip() for line in lines]

    def wait_for(self, test, what, timeout=10):
        deadline = time.time() + timeout * SLOW
        while time.time() < deadline:
            rows = self.rows()
            if test(rows):
                return rows
            time.sleep(0.1)
        self.fail("tmux never showed %s:\n%s" % (what, "\n".join(self.rows())))

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "door", *keys)

    def enter_and_quit(self):
        """Enter from the title to the first-level screen, then Q: the run ends
        with exit status 0."""
        self.keys("Enter")
        self.wait_for(lambda r: any("Enter R, I, Q or G" in line for line in r),
                      "the first-level screen")
        self.keys("Q")
        rows = self.wait_for(lambda r: any("DOOR-EXIT=" in line for line in r), "the exit")
        self.assertIn("DOOR-EXIT=0", "\n".join(rows))

    def test_title_status_line_and_sysop_keys(self):
        rows = self.wait_for(lambda r: "Press (ENTER) to Continue" in r[22], "the title")
        # The screen file's CP437 box drawing arrives as the Unicode glyphs.
        with open(os.path.join(self.dir, "gatepas4.scr"), "rb") as f:
            title = f.read().split(b"\r\n")[:21]
        box = [line[line.index(b"\xc9"):line.rindex(b"\xbb") + 1].decode("cp437")
               for line in title if b"\xc9\xcd" in line]
        self.assertTrue(box, "the example's title has no CP437 box drawing")
        self.assertTrue(box[0].startswith("╔══") and box[0].endswith("═╗"), box[0])
        self.assertIn(box[0], "\n".join(rows))
        self.assertIn("G  A  T  E  P  A  S  S", "\n".join(rows))
        self.assertEqual(rows[9].strip(), "Local")  # BbsProgramName of a local run
        # Rows 24 and 25: the status line with the caller of a local run.
        self.assertTrue(rows[23].startswith("1 (LOCAL) SysOp"), rows[23])
        self.assertIn("Gatepass StandAlone v4.0sa", rows[23])
        self.assertIn("HOME=Help", rows[24])
        # A local run's 999 minutes, one fewer when a minute has just ticked.
        self.assertIn(int(rows[24][69:73]), (998, 999), rows[24])

        self.keys("Home")
        rows = self.wait_for(lambda r: r[24] == LEGEND_ROW_25, "the key legend")
        self.assertIn("= Add Time", rows[23])
        self.assertIn("Press (ENTER) to Continue", rows[22])
        self.keys("Home")
        self.wait_for(lambda r: "HOME=Help" in r[24], "the status line again")

        # F9 switches the local display off: the terminal goes blank...
        self.keys("F9")
        self.wait_for(lambda r: all(line.strip() == "" for line in r), "a blank screen")
        # ...and on again, with the status line back on rows 24 and 25.
        self.keys("F9")
        self.wait_for(lambda r: r[23].startswith("1 (LOCAL) SysOp") and "HOME=Help" in r[24],
                      "the status line after F9")

        self.enter_and_quit()


class LocalConsoleOn80x24(LocalConsole):
    """The usual size of a terminal emulator: the caller's 23 rows and one
    status row, which End steps through the status line's two rows."""
    HEIGHT = 24

    def test_title_status_line_and_sysop_keys(self):
        rows = self.wait_for(lambda r: "Press (ENTER) to Continue" in r[22], "the title")
        self.assertIn("G  A  T  E  P  A  S  S", "\n".join(rows))
        self.assertTrue(rows[23].startswith("1 (LOCAL) SysOp"), rows[23])
        self.assertIn("Gatepass StandAlone v4.0sa", rows[23])
        self.keys("End")
        rows = self.wait_for(lambda r: "HOME=Help" in r[23], "the second status row")
        self.assertIn(int(rows[23][69:73]), (998, 999), rows[23])
        self.assertIn("Press (ENTER) to Continue", rows[22])
        # The help legend is drawn into the same two rows: its second is shown.
        self.keys("Home")
        self.wait_for(lambda r: r[23] == LEGEND_ROW_25, "the legend's second row")
        self.keys("End")  # a local run has no note: back to the first row
        self.wait_for(lambda r: "= Add Time" in r[23], "the legend's first row")
        self.keys("Home")
        self.wait_for(lambda r: r[23].startswith("1 (LOCAL) SysOp"), "the status line again")

        self.enter_and_quit()


class ReasonsOnTheSysopsTerminal(unittest.TestCase):
    """A call that cannot start, with the sysop's screen and standard error on
    one terminal: what went wrong is still there once the screen is left."""

    def setUp(self):
        require("tmux")
        self.dir = tempfile.mkdtemp(prefix="gatepass-e2e-reasons-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        shutil.copytree(EXAMPLES, self.dir, dirs_exist_ok=True)
        os.makedirs(os.path.join(self.dir, "BBS"))
        for name in ("PCBOARD.SYS", "PCBOARD.DAT", "USERS"):
            shutil.copy(os.path.join(self.dir, "dropfiles", name), os.path.join(self.dir, "BBS"))
        self.socket = os.path.basename(self.dir)
        self.addCleanup(self.tmux, "kill-server")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                              capture_output=True, text=True, check=False).stdout

    def test_a_bad_setting_is_named_after_the_screen_is_left(self):
        # The caller's line is a pseudo-terminal nobody answers; the door stops
        # at start-up because of the setting, before it talks to anyone.
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        command = ("env TERM=tmux-256color GATEPASS_DRIVE_C=%s GATEPASS_LINE=%s "
                   "GATEPASS_TELNET=yes %s gatepass.cfg; echo DOOR-EXIT=$?; sleep 60"
                   % (shlex.quote(self.dir), os.ttyname(slave), shlex.quote(GATEPASS)))
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "door", "-c", self.dir,
                  command)
        deadline = time.time() + 20 * SLOW
        text = ""
        while time.time() < deadline and "DOOR-EXIT=" not in text:
            time.sleep(0.2)
            text = self.tmux("capture-pane", "-p", "-J", "-t", "door")
        self.assertIn("DOOR-EXIT=0", text)
        self.assertIn("gatepass: the caller's line cannot be opened: GATEPASS_TELNET=yes", text)
        self.assertIn("error 68 (Device unavailable) at 108: GATEPASS_TELNET=yes", text)
        with open(os.path.join(self.dir, "LINTEL.ERR"), "rb") as f:
            log = f.read().decode("ascii").split("\r\n")
        self.assertTrue(log[0].startswith("Lintel: ERROR #  68  in Line 108  ON "), log)
        self.assertEqual(log[1], "    error 68 (Device unavailable) at 108: "
                                 "GATEPASS_TELNET=yes is not one of 0, 1, escape")


if __name__ == "__main__":
    unittest.main()
