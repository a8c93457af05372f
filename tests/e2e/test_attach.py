"""The sysop's console of a headless door, from another terminal: the door runs
a stdio call (the caller on a socket pair, no terminal of its own), and
`gatepass --attach` in a tmux pane becomes the node's sysop terminal."""
import fcntl
import os
import pty
import re
import select
import shlex
import shutil
import socket
import stat
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest

from harness import EXAMPLES, GATEPASS, SLOW, Caller, Clock, Pane, TmuxServer, require
from test_calls import CallTest, read_fixture, stdio_door_sys_candidates

NODE = 3  # the DOOR.SYS fixture's node
LEAVE_KEY = "C-]"


def minutes_left(rows):
    """Minutes left on status row 25, right-aligned in columns 70 to 73."""
    return int(rows[24][69:73])


def minutes_granted(rows):
    """Minutes used (row 24) and left (row 25) together: what the caller was
    given, which a minute ticking by does not change."""
    return int(rows[23][69:73]) + int(rows[24][69:73])


class StdioCallTest(CallTest):
    """A DOOR.SYS call on the door's standard input and output, which are one
    end of a socket pair: a board that runs its doors with redirected I/O.
    The door has no terminal; its standard error is the node's log."""

    def stdio_call(self, console_dir, stderr_on_line=False, caller_name=None):
        node = self.node
        node.door_files()
        board = read_fixture("door_sys/typical.sys").replace(b"COM2:\r\n", b"COM0:\r\n", 1)
        if caller_name is not None:
            board = board.replace(b"ALICE WALKER", caller_name, 1)
        node.write("DOOR.SYS", board)
        os.makedirs(node.path("BBS/GEN"))
        node.config("DOOR.SYS")
        ours, theirs = socket.socketpair()
        self.addCleanup(ours.close)
        env = dict(os.environ)
        for name in ("GATEPASS_TELNET", "GATEPASS_CHARSET", "DSZLOG"):
            env.pop(name, None)
        env.update({"PATH": node.bin + os.pathsep + env.get("PATH", ""), "TERM": "dumb",
                    "GATEPASS_LINE": "stdio", "GATEPASS_DRIVE_C": node.dir,
                    "GATEPASS_CONSOLE_DIR": console_dir})
        node.log = open(node.path(".door.log"), "wb")
        node.proc = subprocess.Popen([GATEPASS, "gatepass.cfg"], cwd=node.dir, env=env,
                                     stdin=theirs, stdout=theirs,
                                     stderr=theirs if stderr_on_line else node.log,
                                     start_new_session=True)
        theirs.close()
        node.caller = Caller(os.dup(ours.fileno()))
        return node.caller


