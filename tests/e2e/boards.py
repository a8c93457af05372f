"""Small emulations of the Linux boards the README gives recipes for: each does
to the caller's stream, the drop file, the signals and the door's standard
streams what that board does, as its public source and documentation show, and
starts the door through the README's own wrapper script.

The caller comes in over TCP with a telnet client (telnet_caller.TelnetCaller);
the board keeps the telnet session with it and relays to the door.

The wrapper is taken from README.md as written, with two substitutions: the
door's directory /bbs/doors/gatepass becomes the test's node directory, and
/usr/local/bin (where the sysop installed gatepass and dsz) becomes a directory
of the test's that links the built gatepass and dsz.
"""
import ctypes
import fcntl
import os
import pty
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import termios
import threading
import time
import tty

from harness import GATEPASS, SOURCE_DIR, SLOW
from telnet_caller import TelnetCaller

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, TTYPE, TSPEED, NAWS, NEW_ENVIRON, SEND_LOCATION = 0, 1, 3, 24, 32, 31, 39, 23
CR, LF = 13, 10


def readme_wrapper(board, block=0):
    """The `sh` block (the first, or the one numbered `block`) under README's
    "### <board>" heading."""
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
        text = f.read()
    heading = "### " + board + "\n"
    section = text[text.index(heading):]
    # To the next heading of the same level or above: the next board's recipe.
    section = section[:re.search(r"\n#{2,3} ", section[len(heading):]).start() + len(heading)]
    found = re.findall(r"```sh\n(.*?)```", section, re.S)
    return found[block], section


def install_wrapper(board, name, door_dir, bin_dir, block=0, paths=None):
    """Writes the README's wrapper into the door's directory, substituted
    (`paths`: more of the board's own directories, as the test has them)."""
    script, _ = readme_wrapper(board, block)
    script = script.replace("/bbs/doors/gatepass", door_dir).replace("/usr/local/bin", bin_dir)
    for path, here in (paths or {}).items():
        script = script.replace(path, here)
    path = os.path.join(door_dir, name)
    with open(path, "w") as f:
        f.write(script)
    os.chmod(path, 0o755)
    return path


def comm_of(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return None


# A door the board leaves behind when it quits (Maximus NG on a lost caller,
# Mystic on its SIGHUP) becomes the test's child, so that its end can be
# waited for and its exit code seen, as the kernel gives orphans to the
# nearest sub-reaper.
PR_SET_CHILD_SUBREAPER = 36
ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

BOARD_PROCESS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "board_process.py")


