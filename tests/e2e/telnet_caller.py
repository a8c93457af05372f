"""The caller's telnet client: a telnet-conforming client model with a
terminal screen, and lrzsz's rz behind it for downloads, as a terminal program
with its own ZMODEM receiver works. Shared by the scenarios whose caller comes
in over telnet (the door's own telnet, and the boards' telnet sessions)."""
import codecs
import re
import select
import socket
import subprocess
import threading
import time

from harness import SLOW, CallerScreen, pyte

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, TTYPE, NAWS, TSPEED, LFLOW, LINEMODE, XDISPLOC, NEW_ENVIRON = \
    0, 1, 3, 24, 31, 32, 33, 34, 35, 39
# What clients announce at connect. The option numbers from 32 up are
# printable: read as keys, they would answer the door's prompts.
CONNECT_WILL = [SGA, TTYPE, NAWS, TSPEED, LFLOW, XDISPLOC, NEW_ENVIRON]
REFUSED = [TTYPE, NAWS, TSPEED, LFLOW, XDISPLOC, NEW_ENVIRON, LINEMODE]
# What the client takes part in: the door's echo and go-ahead suppression,
# binary both ways.
CLIENT_ACCEPTS_DO = {BINARY, SGA}      # options the client turns on itself
CLIENT_ACCEPTS_WILL = {BINARY, ECHO, SGA}  # options it lets the door turn on

IAC_RUN = re.compile(rb"\xff+")
# The sender's ZFIN, a hex header: its "OO" after the receiver's answer ends
# the session.
ZFIN_HEADER = b"**\x18B08"
OFFERED = b"\xff\xfb\x00\xff\xfd\x00\xff\xfb\x01\xff\xfb\x03"