class AttachTest(StdioCallTest):

    def setUp(self):
        super().setUp()
        require("tmux")
        self.console_dir = self.node.path("console")
        self.server = TmuxServer(os.path.basename(self.node.dir))
        self.addCleanup(self.server.tmux, "kill-server")
        self.client_env = {"TERM": "tmux-256color", "GATEPASS_CONSOLE_DIR": self.console_dir,
                           "SHELL": "/bin/sh", "LANG": "C.UTF-8"}

    def stdio_call(self):
        return super().stdio_call(self.console_dir)

    def attach(self, name, node=NODE, width=80, height=26):
        return Pane(self.server, name, self.node.dir,
                    "%s --attach %d" % (shlex.quote(GATEPASS), node), self.client_env,
                    width, height)

    def socket_path(self):
        return os.path.join(self.console_dir, "gatepass.%d.sock" % NODE)

    def test_attached_sysop_watches_steers_chats_and_detaches(self):
        clock = Clock()
        caller = self.stdio_call()
        caller.wait_for("Press (ENTER) to Continue")
        mode = os.lstat(self.socket_path()).st_mode
        self.assertTrue(stat.S_ISSOCK(mode))
        self.assertEqual(stat.S_IMODE(mode), 0o600)

        sysop = self.attach("sysop")
        rows = sysop.shows("Press (ENTER) to Continue")
        self.assertEqual(rows[9].strip(), "PCBoard")  # the title's BBS line
        self.assertTrue(rows[23].startswith("3 (38400E) ALICE WALKER"), rows[23])
        self.assertIn("HOME=Help", rows[24])
        self.assertIn(minutes_left(rows), (44, 45))
        before = minutes_granted(rows)
        self.assertIn("your keys are the sysop's", rows[25])

        watcher = self.attach("watcher")
        self.assertIn("watching", watcher.shows("Press (ENTER) to Continue")[25])

        # The controller's Up gives the caller 5 minutes; the watcher's does not.
        sysop.keys("Up")
        sysop.wait_for(lambda r: minutes_granted(r) == before + 5, "5 more minutes")
        watcher.wait_for(lambda r: minutes_granted(r) == before + 5, "the same cells")
        watcher.keys("Up")
        time.sleep(1.0 * SLOW)
        self.assertEqual(minutes_granted(sysop.rows()), before + 5)

        # F10 opens chat; the controller's lines reach the caller, the watcher's
        # do not.
        sysop.keys("F10")
        caller.wait_for("Sysop CHAT active at")
        watcher.keys("-l", "from the watcher")
        watcher.keys("Enter")
        sysop.keys("-l", "hello from the sysop")
        sysop.keys("Enter")
        caller.wait_for("hello from the sysop")
        self.assertNotIn("from the watcher", caller.text())
        sysop.keys("Escape")
        caller.wait_for("Sysop CHAT ended at")
        caller.wait_for("Press (ENTER) to Continue")

        # Detaching leaves the call going, and the watcher has the keys now.
        sysop.keys(LEAVE_KEY)
        rows = sysop.shows("CLIENT-EXIT=0")
        self.assertIn("gatepass: detached from node 3", "\n".join(rows))
        watcher.wait_for(lambda r: "your keys are the sysop's" in r[25], "the keys passed on")
        caller.send("\r")
        caller.wait_for("Press (ENTER) to Continue")  # the title's pause, back after chat
        caller.send("\r")
        caller.wait_for("Enter R, I, Q or G")
        self.assertEqual(self.quit(caller), 0)
        clock.stop()
        self.assertNoSanitizerReport()
        self.assertIn(self.node.read("DOOR.SYS"), stdio_door_sys_candidates(clock, 5))
        self.assertFalse(os.path.lexists(self.socket_path()), "the socket outlived the door")
        rows = watcher.shows("The door on node 3 has ended at ")
        self.assertRegex("\n".join(rows), r"has ended at \d\d:\d\d:\d\d\.")
        # The end stays on the screen while the client looks for a new door.
        time.sleep(1.5)
        self.assertIn("The door on node 3 has ended at ", "\n".join(watcher.rows()))
        self.assertEqual(self.node.door_output(), "")

    def test_client_waits_for_the_door_and_runs_the_shell_on_its_terminal(self):
        sysop = self.attach("sysop")
        sysop.shows("No door is running on node 3.")
        caller = self.stdio_call()
        sysop.shows("Press (ENTER) to Continue")
        caller.wait_for("Press (ENTER) to Continue")

        sysop.keys("F5")
        caller.wait_for("Sysop has exited to DOS ...")
        sysop.shows("caller waits while you are in this shell")
        sysop.keys("-l", "echo SHELL-$((6 * 7)) $$")
        sysop.keys("Enter")
        rows = sysop.shows("SHELL-42")
        shell_pid = int(re.search(r"SHELL-42 (\d+)", "\n".join(rows)).group(1))
        # The shell is the client's child, not the door's.
        with open("/proc/%d/stat" % shell_pid) as f:
            parent = int(f.read().rsplit(")", 1)[1].split()[1])
        self.assertNotEqual(parent, self.node.proc.pid)
        self.assertNotIn("SHELL-42", caller.text())
        sysop.keys("-l", "exit")
        sysop.keys("Enter")
        caller.wait_for("I'm back. Thanks for waiting!")
        sysop.shows("I'm back. Thanks for waiting!")
        caller.send("\r")
        caller.wait_for("Press (ENTER) to Continue")
        caller.send("\r")
        caller.wait_for("Enter R, I, Q or G")
        self.assertEqual(self.quit(caller), 0)
        self.assertNoSanitizerReport()
        # The client waits for the node's next door.
        sysop.shows("The door on node 3 has ended at ")
        sysop.keys(LEAVE_KEY)
        sysop.shows("CLIENT-EXIT=0")

    def test_an_80x24_terminal_steps_its_bottom_row_and_detaches(self):
        caller = self.stdio_call()
        caller.wait_for("Press (ENTER) to Continue")
        sysop = self.attach("sysop", height=24)
        rows = sysop.shows("Press (ENTER) to Continue")
        self.assertEqual(rows[9].strip(), "PCBoard")
        # One status row: the first, then (End) the second, the client's note
        # and the first again.
        self.assertTrue(rows[23].startswith("3 (38400E) ALICE WALKER"), rows[23])
        sysop.keys("End")
        rows = sysop.wait_for(lambda r: "HOME=Help" in r[23], "the second status row")
        self.assertIn(int(rows[23][69:73]), (44, 45))  # minutes left
        sysop.keys("End")
        sysop.wait_for(lambda r: "your keys are the sysop's  Ctrl-] detaches" in r[23],
                       "the note in place of the status row")
        sysop.keys("End")
        sysop.wait_for(lambda r: r[23].startswith("3 (38400E) ALICE WALKER"), "the first again")
        # End stayed with the client; the sysop's keys still reach the door.
        sysop.keys("Home")
        sysop.wait_for(lambda r: "= Add Time" in r[23], "the key legend")
        sysop.keys(LEAVE_KEY)
        rows = sysop.shows("CLIENT-EXIT=0")
        self.assertIn("gatepass: detached from node 3", "\n".join(rows))
        caller.send("\r")
        caller.wait_for("Enter R, I, Q or G")
        self.assertEqual(self.quit(caller), 0)
        self.assertNoSanitizerReport()

    def test_a_too_small_terminal_says_so_and_still_detaches(self):
        caller = self.stdio_call()
        caller.wait_for("Press (ENTER) to Continue")
        sysop = self.attach("sysop", width=60, height=20)
        sysop.wait_for(lambda r: r[0] == "the terminal is 60x20, smaller than 80x24: "
                       "Ctrl-] leaves", "the reason on the top row")
        self.assertNotIn("Press (ENTER) to Continue", "\n".join(sysop.rows()))
        # Resized, it shows the door's screen; smaller again, the reason.
        self.server.tmux("resize-window", "-t", "sysop", "-x", "80", "-y", "24")
        sysop.shows("Press (ENTER) to Continue")
        self.server.tmux("resize-window", "-t", "sysop", "-x", "70", "-y", "24")
        sysop.shows("the terminal is 70x24, smaller than 80x24")
        sysop.keys(LEAVE_KEY)
        rows = sysop.shows("CLIENT-EXIT=0")
        self.assertIn("gatepass: detached from node 3", "".join(rows))
        caller.send("\r")
        caller.wait_for("Enter R, I, Q or G")
        self.assertEqual(self.quit(caller), 0)

    def test_idle_door_with_its_console_published_sleeps(self):
        caller = self.stdio_call()
        caller.wait_for("Press (ENTER) to Continue")
        time.sleep(1.0)
        pid = self.node.proc.pid
        before = voluntary_switches(pid)
        seconds = 5.0
        time.sleep(seconds)
        woke = voluntary_switches(pid) - before
        # Waiting at the title, the door sleeps until its next check can act
        # (the status line's half-minute refresh at most in this span): a
        # console nobody is attached to adds no wake-up of its own.
        self.assertLessEqual(woke, 2, "%d wake-ups in %.0f s" % (woke, seconds))
        caller.send("\r")
        caller.wait_for("Enter R, I, Q or G")
        self.assertEqual(self.quit(caller), 0)


    # The door serves its console while it waits for the transfer driver or
    # the sysop's shell: sysops attach, watch and list the node meanwhile.

    def slow_driver(self):
        """A driver that sends nothing and ends once told to; returns the
        files it is started and released by."""
        started = self.node.path("driver-started")
        release = self.node.path("driver-release")
        dsz = os.path.join(self.node.bin, "dsz")
        os.remove(dsz)
        with open(dsz, "w") as f:
            f.write("#!/bin/sh\ntouch %s\nwhile [ ! -e %s ]; do sleep 0.1; done\n" %
                    (shlex.quote(started), shlex.quote(release)))
        os.chmod(dsz, 0o755)
        return started, release

    def listed(self):
        """The node's line of gatepass --list."""
        out = subprocess.run([GATEPASS, "--list"], capture_output=True, text=True,
                             env=dict(os.environ, GATEPASS_CONSOLE_DIR=self.console_dir),
                             timeout=10 * SLOW)
        self.assertEqual(out.returncode, 0, out.stderr)
        return out.stdout.splitlines()[1]

    def test_sysops_attach_and_list_during_the_shell_and_the_transfer(self):
        started, release = self.slow_driver()
        caller = self.stdio_call()
        caller.wait_for("Press (ENTER) to Continue")
        sysop = self.attach("sysop")
        sysop.shows("Press (ENTER) to Continue")

        # The sysop's shell on the attached terminal: the door still answers.
        sysop.keys("F5")
        caller.wait_for("Sysop has exited to DOS ...")
        sysop.shows("caller waits while you are in this shell")
        self.assertRegex(self.listed(), r"^   3  ALICE WALKER +\d\d:\d\d       1  shell$")
        watcher = self.attach("watcher")
        watcher.wait_for(lambda r: "watching" in r[25], "the door's hello during the shell")
        self.assertRegex(self.listed(), r"       2  shell$")
        # The status line comes back at the next half minute, the shell still on.
        watcher.wait_for(lambda r: r[23].startswith("3 (38400E) ALICE WALKER"),
                         "the status line redrawn during the shell", timeout=35)
        sysop.keys("-l", "exit")
        sysop.keys("Enter")
        caller.wait_for("I'm back. Thanks for waiting!")
        caller.send("\r")
        caller.wait_for("Press (ENTER) to Continue")
        caller.send("\r")
        caller.wait_for("Enter R, I, Q or G")

        # The transfer: a sysop attaching now sees the screen at once.
        caller.send("R")
        caller.wait_for("Please enter the letter of your choice now:")
        caller.send("Z")
        caller.wait_for("PRESS B to BEGIN, or any other key to abort. >>")
        before = minutes_granted(sysop.wait_for(
            lambda r: "PRESS B to BEGIN" in "".join(r), "the protocol screen"))
        caller.send("B")
        deadline = time.time() + 10 * SLOW
        while not os.path.exists(started) and time.time() < deadline:
            time.sleep(0.05)
        self.assertTrue(os.path.exists(started), "the driver never started")
        late = self.attach("late")
        # The status rows show the transfer; this driver never opens the file.
        rows = late.wait_for(lambda r: r[23].startswith("3  Sending BOARD.TXT 248 bytes"),
                             "the screen during the transfer", timeout=3)
        self.assertIn("waiting for the receiver", rows[23])
        self.assertIn("watching", late.wait_for(lambda r: r[25].strip(), "its note")[25])
        self.assertRegex(self.listed(),
                         r"^   3  ALICE WALKER +\d\d:\d\d       3  transfer: "
                         r"BOARD\.TXT 248 bytes, waiting for the receiver$")
        # The controller's key waits for the transfer's end; then it acts. The
        # second progress row ends with the caller's minutes left and the clock.
        left = int(late.rows()[24].split()[-2])
        sysop.keys("Up")
        time.sleep(1.5 * SLOW)
        self.assertLessEqual(int(late.rows()[24].split()[-2]), left)
        with open(release, "w"):
            pass
        caller.wait_for("Would you like to try this process again?")
        late.wait_for(lambda r: minutes_granted(r) == before + 5, "the key after the transfer")
        caller.send("N")
        caller.wait_for("Enter R, I, Q or G")
        self.assertRegex(self.listed(), r"       3  first level$")
        self.assertEqual(self.quit(caller), 0)
        self.assertNoSanitizerReport()

    def test_an_idle_attached_client_gets_only_the_rows_that_changed(self):
        caller = self.stdio_call()
        caller.wait_for("Press (ENTER) to Continue")
        seconds = 31.0  # the status line's half-minute refresh falls inside
        first, total, messages = console_bytes(self.socket_path(), seconds)
        self.assertEqual(first, 10 + 25 * 161)  # the whole screen, once
        # The two status rows when their minute moves (the minutes used and
        # the clock): two rows a frame at most, where the whole screen went out.
        self.assertLessEqual(total, messages * (10 + 2 * 161))
        self.assertLess(total / seconds, 20, "%d bytes in %d messages" % (total, messages))
        caller.send("\r")
        caller.wait_for("Enter R, I, Q or G")
        self.assertEqual(self.quit(caller), 0)


