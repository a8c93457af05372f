"""Runs the built door as a BBS would and plays the caller from the far side of
a pseudo-terminal, with a real terminal emulator (pyte) reading the door's bytes.
"""
import atexit
import codecs
import datetime
import os
import pty
import select
import shlex
import shutil
import signal
import struct
import subprocess
import tempfile
import threading
import time
import unittest

try:
    import pyte
except ImportError:  # the tests that need it skip
    pyte = None

SOURCE_DIR = os.environ.get("GATEPASS_SOURCE_DIR", os.path.dirname(os.path.dirname(
    os.path.dirname(os.path.abspath(__file__)))))
BINARY_DIR = os.environ.get("GATEPASS_BINARY_DIR", os.path.join(SOURCE_DIR, "build"))
GATEPASS = os.path.join(BINARY_DIR, "gatepass")
DSZ = os.path.join(BINARY_DIR, "dsz")
FIXTURES = os.path.join(SOURCE_DIR, "tests", "fixtures")
EXAMPLES = os.path.join(SOURCE_DIR, "examples")
LIBFAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"

# Every door started by this run publishes its console in a directory of the
# run's own, never in the user's: doors of tests running side by side on the
# same node number must not meet there.
CONSOLE_DIR = tempfile.mkdtemp(prefix="gatepass-e2e-console-")
os.environ["GATEPASS_CONSOLE_DIR"] = CONSOLE_DIR
atexit.register(shutil.rmtree, CONSOLE_DIR, True)

# The sanitizer build is slower; every wait scales with this.
SLOW = 3.0 if os.path.exists(os.path.join(BINARY_DIR, "CMakeCache.txt")) and \
    "GATEPASS_SANITIZE:BOOL=ON" in open(os.path.join(BINARY_DIR, "CMakeCache.txt")).read() \
    else 1.0


def path_without_dsz(parent):
    """A PATH that holds lrzsz's senders and no dsz, whatever is installed on
    the machine: one directory of links. The door runs its commands through
    /bin/sh by full path."""
    bin_dir = os.path.join(parent, ".path-without-dsz")
    os.makedirs(bin_dir, exist_ok=True)
    for sender in ("sz", "sb", "sx"):
        found = shutil.which(sender, path="/usr/bin:/bin")
        link = os.path.join(bin_dir, sender)
        if found and not os.path.lexists(link):
            os.symlink(found, link)
    return bin_dir


def require(*tools):
    """Skips the test when a tool it needs is genuinely absent."""
    if pyte is None:
        raise unittest.SkipTest("python3-pyte is not installed")
    for tool in tools:
        if tool == "faketime":
            if not os.path.exists(LIBFAKETIME):
                raise unittest.SkipTest("libfaketime is not installed")
        elif shutil.which(tool) is None:
            raise unittest.SkipTest(tool + " is not installed")
    for binary in (GATEPASS, DSZ):
        if not os.path.exists(binary):
            raise AssertionError(binary + " is not built")


def faketime_env(start, speed=None):
    """Environment that runs a program under libfaketime from `start` on."""
    setting = "@" + start + (" x%g" % speed if speed else "")
    return {"LD_PRELOAD": LIBFAKETIME, "FAKETIME": setting, "FAKETIME_NO_CACHE": "1",
            # The sanitizer runtime must otherwise come first in the library list.
            "ASAN_OPTIONS": "verify_asan_link_order=0:" + os.environ.get("ASAN_OPTIONS", "")}


def le16(value):
    return struct.pack("<h", value)


def put(data, offset, value):
    data = bytearray(data)
    data[offset:offset + len(value)] = value
    return bytes(data)


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def minute_of(clock_text):
    hours, minutes = clock_text.split(":")[:2]
    return int(hours) * 60 + int(minutes)


if pyte is not None:
    class AnsiTerminal(pyte.Screen):
        """An 80x25 screen that answers the cursor-position request as a real
        ANSI terminal does."""

        def __init__(self, fd):
            super().__init__(80, 25)
            self.fd = fd

        def write_process_input(self, data):
            try:
                os.write(self.fd, data.encode("ascii"))
            except OSError:
                pass