class TelnetCaller(CallerScreen):
    """The caller's side of a TCP connection and an 80x25 terminal. With
    `telnet` it is a telnet client: it asks for what clients ask for at
    connect, answers the door's negotiation once per change, sends Enter as
    CR NUL, doubles 0xFF and takes IAC out of what comes from the door.
    Without it the socket is clean, as a board's pass-through gives it.
    Until the other side agrees to send binary, what it sends is read as NVT
    text (a NUL after CR is dropped)."""

    def __init__(self, sock, telnet, charset="cp437"):
        self.sock = sock
        self.telnet = telnet
        self.screen = pyte.Screen(80, 25)
        self.screen.write_process_input = self._answer_terminal
        self.stream = pyte.Stream(self.screen)
        self.raw = bytearray()        # what the door sent, telnet removed
        self.wire = bytearray()       # what came over the socket
        self.commands = []            # telnet commands the door sent
        self.lock = threading.Lock()
        self.encoding = "cp437"
        # What the terminal shows the bytes as; a character may come in pieces.
        self.decoder = codecs.getincrementaldecoder(charset)("replace")
        self.state = "data"
        self.option_cmd = None
        self.enabled = set()          # ("do"|"will", option) agreed
        self.after_cr = False         # the last byte received was a CR
        self.receiver_sock = None     # while rz runs behind the client
        self.session_over = False     # the receiver's session has ended
        self.saw_zfin = False         # the sender's ZFIN went to the receiver
        self.session_tail = b""       # the last bytes given to the receiver
        self.last_o = False           # they ended in the first O of "OO"
        self.forwarded = 0            # bytes given to rz
        self.stall_after = None       # stop reading the line after so many
        self.stopped = False
        self.paused = threading.Event()
        self.closed = False
        if telnet:
            # What clients send at connect, before the door's offers arrive.
            hello = bytes([IAC, DO, SGA, IAC, DO, ECHO])
            for option in CONNECT_WILL:
                hello += bytes([IAC, WILL, option])
            self._send_raw(hello)
        self.thread = threading.Thread(target=self._pump, daemon=True)
        self.thread.start()

    # The terminal's answers (the cursor-position report) go over the line.
    def _answer_terminal(self, data):
        self.send(data.encode("ascii"))

    def _send_raw(self, data):
        try:
            self.sock.sendall(data)
        except OSError:
            pass

    def _encode(self, data, keys):
        if not self.telnet:
            return data
        data = data.replace(b"\xff", b"\xff\xff")
        # Enter as CR NUL, as many clients send it even in binary mode.
        return data.replace(b"\r", b"\r\0") if keys else data

    def _negotiate(self, command, option):
        if command in (DO, DONT):
            key, yes, no, accepted = ("will", option), WILL, WONT, CLIENT_ACCEPTS_DO
        else:
            key, yes, no, accepted = ("do", option), DO, DONT, CLIENT_ACCEPTS_WILL
        wanted = command in (DO, WILL) and option in accepted
        if wanted and key not in self.enabled:
            self.enabled.add(key)
            self._send_raw(bytes([IAC, yes, option]))
        elif not wanted and key in self.enabled:
            self.enabled.discard(key)
            self._send_raw(bytes([IAC, no, option]))
        elif not wanted and command in (DO, WILL) and ("refused", key) not in self.enabled:
            self.enabled.add(("refused", key))
            self._send_raw(bytes([IAC, no, option]))

    def _decode(self, data):
        if not self.telnet:
            return bytes(data)
        iacs = data.count(b"\xff") if self.state == "data" else -1
        if 0 <= iacs < len(data) // 8 and iacs == 2 * data.count(b"\xff\xff"):
            # A few runs of 0xFF, every one even: IAC IAC pairs and no command,
            # as in the middle of a transfer of most files. Decoded at C speed,
            # so that the client is never the slow end of the line; long runs
            # go faster through the loop below.
            return self._binary_or_nvt(data.replace(b"\xff\xff", b"\xff"))
        out = bytearray()
        i = 0
        while i < len(data):
            if self.state == "data":
                # Plain data and runs of IAC IAC in one piece each: a file full
                # of 0xFF must not make the client the slow end.
                j = data.find(b"\xff", i)
                if j < 0:
                    out += data[i:]
                    break
                out += data[i:j]
                # A run of 0xFF is pairs of IAC IAC, and a command's IAC when
                # it is odd.
                i = IAC_RUN.match(data, j).end()
                out += b"\xff" * ((i - j) // 2)
                if (i - j) % 2:
                    self.state = "iac"
                continue
            b = data[i]
            i += 1
            if self.state == "iac":
                if b == IAC:
                    out.append(IAC)
                    self.state = "data"
                elif b in (WILL, WONT, DO, DONT):
                    self.option_cmd = b
                    self.state = "option"
                elif b == SB:
                    self.state = "sb"
                else:
                    self.commands.append(bytes([IAC, b]))
                    self.state = "data"
            elif self.state == "option":
                self.commands.append(bytes([IAC, self.option_cmd, b]))
                self._negotiate(self.option_cmd, b)
                self.state = "data"
            elif self.state == "sb":
                if b == IAC:
                    self.state = "sb_iac"
            elif self.state == "sb_iac":
                self.state = "data" if b == SE else "sb"
        return self._binary_or_nvt(bytes(out))

    def _binary_or_nvt(self, data):
        if ("do", BINARY) not in self.enabled:
            return self._nvt_carriage_returns(data)
        return data

    def _nvt_carriage_returns(self, data):
        """What comes from a side that has not agreed to send binary is NVT
        text, in which CR NUL stands for a bare CR: the client drops the NUL,
        as telnet clients do (a file's own CR NUL loses its NUL)."""
        if self.after_cr and data[:1] == b"\0":
            data = data[1:]
        data = data.replace(b"\r\0", b"\r")
        if data:
            self.after_cr = data.endswith(b"\r")
        return data

    def _pump(self):
        while not self.stopped:
            if self.paused.is_set():
                time.sleep(0.01)
                continue
            watched = [self.sock] + ([self.receiver_sock] if self.receiver_sock else [])
            try:
                ready, _, _ = select.select(watched, [], [], 0.05)
            except (OSError, ValueError):
                return
            if self.paused.is_set():
                continue
            # The receiver first: once it has gone, what the door sends next
            # is its screen, and must not be given to a receiver that is no more.
            if self.receiver_sock and self.receiver_sock in ready:
                try:
                    data = self.receiver_sock.recv(65536)
                except OSError:
                    data = b""
                if data:
                    self._send_raw(self._encode(data, keys=False))
                else:
                    with self.lock:
                        self.session_over = True
            if self.sock in ready:
                try:
                    data = self.sock.recv(65536)
                except OSError:
                    data = b""
                if not data:
                    time.sleep(0.02)
                    continue
                with self.lock:
                    self.wire.extend(data)
                    decoded = self._decode(data)
                    if self.receiver_sock and not self.session_over:
                        session, decoded = self._split_session_end(decoded)
                        try:
                            self.receiver_sock.sendall(session)
                        except OSError:
                            # The receiver ended before this came: the screen's.
                            self.session_over = True
                            decoded = session + decoded
                        self.forwarded += len(session)
                        if self.stall_after is not None and self.forwarded >= self.stall_after:
                            self.paused.set()
                    if decoded:
                        self.raw.extend(decoded)
                        try:
                            self.stream.feed(self.decoder.decode(decoded))
                        except Exception:
                            self.stream = pyte.Stream(self.screen)

    def _split_session_end(self, data):
        """Splits what came for the receiver at the end of its ZMODEM session,
        as a terminal program's own receiver does: the sender's "OO" after its
        ZFIN header closes the session, and what follows is for the screen."""
        seen = self.session_tail + data
        self.session_tail = seen[-16:]
        if not self.saw_zfin:
            at = seen.find(ZFIN_HEADER)
            if at < 0:
                return data, b""
            self.saw_zfin = True
            at = max(0, at - (len(seen) - len(data)))
        else:
            at = 0
        if self.last_o and at == 0 and data[:1] == b"O":
            end = 1
        else:
            end = data.find(b"OO", at)
            if end < 0:
                self.last_o = data.endswith(b"O")
                return data, b""
            end += 2
        self.session_over = True
        return data[:end], data[end:]

    def receive(self, rz_dir, limit=None):
        """Runs rz for a download and returns (exit code, seconds it took).
        Behind a telnet client rz talks to the client over a socket pair of
        its own; on a clean socket it has the line itself. A receiver still
        running after `limit` seconds (default 120, scaled) is killed."""
        # The line is handed over before rz starts (what the door's sender
        # already sent waits for it), so the time is rz's alone.
        if self.telnet:
            ours, theirs = socket.socketpair()
            with self.lock:
                self.receiver_sock = ours
                self.session_over = self.saw_zfin = self.last_o = False
                self.session_tail = b""
        else:
            self.paused.set()
        time.sleep(0.1)
        start = time.monotonic()
        if self.telnet:
            proc = subprocess.Popen(["rz", "-y"], cwd=rz_dir, stdin=theirs, stdout=theirs,
                                    stderr=subprocess.DEVNULL)
            theirs.close()
        else:
            proc = subprocess.Popen(["rz", "-y"], cwd=rz_dir, stdin=self.sock.fileno(),
                                    stdout=self.sock.fileno(), stderr=subprocess.DEVNULL)
        self.receiver = proc
        # A blocking wait sees the end at once (a wait with a time-out polls
        # every 50 ms); the timer ends a receiver that hangs.
        timer = threading.Timer(120 * SLOW if limit is None else limit, proc.kill)
        timer.start()
        rc = proc.wait()
        took = time.monotonic() - start
        timer.cancel()
        if self.telnet:
            with self.lock:
                self.receiver_sock = None
            ours.close()
        else:
            self.paused.clear()
        return rc, took

    def hang_up_during_receive(self, rz_dir, after):
        """Starts rz behind the client and drops the call once `after` bytes
        have reached it: the client stops reading, rz dies, the socket closes.
        Returns the time of the hang-up."""
        ours, theirs = socket.socketpair()
        self.stall_after = after
        with self.lock:
            self.receiver_sock = ours
        proc = subprocess.Popen(["rz", "-y"], cwd=rz_dir, stdin=theirs, stdout=theirs,
                                stderr=subprocess.DEVNULL)
        theirs.close()
        self.receiver = proc
        deadline = time.time() + 30 * SLOW
        while not self.paused.is_set() and time.time() < deadline:
            time.sleep(0.002)
        proc.kill()
        proc.wait()
        self.stopped = True
        self.thread.join(1.0)
        hung_up = time.time()
        self.sock.close()
        self.closed = True
        ours.close()
        return hung_up

    def negotiate(self, command, option):
        """A request of the caller's own mid-call (a client switched to line
        mode asks for LINEMODE)."""
        if self.telnet:
            self._send_raw(bytes([IAC, command, option]))

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("cp437")
        self._send_raw(self._encode(data, keys=True))

    def close(self):
        self.stopped = True
        if not self.closed:
            self.closed = True
            self.thread.join(1.0)
            self.sock.close()
