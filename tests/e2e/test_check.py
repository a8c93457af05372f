"""gatepass --check on the example board, set up as a call would find it, and on
broken set-ups: the report names what a call would read and every problem, the
exit status says whether a call could run, and the check changes no file and
never waits out an error screen."""
import os
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

from harness import BINARY_DIR, EXAMPLES, GATEPASS, SLOW, path_without_dsz

QUICK = 1.5 * SLOW  # well under one 2-second error pause
NOBODY = 65534


def listing(top):
    """Every path under `top` with its type, size and modification time."""
    entries = {}
    for dirpath, dirnames, filenames in os.walk(top):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            entries[os.path.relpath(path, top)] = (stat.S_IFMT(st.st_mode), st.st_size,
                                                   st.st_mtime_ns)
    st = os.lstat(top)
    entries["."] = (stat.S_IFMT(st.st_mode), st.st_mtime_ns)
    return entries


class Check(unittest.TestCase):

    def setUp(self):
        if not os.path.exists(GATEPASS):
            raise AssertionError(GATEPASS + " is not built")
        self.scratch = tempfile.mkdtemp(prefix="gatepass-e2e-check-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        os.chmod(self.scratch, 0o755)
        # The example board as a sysop sets it up for a call: the BBS's files in
        # C:\BBS, drive C: the board's directory, dsz on PATH, the caller on
        # the door's standard input and output.
        self.board = os.path.join(self.scratch, "board")
        shutil.copytree(EXAMPLES, self.board)
        bbs = os.path.join(self.board, "BBS")
        os.mkdir(bbs)
        for name in ("PCBOARD.SYS", "PCBOARD.DAT", "USERS"):
            shutil.copy(os.path.join(self.board, "dropfiles", name), os.path.join(bbs, name))
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith("GATEPASS_") and k not in ("PCBDAT", "DSZLOG")}
        self.env.update({"GATEPASS_DRIVE_C": self.board, "GATEPASS_LINE": "stdio",
                         "PATH": BINARY_DIR + ":/usr/bin:/bin"})

    def check(self, *args, as_nobody=False):
        """Runs the check in the board; returns exit status and output, after
        asserting that it was quick and left every file as it was."""
        before = listing(self.board)
        start = time.monotonic()
        done = subprocess.run(
            [GATEPASS, "--check", "gatepass.cfg", *args], cwd=self.board, env=self.env,
            stdin=subprocess.PIPE, capture_output=True, timeout=30 * SLOW,
            preexec_fn=(lambda: (os.setgid(NOBODY), os.setuid(NOBODY))) if as_nobody else None)
        took = time.monotonic() - start
        out = done.stdout.decode("cp437")
        self.assertEqual(listing(self.board), before, "the check changed a file:\n" + out)
        self.assertLess(took, QUICK, out)
        return done.returncode, out

    def test_the_example_set_up_for_a_call_passes(self):
        status, out = self.check()
        self.assertEqual(status, 0, out)
        for expected in ("PCBOARD.SYS (kind 1)", "C:\\BBS\\PCBOARD.SYS (%s/BBS/PCBOARD.SYS)"
                         % self.board, "IRIS IVERSON", "level:              10",
                         "node:               4", "ANSI:               yes", "minutes left:",
                         "standard input and output", "ADS\\BOARD.TXT\"  there",
                         "result screen:      22 lines", os.path.join(BINARY_DIR, "dsz"),
                         "writable:           yes", "No problems: a call could run."):
            self.assertIn(expected, out)
        # All fifteen door lines, each with its number in the file.
        for number in range(5, 20):
            self.assertRegex(out, r"\n *%d [a-zA-Z]" % number)

    def test_a_local_check_reads_no_drop_file(self):
        os.remove(os.path.join(self.board, "BBS", "PCBOARD.SYS"))
        status, out = self.check("LOCAL")
        self.assertEqual(status, 0, out)
        self.assertIn("no drop file is read", out)
        self.assertNotIn("PCBOARD.SYS (kind", out)

    def test_broken_set_ups_are_named(self):
        def remove(*path):
            return lambda: os.remove(os.path.join(self.board, *path))

        def no_dsz():
            self.env["PATH"] = path_without_dsz(self.scratch)

        def fifo_users():
            users = os.path.join(self.board, "BBS", "USERS")
            os.remove(users)
            os.mkfifo(users)

        def short_pcboard_dat():
            with open(os.path.join(self.board, "BBS", "PCBOARD.DAT"), "wb") as f:
                f.write(b"line\r\n" * 10)

        def door_line(number, value):
            def change():
                path = os.path.join(self.board, "gatepass.cfg")
                with open(path, "rb") as f:
                    lines = f.read().split(b"\r\n")
                lines[number - 1] = value.encode()
                with open(path, "wb") as f:
                    f.write(b"\r\n".join(lines))
            return change

        def drop_file_bytes(name, source):
            def change():
                shutil.copy(os.path.join(self.board, "dropfiles", source),
                            os.path.join(self.board, "BBS", name))
                door_line(1, "C:\\BBS\\" + name)()
            return change

        cases = [
            ("a security level with a letter O", door_line(8, "2O"),
             ['new security "2O" (line 8) is read as 2: a caller who downloads gets level 2']),
            ("a security level PCBoard cannot hold", door_line(8, "300"),
             ['new security "300" (line 8) is outside 0 to 255']),
            ("a negative security level", door_line(8, "-5"),
             ['new security "-5" (line 8) is outside 0 to 255']),
            ("a switch in lower case", door_line(9, "y"),
             ['option B "y" (line 9) is neither Y nor N: the door takes it as N (off)']),
            ("PCBOARD.SYS bytes saved as DOOR.SYS", drop_file_bytes("DOOR.SYS", "PCBOARD.SYS"),
             ["holds binary data, not the text lines of a DOOR.SYS", "error 54 at location 31"]),
            ("DOOR.SYS lines saved as PCBOARD.SYS", drop_file_bytes("PCBOARD.SYS", "DOOR.SYS"),
             ["holds text lines, not the 128-byte record of a PCBOARD.SYS",
              "error 54 at location 51"]),
            ("a dsz setting that is neither 0 nor 1",
             lambda: self.env.update({"GATEPASS_DSZ_ESCAPE": "yes"}),
             ["GATEPASS_DSZ_ESCAPE=yes is neither 0 nor 1: dsz would send nothing"]),
            ("missing drop file", remove("BBS", "PCBOARD.SYS"),
             ["the drop file \"C:\\BBS\\PCBOARD.SYS\"", "File not found, error 53 at location 50"]),
            ("missing screen file", remove("gatepas4.scr"),
             ["the screen file gatepas4.scr: File not found"]),
            ("missing offered file", remove("ADS", "BOARD.TXT"),
             ["the offered file \"ADS\\BOARD.TXT\" (line 7) is not there"]),
            ("missing file of an option that is on", remove("RATES.TXT"),
             ["D's rate list \"RATES.TXT\" (line 16) is not there"]),
            ("no dsz on PATH", no_dsz, ["dsz is not on PATH"]),
            ("a USERS file that is a pipe", fifo_users, ["error 63 at location 52"]),
            ("a short PCBOARD.DAT", short_pcboard_dat, ["Input Past End, error 62"]),
        ]
        for name, breaks, problems in cases:
            with self.subTest(name):
                self.setUp()
                breaks()
                status, out = self.check()
                self.assertEqual(status, 1, out)
                self.assertIn("1 problem:", out)
                for problem in problems:
                    self.assertIn(problem, out)
                self.assertFalse(os.path.exists(os.path.join(self.board, "LINTEL.ERR")))

    def test_a_general_directory_that_is_not_there_is_named(self):
        # A DOOR.SYS whose line 34 is on a drive no GATEPASS_DRIVE_X maps, as
        # ENiGMA's is: every call would stop at its activity log.
        with open(os.path.join(os.path.dirname(EXAMPLES), "tests", "fixtures", "door_sys",
                               "typical.sys"), "rb") as f:
            lines = f.read().split(b"\r\n")
        lines[33] = b"X:\\GEN\\"
        with open(os.path.join(self.board, "BBS", "DOOR.SYS"), "wb") as f:
            f.write(b"\r\n".join(lines))
        config = os.path.join(self.board, "gatepass.cfg")
        with open(config, "rb") as f:
            data = f.read()
        with open(config, "wb") as f:
            f.write(data.replace(b"C:\\BBS\\PCBOARD.SYS", b"C:\\BBS\\DOOR.SYS", 1))
        status, out = self.check()
        self.assertEqual(status, 1, out)
        self.assertIn("1 problem:", out)
        self.assertIn('the general directory "X:\\GEN\\" (DOOR.SYS line 34) is not there as '
                      '/GEN/: the door would stop with error 76 (Path not found) at location '
                      '421 when it writes its activity log; map drive X: with GATEPASS_DRIVE_X',
                      out)
        # Mapped to a directory that holds GEN, a call could run.
        os.mkdir(os.path.join(self.board, "GEN"))
        self.env["GATEPASS_DRIVE_X"] = self.board
        status, out = self.check()
        self.assertEqual(status, 0, out)
        self.assertIn('general directory:  "X:\\GEN\\" (%s/GEN/)  there' % self.board, out)

    def test_every_problem_is_listed_at_once(self):
        os.remove(os.path.join(self.board, "BBS", "PCBOARD.SYS"))
        os.remove(os.path.join(self.board, "gatepas4.scr"))
        os.remove(os.path.join(self.board, "ADS", "BOARD.TXT"))
        self.env["PATH"] = path_without_dsz(self.scratch)
        status, out = self.check()
        self.assertEqual(status, 1, out)
        self.assertIn("4 problems:", out)

    def test_an_unwritable_directory_is_named(self):
        if os.geteuid() == 0:
            # Root may write anywhere: the check runs as nobody instead.
            as_nobody = True
            for dirpath, _, _ in os.walk(self.board):
                os.chmod(dirpath, 0o755)
        else:
            as_nobody = False
        os.chmod(self.board, 0o555)
        self.addCleanup(os.chmod, self.board, 0o755)
        status, out = self.check(as_nobody=as_nobody)
        self.assertEqual(status, 1, out)
        self.assertIn("writable:           NO", out)
        self.assertIn("is not writable", out)
        if as_nobody:
            # The board's folder is root's: nobody could write the caller back.
            self.assertIn("the drop file's directory %s/BBS/ is not writable by this user"
                          % self.board, out)
            self.assertIn('the USERS file "C:\\BBS\\USERS" is not writable by this user', out)

    def test_the_line_settings_in_force_are_shown_and_a_null_line_is_a_problem(self):
        self.env.update({"GATEPASS_CHARSET": "auto", "GATEPASS_DSZ_ESCAPE": "1",
                         "GATEPASS_HANGUP_FILE": os.path.join(self.scratch, "no-dir", "hangup")})
        status, out = self.check()
        self.assertEqual(status, 1, out)
        self.assertRegex(out, r"charset: +auto: ")
        self.assertRegex(out, r"dsz escape: +1: sz escapes every control character")
        self.assertRegex(out, r"hang-up file: +\S+/no-dir/hangup  ITS DIRECTORY IS NOT WRITABLE")
        self.assertNotIn("/dev/null", out)
        # Started as a board would start it, with nothing on standard input.
        done = subprocess.run([GATEPASS, "--check", "gatepass.cfg"], cwd=self.board,
                              env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=30 * SLOW)
        self.assertEqual(done.returncode, 1)
        self.assertIn("the door's standard input is /dev/null: no caller can be on it",
                      done.stdout.decode("cp437"))

    def test_local_in_the_boards_path_is_a_call(self):
        # The word LOCAL inside the configuration's path asks for no local run:
        # the check reports a call and a call runs.
        for parent in ("usr/local", "srv/LOCAL"):
            with self.subTest(parent):
                board = os.path.join(self.scratch, parent, "board")
                shutil.copytree(self.board, board)
                config = os.path.join(board, "gatepass.cfg")
                env = dict(self.env, GATEPASS_DRIVE_C=board)
                done = subprocess.run([GATEPASS, "--check", config], cwd=board, env=env,
                                      stdin=subprocess.PIPE, capture_output=True,
                                      timeout=30 * SLOW)
                out = done.stdout.decode("cp437")
                self.assertEqual(done.returncode, 0, out)
                self.assertNotIn("a local run", out.splitlines()[0])
                self.assertIn("IRIS IVERSON", out)

                door = subprocess.Popen([GATEPASS, config], cwd=board, env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                seen = b""
                deadline = time.monotonic() + 20 * SLOW
                while b"Gatepass" not in seen and time.monotonic() < deadline:
                    chunk = door.stdout.read1(4096)
                    if not chunk:
                        break
                    seen += chunk
                door.stdin.close()  # the caller hangs up at the title
                door.wait(timeout=30 * SLOW)
                err = door.stderr.read()
                door.stdout.close()
                door.stderr.close()
                self.assertEqual(door.returncode, 0, err)
                self.assertIn(b"Gatepass", seen, err)
                self.assertNotIn(b"local test run", err)


if __name__ == "__main__":
    unittest.main()