class BoardSession:
    """A door started by the board's own process (board_process.py), in that
    process's session and process group. Waits and polls like a Popen of the
    door; `pid` is the board's process, the leader of the session in which no
    process may be left behind."""

    def __init__(self, mode, door_argv, keep_fds=(), mode_args=(), **popen):
        status_read, status_write = os.pipe()
        argv = [sys.executable, BOARD_PROCESS, str(status_write),
                ",".join(str(fd) for fd in keep_fds) or "-", mode]
        argv += [str(a) for a in mode_args] + ["--"] + list(door_argv)
        popen.setdefault("start_new_session", True)
        self.board = subprocess.Popen(argv, pass_fds=tuple(keep_fds) + (status_write,), **popen)
        os.close(status_write)
        self.pid = self.board.pid
        self.status = os.fdopen(status_read, "rb")
        first = self.status.readline().split()
        assert first[:1] == [b"pid"], first
        self.door_pid = int(first[1])
        self.returncode = None
        self.lock = threading.Lock()

    def poll(self):
        with self.lock:
            return self._poll()

    def _poll(self):
        if self.returncode is not None:
            return self.returncode
        board_done = self.board.poll() is not None
        ready, _, _ = select.select([self.status], [], [], 0)
        if ready:
            line = self.status.readline().split()
            if line[:1] == [b"exit"]:
                self.returncode = int(line[1])
                self.board.wait()
                return self.returncode
        if board_done:
            # The board quit before the door: the door is the test's now.
            try:
                pid, status = os.waitpid(self.door_pid, os.WNOHANG)
            except ChildProcessError:
                # The board had reaped it already before it went.
                self.returncode = -1
                return self.returncode
            if pid == self.door_pid:
                self.returncode = os.waitstatus_to_exitcode(status)
        return self.returncode

    def wait(self, timeout=None):
        deadline = None if timeout is None else time.time() + timeout
        while self.poll() is None:
            if deadline is not None and time.time() > deadline:
                raise subprocess.TimeoutExpired("door", timeout)
            time.sleep(0.02)
        return self.returncode

    def kill(self):
        for pid in (self.door_pid, self.board.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def set_window(fd, rows, cols):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


class TelnetServer:
    """The board's side of the telnet session: takes telnet out of what the
    caller sends and doubles 0xFF in what goes to it. `nvt_input`: the
    session is not binary, so the byte after a CR (LF or NUL) is dropped, as
    Synchronet's telnet_interpret() does (src/sbbs3/main.cpp) while the
    caller has not agreed to send binary."""

    def __init__(self, nvt_input):
        self.nvt_input = nvt_input
        self.state = "data"
        self.last = None
        self.remote_binary = False

    def from_caller(self, data):
        out = bytearray()
        for b in data:
            if self.state == "data":
                if b == IAC:
                    self.state = "iac"
                    continue
                if self.nvt_input and not self.remote_binary:
                    if self.last == CR and b in (LF, 0):
                        self.last = b
                        continue
                    self.last = b
                out.append(b)
            elif self.state == "iac":
                if b == IAC:
                    out.append(IAC)
                    self.last = IAC
                    self.state = "data"
                elif b in (WILL, WONT, DO, DONT):
                    self.command = b
                    self.state = "option"
                elif b == SB:
                    self.state = "sb"
                else:
                    self.state = "data"
            elif self.state == "option":
                if b == BINARY and self.command in (WILL, WONT):
                    self.remote_binary = self.command == WILL
                self.state = "data"
            elif self.state == "sb":
                if b == IAC:
                    self.state = "sb_iac"
            elif self.state == "sb_iac":
                self.state = "data" if b == SE else "sb"
        return bytes(out)

    @staticmethod
    def to_caller(data):
        return data.replace(b"\xff", b"\xff\xff")


class Board:
    """What every emulation shares: the caller's TCP connection, the relay
    between it and the door's end, the door's process and what the board
    does when the caller hangs up. Subclasses set `banner` (the telnet
    negotiation the board opens the session with), `nvt_input`, and start the
    door in `spawn()`."""

    banner = b""
    nvt_input = False
    caller_charset = "cp437"   # the caller's terminal

    def __init__(self, node):
        self.node = node
        self.door_dir = node.dir
        self.bin = os.path.join(node.dir, ".installed")
        os.makedirs(self.bin, exist_ok=True)
        for program, target in (("gatepass", GATEPASS), ("dsz", os.path.join(node.bin, "dsz"))):
            link = os.path.join(self.bin, program)
            if not os.path.lexists(link):
                os.symlink(os.path.realpath(target), link)
        self.telnet = TelnetServer(self.nvt_input)
        self.signals = []          # (signal, the target's comm) as sent
        self.door_end = None       # the board's end of the door's line (a socket or fd)
        self.hung_up = threading.Event()
        self.proc = None
        self.stderr_log = bytearray()

    def environment(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("GATEPASS_") and k not in ("DSZLOG", "PCBDIR")}
        env["GATEPASS_CONSOLE_DIR"] = os.environ["GATEPASS_CONSOLE_DIR"]
        env["PATH"] = "/usr/bin:/bin"
        env["TERM"] = "xterm"  # the terminal the sysop started the board from
        return env

    def call(self):
        """The caller connects; the board opens its telnet session and starts
        the door. Returns the caller."""
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        client = socket.create_connection(server.getsockname())
        self.sock, _ = server.accept()
        server.close()
        if self.banner:
            self.sock.sendall(self.banner)
        caller = TelnetCaller(client, telnet=True, charset=self.caller_charset)
        self.node.caller = caller
        self.spawn()
        self.node.proc = self.proc
        self.relay = threading.Thread(target=self._relay, daemon=True)
        self.relay.start()
        return caller

    # --- the relay ----------------------------------------------------------

    def door_fd(self):
        return self.door_end.fileno() if hasattr(self.door_end, "fileno") else self.door_end

    def to_caller(self, data):
        return self.telnet.to_caller(data)

    def _relay(self):
        caller_open = door_open = True
        while caller_open:
            watched = [self.sock] + ([self.door_fd()] if door_open else [])
            try:
                ready, _, _ = select.select(watched, [], [], 0.05)
            except (OSError, ValueError):
                break
            if self.sock in ready:
                try:
                    data = self.sock.recv(65536)
                except OSError:
                    data = b""
                if not data:
                    caller_open = False
                    break
                data = self.telnet.from_caller(data)
                if data and door_open:
                    try:
                        os.write(self.door_fd(), data)
                    except OSError:
                        pass
            if door_open and self.door_fd() in ready:
                try:
                    data = os.read(self.door_fd(), 65536)
                except OSError:
                    data = b""
                if not data:
                    door_open = False
                    continue
                try:
                    self.sock.sendall(self.to_caller(data))
                except OSError:
                    caller_open = False
            if self.proc.poll() is not None and not door_open:
                return
        self.hung_up.set()
        self.on_hang_up()

    def on_hang_up(self):
        """What the board does when the caller's connection drops."""

    def ladder(self, steps):
        """Sends each signal of the ladder to the process the board started,
        waiting up to the step's seconds for it to end before the next."""
        for sig, wait in steps:
            if self.proc.poll() is not None:
                return
            self.signals.append((sig, comm_of(self.proc.pid)))
            try:
                os.kill(self.proc.pid, sig)
            except ProcessLookupError:
                return
            deadline = time.time() + wait
            while time.time() < deadline and self.proc.poll() is None:
                time.sleep(0.05)

    def read_stderr(self, fd):
        def pump():
            while True:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    return
                if not data:
                    return
                self.stderr_log += data
        threading.Thread(target=pump, daemon=True).start()

    def after_door(self):
        """What the board does once the door has ended (read-backs)."""

    def finish(self, timeout=20.0):
        rc = self.node.wait(timeout)
        self.after_door()
        return rc


def pty_pair(raw=True, rows=24, cols=80, attrs=None):
    master, slave = pty.openpty()
    if raw:
        tty.setraw(slave)
    if attrs is not None:
        current = termios.tcgetattr(slave)
        current[0:4] = attrs
        termios.tcsetattr(slave, termios.TCSANOW, current)
    set_window(slave, rows, cols)
    return master, slave


def controlling_tty():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


# CP437's glyphs for its control codes, as a board that re-encodes for a UTF-8
# terminal writes them (Synchronet's cp437_unicode_tbl, src/xpdev/unicode.c:
# BEL, BS, TAB, LF, FF, CR, ESC and DEL have none and stay as they are).
CP437_LOW_GLYPHS = "\0\u263a\u263b\u2665\u2666\u2663\u2660\0\0\0\0\u2642\0\0\u266b\u263c" \
    "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\0\u221f\u2194" \
    "\u25b2\u25bc"


def cp437_utf8(b):
    """The UTF-8 form Synchronet gives CP437 byte `b` on a UTF-8 terminal, or
    None where it keeps the byte."""
    if b < 0x20:
        glyph = CP437_LOW_GLYPHS[b]
        return glyph.encode("utf-8") if glyph != "\0" else None
    if b == 0x7C:
        return "\u00a6".encode("utf-8")
    if b >= 0x80:
        return bytes([b]).decode("cp437").encode("utf-8")
    return None


class SynchronetTerminal:
    """Synchronet's output to a caller's terminal when a door's output is
    translated: rputs() -> cp437_out() -> term_out() (src/sbbs3/con_out.cpp,
    src/sbbs3/ansi_terminal.cpp, src/sbbs3/terminal.h of 3.21e). For an ANSI
    terminal BS is cursor_left() (one BS), TAB spaces to the next stop of 8
    from the tracked column, LF and CR themselves, FF clearscreen()
    (ESC [2J ESC [H); on a UTF-8 terminal every other byte but BEL is its
    CP437 glyph in UTF-8; term_out() doubles 0xFF for telnet. The column is
    tracked as parse_output() does: ANSI sequences move nothing, BS goes back,
    CR and FF go to 0, other bytes go one on."""

    def __init__(self, utf8, cols=80, tabstop=8):
        self.utf8 = utf8
        self.cols = cols
        self.tabstop = tabstop
        self.column = 0
        self.escape = None  # None, "esc" or "csi"

    def _track(self, b):
        if self.escape == "esc":
            self.escape = "csi" if b == ord("[") else None
            return
        if self.escape == "csi":
            if 0x40 <= b <= 0x7E:
                self.escape = None
            return
        if b == 0x1B:
            self.escape = "esc"
        elif b == 8:
            self.column = max(0, self.column - 1)
        elif b in (CR, 12):
            self.column = 0
        elif b in (LF, 7):
            pass
        else:
            self.column = min(self.column + 1, self.cols - 1)

    def _term_out(self, out, data):
        for b in data:
            self._track(b)
            out.append(b)
            if b == IAC:
                out.append(IAC)

    def rputs(self, data):
        out = bytearray()
        for b in data:
            if b == 9:
                col = self.column
                if col < self.cols - 1:
                    target = col + 1
                    target += (self.tabstop - target % self.tabstop) % self.tabstop
                    target = min(target, self.cols - 1)
                    self._term_out(out, b" " * (target - col))
            elif b == 12:
                self._term_out(out, b"\x1b[2J\x1b[H")
            elif self.utf8 and b not in (7, 8, LF, CR) and cp437_utf8(b) is not None:
                self._term_out(out, cp437_utf8(b))
            else:
                self._term_out(out, bytes([b]))
        return bytes(out)


def cp437_to_utf8(data):
    """A Standard I/O door's output re-encoded for a UTF-8 terminal
    (cp437_to_utf8() in src/sbbs3/xtrn.cpp): BEL, BS, ESC, FF, LF, CR and TAB
    kept, every byte with a glyph as its UTF-8."""
    out = bytearray()
    for b in data:
        glyph = None if b in (7, 8, 0x1B, 12, LF, CR, 9) else cp437_utf8(b)
        out += glyph if glyph is not None else bytes([b])
    return bytes(out)


# The modes glibc's ttydefaults.h gives a terminal, which Synchronet sets on
# a Standard I/O door's pseudo-terminal when it translates (xtrn.cpp).
TTYDEF_MODES = [
    termios.BRKINT | termios.ICRNL | termios.IMAXBEL | termios.IXON | termios.IXANY,
    termios.OPOST | termios.ONLCR | termios.TAB3,
    termios.CREAD | termios.CS7 | termios.PARENB | termios.HUPCL | termios.B19200,
    termios.ECHO | termios.ICANON | termios.ISIG | termios.IEXTEN | termios.ECHOE
    | termios.ECHOKE | termios.ECHOCTL,
]
TTYDEF_CHARS = {termios.VEOF: 4, termios.VERASE: 0x7F, termios.VKILL: 21, termios.VREPRINT: 18,
                termios.VINTR: 3, termios.VQUIT: 0x1C, termios.VSUSP: 26, termios.VSTART: 17,
                termios.VSTOP: 19, termios.VLNEXT: 22, termios.VDISCARD: 15, termios.VMIN: 1,
                termios.VTIME: 0, termios.VWERASE: 23}


class Synchronet(Board):
    """Synchronet's native external program, Modify User Data Yes, a 52-line
    DOOR.SYS in the node directory. `translate`: False is the current source
    with Translate Character Set No (XTRN_BIN, since commit ceebd464bd);
    True is 3.21e, the latest release, which has no such setting and always
    translates. `utf8`: the caller's terminal is one Synchronet serves in
    UTF-8. Copied from SynchronetBBS/sbbs:
    - answer.cpp: the session opens with WILL ECHO, WILL SGA, DO TTYPE, DO
      TSPEED, DO SEND-LOCATION, DO NAWS, DO NEW-ENVIRON; binary mode is asked
      for only for the board's own transfers (download.cpp), never for a door.
    - main.cpp telnet_interpret(): telnet out of the caller's input; while the
      caller does not send binary, the LF or NUL after a CR is dropped.
    - Translate No (EX_BIN): the door's output with 0xFF doubled
      (telnet_expand, xtrn.cpp and main.cpp passthru_thread()), nothing else.
    - 3.21e, a socket door: passthru_thread() gives the output to rputs()
      (SynchronetTerminal above); a Standard I/O door: cp437_to_utf8() for a
      UTF-8 terminal and straight into the output ring, 0xFF not doubled.
    - xtrn.cpp cmdstr(): %h (any case) is the pass-through socket's
      descriptor (client_socket_dup). The command line without shell
      characters is split on spaces and exec'd directly in the start-up
      directory; SBBSNODE, SBBSCTRL, SBBSDATA, SBBSNNUM and DSZLOG are set.
    - xtrn.cpp, socket door (not EX_STDIO): fork() and exec without setsid():
      the door stays in the board's session and process group; standard input
      and output /dev/null, standard error a pipe the board logs; no signal
      when the caller hangs up: the pass-through thread ends and closes its
      socket (main.cpp passthru_thread()); the board waits for the door.
    - xtrn.cpp, Standard I/O door (EX_STDIO): forkpty() with the caller's
      rows and columns; raw (cfmakeraw) with EX_BIN, else glibc's TTYDEF
      modes with the control characters set by name; when the caller is
      gone, SIGHUP, 5 s, SIGTERM, 5 s, SIGKILL.
    - xtrn_sec.cpp xtrndat(): DOOR.SYS lines, LF line ends for a native
      program (lfexpand() does nothing); exec_xtrn(): hangup.now removed
      before and checked after; moduserdat(): line 15 read back, below 90."""

    banner = bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, TTYPE, IAC, DO, TSPEED,
                    IAC, DO, SEND_LOCATION, IAC, DO, NAWS, IAC, DO, NEW_ENVIRON])
    nvt_input = True
    command_socket = "/bbs/doors/gatepass/gatepass-sbbs %h"
    command_stdio = "/bbs/doors/gatepass/gatepass-sbbs"
    SYSOP_LEVEL = 90
    # The caller's terminal: TelnetCaller's screen.
    caller_rows, caller_cols = 25, 80

    def __init__(self, node, stdio=False, translate=False, utf8=False):
        super().__init__(node)
        self.stdio = stdio
        self.translate = translate
        self.terminal = SynchronetTerminal(utf8, cols=self.caller_cols)
        self.utf8 = utf8
        self.caller_charset = "utf-8" if utf8 else "cp437"
        self.root = os.path.join(node.dir, ".sbbs")
        self.node_dir = os.path.join(self.root, "node1") + "/"
        self.data_dir = os.path.join(self.root, "data") + "/"
        for d in (self.node_dir, self.data_dir, os.path.join(self.root, "ctrl")):
            os.makedirs(d, exist_ok=True)
        self.user_level = None
        self.hangup_requested = False
        name = "gatepass-sbbs" if translate else "gatepass-sbbs-untranslated"
        install_wrapper("Synchronet", name, self.door_dir, self.bin, block=0 if translate else 1)
        self.command_socket = self.command_socket.replace("gatepass-sbbs", name)
        self.command_stdio = self.command_stdio.replace("gatepass-sbbs", name)

    def drop_file(self, level=10, minutes=45):
        lines = ["COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Ann Lee",
                 "Springfield, IL", "217-555-0100", "217-555-0100", "SECRET", str(level), "12",
                 "04/01/26", str(minutes * 60), str(minutes), "GR", "24", "N", "", "0",
                 "12/31/99", "5", "Z", "0", "0", "0", "1000", "01/01/80", self.node_dir,
                 self.data_dir, "Sam Sysop", "ANNIE", "00:00", "Y", "N", "Y", "7", "0",
                 "04/01/26", "10:15", "09:00", "0", "0", "0", "0", "", "0", "0"]
        assert len(lines) == 52
        self.written = "".join(line + "\n" for line in lines).encode("cp437")
        with open(self.drop_path(), "wb") as f:
            f.write(self.written)
        self.user_level = level

    def drop_path(self):
        return self.node_dir + "DOOR.SYS"

    def environment(self):
        env = super().environment()
        env.update({"SBBSNODE": self.node_dir, "SBBSCTRL": os.path.join(self.root, "ctrl") + "/",
                    "SBBSDATA": self.data_dir, "SBBSEXEC": self.root + "/", "SBBSNNUM": "1",
                    "DSZLOG": self.node_dir + "PROTOCOL.LOG"})
        return env

    def to_caller(self, data):
        if not self.translate:
            return self.telnet.to_caller(data)
        if self.stdio:
            return cp437_to_utf8(data) if self.utf8 else data
        return self.terminal.rputs(data)

    def spawn(self):
        hangup = self.node_dir + "hangup.now"
        if os.path.exists(hangup):
            os.remove(hangup)
        err_read, err_write = os.pipe()
        if self.stdio:
            master, slave = pty_pair(raw=not self.translate, rows=self.caller_rows,
                                     cols=self.caller_cols,
                                     attrs=TTYDEF_MODES if self.translate else None)
            if self.translate:
                attrs = termios.tcgetattr(slave)
                attrs[6] = [b"\0"] * len(attrs[6])
                for index, char in TTYDEF_CHARS.items():
                    attrs[6][index] = char if index in (termios.VMIN, termios.VTIME) \
                        else bytes([char])
                termios.tcsetattr(slave, termios.TCSANOW, attrs)
            argv = self.command_stdio.replace("/bbs/doors/gatepass", self.door_dir).split(" ")
            self.proc = subprocess.Popen(argv, cwd=self.door_dir, env=self.environment(),
                                         stdin=slave, stdout=slave, stderr=err_write,
                                         start_new_session=True, preexec_fn=controlling_tty)
            os.close(slave)
            self.door_end = master
        else:
            # The pass-through socket: a loopback connection to itself, whose
            # accepted end the door is given by number.
            listener = socket.socket()
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            passthru = socket.create_connection(listener.getsockname())
            dup, _ = listener.accept()
            listener.close()
            argv = (self.command_socket.replace("%h", str(dup.fileno()))
                    .replace("/bbs/doors/gatepass", self.door_dir).split(" "))
            self.proc = BoardSession("wait", argv, keep_fds=(dup.fileno(),),
                                     cwd=self.door_dir, env=self.environment(),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=err_write)
            dup.close()
            self.door_end = passthru
        os.close(err_write)
        self.read_stderr(err_read)

    def on_hang_up(self):
        if self.stdio:
            self.ladder([(signal.SIGHUP, 5.0), (signal.SIGTERM, 5.0), (signal.SIGKILL, 0)])
        else:
            self.door_end.close()

    def after_door(self):
        hangup = self.node_dir + "hangup.now"
        if os.path.exists(hangup):
            self.hangup_requested = True
            os.remove(hangup)
        with open(self.drop_path(), "rb") as f:
            lines = f.read().split(b"\n")
        if len(lines) >= 15 and lines[14][:1].isdigit():
            level = int(re.match(rb"\d+", lines[14]).group())
            if level < self.SYSOP_LEVEL:
                self.user_level = level


