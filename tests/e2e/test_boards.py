"""Each README board recipe, run through its own wrapper under a small emulation
of the board (boards.py): a whole call with a download of a file full of the
bytes that break transfers, a hang-up at a menu and one during the transfer,
and the board's signals ending the door itself."""
import os
import random
import re
import signal
import subprocess
import sys
import threading
import time
import unittest

import boards
from harness import SLOW
from test_calls import CallTest

DEADLINE = 2.0 * SLOW


def control_bytes(size=64 * 1024, seed=21):
    """Runs of 0xFF, CR NUL, CR LF, LF, ZMODEM's ZDLE, XON, XOFF and their
    high-bit twins, between random bytes."""
    rng = random.Random(seed)
    pieces = [b"\xff", b"\r\0", b"\r\n", b"\n", b"\x18", b"\x11", b"\x13", b"\x91", b"\x93",
              b"\x18B00", b"\r", b"\0", b"\xff\xfa", b"**\x18B0800000000022d\r\x8a"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(pieces) * rng.randint(1, 64)
        out += bytes(rng.getrandbits(8) for _ in range(rng.randint(0, 32)))
    return bytes(out[:size])


CONTROL = control_bytes()


class BoardCall(CallTest):
    """The call steps every board runs; a subclass makes the board."""

    drop_name = "DOOR.SYS"
    first_signal = None       # what the board sends when the caller hangs up
    reads_back_level = False  # the board reads the caller's level back

    def make_board(self):
        raise NotImplementedError

    def start_call(self, offer=CONTROL):
        node = self.node
        node.door_files()
        node.write("ADS/CONTROL.ZIP", offer)
        node.config("%PCBDIR%" + self.drop_name, offer="ADS\\CONTROL.ZIP")
        self.board = self.make_board()
        self.drop_inode = None
        caller = self.board.call()
        return caller

    def written_back(self):
        """The drop file the door left: rewritten (renamed over) since the
        board wrote it."""
        path = self.board.drop_path()
        return os.stat(path).st_ino != self.drop_inode

    def choose_download(self, caller):
        self.title_to_choice(caller)
        self.begin_download(caller)
        rz_dir = self.node.path(".received")
        os.makedirs(rz_dir)
        return rz_dir

    def assertUpgraded(self):
        gpass = self.node.read("GPASS.Dat").decode("cp437")
        self.assertTrue(gpass.startswith("Ann Lee "), gpass)

    def assertSignalsReachedTheDoor(self):
        sent = self.board.signals
        if self.first_signal is None:
            self.assertEqual(sent, [], "the board sends no signal")
            return
        # The first signal of the ladder went to the door, not to a shell, and
        # ended it: no later step was needed.
        if sent or self.first_signal_required:
            self.assertEqual(sent, [(self.first_signal, "gatepass")])

    first_signal_required = True

    def assertNoSanitizerReport(self):
        # The door's standard error is the board's: its log pipe, or the
        # caller's terminal.
        out = bytes(self.board.stderr_log).decode("latin-1") + bytes(
            self.node.caller.raw).decode("latin-1")
        for report in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"):
            self.assertNotIn(report, out)

    def download_control_bytes(self):
        """Title, R, Z, B and rz; returns the caller, rz's exit code and what
        arrived (None for nothing)."""
        caller = self.start_call()
        rz_dir = self.choose_download(caller)
        rc, took = caller.receive(rz_dir)
        path = os.path.join(rz_dir, "CONTROL.ZIP")
        received = None
        if os.path.exists(path):
            with open(path, "rb") as f:
                received = f.read()
        if rc == 0:
            sys.stderr.write("%s: %d bytes in %.2f s, %.0f bytes/s\n" % (
                self.id(), len(CONTROL), took, len(CONTROL) / took))
        return caller, rc, received, rz_dir

    def test_whole_call_downloads_the_control_bytes_whole(self):
        caller, rc, received, rz_dir = self.download_control_bytes()
        self.assertIsNotNone(received, "nothing arrived")
        self.assertEqual(len(received), len(CONTROL))
        self.assertTrue(received == CONTROL, "the file did not arrive byte for byte")
        self.success_screen(caller, offer="ADS\\CONTROL.ZIP")
        mark = caller.mark()
        caller.send("Q")
        caller.wait_for("Gatepass comes to you from", since=mark)
        self.assertEqual(self.board.finish(), 0)
        self.assertNoChildren()
        self.assertNoSanitizerReport()
        self.assertEqual(self.board.signals, [])
        self.assertUpgraded()
        self.assertFalse(self.node.exists("LINTEL.ERR"), self.node.read("LINTEL.ERR")
                         if self.node.exists("LINTEL.ERR") else "")
        return caller

    def assertUtf8BreaksTheDownload(self):
        """A caller the board serves in UTF-8: the download does not arrive
        whole, and the cause shows on the wire: everything the caller got,
        telnet commands aside, is valid UTF-8 with characters above 0x7F,
        which no raw ZMODEM stream of these bytes can be."""
        caller = self.start_call()
        rz_dir = self.choose_download(caller)
        # rz gives up only after its retries; a broken stream shows in seconds.
        def stop():
            deadline = time.time() + 15 * SLOW
            while time.time() < deadline and not hasattr(caller, "receiver"):
                time.sleep(0.05)
            while time.time() < deadline and caller.receiver.poll() is None:
                time.sleep(0.05)
            if hasattr(caller, "receiver") and caller.receiver.poll() is None:
                caller.receiver.kill()
        threading.Thread(target=stop, daemon=True).start()
        transfer_from = len(caller.wire)
        caller.receive(rz_dir)
        path = os.path.join(rz_dir, "CONTROL.ZIP")
        if os.path.exists(path):
            with open(path, "rb") as f:
                self.assertNotEqual(f.read(), CONTROL, "the file arrived whole")
        wire = bytes(caller.wire)
        text = re.sub(rb"\xff[\xfb-\xfe].|\xff[\xf0-\xfa]", b"", wire).decode("utf-8")
        # From the sender's first header on, too: ZMODEM's own bytes above
        # 0x7F (and ZDLE's glyph, on Synchronet) as UTF-8.
        # (The slice may begin inside a character: that one is replaced.)
        transfer = wire[transfer_from:].decode("utf-8", "replace")
        self.assertTrue(any(ord(ch) > 0x7F and ch != "\ufffd" for ch in transfer),
                        transfer[:200])
        self.assertTrue(any(ord(ch) > 0x7F for ch in text))

    def check_output(self, **settings):
        """`gatepass --check` in the door's directory, with the board's
        environment and the wrapper's settings."""
        env = self.board.environment()
        env.update(settings)
        env["PATH"] = self.board.bin + os.pathsep + env["PATH"]
        done = subprocess.run([boards.GATEPASS, "--check", "gatepass.cfg"], cwd=self.node.dir,
                              env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        return (done.stdout + done.stderr).decode("utf-8", "replace")

    def hang_up_and_time(self, caller, hang_up):
        hung_up = hang_up()
        rc = self.board.finish(timeout=15)
        elapsed = time.time() - hung_up
        self.assertLess(elapsed, DEADLINE, "the door took %.2f s to end" % elapsed)
        self.assertEqual(rc, 0)
        self.assertNoChildren()
        self.assertNoSanitizerReport()
        self.assertSignalsReachedTheDoor()

    def test_hang_up_at_a_menu(self):
        caller = self.start_call()
        self.drop_inode = os.stat(self.board.drop_path()).st_ino
        self.title_to_choice(caller)

        def hang_up():
            caller.close()
            return time.time()
        self.hang_up_and_time(caller, hang_up)
        self.assertDropFileWrittenBack()

    def hang_up_during_a_transfer(self):
        """A call whose caller hangs up halfway through a large download,
        the door's end timed."""
        caller = self.start_call(offer=os.urandom(8 << 20))
        self.drop_inode = os.stat(self.board.drop_path()).st_ino
        rz_dir = self.choose_download(caller)

        def hang_up():
            at = caller.hang_up_during_receive(rz_dir, after=128 * 1024)
            # In the middle of the transfer: part of the file had come, not
            # all of it. (Which processes are left says nothing by now: a
            # board that closes the door's socket at once ends the sender.)
            self.assertGreaterEqual(caller.forwarded, 128 * 1024, "the transfer never got going")
            received = sum(os.path.getsize(os.path.join(rz_dir, name))
                           for name in os.listdir(rz_dir))
            self.assertLess(received, 8 << 20, "the transfer had already ended")
            return at
        self.hang_up_and_time(caller, hang_up)

    def test_hang_up_during_the_transfer(self):
        self.hang_up_during_a_transfer()
        self.assertDropFileWrittenBack()
        self.assertFalse(self.node.exists("GPASS.Dat"), "upgraded on a broken transfer")

    def assertDropFileWrittenBack(self):
        self.assertTrue(self.written_back(), "the drop file was not written back")


class SynchronetSocketDoor(BoardCall):
    """The current source, Translate Character Set No."""
    stdio = False
    translate = False
    utf8 = False

    def make_board(self):
        board = boards.Synchronet(self.node, stdio=self.stdio, translate=self.translate,
                                  utf8=self.utf8)
        board.drop_file(level=10)
        return board

    def test_whole_call_downloads_the_control_bytes_whole(self):
        super().test_whole_call_downloads_the_control_bytes_whole()
        # Modify User Data: the board read the upgraded level back.
        self.assertEqual(self.board.user_level, 20)
        self.assertFalse(self.board.hangup_requested)

    def test_log_off_asks_the_board_to_hang_up(self):
        caller = self.start_call()
        self.title_to_choice(caller)
        caller.send("G")
        self.assertEqual(self.board.finish(), 62)
        self.assertTrue(self.board.hangup_requested, "no hangup.now in the node directory")
        self.assertNotIn(b"ATH", bytes(caller.raw))

    def test_the_readme_names_the_settings_the_emulation_runs_with(self):
        _, section = boards.readme_wrapper("Synchronet")
        for setting in ("Translate Character Set No", "Modify User Data Yes",
                        "Command Line `%s`" % boards.Synchronet.command_socket,
                        "`%s` with no argument" % boards.Synchronet.command_stdio,
                        "ceebd464bd", "3.21e"):
            self.assertIn(setting, section.replace("\n", " ").replace("**", ""))

    def assertDropFileWrittenBack(self):
        super().assertDropFileWrittenBack()
        self.assertEqual(self.board.user_level, 10)


class SynchronetStandardIoDoor(SynchronetSocketDoor):
    stdio = True
    first_signal = signal.SIGHUP


class ReleasedSynchronetSocketDoor(SynchronetSocketDoor):
    """3.21e: no Translate Character Set setting; a CP437 caller (SyncTERM)."""
    translate = True

    def test_a_utf8_terminal_breaks_the_download(self):
        self.utf8 = True
        self.assertUtf8BreaksTheDownload()
        # What avoids it: the caller's terminal setting, or a build with
        # Translate Character Set No.
        _, section = boards.readme_wrapper("Synchronet")
        section = section.replace("\n  ", " ")
        self.assertIn('"Does your terminal support UTF-8" No', section)
        self.assertIn("a build with Translate Character Set No", section)
        if self.stdio:
            out = self.check_output(PCBDIR=self.board.node_dir, GATEPASS_LINE="stdio",
                                    GATEPASS_TELNET="escape")
            self.assertIn("Translate Character Set No", out)
            self.assertIn("CP437 terminal", out)


class ReleasedSynchronetStandardIoDoor(ReleasedSynchronetSocketDoor):
    stdio = True
    first_signal = signal.SIGHUP


class Enigma(BoardCall):
    first_signal = signal.SIGHUP
    terminal = "syncterm"
    force_output_encoding = None

    def make_board(self):
        board = boards.Enigma(self.node, terminal=self.terminal,
                              force_output_encoding=self.force_output_encoding)
        board.drop_file(level=10)
        return board

    def written_back(self):
        return self.board.left_behind is not None and self.board.left_behind != b"" and \
            self.board.left_behind_inode != self.drop_inode

    def test_whole_call_downloads_the_control_bytes_whole(self):
        super().test_whole_call_downloads_the_control_bytes_whole()
        # The activity log went to X:\GEN\ as the wrapper maps it.
        log = self.node.read("GEN/activity.001").decode("cp437")
        self.assertIn("Successful Gatepass Download of ADS\\CONTROL.ZIP", log)

    def test_the_readme_names_the_settings_the_emulation_runs_with(self):
        _, section = boards.readme_wrapper("ENiGMA½")
        for setting in ("io: stdio", "encoding: cp437", "dropFileType: DOOR",
                        'args: [ "{dropFilePath}" ]', "forceOutputEncoding: cp437"):
            self.assertIn(setting, section)

    def test_an_xterm_caller_breaks_the_download_without_forced_cp437(self):
        self.terminal, self.force_output_encoding = "xterm", None
        self.assertUtf8BreaksTheDownload()
        out = self.check_output(PCBDIR=self.board.drop_dir + "/", GATEPASS_LINE="stdio",
                                GATEPASS_DRIVE_X=self.node.dir)
        self.assertIn("term.forceOutputEncoding: cp437", out)


class EnigmaXtermForcedCp437(Enigma):
    """A caller typed `xterm`, with term.forceOutputEncoding: cp437."""
    terminal = "xterm"
    force_output_encoding = "cp437"


class MagickaStdioDoor(BoardCall):
    drop_name = "door32.sys"
    stdio = True

    def make_board(self):
        board = boards.Magicka(self.node, stdio=self.stdio)
        board.drop_file()
        return board

    def test_whole_call_downloads_the_control_bytes_whole(self):
        super().test_whole_call_downloads_the_control_bytes_whole()
        if self.stdio:
            # The transfer went through Magicka's relay, not the socket
            # door32.sys names.
            self.assertGreater(self.board.relayed, len(CONTROL))

    def test_the_readme_names_the_settings_the_emulation_runs_with(self):
        _, section = boards.readme_wrapper("Magicka")
        for setting in ("stdio = true", "stdio = false",
                        "command = /bbs/doors/gatepass/gatepass-magicka-stdio",
                        "command = /bbs/doors/gatepass/gatepass-magicka\n"):
            self.assertIn(setting, section)

    def assertDropFileWrittenBack(self):
        with open(self.board.drop_path(), "rb") as f:
            self.assertEqual(f.read(), self.board.written, "door32.sys is the board's")


class MagickaSocketDoor(MagickaStdioDoor):
    stdio = False


class MaximusNg(BoardCall):
    drop_name = "door32.sys"

    def make_board(self):
        return boards.Maximus(self.node)

    def test_whole_call_downloads_the_control_bytes_whole(self):
        super().test_whole_call_downloads_the_control_bytes_whole()
        self.assertEqual(bytes(self.board.max_terminal), b"",
                         "the door drew on max's own terminal")
        self.assertEqual(self.node.read(os.path.relpath(self.board.drop_path(), self.node.dir)),
                         self.board.written, "door32.sys is the board's")

    def test_hang_up_during_the_transfer(self):
        # The door's own telnet on the caller's socket: the relay in dsz
        # lives to log the lost line.
        super().test_hang_up_during_the_transfer()
        transfer_log = self.node.read("dszlog.1.log").decode("cp437")
        self.assertTrue(transfer_log.startswith("L "), transfer_log)

    def test_the_readme_names_the_settings_the_emulation_runs_with(self):
        _, section = boards.readme_wrapper("Maximus NG")
        self.assertIn('arguments = "%s"' % boards.Maximus.arguments, section)
        self.assertNotIn("SIGKILL", section)

    def assertDropFileWrittenBack(self):
        # Nothing goes back into door32.sys; the door ended by itself (above).
        # max's terminal is the board's log (standard error): the door draws
        # nothing there, and only dsz's word on a transfer the hang-up cut.
        said = [line for line in bytes(self.board.max_terminal).split(b"\r\n") if line]
        self.assertEqual([line for line in said if not line.startswith(b"dsz: ")], [])
        for line in said:
            self.assertIn(b"transfer failed", line)


class Mystic(BoardCall):
    """Mystic 1.10's relay."""
    drop_name = "door32.sys"

    def make_board(self):
        board = boards.Mystic(self.node)
        board.drop_file()
        return board

    def test_the_readme_names_the_settings_the_emulation_runs_with(self):
        _, section = boards.readme_wrapper("Mystic")
        self.assertIn("`%s`" % boards.Mystic.data, section)
        self.assertIn("1.12", section)

    def assertDropFileWrittenBack(self):
        with open(self.board.drop_path(), "rb") as f:
            self.assertEqual(f.read(), self.board.written, "door32.sys is the board's")


del BoardCall

if __name__ == "__main__":
    unittest.main()
