"""Which line the caller is on: a DOOR32.SYS that hands the door an open socket,
a DOOR.SYS that says COM0: while GATEPASS_LINE names the line, and a handle
that is no line at all; and what a board on such a line needs of the door: a
log-off that leaves the hang-up to the board, and a door that keeps off the
board's own terminal."""
import fcntl
import os
import pty
import socket
import struct
import subprocess
import termios
import time
import unittest

from harness import GATEPASS, SLOW, Caller, Clock, Node, crlf
from test_calls import CallTest, lines_of, read_fixture, stdio_door_sys_candidates


def door32(comm_type, handle, name="Ann Lee", level=55, minutes=45, emulation=1, node=2):
    return crlf([str(comm_type), str(handle), "38400", "Test BBS 1.0", "7", name, "ANNIE",
                 str(level), str(minutes), str(emulation), str(node)])


class Door32Test(CallTest):

    def launch(self, env, pass_fds=(), stdin=subprocess.DEVNULL, stdout=None, stderr=None):
        """Starts the door with the environment and descriptors given, as a
        board that hands a door its line does; GATEPASS_LINE is unset unless
        `env` sets it, and the door's own output goes to the node's log."""
        node = self.node
        full_env = dict(os.environ)
        for name in ("GATEPASS_LINE", "GATEPASS_TELNET", "GATEPASS_CHARSET", "DSZLOG"):
            full_env.pop(name, None)
        full_env.update({"PATH": node.bin + os.pathsep + full_env.get("PATH", ""),
                         "TERM": "dumb"})
        full_env.update(env)
        node.log = open(node.path(".door.log"), "wb")
        node.proc = subprocess.Popen([GATEPASS, "gatepass.cfg"], cwd=node.dir, env=full_env,
                                     stdin=stdin, stdout=stdout or node.log,
                                     stderr=stderr or node.log, pass_fds=pass_fds,
                                     start_new_session=True)

    def socket_call(self, content_for_handle, env=None, **streams):
        """A DOOR32.SYS call whose line is one end of a socket pair: the door
        inherits that end, the caller's terminal reads the other."""
        node = self.node
        node.door_files()
        node.config("door32.sys")  # any case names the kind
        ours, theirs = socket.socketpair()
        self.addCleanup(ours.close)
        node.write("DOOR32.SYS", content_for_handle(theirs.fileno()))
        self.launch(env or {}, pass_fds=(theirs.fileno(),), **streams)
        theirs.close()  # the door holds the line now
        node.caller = Caller(os.dup(ours.fileno()))
        return node.caller

    def test_socket_handed_over_in_door32_sys(self):
        written = {}

        def content(fd):
            written["data"] = door32(2, fd)
            return written["data"]
        caller = self.socket_call(content)
        self.title_to_choice(caller)
        # The status line is the sysop's: none of it reaches the caller.
        self.assertNotIn("HOME=Help", caller.text())
        self.assertEqual(self.quit(caller), 0)
        self.assertNoSanitizerReport()
        self.assertNoChildren()
        self.assertEqual(self.node.read("DOOR32.SYS"), written["data"],
                         "DOOR32.SYS is the board's: nothing goes back into it")
        self.assertFalse(self.node.exists("LINTEL.ERR"))

    def test_socket_call_downloads_with_rz_and_upgrades(self):
        written = {}

        def content(fd):
            written["data"] = door32(2, fd)
            return written["data"]
        clock = Clock()
        caller = self.socket_call(content)
        self.title_to_choice(caller)
        self.downloaded(caller)
        self.assertEqual(self.quit(caller), 0)
        clock.stop()
        self.assertNoSanitizerReport()
        self.assertEqual(self.node.read("DOOR32.SYS"), written["data"])
        self.activity("activity.002", [
            "      * Entered the Gatepass Door at {t}",
            "        Requested download of ADS\\BOARD.TXT via ZModem",
            "        Successful Gatepass Download of ADS\\BOARD.TXT at {t}",
            "      * Exited Gatepass Door at {t}",
        ], clock)
        gpass = lines_of(self.node.read("GPASS.DAT"))
        self.assertEqual(len(gpass), 1)
        self.assertTrue(gpass[0].startswith("Ann Lee "), gpass)

    def test_door_sys_com0_on_stdio_is_a_remote_call(self):
        node = self.node
        node.door_files()
        board = read_fixture("door_sys/typical.sys").replace(b"COM2:\r\n", b"COM0:\r\n", 1)
        node.write("DOOR.SYS", board)
        os.makedirs(node.path("BBS/GEN"))  # GenDir C:\BBS\GEN\ holds the activity log
        node.config("DOOR.SYS")
        master, slave = pty.openpty()
        clock = Clock()
        self.launch({"GATEPASS_LINE": "stdio", "GATEPASS_DRIVE_C": node.dir},
                    stdin=slave, stdout=slave)
        os.close(slave)
        caller = node.caller = Caller(master)
        self.title_to_choice(caller)
        self.assertEqual(self.quit(caller), 0)
        clock.stop()
        self.assertNoSanitizerReport()

        # Written back with the port line as read, the rest as for any call.
        self.assertIn(node.read("DOOR.SYS"), stdio_door_sys_candidates(clock))
        self.activity("BBS/GEN/activity.003", [
            "      * Entered the Gatepass Door at {t}",
            "      * Exited Gatepass Door at {t}",
        ], clock)

    def test_handle_that_is_a_file_ends_with_device_unavailable(self):
        node = self.node
        node.door_files()
        node.config("DOOR32.SYS")
        with open(node.path("not-a-line"), "wb") as regular:
            fd = regular.fileno()
            board = door32(2, fd)
            node.write("DOOR32.SYS", board)
            self.launch({}, pass_fds=(fd,))
        rc = node.proc.wait(timeout=20 * SLOW)
        self.assertEqual(rc, 0)
        self.assertNoSanitizerReport()
        said = node.door_output()
        self.assertIn("gatepass: DOOR32.SYS comm type 2 (telnet) hands over descriptor %d as "
                      "the caller's line, but descriptor %d is a regular file, not a socket "
                      "or a terminal" % (fd, fd), said)
        log = node.read("LINTEL.ERR").decode("ascii")
        self.assertRegex(log, r"^Lintel: ERROR #  68  in Line 109  ON \d\d-\d\d-\d{4} AT "
                              r"\d\d:\d\d:\d\d\r\n$")
        self.assertEqual(node.read("DOOR32.SYS"), board)
        self.assertFalse(node.exists("activity.002"), "the door never started")


    def test_log_off_on_a_socket_leaves_the_hang_up_to_the_board(self):
        # No modem on a socket: no ATH1 for the caller to see, no eight seconds
        # of waiting; the exit code and the hang-up file tell the board.
        hangup = self.node.path("node2/hangup.now")
        os.makedirs(os.path.dirname(hangup))
        caller = self.socket_call(lambda fd: door32(2, fd),
                                  env={"GATEPASS_HANGUP_FILE": hangup})
        self.title_to_choice(caller)
        caller.send("G")
        caller.wait_for("Thanks for calling, Ann!")
        thanked = time.time()
        self.assertEqual(self.node.wait(), 62)
        self.assertLess(time.time() - thanked, 2 * SLOW, "the door waited for a modem")
        self.assertNotIn(b"ATH1", bytes(caller.raw))
        self.assertEqual(os.path.getsize(hangup), 0)
        self.assertNoSanitizerReport()

    def test_headless_door_keeps_off_the_boards_terminal(self):
        # Maximus NG gives a door its own terminal as standard input, output
        # and error. That terminal is a usable xterm of full size: without
        # GATEPASS_HEADLESS the door takes it for the sysop's screen.
        for headless in (True, False):
            with self.subTest(headless=headless):
                self.node = node = Node()
                self.addCleanup(node.cleanup)
                master, slave = pty.openpty()
                fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
                board = Caller(master, ansi=False)
                self.addCleanup(board.close)
                console_dir = node.path("console")
                env = {"TERM": "xterm", "GATEPASS_CONSOLE_DIR": console_dir}
                if headless:
                    env["GATEPASS_HEADLESS"] = "1"
                caller = self.socket_call(lambda fd: door32(2, fd), env=env,
                                          stdin=slave, stdout=slave, stderr=slave)
                os.close(slave)
                self.title_to_choice(caller)
                # The sysop can still attach from a terminal of their own.
                listed = subprocess.run([GATEPASS, "--list"], capture_output=True, text=True,
                                        env=dict(os.environ, GATEPASS_CONSOLE_DIR=console_dir),
                                        timeout=10 * SLOW)
                self.assertEqual(listed.returncode, 0, listed.stderr)
                self.assertEqual(listed.stdout.splitlines()[1].split()[:3], ["2", "Ann", "Lee"])
                self.assertEqual(self.quit(caller), 0)
                time.sleep(0.2 * SLOW)  # what the door wrote last has been read
                seen = bytes(board.raw)
                if headless:
                    self.assertEqual(seen, b"", "the door wrote on the board's terminal")
                else:
                    self.assertIn(b"\x1b[", seen)
                    self.assertIn(b"Enter R, I, Q or G", seen)
                self.assertFalse(node.exists("LINTEL.ERR"))

if __name__ == "__main__":
    unittest.main()