class Enigma(Board):
    """ENiGMA's abracadabra module with io: stdio and a DOOR drop file.
    Copied from NuSkooler/enigma-bbs:
    - core/servers/login/telnet.js banner(): DONT ECHO, WILL ECHO, WILL SGA,
      DO SGA, DO BINARY, WILL BINARY, DO TTYPE, DO NAWS, DO NEW-ENVIRON; the
      session is binary both ways (telnet-socket takes IAC out and doubles 0xFF).
    - core/door.js run(): node-pty spawn of `cmd` with `args` (no shell), cwd
      the command's directory, the caller's rows and columns; the caller's
      input piped to the pty unchanged; doorDataHandler(): the door's output
      decoded with `encoding` and written with ClientTerminal.write()
      (core/client_term.js encode(): every LF made CR LF, then encoded for the
      caller's terminal, CP437 here). On the caller's disconnect
      doorPty.kill(): SIGHUP, nothing after.
    - core/client_term.js termType: a terminal type beginning `xterm` or on
      term.utf8TermList is served in UTF-8, any other in CP437;
      term.forceOutputEncoding, when set, wins (`terminal`,
      `force_output_encoding` here).
    - node-pty (microsoft/node-pty src/unix/pty.cc): the pty's modes are
      cooked: ICRNL IXON IXANY IMAXBEL BRKINT, OPOST ONLCR, CREAD CS8 HUPCL,
      ICANON ISIG IEXTEN ECHO ECHOE ECHOK ECHOKE ECHOCTL; IUTF8 only for a
      pty opened with encoding utf8, and ENiGMA passes none (core/door.js).
    - core/dropfile.js getDoorSysBuffer(): the DOOR.SYS lines, CR LF, in
      <dropFiles>/node<N>/; core/abracadabra.js: the drop file is deleted
      after the door, nothing is read back."""

    banner = bytes([IAC, DONT, ECHO, IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, SGA,
                    IAC, DO, BINARY, IAC, WILL, BINARY, IAC, DO, TTYPE, IAC, DO, NAWS,
                    IAC, DO, NEW_ENVIRON])
    NODE_PTY_MODES = [
        termios.BRKINT | termios.ICRNL | termios.IXON | termios.IXANY | termios.IMAXBEL,
        termios.OPOST | termios.ONLCR,
        termios.CREAD | termios.CS8 | termios.HUPCL | termios.B38400,
        termios.ICANON | termios.ISIG | termios.IEXTEN | termios.ECHO | termios.ECHOE
        | termios.ECHOK | termios.ECHOKE | termios.ECHOCTL,
    ]

    UTF8_TERMS = ("xterm", "linux", "screen", "dumb", "rxvt", "konsole", "gnome",
                  "x11 terminal emulator")

    def __init__(self, node, terminal="syncterm", force_output_encoding=None):
        super().__init__(node)
        nix = terminal.startswith("xterm") or terminal in self.UTF8_TERMS
        self.output_encoding = force_output_encoding or ("utf8" if nix else "cp437")
        self.caller_charset = "utf-8" if nix else "cp437"
        self.drop_dir = os.path.join(node.dir, ".enigma", "drop", "node1")
        os.makedirs(self.drop_dir)
        self.wrapper = install_wrapper("ENiGMA½", "gatepass-enigma", self.door_dir, self.bin)
        self.left_behind = None    # the drop file as the door left it, before deletion

    def drop_path(self):
        return os.path.join(self.drop_dir, "DOOR.SYS")

    def drop_file(self, level=10):
        lines = ["COM1:", "57600", "8", "1", "57600", "Y", "Y", "Y", "Y", "Ann Lee", "Anywhere",
                 "123-456-7890", "123-456-7890", "NOPE", str(level), "3", "04/01/26", "15360",
                 "256", "GR", "25", "N", "1,2,3,4,5,6,7", "1", "01/01/99", "5", "Z", "0", "0",
                 "0", "999999", "01/01/80", "X:\\MAIN\\", "X:\\GEN\\", "Sam Sysop", "Ann Lee",
                 "00:05", "Y", "Y", "Y", "7", "256", "07/07/90", "10:15", "10:15", "9999", "0",
                 "0", "0", "None", "0", "0"]
        self.written = "\r\n".join(lines).encode("cp437") + b"\r\n"
        with open(self.drop_path(), "wb") as f:
            f.write(self.written)

    def to_caller(self, data):
        text = data.decode("cp437").replace("\n", "\r\n")
        return self.telnet.to_caller(text.encode(
            "utf-8" if self.output_encoding == "utf8" else "cp437"))

    def spawn(self):
        master, slave = pty_pair(raw=False, rows=25, cols=80, attrs=self.NODE_PTY_MODES)
        self.proc = subprocess.Popen([self.wrapper, self.drop_path()],
                                     cwd=os.path.dirname(self.wrapper), env=self.environment(),
                                     stdin=slave, stdout=slave, stderr=slave,
                                     start_new_session=True, preexec_fn=controlling_tty)
        os.close(slave)
        self.door_end = master

    def on_hang_up(self):
        self.ladder([(signal.SIGHUP, 0)])

    def after_door(self):
        if os.path.exists(self.drop_path()):
            self.left_behind_inode = os.stat(self.drop_path()).st_ino
            with open(self.drop_path(), "rb") as f:
                self.left_behind = f.read()
            os.remove(self.drop_path())