class CallerScreen:
    """What a caller's terminal offers the tests: its 80x25 screen and the
    bytes it received. Users keep `screen`, `raw` (the door's bytes), `lock`
    over both, and `encoding` (what the door's text is matched in)."""

    def text(self):
        with self.lock:
            return "\n".join(self.screen.display)

    def row(self, n):
        """Row n (1-based) of the caller's screen."""
        with self.lock:
            return self.screen.display[n - 1]

    def mark(self):
        """A position in the byte stream; wait_for(since=...) looks only after it."""
        with self.lock:
            return len(self.raw)

    def wait_for(self, needle, timeout=10.0, since=None):
        deadline = time.time() + timeout * SLOW
        while time.time() < deadline:
            if since is None:
                if needle in self.text():
                    return True
            else:
                with self.lock:
                    if needle.encode(self.encoding) in bytes(self.raw[since:]):
                        return True
            time.sleep(0.05)
        raise AssertionError("timed out waiting for %r; screen:\n%s" % (needle, self.text()))


class Caller(CallerScreen):
    """The caller's terminal: the master side of the pty, an 80x25 emulator.
    `encoding` is the character set it reads the door's bytes in and types
    in: cp437 as a BBS terminal, or utf-8 as a modern one."""

    def __init__(self, master_fd, ansi=True, encoding="cp437"):
        self.fd = master_fd
        self.encoding = encoding
        self.decoder = codecs.getincrementaldecoder(encoding)(errors="replace")
        self.screen = AnsiTerminal(master_fd) if ansi else pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.raw = bytearray()
        self.lock = threading.Lock()
        self.paused = threading.Event()
        self.stopped = False
        self.closed = False
        self.thread = threading.Thread(target=self._pump, daemon=True)
        self.thread.start()

    def _pump(self):
        while not self.stopped:
            if self.paused.is_set():
                time.sleep(0.02)
                continue
            try:
                ready, _, _ = select.select([self.fd], [], [], 0.05)
            except (OSError, ValueError):
                return
            if not ready or self.paused.is_set():
                continue
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                # EIO while no one holds the slave open: the door closes and
                # re-opens an idle line, so keep listening.
                time.sleep(0.02)
                continue
            if not data:
                time.sleep(0.02)
                continue
            self.take(data)

    def take(self, data):
        """Shows bytes from the door on the screen, as if read here."""
        with self.lock:
            self.raw.extend(data)
            # The emulator shows the glyphs of the terminal's character
            # set; a UTF-8 character may come split over two reads.
            try:
                self.stream.feed(self.decoder.decode(data))
            except Exception:
                # Transfer data that reaches the terminal after its
                # receiver died can trip the emulator's parser: start
                # its parser afresh, as a terminal would after garbage.
                self.stream = pyte.Stream(self.screen)


    def send(self, data):
        if isinstance(data, str):
            data = data.encode(self.encoding)
        os.write(self.fd, data)

    def pause(self):
        """Stops reading so another program (rz) can own the line."""
        self.paused.set()
        time.sleep(0.1)

    def resume(self):
        self.paused.clear()

    def close(self):
        """Closes the caller's side: the door sees the carrier drop."""
        self.stopped = True
        if not self.closed:
            self.closed = True
            self.thread.join(1.0)
            os.close(self.fd)


