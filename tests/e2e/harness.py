"""Runs the built door as a BBS would and plays the caller from the far side of
a pseudo-terminal, with a real terminal emulator (pyte) reading the door's bytes.
"""
import os
import pty
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import pyte

SOURCE_DIR = os.environ.get("GATEPASS_SOURCE_DIR", os.path.dirname(os.path.dirname(
    os.path.dirname(os.path.abspath(__file__)))))
BINARY_DIR = os.environ.get("GATEPASS_BINARY_DIR", os.path.join(SOURCE_DIR, "build"))
GATEPASS = os.path.join(BINARY_DIR, "gatepass")
DSZ = os.path.join(BINARY_DIR, "dsz")


class Caller:
    """The caller's terminal: the master side of the pty, an 80x25 emulator."""

    def __init__(self, master_fd):
        self.fd = master_fd
        self.screen = pyte.Screen(80, 25)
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
                return
            if not data:
                return
            with self.lock:
                self.raw.extend(data)
                # The door speaks CP437; the emulator shows its glyphs.
                self.stream.feed(data.decode("cp437"))

    def text(self):
        with self.lock:
            return "\n".join(self.screen.display)

    def wait_for(self, needle, timeout=10.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if needle in self.text():
                return True
            time.sleep(0.05)
        raise AssertionError("timed out waiting for %r; screen:\n%s" % (needle, self.text()))

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("cp437")
        os.write(self.fd, data)

    def pause(self):
        """Stops reading so another program (rz) can own the line."""
        self.paused.set()
        time.sleep(0.1)

    def resume(self):
        self.paused.clear()

    def close(self):
        self.stopped = True
        if not self.closed:
            self.closed = True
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

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, content):
        full = self.path(name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        mode = "wb" if isinstance(content, bytes) else "w"
        with open(full, mode, newline="" if mode == "w" else None) as f:
            f.write(content)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.exists(self.path(name))

    def copy_example(self, *names):
        for name in names:
            shutil.copy(os.path.join(SOURCE_DIR, "examples", name), self.path(name))

    def start(self, args, env=None, wrapper=None):
        master, slave = pty.openpty()
        slave_path = os.ttyname(slave)
        full_env = dict(os.environ)
        full_env.update({"GATEPASS_LINE": slave_path,
                         "PATH": self.bin + os.pathsep + full_env.get("PATH", ""),
                         "TERM": "dumb"})
        full_env.update(env or {})
        command = (wrapper or []) + [GATEPASS] + list(args)
        self.log = open(self.path(".door.log"), "wb")
        self.proc = subprocess.Popen(command, cwd=self.dir, env=full_env,
                                     stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        self.caller = Caller(master)
        # Keep our copy of the slave until the door has it open, so the far
        # side never sees a line without anyone on it.
        time.sleep(0.5)
        os.close(slave)
        return self.caller

    def wait(self, timeout=20.0):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the door did not end; screen:\n" + self.caller.text())

    def receive(self, command, kill_after=None):
        """Runs a receiver (rz) on the caller's side of the line."""
        self.caller.pause()
        rz_dir = self.path(".received")
        os.makedirs(rz_dir, exist_ok=True)
        proc = subprocess.Popen(command, cwd=rz_dir, stdin=self.caller.fd, stdout=self.caller.fd,
                                stderr=subprocess.DEVNULL)
        if kill_after is None:
            rc = proc.wait(timeout=60)
        else:
            time.sleep(kill_after)
            proc.kill()
            rc = proc.wait(timeout=10)
        self.caller.resume()
        return rc, rz_dir

    def children_left(self):
        """Processes still in the door's session (none may be left behind)."""
        out = subprocess.run(["ps", "-eo", "pid=,sid="], capture_output=True, text=True).stdout
        return [line.split()[0] for line in out.splitlines()
                if line.split()[1] == str(self.proc.pid)]

    def cleanup(self):
        if self.proc and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        if self.caller:
            self.caller.close()
        shutil.rmtree(self.dir, ignore_errors=True)