class Magicka(Board):
    """Magicka's native door, STDIO or socket inheritance (doors.ini `stdio`).
    Copied from the last public code of apamment/magicka (DumasWalker/magicka
    4e836531):
    - src/bbs.c: the session opens with WILL ECHO, WILL SGA, nothing more.
    - src/doors.c rundoor(): the door is run as `command node socket`, the
      socket being the caller's raw telnet socket (gSocket); write_door32sys():
      <bbs_path>/node<N>/door32.sys (type 2, the socket, also for a STDIO
      door), door.sys and dorinfo1.def, CR LF; nothing is read back.
    - runexternal(), STDIO: openpty() 80x24 with the kernel's modes (raw only
      for its own raw programs, not for doors); the child dup2()s the slave to
      0 and 1, keeps the bbs's standard error, setsid(), TIOCSCTTY, execvp().
      The bbs keeps its own copy of the slave open. Relay, 256 bytes a read,
      the caller first: from the caller every LF and NUL is dropped (before
      anything else, so the 0 of an IAC x BINARY too), IAC IAC is one 0xFF,
      IAC WILL/WONT/DO/DONT take the next byte, IAC SB skips to SE; the
      BINARY replies it would write into the door's input need that 0, which
      never gets there. To the caller every 0xFF is doubled. When the caller's
      socket reads 0: close(master) and the bbs exits: no signal, no wait (the
      kernel hangs the pty up, and SIGHUPs the door, its session's leader).
    - runexternal(), socket: the command line split and fork()+execvp()ed,
      no setsid() (the door in the bbs's session), the socket inherited
      untouched; waitpid(), no signal, no relay."""

    banner = bytes([IAC, WILL, ECHO, IAC, WILL, SGA])
    NODE = 1

    def __init__(self, node, stdio):
        super().__init__(node)
        self.stdio = stdio
        self.root = os.path.join(node.dir, ".magicka")
        self.node_dir = os.path.join(self.root, "node%d" % self.NODE)
        os.makedirs(self.node_dir)
        wrapper = install_wrapper("Magicka", "gatepass-magicka", self.door_dir, self.bin,
                                  paths={"/bbs/magicka": self.root})
        self.command = wrapper
        if stdio:
            self.command = wrapper + "-stdio"
            os.symlink(wrapper, self.command)
        self.gotiac = 0
        self.relayed = 0              # bytes the relay took from the door's pty

    def drop_path(self):
        return os.path.join(self.node_dir, "door32.sys")

    def drop_file(self, minutes=45):
        # write_door32sys() once the caller's socket is known (spawn()).
        self.minutes = minutes

    def _write_door32(self, socket_fd):
        lines = ["2", str(socket_fd), "38400", "Magicka BBS", "1", "Ann Lee", "ANNIE", "10",
                 str(self.minutes), "1", str(self.NODE)]
        self.written = "".join(line + "\r\n" for line in lines).encode("cp437")
        with open(self.drop_path(), "wb") as f:
            f.write(self.written)

    def spawn(self):
        socket_fd = self.sock.fileno()
        self._write_door32(socket_fd)
        argv = [self.command, str(self.NODE), str(socket_fd)]
        err_read, err_write = os.pipe()
        if self.stdio:
            master, slave = pty.openpty()
            set_window(slave, 24, 80)
            self.proc = subprocess.Popen(argv, cwd=self.root, env=self.environment(),
                                         stdin=slave, stdout=slave, stderr=err_write,
                                         start_new_session=True, preexec_fn=controlling_tty,
                                         pass_fds=(socket_fd,))
            self.slave = slave     # the bbs keeps its copy
            self.door_end = master
        else:
            self.proc = BoardSession("wait", argv, keep_fds=(socket_fd,), cwd=self.root,
                                     env=self.environment(), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=err_write)
        os.close(err_write)
        self.read_stderr(err_read)

    def from_caller(self, data):
        out = bytearray()
        for c in data:
            if c in (LF, 0):
                continue
            if self.gotiac == 0:
                if c == IAC:
                    self.gotiac = 1
                else:
                    out.append(c)
            elif c == IAC:
                if self.gotiac == 1:
                    out.append(c)
                    self.gotiac = 0
                else:
                    self.gotiac = 1
            elif self.gotiac == 1:
                if c in (DONT, DO, WONT, WILL):
                    self.gotiac = 2
                elif c == SB:
                    self.gotiac = 3
                else:
                    self.gotiac = 0
            elif self.gotiac == 2:
                # The option: Magicka's replies for BINARY (0) would go into the
                # door's input here, but that 0 was dropped above.
                self.gotiac = 0
            elif self.gotiac == 3:
                if c == SE:
                    self.gotiac = 0
        return bytes(out)

    def _relay(self):
        if not self.stdio:
            # Socket inheritance: the door has the caller's socket itself; the
            # bbs keeps its copy and waits.
            return
        while True:
            try:
                ready, _, _ = select.select([self.sock, self.door_end], [], [], 5.0)
            except (OSError, ValueError):
                return
            if not ready:
                if self.proc.poll() is not None:
                    return      # a quiet select once the door has gone
                continue
            if self.sock in ready:
                try:
                    data = self.sock.recv(256)
                except OSError:
                    data = b""
                if not data:
                    self.hung_up.set()
                    os.close(self.door_end)
                    os.close(self.slave)     # the bbs exits
                    self.sock.close()
                    return
                if self.proc.poll() is None:
                    data = self.from_caller(data)
                    if data:
                        os.write(self.door_end, data)
            elif self.door_end in ready:
                data = os.read(self.door_end, 256)
                self.relayed += len(data)
                try:
                    self.sock.sendall(data.replace(b"\xff", b"\xff\xff"))
                except OSError:
                    pass


