"""A sysop asks the built door about itself: --help and --version are answered
on standard output at once, with exit status 0, and nothing else happens: no
sysop screen on the terminal, no file in the directory, no wait."""
import os
import pty
import select
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import GATEPASS, SLOW

USAGE_LINE = "Usage: gatepass CONFIG [LOCAL] [/FD] [/N] [%IRQ%]"
ENVIRONMENT = ("GATEPASS_LINE", "GATEPASS_DRIVE_X", "GATEPASS_TELNET", "GATEPASS_CHARSET",
               "GATEPASS_HANGUP_FILE", "GATEPASS_HEADLESS", "PCBDRIVE", "PCBDIR", "PCBNODE", "WCNODEID", "IRQ", "PCBDAT")
VERSION = "Gatepass StandAlone v4.0sa"

CASES = [
    (["--help"], "usage"),
    (["-h"], "usage"),
    (["-?"], "usage"),
    (["/?"], "usage"),
    (["--version"], "version"),
    (["-V"], "version"),
    (["-v"], "version"),
    # Behind a configuration path, as a sysop may type it after the door's
    # own command line: still no door for anyone.
    (["gatepass.cfg", "--help"], "usage"),
    (["gatepass.cfg", "LOCAL", "--version"], "version"),
]


class SelfDescription(unittest.TestCase):

    def setUp(self):
        if not os.path.exists(GATEPASS):
            raise AssertionError(GATEPASS + " is not built")
        self.dir = tempfile.mkdtemp(prefix="gatepass-e2e-options-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        # A configuration the door could run on, so that a door that started
        # anyway would leave its logs and errors here.
        with open(os.path.join(self.dir, "gatepass.cfg"), "wb") as f:
            f.write(b"PCBOARD.SYS\r\nPCBoard\r\nSam\r\nSysop\r\n")

    def check_text(self, text, kind):
        if kind == "usage":
            self.assertTrue(text.startswith(USAGE_LINE + "\n"), text)
            for name in ENVIRONMENT:
                self.assertIn(name, text)
        else:
            self.assertEqual(text, VERSION + "\n")

    def test_on_a_terminal_nothing_but_the_text(self):
        for args, kind in CASES:
            with self.subTest(args=args):
                master, slave = pty.openpty()
                start = time.time()
                proc = subprocess.Popen([GATEPASS] + args, cwd=self.dir, stdin=slave,
                                        stdout=slave, stderr=slave, start_new_session=True,
                                        env=dict(os.environ, TERM="xterm"))
                os.close(slave)
                out = b""
                while True:
                    ready, _, _ = select.select([master], [], [], 5 * SLOW)
                    if not ready:
                        break
                    try:
                        chunk = os.read(master, 65536)
                    except OSError:  # the door has gone and closed its side
                        break
                    if not chunk:
                        break
                    out += chunk
                code = proc.wait(timeout=5 * SLOW)
                elapsed = time.time() - start
                os.close(master)
                self.assertEqual(code, 0)
                self.assertLess(elapsed, 1.5 * SLOW, "the door waited")
                # No escape byte: the sysop's screen was never set up.
                self.assertNotIn(b"\x1b", out)
                self.check_text(out.decode("ascii").replace("\r\n", "\n"), kind)
                self.assertEqual(sorted(os.listdir(self.dir)), ["gatepass.cfg"])

    def test_the_text_goes_to_standard_output(self):
        for args, kind in CASES:
            with self.subTest(args=args):
                done = subprocess.run([GATEPASS] + args, cwd=self.dir, capture_output=True,
                                      stdin=subprocess.DEVNULL, timeout=5 * SLOW)
                self.assertEqual(done.returncode, 0)
                self.assertEqual(done.stderr, b"")
                self.check_text(done.stdout.decode("ascii"), kind)
                self.assertEqual(sorted(os.listdir(self.dir)), ["gatepass.cfg"])


class CommandLineSlips(unittest.TestCase):
    """A command line that cannot start anything says why on standard error
    and exits 2: no door runs, no file is written."""

    def setUp(self):
        if not os.path.exists(GATEPASS):
            raise AssertionError(GATEPASS + " is not built")
        self.dir = tempfile.mkdtemp(prefix="gatepass-e2e-slips-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        with open(os.path.join(self.dir, "gatepass.cfg"), "wb") as f:
            f.write(b"PCBOARD.SYS\r\nPCBoard\r\nSam\r\nSysop\r\n")

    def test_slips_are_named_and_start_nothing(self):
        cases = [
            ([], ["gatepass: no configuration file given", USAGE_LINE, "gatepass --help"]),
            (["--chek", "gatepass.cfg"], ['unknown option "--chek"', "gatepass --help"]),
            (["gatepass.cfg", "LOCAL", "--loacl"], ['unknown option "--loacl"']),
            (["-c", "gatepass.cfg"], ['unknown option "-c"', "gatepass --help"]),
            (["--check"], ["--check needs the configuration file"]),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                done = subprocess.run([GATEPASS] + args, cwd=self.dir, capture_output=True,
                                      stdin=subprocess.DEVNULL, timeout=5 * SLOW)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, b"")
                for text in said:
                    self.assertIn(text, done.stderr.decode("ascii"))
                # A few lines that point to --help, not the whole help.
                self.assertLess(done.stderr.count(b"\n"), 5, done.stderr)
                self.assertEqual(sorted(os.listdir(self.dir)), ["gatepass.cfg"])

    def test_an_option_and_its_value_may_be_joined_by_an_equals_sign(self):
        env = dict(os.environ, GATEPASS_CONSOLE_DIR=self.dir + "/console")
        for joined, apart in ((["--attach=7"], ["--attach", "7"]),
                              (["--history=3"], ["--history", "3"])):
            with self.subTest(joined):
                said = [subprocess.run([GATEPASS] + args, cwd=self.dir, capture_output=True,
                                       stdin=subprocess.DEVNULL, timeout=5 * SLOW, env=env)
                        for args in (joined, apart)]
                self.assertNotIn(b"unknown option", said[0].stderr)
                self.assertEqual((said[0].returncode, said[0].stdout, said[0].stderr),
                                 (said[1].returncode, said[1].stdout, said[1].stderr))


if __name__ == "__main__":
    unittest.main()
