"""Start-up that says what is wrong: fatal errors that stay on standard error,
a sysop's terminal the door cannot draw on, a locale without UTF-8, and a local
run whose terminal goes away."""
import os
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import GATEPASS, BINARY_DIR, EXAMPLES, SLOW, path_without_dsz, require
from test_calls import CallTest


class FatalErrors(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gatepass-e2e-startup-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def run_door(self, args, env_extra):
        env = dict(os.environ)
        env.pop("GATEPASS_LINE", None)
        env.update(env_extra)
        return subprocess.run([GATEPASS] + args, cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=30 * SLOW)

    def test_a_missing_configuration_leaves_its_line_on_standard_error(self):
        for name, env in (("stdio mode", {"GATEPASS_LINE": "stdio"}), ("no line", {})):
            with self.subTest(name):
                if os.path.exists(os.path.join(self.dir, "LINTEL.ERR")):
                    os.remove(os.path.join(self.dir, "LINTEL.ERR"))
                done = self.run_door(["missing.cfg"], env)
                self.assertEqual(done.returncode, 0)
                self.assertEqual(done.stderr.decode(),
                                 "gatepass: error 53 (File not found) at 101: missing.cfg\n")
                self.assertEqual(done.stdout, b"")  # nothing for the caller
                with open(os.path.join(self.dir, "LINTEL.ERR"), "rb") as f:
                    self.assertTrue(f.read().startswith(b"Lintel: ERROR #  53  in Line 101  ON "))

    def test_every_start_up_failure_names_its_file(self):
        def config(drop_file):
            with open(os.path.join(self.dir, "gatepass.cfg"), "wb") as f:
                f.write(("%s\r\nPCBoard\r\nSam\r\nSysop\r\n" % drop_file).encode())

        def example(name):
            with open(os.path.join(EXAMPLES, "dropfiles", name), "rb") as f:
                return f.read()

        cases = [
            ("a missing PCBOARD.SYS", "C:\\BBS\\PCBOARD.SYS", {}, ["gatepass.cfg"],
             "gatepass: error 53 (File not found) at 50: C:\\BBS\\PCBOARD.SYS"),
            ("a missing DOOR.SYS", "DOOR.SYS", {}, ["gatepass.cfg"],
             "gatepass: error 53 (File not found) at 30: DOOR.SYS"),
            ("PCBOARD.SYS bytes saved as DOOR.SYS", "DOOR.SYS",
             {"DOOR.SYS": example("PCBOARD.SYS")}, ["gatepass.cfg"],
             "gatepass: error 54 (Bad File Mode) at 31: DOOR.SYS holds binary data, not the "
             "text lines of a DOOR.SYS: a drop file of another kind?"),
        ]
        for name, drop_file, files, args, said in cases:
            with self.subTest(name):
                config(drop_file)
                for file_name, data in files.items():
                    with open(os.path.join(self.dir, file_name), "wb") as f:
                        f.write(data)
                log = os.path.join(self.dir, "LINTEL.ERR")
                if os.path.exists(log):
                    os.remove(log)
                done = self.run_door(args, {"GATEPASS_LINE": "stdio",
                                            "GATEPASS_DRIVE_C": self.dir})
                self.assertEqual(done.returncode, 0)
                self.assertIn(said, done.stderr.decode().splitlines())
                with open(log, "rb") as f:
                    lines = f.read().decode("ascii").split("\r\n")
                self.assertTrue(lines[0].startswith("Lintel: ERROR # "), lines)
                self.assertEqual(lines[1], "    " + said[len("gatepass: "):])
                for file_name, data in files.items():  # never written back as garbage
                    with open(os.path.join(self.dir, file_name), "rb") as f:
                        self.assertEqual(f.read(), data)

    def test_an_unwritable_directory_says_so_too(self):
        if os.geteuid() == 0:
            self.skipTest("root writes anywhere")
        os.chmod(self.dir, 0o555)
        self.addCleanup(os.chmod, self.dir, 0o755)
        done = self.run_door(["missing.cfg"], {"GATEPASS_LINE": "stdio"})
        said = done.stderr.decode().splitlines()
        self.assertEqual(said[0], "gatepass: error 53 (File not found) at 101: missing.cfg")
        self.assertTrue(said[1].startswith(
            "gatepass: LINTEL.ERR could not be written (Permission denied): Lintel: ERROR #  53 "),
            said)


class MissingDriver(CallTest):
    """dsz not on PATH: the transfer fails as it always did, and the sysop is
    told why."""

    def test_the_reason_reaches_standard_error_and_never_the_caller(self):
        self.pcboard_node()
        path = path_without_dsz(self.node.dir)
        caller = self.node.start(["gatepass.cfg"], env={"PATH": path})
        self.title_to_choice(caller)
        caller.send("R")
        caller.wait_for("Please enter the letter of your choice now:")
        caller.send("Z")
        caller.wait_for("PRESS B to BEGIN, or any other key to abort. >>")
        caller.send("B")
        caller.wait_for("Please enter the letter of your choice now: >>", timeout=20)
        said = self.node.door_output()
        self.assertIn("gatepass: dsz is not on PATH (%s)" % path, said)
        self.assertIn("not found", said)
        self.assertNotIn(b"not found", bytes(caller.raw))
        self.assertNotIn(b"PATH", bytes(caller.raw))
        caller.send("N")
        caller.wait_for("Enter R, I, Q or G")
        caller.send("Q")
        self.assertEqual(self.node.wait(), 0)
        self.assertNoSanitizerReport()


class SysopTerminal(unittest.TestCase):
    """The example board's local run in a tmux pane."""

    def setUp(self):
        require("tmux")
        self.dir = tempfile.mkdtemp(prefix="gatepass-e2e-startup-tmux-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        shutil.copytree(EXAMPLES, self.dir, dirs_exist_ok=True)
        self.socket = os.path.basename(self.dir)
        self.addCleanup(self.tmux, "kill-server")

    def start(self, env, width=80, height=25, config="gatepass.cfg"):
        # The door in the pane's foreground, its pid noted on the way in.
        command = "sh -c 'echo $$ > door.pid; exec \"$@\"' sh env %s PATH=%s:$PATH %s " \
                  "%s LOCAL; echo DOOR-EXIT=$?; sleep 60" % (
                      env, shlex.quote(BINARY_DIR), shlex.quote(GATEPASS), config)
        self.tmux("new-session", "-d", "-x", str(width), "-y", str(height), "-s", "door",
                  "-c", self.dir, command)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                              capture_output=True, text=True, check=False).stdout

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "door")

    def wait_for(self, test, what, timeout=10):
        deadline = time.time() + timeout * SLOW
        while time.time() < deadline:
            text = self.screen()
            if test(text):
                return text
            time.sleep(0.1)
        self.fail("tmux never showed %s:\n%s" % (what, self.screen()))

    def door_pid(self):
        self.wait_for(lambda _: os.path.exists(os.path.join(self.dir, "door.pid")), "a pid")
        with open(os.path.join(self.dir, "door.pid")) as f:
            return int(f.read())

    def running(self, pid):
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return False
        # A zombie waiting for the shell has ended too.
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"

    def check_headless(self, env, width, height, said):
        self.start(env, width, height)
        self.wait_for(lambda t: said in t, "the reason")
        pid = self.door_pid()
        time.sleep(1)
        self.assertTrue(self.running(pid), "the door did not run on")
        # Headless: neither the title nor the status line was drawn.
        text = self.screen()
        self.assertNotIn("Press (ENTER) to Continue", text)
        self.assertNotIn("F10=Chat", text)
        os.kill(pid, 15)

    def test_a_local_run_on_a_dumb_terminal_ends_at_once_and_says_why(self):
        # The sysop is the local run's only caller: without keys nobody could
        # answer it, so it does not start.
        self.start("TERM=dumb", 80, 25)
        text = self.wait_for(lambda t: "DOOR-EXIT=" in t, "the door's end", timeout=3)
        self.assertIn("DOOR-EXIT=1", text)
        self.assertIn("gatepass: a local test run needs the sysop's screen and keys, and TERM is",
                      text.replace("\n", ""))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "LINTEL.ERR")))

    def test_a_local_runs_missing_configuration_is_named(self):
        self.start("TERM=tmux-256color", config="missing.cfg")
        text = self.wait_for(lambda t: "DOOR-EXIT=" in t, "the door's end")
        self.assertIn("DOOR-EXIT=0", text)
        self.assertIn("gatepass: error 53 (File not found) at 101: missing.cfg", text)

    def test_a_small_terminal_says_why_and_the_door_runs_headless(self):
        # The line wraps in 60 columns.
        self.check_headless("TERM=tmux-256color", 60, 20,
                            "gatepass: the terminal is 60x20, smaller than")

    def test_a_resize_to_80x25_brings_the_screen_back(self):
        self.start("TERM=tmux-256color", 60, 20)
        self.wait_for(lambda t: "the terminal is 60x20, smaller than" in t, "the reason")
        self.tmux("resize-window", "-t", "door", "-x", "80", "-y", "25")
        self.wait_for(lambda t: "Press (ENTER) to Continue" in t, "the title after the resize")
        self.tmux("send-keys", "-t", "door", "Enter")
        self.wait_for(lambda t: "Press (ENTER) to Continue" not in t, "the key taken")

    def test_a_c_locale_draws_the_frames_with_line_drawing(self):
        self.start("TERM=tmux-256color LANG=C LC_ALL=C")
        text = self.wait_for(lambda t: "Press (ENTER) to Continue" in t, "the title")
        # The example's title frame is double-lined CP437. Drawn in the
        # terminal's line-drawing set, the pane holds it as that set's letters
        # (l q k for the top, x for the sides, m q j for the bottom), where a
        # Unicode glyph in this locale would have left blanks.
        rows = text.split("\n")
        top = next(r for r in rows if "lqq" in r)
        self.assertRegex(top.strip(), r"^lq+k$")
        self.assertTrue(any(r.strip().startswith("x ") and r.strip().endswith(" x")
                            for r in rows), text)
        self.assertTrue(any(r.strip().startswith("mqq") and r.strip().endswith("qj")
                            for r in rows), text)

    def test_a_local_run_whose_terminal_hangs_up_ends_at_once(self):
        self.start("TERM=tmux-256color")
        self.wait_for(lambda t: "Press (ENTER) to Continue" in t, "the title")
        pid = self.door_pid()
        self.tmux("kill-server")
        deadline = time.time() + 3 * SLOW
        while time.time() < deadline and self.running(pid):
            time.sleep(0.1)
        self.assertFalse(self.running(pid), "the door outlived its terminal")


if __name__ == "__main__":
    unittest.main()