class Mystic(Board):
    """Mystic 1.10 (its last public source, FIDOSOFT/mysticbbs, mysVersion
    '1.10 A38') on Linux, a D3 door:
    - mdl/m_io_sockets.pas WaitConnection(): the session opens with WILL
      ECHO, WILL SGA, DO BINARY. TelnetInBuffer(), as a server: IAC IAC is
      one 0xFF; IAC and any command byte take one byte more (for WILL/DO of
      ECHO, SGA and BINARY nothing is answered, for another option WONT or
      DONT; SB starts a sub-negotiation that runs to the next SE byte);
      everything else, CR NUL and CR LF included, goes through.
    - mystic/mis_client_telnet.pas TTelnetServer.Execute (LINUX): forkpty()
      of ./mystic with no modes and no size given, then a loop: what the pty
      gives (8 KB a read) goes to the caller with Client.WriteBuf, a plain
      send (0xFF not doubled); what the caller sends, through ReadBuf (the
      telnet above), is written into the pty. When the socket's read fails
      or ends the loop closes the pty's master; it signals nothing.
    - mystic/bbs_common.pas ShellDOS(): mystic puts its terminal back out of
      raw mode (the modes it had: the pty's defaults, cooked) and runs the
      command with Shell(), /bin/sh -c, its child on mystic's own pty, in
      mystic's session and process group.
    - mystic/bbs_doors.pas ExecuteDoor()/Write_DOOR32(0): door32.sys in the
      node's temporary directory, comm type 2, handle 0, the lines ending in
      LineTerm (LF on Linux).
    - mystic/mystic.pas LinuxEventSignal(): SIGHUP or SIGTERM and mystic
      halts. The hang-up: the master closes, the kernel SIGHUPs mystic (the
      session's leader); as it ends, the kernel SIGHUPs the pty's foreground
      process group, the door's."""

    banner = bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, BINARY])
    data = "exec /bbs/doors/gatepass/gatepass-mystic %P"

    def __init__(self, node):
        super().__init__(node)
        self.root = os.path.join(node.dir, ".mystic")
        self.temp = os.path.join(self.root, "temp1")
        os.makedirs(self.temp)
        install_wrapper("Mystic", "gatepass-mystic", self.door_dir, self.bin)
        self.state = 0               # the telnet parser's: TelnetInBuffer's FTelnetState
        self.telnet_command = None

    def drop_path(self):
        return os.path.join(self.temp, "door32.sys")

    def drop_file(self):
        lines = ["2", "0", "38400", "Mystic 1.10 A38", "1", "Ann Lee", "ANNIE", "10", "45",
                 "1", "1"]
        self.written = "".join(line + "\n" for line in lines).encode("cp437")
        with open(self.drop_path(), "wb") as f:
            f.write(self.written)

    def spawn(self):
        master, slave = pty.openpty()
        command = self.data.replace("%P", self.temp).replace("/bbs/doors/gatepass", self.door_dir)
        self.proc = BoardSession("wait", ["/bin/sh", "-c", command], cwd=self.root,
                                 env=self.environment(), stdin=slave, stdout=slave,
                                 stderr=slave, preexec_fn=controlling_tty)
        os.close(slave)
        self.door_end = master

    def from_caller(self, data):
        out = bytearray()
        for c in data:
            if self.state == 1:
                if c == IAC:
                    self.state = 0
                    out.append(IAC)
                else:
                    self.state, self.telnet_command = 2, c
            elif self.state == 2:
                self.state = 0
                if self.telnet_command == SB:
                    self.state = 3
                elif self.telnet_command in (WILL, DO) and c not in (ECHO, SGA, BINARY):
                    self.sock.sendall(bytes([IAC, WONT if self.telnet_command == DO else DONT, c]))
            elif self.state == 3:
                if c == SE:
                    self.state = 0
            elif c == IAC:
                self.state = 1
            else:
                out.append(c)
        return bytes(out)

    def _relay(self):
        while True:
            try:
                ready, _, _ = select.select([self.door_end, self.sock], [], [], 3.0)
            except (OSError, ValueError):
                break
            if self.door_end in ready:
                try:
                    data = os.read(self.door_end, 8192)
                except OSError:
                    data = b""
                if not data:
                    break
                try:
                    self.sock.sendall(data)
                except OSError:
                    pass
            if self.sock in ready:
                try:
                    data = self.sock.recv(8192)
                except OSError:
                    data = b""
                if not data:
                    self.hung_up.set()
                    break
                data = self.from_caller(data)
                try:
                    os.write(self.door_end, data)
                except OSError:
                    break
        os.close(self.door_end)