def console_bytes(path, seconds, version=3):
    """Attaches a bare client to the door's socket at `path` and counts what
    the door sends it after the first frame, for `seconds`. Returns the first
    frame's size and the bytes and messages after it."""
    client = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    try:
        client.connect(path)
        client.settimeout(5 * SLOW)
        client.recv(8192)  # the door's hello
        client.send(b"GPCN" + bytes([version]) + b"h")
        first = len(client.recv(8192))
        total = messages = 0
        deadline = time.time() + seconds
        while time.time() < deadline:
            if select.select([client], [], [], max(0.0, deadline - time.time()))[0]:
                data = client.recv(8192)
                if not data:
                    break
                total += len(data)
                messages += 1
        return first, total, messages
    finally:
        client.close()


def voluntary_switches(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches"):
                return int(line.split(":")[1])
    raise AssertionError("no switch count for %d" % pid)


class DoorWithItsOwnTerminal(unittest.TestCase):
    """A local run on its terminal keeps drawing there; a client sees the
    same cells, and its keys act as the door's own keyboard's."""

    def setUp(self):
        require("tmux")
        self.dir = tempfile.mkdtemp(prefix="gatepass-e2e-own-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        shutil.copytree(EXAMPLES, self.dir, dirs_exist_ok=True)
        self.server = TmuxServer(os.path.basename(self.dir))
        self.addCleanup(self.server.tmux, "kill-server")

    def test_both_terminals_show_the_same_cells(self):
        env = {"TERM": "tmux-256color", "GATEPASS_CONSOLE_DIR": os.path.join(self.dir, "c"),
               "LANG": "C.UTF-8"}
        door = Pane(self.server, "door", self.dir, "%s gatepass.cfg LOCAL" % GATEPASS, env)
        door.shows("Press (ENTER) to Continue")
        client = Pane(self.server, "client", self.dir, "%s --attach 1" % GATEPASS, env)
        client.shows("Press (ENTER) to Continue")
        self.assertEqual(client.rows()[:25], door.rows()[:25])
        client.keys("Home")
        door.wait_for(lambda r: r[24].startswith("  F3=Print[N]"), "the key legend")
        client.wait_for(lambda r: r[:25] == door.rows()[:25], "the same legend")
        door.keys("Enter")
        door.shows("Enter R, I, Q or G")
        client.wait_for(lambda r: r[:25] == door.rows()[:25], "the first-level screen")
        door.keys("Q")
        self.assertIn("CLIENT-EXIT=0", "\n".join(door.shows("CLIENT-EXIT=")))
        client.shows("The door on node 1 has ended at ")


class ConsoleProblems(StdioCallTest):
    """What goes wrong around the console is said in one line, and the call
    never notices."""

    def test_unusable_socket_path_is_said_once_and_the_call_runs(self):
        node = self.node
        caller = self.stdio_call(node.path("d" * 120))
        caller.wait_for("Press (ENTER) to Continue")
        caller.send("\r")
        caller.wait_for("Enter R, I, Q or G")
        self.assertEqual(self.quit(caller), 0)
        said = node.door_output().splitlines()
        self.assertEqual(len(said), 1, said)
        self.assertRegex(said[0], r"^gatepass: node 3's console cannot be published, the door "
                                  r"runs without it: the socket path .* is \d+ bytes long")
        self.assertNotIn("gatepass", caller.text())

    def test_problem_is_never_said_on_the_callers_line(self):
        # A board that puts the caller on all three standard descriptors.
        caller = self.stdio_call(self.node.path("d" * 120), stderr_on_line=True)
        caller.wait_for("Press (ENTER) to Continue")
        caller.send("\r")
        caller.wait_for("Enter R, I, Q or G")
        self.assertEqual(self.quit(caller), 0)
        with caller.lock:
            self.assertNotIn(b"console", bytes(caller.raw))

    def client(self, args, env):
        """Runs gatepass with `args` on a terminal of its own; returns its
        exit status and what it wrote."""
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        full_env = dict(os.environ, TERM="xterm", **env)
        proc = subprocess.Popen([GATEPASS] + args, stdin=slave, stdout=slave, stderr=slave,
                                env=full_env, start_new_session=True)
        os.close(slave)
        out = b""
        deadline = time.time() + 10 * SLOW
        while proc.poll() is None and time.time() < deadline:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    out += os.read(master, 65536)
                except OSError:
                    break
        try:
            rc = proc.wait(timeout=max(0.1, deadline - time.time()))
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            self.fail("gatepass %s did not end: %r" % (" ".join(args), out))
        # What it wrote just before it ended may still wait in the terminal.
        while select.select([master], [], [], 1.0 * SLOW)[0]:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        os.close(master)
        return rc, out.decode("utf-8", "replace")

    def test_client_names_what_it_cannot_attach_to(self):
        console_dir = self.node.path("console")
        os.mkdir(console_dir, 0o700)
        env = {"GATEPASS_CONSOLE_DIR": console_dir}
        rc, out = self.client(["--attach", "x3"], env)
        self.assertEqual(rc, 2)
        self.assertIn('gatepass: --attach: "x3" is not a node number (1 to 32767)', out)

        rc, out = self.client(["--attach"], env)
        self.assertEqual(rc, 1)
        self.assertIn("gatepass: no node is running a door (looked in %s)" % console_dir, out)

        # A door of another console protocol: a socket that greets with version 9.
        door = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.addCleanup(door.close)
        door.bind(os.path.join(console_dir, "gatepass.4.sock"))
        door.listen(1)
        door.settimeout(10 * SLOW)
        result = {}

        def greet():
            conn, _ = door.accept()
            version = b"Gatepass StandAlone v9.9"
            conn.send(b"GPCN" + bytes([9]) + b"H" + bytes([len(version)]) + version + b"\4\0\1\0")
            result["conn"] = conn
        greeter = threading.Thread(target=greet, daemon=True)
        greeter.start()
        rc, out = self.client(["--attach", "4"], env)
        greeter.join(5)
        self.assertEqual(rc, 1)
        lines = [line for line in out.splitlines() if "gatepass:" in line]
        self.assertEqual(len(lines), 1, out)
        self.assertIn("gatepass: node 4 runs Gatepass StandAlone v9.9 (console protocol 9), "
                      "this gatepass is Gatepass StandAlone v4.0sa (console protocol 3)", lines[0])

    def test_list_names_the_running_nodes_and_their_callers(self):
        console_dir = self.node.path("console")
        caller = self.stdio_call(console_dir)
        caller.wait_for("Press (ENTER) to Continue")
        listed = subprocess.run([GATEPASS, "--list"], capture_output=True, text=True,
                                env=dict(os.environ, GATEPASS_CONSOLE_DIR=console_dir),
                                timeout=10 * SLOW)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual(listed.stdout.splitlines()[0].split(),
                         ["NODE", "CALLER", "SINCE", "SYSOPS", "SCREEN"])
        self.assertRegex(listed.stdout.splitlines()[1],
                         r"^   3  ALICE WALKER {18}  \d\d:\d\d       0  title$")
        caller.send("\r")
        caller.wait_for("Enter R, I, Q or G")
        self.assertEqual(self.quit(caller), 0)
        listed = subprocess.run([GATEPASS, "--list"], capture_output=True, text=True,
                                env=dict(os.environ, GATEPASS_CONSOLE_DIR=console_dir),
                                timeout=10 * SLOW)
        self.assertIn("No node is running a door", listed.stdout)



def fake_door(path, greet=True, uid=None, shell_request=False):
    """A process listening on `path` as a door would (as user `uid` when
    given): it greets every client, and asks for a shell when told to. It
    never accepts when `greet` is false. Returns the process."""
    ready_r, ready_w = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(ready_r)
            if uid is not None:
                os.setgid(uid)
                os.setuid(uid)
            door = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
            door.bind(path)
            door.listen(8)
            os.write(ready_w, b"y")
            while greet:
                conn, _ = door.accept()
                version = b"Gatepass StandAlone v4.0sa"
                caller = b"MALLORY"
                conn.send(b"GPCN\x03H" + bytes([len(version)]) + version + b"\x03\x00\x01" +
                          bytes([len(caller)]) + caller)
                if shell_request:
                    time.sleep(0.3)
                    conn.send(b"GPCN\x03S")
                conns = [conn]  # held until the process is killed
            time.sleep(60)
        finally:
            os._exit(0)
    os.close(ready_w)
    os.read(ready_r, 1)
    os.close(ready_r)
    return pid


def end(pid):
    os.kill(pid, 9)
    os.waitpid(pid, 0)


class ConsoleTrust(StdioCallTest):
    """Whom the client and the door believe."""

    client = ConsoleProblems.client

    def test_a_door_that_asks_for_a_shell_unasked_gets_none(self):
        console_dir = self.node.path("console")
        os.mkdir(console_dir, 0o700)
        ran = self.node.path("shell-ran")
        shell = self.node.path("shell.sh")
        with open(shell, "w") as f:
            f.write("#!/bin/sh\ntouch %s\n" % shlex.quote(ran))
        os.chmod(shell, 0o755)
        door = fake_door(os.path.join(console_dir, "gatepass.3.sock"), shell_request=True)
        self.addCleanup(end, door)
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 26, 80, 0, 0))
        client = subprocess.Popen([GATEPASS, "--attach", "3"], stdin=slave, stdout=slave,
                                  stderr=slave, start_new_session=True,
                                  env=dict(os.environ, TERM="xterm", SHELL=shell,
                                           GATEPASS_CONSOLE_DIR=console_dir))
        os.close(slave)
        self.addCleanup(os.close, master)
        deadline = time.time() + 2 * SLOW
        while time.time() < deadline:
            if select.select([master], [], [], 0.1)[0]:
                os.read(master, 65536)
        os.write(master, b"\x1d")  # detach
        self.assertEqual(client.wait(timeout=10 * SLOW), 0)
        self.assertFalse(os.path.exists(ran), "the client ran a shell nobody asked for")

    def test_list_says_busy_for_a_door_it_could_not_ask(self):
        console_dir = self.node.path("console")
        os.mkdir(console_dir, 0o700)
        door = fake_door(os.path.join(console_dir, "gatepass.5.sock"), greet=False)
        self.addCleanup(end, door)
        listed = subprocess.run([GATEPASS, "--list"], capture_output=True, text=True,
                                env=dict(os.environ, GATEPASS_CONSOLE_DIR=console_dir),
                                timeout=10 * SLOW)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertIn("   5  busy: its door has not answered yet", listed.stdout)
        self.assertNotIn("No node is running a door", listed.stdout)

    def test_held_connections_do_not_keep_the_sysop_out(self):
        console_dir = self.node.path("console")
        caller = self.stdio_call(console_dir)
        caller.wait_for("Press (ENTER) to Continue")
        held = []
        for _ in range(12):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
            s.connect(os.path.join(console_dir, "gatepass.3.sock"))
            held.append(s)
        self.addCleanup(lambda: [s.close() for s in held])
        listed = subprocess.run([GATEPASS, "--list"], capture_output=True, text=True,
                                env=dict(os.environ, GATEPASS_CONSOLE_DIR=console_dir),
                                timeout=10 * SLOW)
        self.assertRegex(listed.stdout.splitlines()[1],
                         r"^   3  ALICE WALKER {18}  \d\d:\d\d       0  title$", listed.stdout)
        caller.send("\r")
        caller.wait_for("Enter R, I, Q or G")
        self.assertEqual(self.quit(caller), 0)

    def nobody(self):
        if os.geteuid() != 0:
            self.skipTest("another user's directory and door need root")
        try:
            import pwd
            return pwd.getpwnam("nobody").pw_uid
        except KeyError:
            self.skipTest("no user nobody")

    def test_root_trusts_no_other_users_directory_for_its_own(self):
        uid = self.nobody()
        # Root's directory, made first by nobody, with nobody's door in it.
        runtime = tempfile.mkdtemp(prefix="gatepass-e2e-runtime-")
        self.addCleanup(shutil.rmtree, runtime, True)
        os.chmod(runtime, 0o755)
        taken = os.path.join(runtime, "gatepass")
        os.mkdir(taken, 0o700)
        os.chown(taken, uid, uid)
        door = fake_door(os.path.join(taken, "gatepass.3.sock"), uid=uid, shell_request=True)
        self.addCleanup(end, door)
        # An empty GATEPASS_CONSOLE_DIR counts as unset.
        env = {"XDG_RUNTIME_DIR": runtime, "GATEPASS_CONSOLE_DIR": ""}
        listed = subprocess.run([GATEPASS, "--list"], capture_output=True, text=True,
                                env=dict(os.environ, **env), timeout=10 * SLOW)
        self.assertNotIn("MALLORY", listed.stdout)
        self.assertIn(taken + " is not a private directory of root (uid 0) (owner nobody",
                      listed.stdout)
        rc, out = self.client(["--attach", "3"], env)
        self.assertEqual(rc, 1)
        self.assertIn("is not a private directory of root", out)
        self.assertNotIn("MALLORY", out)
        # Named on purpose, nobody's directory is nobody's: root attaches to
        # nobody's door there.
        listed = subprocess.run([GATEPASS, "--list"], capture_output=True, text=True,
                                env=dict(os.environ, GATEPASS_CONSOLE_DIR=taken),
                                timeout=10 * SLOW)
        self.assertIn("MALLORY", listed.stdout)

    def test_a_door_whose_directory_is_taken_says_so_once_and_runs(self):
        uid = self.nobody()
        taken = self.node.path("taken")
        os.mkdir(taken, 0o700)
        os.chown(taken, uid, uid)
        caller = self.stdio_call(taken)
        caller.wait_for("Press (ENTER) to Continue")
        caller.send("\r")
        caller.wait_for("Enter R, I, Q or G")
        self.assertEqual(self.quit(caller), 0)
        said = self.node.door_output().splitlines()
        self.assertEqual(len(said), 1, said)
        self.assertIn("node 3's console cannot be published, the door runs without it: " +
                      taken + " is not a private directory of root", said[0])
        self.assertEqual(os.listdir(taken), [])


if __name__ == "__main__":
    unittest.main()
