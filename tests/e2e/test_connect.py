"""A board that listens for its door (a port number or a UNIX socket path given
to the door's command line) and relays the call over the connection the door
makes: the door started through a shell wrapper that names the line as
GATEPASS_LINE=connect:127.0.0.1:PORT or unix:PATH, a whole call with a ZMODEM
download over the connection, a hang-up at a menu, and a board that is not
there."""
import os
import select
import socket
import subprocess
import tempfile
import time
import unittest

from harness import GATEPASS, SLOW, Clock
from telnet_caller import TelnetCaller
from test_calls import CallTest, lines_of


class ConnectCall(CallTest):

    tools = ("rz",)

    def start_door(self, line, extra_env=None):
        """Starts the door as a board's door command does: a shell that puts
        the line's address into GATEPASS_LINE and execs the door."""
        node = self.node
        node.door_files()
        node.copy_fixture("door_sys/typical.sys", "DOOR.SYS")
        os.makedirs(node.path("BBS/GEN"))
        node.config("DOOR.SYS")
        env = dict(os.environ)
        for name in ("GATEPASS_LINE", "GATEPASS_TELNET", "GATEPASS_CHARSET", "DSZLOG"):
            env.pop(name, None)
        env.update({"PATH": node.bin + os.pathsep + env.get("PATH", ""), "TERM": "dumb",
                    "GATEPASS_DRIVE_C": node.dir, "DOOR": GATEPASS, "LINE": line})
        env.update(extra_env or {})
        node.log = open(node.path(".door.log"), "wb")
        node.proc = subprocess.Popen(
            ["/bin/bash", "-c", 'GATEPASS_LINE="$LINE" exec "$DOOR" gatepass.cfg'],
            cwd=node.dir, env=env, stdin=subprocess.DEVNULL, stdout=node.log,
            stderr=subprocess.STDOUT, start_new_session=True)

    def accept_door(self, listener):
        """The board's side: the door must connect within 20 s."""
        listener.settimeout(20 * SLOW)
        relay, _ = listener.accept()
        relay.setblocking(True)
        self.node.caller = TelnetCaller(relay, telnet=False)
        return self.node.caller

    def assertNoSecondConnection(self, listener):
        readable, _, _ = select.select([listener], [], [], 0)
        self.assertEqual(readable, [], "the door connected more than once")

    def test_tcp_call_downloads_and_upgrades_over_the_connection(self):
        listener = socket.socket()
        self.addCleanup(listener.close)
        listener.bind(("0.0.0.0", 0))  # as the board listens: any address, a free port
        listener.listen(1)
        port = listener.getsockname()[1]
        clock = Clock()
        self.start_door("connect:127.0.0.1:%d" % port)
        caller = self.accept_door(listener)
        self.title_to_choice(caller)
        self.begin_download(caller)
        rz_dir = self.node.path(".received")
        os.makedirs(rz_dir)
        rc, _ = caller.receive(rz_dir)
        self.assertEqual(rc, 0)
        self.check_received(rz_dir)
        self.success_screen(caller)
        self.assertEqual(self.quit(caller), 0)
        clock.stop()
        self.assertNoSanitizerReport()
        self.assertNoChildren()
        self.assertNoSecondConnection(listener)
        self.assertEqual(lines_of(self.node.read("DOOR.SYS"))[14], "20")
        self.activity("BBS/GEN/activity.003", [
            "      * Entered the Gatepass Door at {t}",
            "        Requested download of ADS\\BOARD.TXT via ZModem",
            "        Successful Gatepass Download of ADS\\BOARD.TXT at {t}",
            "      * Exited Gatepass Door at {t}",
        ], clock)
        self.assertFalse(self.node.exists("LINTEL.ERR"))

    def test_unix_socket_call_ends_within_two_seconds_of_a_hang_up(self):
        directory = tempfile.mkdtemp(prefix="gp-board-")
        path = os.path.join(directory, "wwivexec.sock")
        listener = socket.socket(socket.AF_UNIX)
        self.addCleanup(os.rmdir, directory)
        self.addCleanup(os.unlink, path)
        self.addCleanup(listener.close)
        listener.bind(path)
        listener.listen(1)
        clock = Clock()
        self.start_door("unix:" + path)
        caller = self.accept_door(listener)
        self.title_to_choice(caller)
        hung_up = time.time()
        caller.close()
        self.assertEqual(self.node.wait(timeout=10), 0)
        elapsed = time.time() - hung_up
        self.assertLess(elapsed, 2.0 * SLOW, "the door took %.2f s to end" % elapsed)
        clock.stop()
        self.assertNoSanitizerReport()
        self.assertNoChildren()
        self.assertNoSecondConnection(listener)
        # Written back, the caller's level as it came.
        self.assertEqual(lines_of(self.node.read("DOOR.SYS"))[14], "55")
        log = self.node.read("BBS/GEN/activity.003").decode("cp437")
        self.assertIn("Entered the Gatepass Door", log)

    def test_a_board_that_is_not_listening_is_a_start_up_error_naming_it(self):
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))  # bound, never listening: refused
        self.addCleanup(closed.close)
        port = closed.getsockname()[1]
        setting = "connect:127.0.0.1:%d" % port
        started = time.time()
        self.start_door(setting)
        self.node.wait(timeout=10)
        self.assertLess(time.time() - started, 5 * SLOW)
        problem = ("connecting to 127.0.0.1 port %d (GATEPASS_LINE=%s) failed: "
                   "Connection refused" % (port, setting))
        output = self.node.door_output()
        self.assertIn("gatepass: the caller's line cannot be opened: " + problem, output)
        log = self.node.read("LINTEL.ERR").decode("ascii").split("\r\n")
        self.assertTrue(log[0].startswith("Lintel: ERROR #  68 "), log)
        self.assertTrue(log[1].startswith("    error 68 (Device unavailable) at "), log)
        self.assertTrue(log[1].endswith(": " + problem), log)
        self.assertNoSanitizerReport()


if __name__ == "__main__":
    unittest.main()