class Maximus(Board):
    """Maximus NG's Door32_Run. Copied from MaximusNG-BBS/maximus:
    - src/apps/maxtel/maxtel.c: the caller is probed with DO SGA, then DONT
      NEW-ENVIRON, WILL ECHO, WILL SGA, DO TTYPE, DO NAWS; after that maxtel
      relays the TCP connection to max's Unix socket unchanged, telnet
      included, and closes it when the caller goes. max runs on a pty of
      maxtel's (forkpty).
    - src/max/core/xspawn.c xxspawnvp(), is_door32: the door inherits max's
      session descriptor and max's own standard streams (that pty), and runs
      as /bin/sh -c "<arguments>", a child of max's in max's session and
      process group (no setsid(), no setpgid()). Every 250 ms max asks
      ComIsOnline(); src/libs/legacy/comdll/ipcomm.c IpComIsOnline() peeks at
      the socket, and at its end closes it and calls Lost_Carrier()
      (src/max/core/max_fini.c), which quits max there and then: the SIGTERM
      and SIGKILL after that call in xspawn.c are never reached. max leads
      the session of maxtel's pty, so its exit has the kernel SIGHUP the
      pty's foreground process group, which holds the door.
    - src/max/core/max_ocmd.c: %# is <temp_path>node<nn>;
      src/max/core/dropfile.c Write_Door32Sys(): door32.sys there, LF line
      ends, comm type 2, the descriptor, the speed, the system's name, the
      user's record, name, alias, privilege, minutes, ANSI/ASCII, the node.
      Nothing is read back."""

    banner = bytes([IAC, DO, SGA, IAC, DONT, NEW_ENVIRON, IAC, WILL, ECHO, IAC, WILL, SGA,
                    IAC, DO, TTYPE, IAC, DO, NAWS])
    arguments = "exec /bbs/doors/gatepass/gatepass-max %#"

    def __init__(self, node):
        super().__init__(node)
        self.temp_path = os.path.join(node.dir, ".max", "tmp") + "/"
        self.node_temp = self.temp_path + "node01"
        os.makedirs(self.node_temp)
        install_wrapper("Maximus NG", "gatepass-max", self.door_dir, self.bin)
        self.max_terminal = bytearray()   # what reached max's own terminal

    def drop_path(self):
        return os.path.join(self.node_temp, "door32.sys")

    def spawn(self):
        # maxtel's relay: the caller's socket on one side, max's session on
        # the other; the door gets max's end.
        self.door_end, session = socket.socketpair()
        lines = ["2", str(session.fileno()), "38400", "Test BBS", "5", "Ann Lee", "Ann Lee",
                 "10", "45", "ANSI", "1"]
        self.written = "".join(line + "\n" for line in lines).encode("cp437")
        with open(self.drop_path(), "wb") as f:
            f.write(self.written)
        master, slave = pty_pair(raw=False, rows=24, cols=80)
        self.max_pty = master
        command = self.arguments.replace("%#", self.node_temp).replace("/bbs/doors/gatepass",
                                                                       self.door_dir)
        self.proc = BoardSession("carrier", ["/bin/sh", "-c", command],
                                 keep_fds=(session.fileno(),), mode_args=(session.fileno(),),
                                 cwd=self.node.dir, env=self.environment(), stdin=slave,
                                 stdout=slave, stderr=slave, preexec_fn=controlling_tty)
        os.close(slave)
        session.close()     # max's and the door's copies are theirs
        threading.Thread(target=self._max_terminal, daemon=True).start()

    def _max_terminal(self):
        while True:
            try:
                ready, _, _ = select.select([self.max_pty], [], [], 0.1)
                if ready:
                    data = os.read(self.max_pty, 4096)
                    self.max_terminal += data
            except OSError:
                time.sleep(0.05)
            if self.proc.poll() is not None:
                return

    def to_caller(self, data):
        return data  # maxtel relays unchanged: the door speaks telnet itself

    def _relay(self):
        # Unchanged both ways; telnet is the door's. When the caller goes,
        # maxtel closes its end of max's socket.
        self.telnet.from_caller = lambda data: data
        super()._relay()

    def on_hang_up(self):
        self.door_end.close()


LINEMODE = 34