class Node:
    """One BBS node: a directory, a configuration, a drop file, the door."""

    def __init__(self, files=None):
        self.dir = tempfile.mkdtemp(prefix="gatepass-e2e-")
        self.bin = os.path.join(self.dir, ".bin")
        os.mkdir(self.bin)
        os.symlink(DSZ, os.path.join(self.bin, "dsz"))
        for name, content in (files or {}).items():
            self.write(name, content)
        self.proc = None
        self.caller = None
        self.receiver = None
        self.session_pids = []

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, content):
        full = self.path(name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        mode = "wb" if isinstance(content, bytes) else "w"
        with open(full, mode, newline="" if mode == "w" else None) as f:
            f.write(content)

    def resolve(self, name):
        """The file's path, its last component matched without regard to case
        (the door names some files in mixed case, as a DOS program did)."""
        full = self.path(name)
        if os.path.exists(full):
            return full
        folder, base = os.path.split(full)
        matches = sorted(n for n in os.listdir(folder) if n.lower() == base.lower())
        return os.path.join(folder, matches[0]) if matches else full

    def read(self, name):
        with open(self.resolve(name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.exists(self.resolve(name))

    def copy_example(self, *names):
        for name in names:
            source = os.path.join(EXAMPLES, name)
            os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
            shutil.copy(source, self.path(name))

    def copy_fixture(self, fixture, name):
        os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
        shutil.copy(os.path.join(FIXTURES, fixture), self.path(name))

    def door_files(self):
        """The example board's screens, texts, offered file and default log."""
        self.copy_example("gatepas4.scr", "OVERVIEW.TXT", "FILES.LST", "RATES.TXT",
                          "gpass.def", "ADS/BOARD.TXT", "ADS/NEWFILES.TXT")

    def config(self, drop_file, new_security="20", allowed=("NONE", "NONE"),
               offer="ADS\\BOARD.TXT"):
        lines = [drop_file, "PCBoard", "Sam", "Sysop", "3", "2F8", offer, new_security,
                 "Y", "FILES.LST", "Y", "ADS\\NEWFILES.TXT", "Y", "OVERVIEW.TXT", "Y",
                 "RATES.TXT", allowed[0], allowed[1], "GPASSCAL.BUL"]
        self.write("gatepass.cfg", crlf(lines))

    def start(self, args, env=None, wrapper=None, ansi=True, encoding="cp437"):
        master, slave = pty.openpty()
        slave_path = os.ttyname(slave)
        full_env = dict(os.environ)
        full_env.update({"GATEPASS_LINE": slave_path,
                         "PATH": self.bin + os.pathsep + full_env.get("PATH", ""),
                         "TERM": "dumb"})
        full_env.pop("DSZLOG", None)
        full_env.update(env or {})
        command = (wrapper or []) + [GATEPASS] + list(args)
        self.log = open(self.path(".door.log"), "wb")
        self.proc = subprocess.Popen(command, cwd=self.dir, env=full_env,
                                     stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        self.caller = Caller(master, ansi=ansi, encoding=encoding)
        # Keep our copy of the slave until the door has it open, so the far
        # side never sees a line without anyone on it.
        time.sleep(0.5 * SLOW)
        os.close(slave)
        return self.caller

    def wait(self, timeout=20.0):
        try:
            return self.proc.wait(timeout=timeout * SLOW)
        except subprocess.TimeoutExpired:
            raise AssertionError("the door did not end; screen:\n" + self.caller.text())

    def door_output(self):
        """What the door wrote on its own stdout/stderr (sanitizer reports)."""
        self.log.flush()
        return self.read(".door.log").decode("latin-1")

    def receive(self, command, kill_when=None, kill_signal=signal.SIGTERM):
        """Runs a receiver (rz) on the caller's side of the line. `kill_when`,
        given the receiving directory, says when to kill the receiver (by
        default with SIGTERM, on which lrzsz's receiver cancels the session on
        the line as a terminal program does when the caller aborts)."""
        self.caller.pause()
        rz_dir = self.path(".received")
        os.makedirs(rz_dir, exist_ok=True)
        proc = subprocess.Popen(command, cwd=rz_dir, stdin=self.caller.fd, stdout=self.caller.fd,
                                stderr=subprocess.DEVNULL)
        self.receiver = proc
        if kill_when is None:
            rc = proc.wait(timeout=60 * SLOW)
        else:
            deadline = time.time() + 30 * SLOW
            while not kill_when(rz_dir) and proc.poll() is None and time.time() < deadline:
                time.sleep(0.005)
            # Read the line again before the receiver goes: a sender still
            # streaming must never find both directions of the pty full while
            # the dying receiver writes its cancel.
            self.caller.resume()
            proc.send_signal(kill_signal)
            try:
                rc = proc.wait(timeout=10 * SLOW)
            except subprocess.TimeoutExpired:
                # A receiver still busy cancelling on a loaded machine: it dies
                # halfway all the same.
                proc.kill()
                rc = proc.wait(timeout=10)
        self.caller.resume()
        return rc, rz_dir

    def session(self):
        """Processes in the door's session (the door and its children)."""
        out = subprocess.run(["ps", "-eo", "pid=,sid=,comm="], capture_output=True,
                             text=True).stdout
        rows = [line.split(None, 2) for line in out.splitlines()]
        return [(r[0], r[2]) for r in rows if len(r) == 3 and r[1] == str(self.proc.pid)]

    def children_left(self):
        """Processes still in the door's session (none may be left behind)."""
        return [pid for pid, _ in self.session()]

    def cleanup(self):
        # Everything of a failed test goes: the receiver, and every process of
        # the door's session (the driver runs in a process group of its own).
        if self.receiver and self.receiver.poll() is None:
            self.receiver.kill()
            self.receiver.wait()
        if self.proc:
            for pid, _ in self.session():
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except ProcessLookupError:
                    pass
            if self.proc.poll() is None:
                self.proc.kill()
            self.proc.wait()
        if self.caller:
            self.caller.close()
        if hasattr(self, "log"):
            self.log.close()
        if os.environ.get("GATEPASS_E2E_KEEP"):
            print("kept node directory", self.dir)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)


class Clock:
    """Brackets a run with wall-clock readings so a test can accept any minute
    the door may have read in between."""

    def __init__(self):
        self.start = datetime.datetime.now()

    def stop(self):
        self.end = datetime.datetime.now()

    def minutes(self):
        """Minutes of the day from start to end (midnight adds 1440)."""
        first = self.start.hour * 60 + self.start.minute
        last = self.end.hour * 60 + self.end.minute
        if self.end.date() != self.start.date():
            last += 1440
        return list(range(first, last + 1))

    def dates(self):
        return sorted({self.start.date(), self.end.date()})


class DoorTest(unittest.TestCase):
    """Base for the scenarios: one node per test, always cleaned up."""

    tools = ("rz",)

    def setUp(self):
        require(*self.tools)
        self.node = Node()
        self.addCleanup(self.node.cleanup)

    def assertNoSanitizerReport(self):
        out = self.node.door_output()
        self.assertNotIn("ERROR: AddressSanitizer", out, out)
        self.assertNotIn("ERROR: LeakSanitizer", out, out)
        self.assertNotIn("runtime error:", out, out)

    def assertNoChildren(self):
        deadline = time.time() + 2 * SLOW
        while self.node.children_left() and time.time() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.node.session(), [], "processes left behind by the door")


class Pane:
    """One tmux pane of 80x26 running a command: the 25 rows of the sysop's
    screen and the client's note below them."""

    def __init__(self, server, name, directory, command, env, width=80, height=26):
        self.server = server
        self.name = name
        settings = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in env.items())
        line = "env %s %s; echo CLIENT-EXIT=$?; sleep 60" % (settings, command)
        args = ["new-session", "-d"] if not server.started else ["new-window", "-d"]
        args += ["-x", str(width), "-y", str(height)] if not server.started else []
        server.tmux(*args, "-n" if server.started else "-s", name, "-c", directory, line)
        server.started = True

    def rows(self):
        lines = self.server.tmux("capture-pane", "-p", "-t", self.name).split("\n")
        return [line.rstrip() for line in (lines + [""] * 26)[:26]]

    def wait_for(self, test, what, timeout=10):
        deadline = time.time() + timeout * SLOW
        while time.time() < deadline:
            rows = self.rows()
            if test(rows):
                return rows
            time.sleep(0.1)
        raise AssertionError("pane %s never showed %s:\n%s" %
                             (self.name, what, "\n".join(self.rows())))

    def shows(self, needle, timeout=10):
        return self.wait_for(lambda rows: any(needle in row for row in rows), repr(needle),
                             timeout)

    def keys(self, *keys):
        self.server.tmux("send-keys", "-t", self.name, *keys)


class TmuxServer:
    def __init__(self, socket_name):
        self.socket = socket_name
        self.started = False

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                              capture_output=True, text=True, check=False).stdout