def wwiv_drop_files(temp, user, board):
    """The six drop files bbs/dropfile.cpp writes into the instance's temp
    directory, byte for byte: TextFile "wd" ends WriteLine() with CR LF and
    leaves Write() as given (core/textfile.cpp), "wt" ends lines with LF.
    `user` and `board` are dicts of the values WWIV takes from its records.
    Returns {file name: bytes}."""
    u, b = user, board
    minutes = max(u["seconds_left"] // 60 - 1, 0)   # GetMinutesRemainingForDropFile()
    port = b["port"]
    first, _, last = u["real_name"].partition(" ")

    def crlf(*lines):
        return "".join(line + "\r\n" for line in lines)

    files = {}
    # CreateDoorInfoDropFile(): "wd", every line WriteLine.
    files["dorinfo1.def"] = crlf(
        b["system_name"], b["sysop_name"], "", "COM%d" % port, "%d BAUD,N,8,1" % b["speed"],
        "0", first, last, "%s, %s" % (u["city"], u["state"]), "1" if u["ansi"] else "0",
        str(u["sl"]), str(minutes))
    # CreateCallInfoBbsDropFile(): "wd", WriteLine lines, then one Write block.
    speed_code = {300: "1", 1200: "2", 2400: "0", 19200: "4"}.get(b["speed"], "3")
    files["callinfo.bbs"] = crlf(
        u["real_name"], speed_code, " ", str(u["sl"]), str(minutes),
        "COLOR" if u["ansi"] else "MONO", "X", str(u["number"]), str(u["logon_second"] // 60),
        b["time"][:5], "0", "ABCD", "0", "0", "0", "0") + (
        "%s\n%s 00:01\nEXPERT\nN\n%s\n%d\n%d\n1\n%d\n%d\n%s\n%s\n%d\n" % (
            u["phone"], u["laston"], u["laston"], u["logons"], u["lines"], u["uploads"],
            u["downloads"], "8N1", "REMOTE", port)) + crlf(u["birthday"], str(b["speed"]))
    # CreateDoorSysDropFile(): "wd", but every line comes from Write() with \n.
    files["door.sys"] = (
        "COM%d\n%s\n%c\n%u\n%d\n%c\n%c\n%c\n%c\n%s\n%s, %s\n" % (
            port, b["speed"], "8", b["instance"], b["speed"], "Y", "N", "N", "N",
            u["real_name"], u["city"], u["state"])
        + "%s\n%s\n%s\n%d\n%u\n%s\n%u\n%d\n" % (
            u["phone"], u["real_name"], "X", u["sl"], u["logons"], u["laston"], 60 * minutes,
            minutes)
        + "%s\n%u\n%c\n%s\n%u\n%s\n%u\n%c\n%u\n%u\n%u\n%d\n" % (
            "GR" if u["ansi"] else "NG", u["lines"], "N", "1,2,3", 0, "12/31/99", u["number"],
            "Y", u["uploads"], u["downloads"], 0, 0)
        + "%s\n%s\n%s\n%s\n%s\n%s\n%c\n%c\n%c\n%u\n%u\n%s\n%.5s\n%s\n" % (
            u["birthday"], b["datadir"], b["gfilesdir"], b["sysop_name"], u["name"], "00:01",
            "Y", "N" if u["ansi"] else "Y", "N", 7, 0, u["laston"], b["time"], "00:01")
        + "%u\n%u\n%d\n%d\n%s\n%u\n%d\n" % (99, 0, u["uk"], u["dk"], "", 0, 0))
    # CreateDoor32SysDropFile(): "wt", WriteLine = LF; comm type 0 on Linux,
    # line 9 is 60 x the minutes.
    files["door32.sys"] = "".join(line + "\n" for line in (
        "0", str(b["handle"]), str(b["speed"]), "WWIV " + b["version"], str(u["number"]),
        u["real_name"], u["name"], str(u["sl"]), str(60 * minutes), "1" if u["ansi"] else "0",
        str(b["instance"])))
    # create_chain_file(): "wd", Write() blocks with \n, line 20 a WriteLine.
    files["chain.txt"] = (
        "%d\n%s\n%s\n%s\n%d\n%c\n%10.2f\n%s\n%d\n%d\n%d\n" % (
            u["number"], u["name"], u["real_name"], "", u["age"], u["gender"], u["gold"],
            u["laston"], 80, u["lines"], u["sl"])
        + "%d\n%d\n%d\n%u\n%8d.00\n%s\n%s\n%s\n" % (
            0, 0, 1 if u["ansi"] else 0, 1, u["seconds_left"], b["gfilesdir"], b["datadir"],
            b["sysoplog"])
        + crlf(str(b["speed"]))
        + "%d\n%s\n%s\n%d\n%d\n%u\n%u\n%u\n%u\n%s\n%s\n%u\n" % (
            port, b["system_name"], b["sysop_name"], u["logon_second"], u["seconds_used"],
            u["uk"], u["uploads"], u["dk"], u["downloads"], "8N1", str(b["speed"]), 1)
        + "N\nN\nN\n" + "%u\n%u\n" % (0, 0))
    out = {name: text.encode("cp437") for name, text in files.items()}
    out["pcboard.sys"] = wwiv_pcboard_sys(u, b, minutes)
    for name, data in out.items():
        with open(os.path.join(temp, name), "wb") as f:
            f.write(data)
    return out


def wwiv_pcboard_sys(u, b, minutes):
    """CreatePCBoardSysDropFile(): the packed 144-byte pcboard_sys_rec of
    bbs/dropfile.cpp, zero-filled, with the fields WWIV sets. Its sprintf()s
    write one NUL past a field (openbps into connectbps[0], firstname into
    password[0], "english" past slanguage into name), each overwritten by the
    next field's own copy."""
    def text(value, size):
        return value.encode("cp437")[:size].ljust(size, b"\0")
    seconds_left = u["seconds_left"]           # nsl(): time_limit takes seconds
    rec = b"".join([
        b"-1", b" 0", b" 0", b" 0",               # display, printer, page_bell, alarm
        b"\0",                                    # sysop_next
        b"-1",                                     # errcheck
        b"Y" if u["ansi"] else b"N",               # graphics
        bytes([32]),                               # nodechat
        text("%-5.5s" % b["speed"], 5),            # openbps
        text(("%-5.5d" % b["speed"])[:4], 5),      # connectbps: snprintf(5) keeps 4
        struct.pack("<h", u["number"]),            # usernum
        text(u["name"].split(" ")[0], 15),         # firstname
        text("XXX", 12),                           # password
        struct.pack("<hh", u["time_on"] // 60, 0),  # time_on, prev_used
        text(u["time_on_hhmm"], 5),                # time_logged
        struct.pack("<hh", seconds_left, 1024),    # time_limit, down_limit
        b"\0", b"\0" * 5, b"\0" * 5,               # curconf, bitmap1, bitmap2
        struct.pack("<hh", 0, 0),                  # time_added, time_credit
        b"engl",                                   # slanguage: "english" cut by name's strcpy
        text(u["name"], 25),
        struct.pack("<h", seconds_left),           # sminsleft
        b"\0",                                    # snodenum: 0 with one instance
        b"01:00", b" 0", b" 0", b"\0" * 4,         # seventtime, seventactive, sslide, smemmsg
        bytes([ord("0") + b["port"], 27, 32]),     # scomport, packflag, bpsflag
        b"1" if u["ansi"] else b"0",               # ansi
        text(b["last_date"], 8),                   # lastevent, no NUL
        struct.pack("<h", 0),                      # lasteventmin
        b"0", b"0",                                # exittodos, eventupcoming
        struct.pack("<h", 0),                      # lastconfarea
        b"\0",                                    # hconfbitmap
    ])
    assert len(rec) == 144, len(rec)
    return rec


WWIV_USER = {
    "number": 1, "name": "ANNIE", "real_name": "Ann Lee", "age": 35, "gender": "F",
    "gold": 16097.5, "laston": "04/01/26", "lines": 25, "sl": 10, "ansi": True,
    "seconds_left": 45 * 60, "logon_second": 36900, "seconds_used": 300, "uk": 64,
    "uploads": 3, "dk": 512, "downloads": 9, "city": "Springfield", "state": "IL",
    "phone": "217-555-0100", "birthday": "07/14/90", "logons": 5, "time_on": 300,
    "time_on_hhmm": "00:05",
}


def wwiv_board_values(root, handle=0):
    return {
        "system_name": "Test BBS", "sysop_name": "Sam Sysop", "speed": 38400, "port": 1,
        "instance": 1, "handle": handle, "version": "5.9.0", "time": "10:15:30",
        "gfilesdir": os.path.join(root, "gfiles") + "/", "datadir": os.path.join(root, "data") + "/",
        "sysoplog": "wwiv-1.log", "last_date": "04/01/26",
    }


class Wwiv(Board):
    """WWIV 5's chains on Linux, one of its four exec modes. Copied from
    wwivbbs/wwiv:
    - common/remote_socket_io.cpp open(): the session opens with DONT ECHO,
      WILL ECHO, WILL SGA, DONT LINEMODE, sent again each time the board takes
      the line back after a STDIO or DOOR32 chain (bbs/exec_unix.cpp); BINARY
      is never negotiated; only DO SGA gets an answer.
    - bbs/exec_unix.cpp UnixSpawn(): every mode runs /bin/bash -c <command
      line>. STDIO: forkpty(), 80x25, glibc's TTYDEF_* flags and its
      ttydefchars copied (BSD order) into Linux's c_cc, the pty on standard
      input, output and error. The other modes: fork() only, the board's own
      standard streams.
    - exec_unix.cpp ReadWriteNonBinary(), the STDIO pump: one byte per turn
      each way; from the caller 0xFF and the next two bytes dropped, 0x03
      dropped; to the caller every LF made CR LF, 0xFF not doubled. On the
      caller's end of file the pty master is closed, no signal, and a blocking
      waitpid. The pump ends as soon as waitpid sees the child gone, whatever
      is still unread in the pty.
    - DOOR32 (Socket): the caller's raw telnet socket is left open in the
      child, its number in %H; nothing on a hang-up; blocking waitpid. Nothing
      closes that socket in the other modes either: every child inherits it.
    - bbs/exec_socket.cpp, Listen Socket Port / Listen UNIX Socket: a listener
      (INADDR_ANY port 0, or <scratch>/wwivexec.sock), %Z its port or path;
      the door must connect within 20 s or is SIGKILLed; pump_socket(): up to
      1024 bytes each way, then 100 ms asleep, every turn; door to caller
      through RemoteSocketIO::write() (0xFF doubled), caller to door through
      the reader thread (IAC IAC is 0xFF, any other IAC and two bytes dropped,
      NUL dropped); SIGKILL to the child's pid at once when the caller is gone
      or the door's connection reads end of file. The accepted connection is
      never closed by the board (the bbs keeps it until it ends).
    - bbs/dropfile.cpp: the six drop files in the instance temp directory
      (wwiv_drop_files()); bbs/xinit.cpp and bbs/application.cpp:
      WWIV_INSTANCE, DSZLOG=<temp>/dsz.log, BBS. Nothing is read back."""

    banner = bytes([IAC, DONT, ECHO, IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DONT, LINEMODE])
    commands = {
        "door32": "/bbs/doors/gatepass/gatepass-wwiv %I fd:%H",
        "stdio": "/bbs/doors/gatepass/gatepass-wwiv %I stdio",
        "listen": "/bbs/doors/gatepass/gatepass-wwiv %I connect:127.0.0.1:%Z",
        "unix": "/bbs/doors/gatepass/gatepass-wwiv %I unix:%Z",
    }
    # glibc ttydefchars in its BSD order, memcpy'd over Linux's c_cc.
    TTYDEFCHARS = [4, 0, 0, 0o177, 23, 21, 18, 0, 3, 0o34, 26, 25, 17, 19, 22, 15, 1, 0, 0, 0]
    TTYDEF = [
        termios.BRKINT | termios.ISTRIP | termios.ICRNL | termios.IMAXBEL | termios.IXON
        | termios.IXANY,
        termios.OPOST | termios.ONLCR | termios.XTABS,
        termios.CREAD | termios.CS7 | termios.PARENB | termios.HUPCL | termios.B9600,
        termios.ECHO | termios.ICANON | termios.ISIG | termios.IEXTEN | termios.ECHOE
        | termios.ECHOKE | termios.ECHOCTL,
    ]
    ACCEPT_LIMIT = 20.0

    def __init__(self, node, mode):
        super().__init__(node)
        self.mode = mode
        self.root = os.path.join(node.dir, ".wwiv")
        self.temp = os.path.join(self.root, "e", "1", "temp")
        self.scratch = os.path.join(self.root, "e", "1", "scratch")
        for d in (self.temp, self.scratch, os.path.join(self.root, "gfiles"),
                  os.path.join(self.root, "data")):
            os.makedirs(d, exist_ok=True)
        install_wrapper("WWIV 5", "gatepass-wwiv", self.door_dir, self.bin)
        self.banners = 0             # the logon negotiation, sent again after each chain
        self.accepted = None         # the door's connection in the listen modes
        self.killed = []             # (pid, when) of the board's SIGKILLs
        self.door_gone_at = None     # the door closed its connection (listen modes)

    def drop_path(self):
        return os.path.join(self.temp, "door32.sys")

    def environment(self):
        env = super().environment()
        env.update({"WWIV_INSTANCE": "1", "DSZLOG": os.path.join(self.temp, "dsz.log"),
                    "BBS": "WWIV 5.9.0"})
        return env

    def command_line(self, z=None):
        # GetDoorHandle(): the caller's socket in every mode (door32.sys line 2, %H).
        handle = self.sock.fileno()
        self.written = wwiv_drop_files(self.temp, WWIV_USER, wwiv_board_values(self.root, handle))
        line = self.commands[self.mode].replace("/bbs/doors/gatepass", self.door_dir)
        return (line.replace("%I", self.temp).replace("%H", str(handle))
                .replace("%Z", str(z) if z is not None else ""))

    def call(self):
        caller = super().call()
        self.banners = 1
        return caller

    def spawn(self):
        err_read, err_write = os.pipe()   # the board's own standard error (its log)
        if self.mode == "stdio":
            master, slave = os.openpty()
            attrs = termios.tcgetattr(slave)
            attrs[0:4] = self.TTYDEF
            attrs[4] = attrs[5] = termios.B9600
            cc = list(self.TTYDEFCHARS) + [0] * (len(attrs[6]) - len(self.TTYDEFCHARS))
            attrs[6] = [bytes([c]) for c in cc]
            termios.tcsetattr(slave, termios.TCSANOW, attrs)
            set_window(slave, 25, 80)
            self.proc = subprocess.Popen(["/bin/bash", "-c", self.command_line()], cwd=self.root,
                                         env=self.environment(), stdin=slave, stdout=slave,
                                         stderr=slave, pass_fds=(self.sock.fileno(),),
                                         start_new_session=True, preexec_fn=controlling_tty)
            os.close(slave)
            self.door_end = master
        elif self.mode == "door32":
            self.proc = subprocess.Popen(["/bin/bash", "-c", self.command_line()], cwd=self.root,
                                         env=self.environment(), stdin=subprocess.DEVNULL,
                                         stdout=err_write, stderr=err_write,
                                         pass_fds=(self.sock.fileno(),), start_new_session=True)
        else:
            if self.mode == "listen":
                listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                listener.bind(("0.0.0.0", 0))
                z = listener.getsockname()[1]
            else:
                z = os.path.join(self.scratch, "wwivexec.sock")
                if os.path.exists(z):
                    os.remove(z)
                listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                listener.bind(z)
            listener.listen(1)
            self.listener = listener
            self.proc = subprocess.Popen(["/bin/bash", "-c", self.command_line(z)], cwd=self.root,
                                         env=self.environment(), stdin=subprocess.DEVNULL,
                                         stdout=err_write, stderr=err_write,
                                         pass_fds=(self.sock.fileno(),), start_new_session=True)
        os.close(err_write)
        self.read_stderr(err_read)

    # --- the board's side while the chain runs --------------------------------

    def _relay(self):
        if self.mode == "stdio":
            self._pump_stdio()
        elif self.mode == "door32":
            self.proc.wait()
        else:
            self._pump_socket()
        if self.proc.poll() is None:
            self.proc.wait()
        self.after_chain()

    def after_chain(self):
        """bout.remoteIO()->open() after a STDIO or DOOR32 chain: the logon
        negotiation again, if the caller is still there."""
        if self.mode in ("stdio", "door32") and not self.hung_up.is_set():
            try:
                self.sock.sendall(self.banner)
                self.banners += 1
            except OSError:
                pass

    def _caller_gone(self):
        self.hung_up.set()

    def _pump_stdio(self):
        pty_fd = self.door_end
        while True:
            try:
                ready, _, _ = select.select([self.sock, pty_fd], [], [], 1.0)
            except (OSError, ValueError):
                return
            if self.proc.poll() is not None:
                return        # what is left in the pty never reaches the caller
            if self.sock in ready:
                try:
                    byte = self.sock.recv(1)
                except OSError:
                    byte = b""     # a reset: the caller is gone as on end of file
                if not byte:
                    self._caller_gone()
                    os.close(pty_fd)
                    return
                if byte == b"\xff":
                    try:
                        rest = self.sock.recv(1) and self.sock.recv(1)
                    except OSError:
                        rest = b""
                    if not rest:
                        self._caller_gone()
                        os.close(pty_fd)
                        return
                elif byte != b"\x03":
                    os.write(pty_fd, byte)
            if pty_fd in ready:
                try:
                    byte = os.read(pty_fd, 1)
                except OSError:
                    byte = b""
                if byte:
                    try:
                        self.sock.sendall(b"\r\n" if byte == b"\n" else byte)
                    except OSError:
                        pass

    def _reader_thread(self, queue, lock):
        """RemoteSocketIO's reader: telnet out of the caller's input, NUL dropped."""
        pending = b""
        while True:
            try:
                data = self.sock.recv(4096)
            except OSError:
                data = b""
            if not data:
                self._caller_gone()
                return
            data = pending + data
            pending = b""
            out = bytearray()
            i = 0
            while i < len(data):
                c = data[i]
                if c == IAC:
                    if i + 1 < len(data) and data[i + 1] == IAC:
                        out.append(IAC)
                        i += 2
                    elif i + 2 < len(data):
                        if data[i + 1] == DO and data[i + 2] == SGA:
                            self.sock.sendall(bytes([IAC, WILL, SGA]))
                        i += 3
                    else:
                        i = len(data)     # an IAC at the end of a read is lost
                    continue
                if c != 0:
                    out.append(c)
                i += 1
            with lock:
                queue.extend(out)

    def _pump_socket(self):
        ready, _, _ = select.select([self.listener], [], [], self.ACCEPT_LIMIT)
        if not ready:
            self._kill()
            return
        self.accepted, _ = self.listener.accept()
        self.accepted.setblocking(False)
        queue, lock = bytearray(), threading.Lock()
        threading.Thread(target=self._reader_thread, args=(queue, lock), daemon=True).start()
        count = 0
        while True:
            try:
                data = self.accepted.recv(1024)
                if not data:
                    self.door_gone_at = time.time()
                    self._kill()
                    return
                self.sock.sendall(self.telnet.to_caller(data))
            except BlockingIOError:
                pass
            except OSError:
                pass
            if self.hung_up.is_set():
                self._kill()
                return
            with lock:
                incoming, queue[:] = bytes(queue[:1024]), queue[1024:]
            if incoming:
                try:
                    self.accepted.send(incoming)
                except OSError:
                    pass
            count += 1
            if count >= 10:
                count = 0
                if self.proc.poll() is not None:
                    return
            time.sleep(0.1)

    def _kill(self):
        if self.proc.poll() is None:
            self.killed.append((self.proc.pid, time.time()))
            self.signals.append((signal.SIGKILL, comm_of(self.proc.pid)))
            try:
                os.kill(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def finish(self, timeout=20.0):
        rc = super().finish(timeout)
        self.relay.join(5.0)
        return rc
