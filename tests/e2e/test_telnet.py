"""A DOOR.SYS call on a raw TCP socket spoken as telnet (GATEPASS_TELNET=1):
the caller is a telnet-conforming client written here, with a real rz behind
it for the download, as a terminal program with its own ZMODEM receiver works.
The same download also runs on a clean socket with telnet off, and the two
transfer times are compared. And a board that keeps the telnet session itself
but copies the door's output to it raw (GATEPASS_TELNET=escape)."""
import os
import socket
import subprocess
import time
import unittest

import boards
import test_boards
from harness import GATEPASS, SLOW, Clock
from telnet_caller import (BINARY, DO, DONT, ECHO, IAC, LINEMODE, OFFERED, REFUSED, SGA,
                           WILL, TelnetCaller)
from test_calls import CallTest, lines_of

# Megabyte offered for download: 0xFF throughout its first half, random after.
BIG = b"\xff" * (512 * 1024) + os.urandom(512 * 1024)

TIMES = {}


class TelnetCall(CallTest):

    tools = ("rz",)

    @classmethod
    def tearDownClass(cls):
        if "telnet" in TIMES and "clean" in TIMES:
            print("\n1 MB ZMODEM download: telnet %.2f s, clean socket %.2f s, ratio %.2f"
                  % (TIMES["telnet"], TIMES["clean"], TIMES["telnet"] / TIMES["clean"]))

    def drop_file(self):
        """The caller's DOOR.SYS: the typical one, 45 minutes left."""
        self.node.copy_fixture("door_sys/typical.sys", "DOOR.SYS")

    def call(self, telnet, offer=None):
        """A DOOR.SYS call whose caller is on a TCP socket handed over as fd:N,
        offered `offer` (default BIG)."""
        node = self.node
        node.door_files()
        node.write("ADS/BIG.ZIP", BIG if offer is None else offer)
        self.drop_file()
        os.makedirs(node.path("BBS/GEN"))
        node.config("DOOR.SYS", offer="ADS\\BIG.ZIP")
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        client = socket.create_connection(server.getsockname())
        door_end, _ = server.accept()
        server.close()
        env = dict(os.environ)
        for name in ("GATEPASS_TELNET", "GATEPASS_TELNET_BINARY", "GATEPASS_CHARSET", "DSZLOG"):
            env.pop(name, None)
        env.update({"PATH": node.bin + os.pathsep + env.get("PATH", ""), "TERM": "dumb",
                    "GATEPASS_LINE": "fd:%d" % door_end.fileno(),
                    "GATEPASS_DRIVE_C": node.dir})
        if telnet:
            env["GATEPASS_TELNET"] = "1"
        node.log = open(node.path(".door.log"), "wb")
        node.proc = subprocess.Popen([GATEPASS, "gatepass.cfg"], cwd=node.dir, env=env,
                                     stdin=subprocess.DEVNULL, stdout=node.log,
                                     stderr=subprocess.STDOUT, pass_fds=(door_end.fileno(),),
                                     start_new_session=True)
        door_end.close()
        node.caller = TelnetCaller(client, telnet)
        return node.caller

    def start_download(self, caller):
        self.title_to_choice(caller)
        # LINEMODE is option 34, a '"': read as a key it would be a choice.
        caller.negotiate(WILL, LINEMODE)
        time.sleep(0.2 * SLOW)
        self.begin_download(caller)
        rz_dir = self.node.path(".received")
        os.makedirs(rz_dir)
        return rz_dir

    def download_and_upgrade(self, telnet):
        clock = Clock()
        caller = self.call(telnet)
        rz_dir = self.start_download(caller)
        rc, took = caller.receive(rz_dir)
        self.assertEqual(rc, 0)
        with open(os.path.join(rz_dir, "BIG.ZIP"), "rb") as f:
            self.assertTrue(f.read() == BIG, "the file did not arrive byte for byte")
        self.success_screen(caller, offer="ADS\\BIG.ZIP")
        self.assertEqual(self.quit(caller), 0)
        clock.stop()
        self.assertNoSanitizerReport()
        self.assertFalse(b"That selection is not active" in bytes(caller.raw),
                         "the door took a telnet command for a key")
        # The caller's level (line 15) went back to the board upgraded.
        self.assertEqual(lines_of(self.node.read("DOOR.SYS"))[14], "20")
        self.activity("BBS/GEN/activity.003", [
            "      * Entered the Gatepass Door at {t}",
            "        Requested download of ADS\\BIG.ZIP via ZModem",
            "        Successful Gatepass Download of ADS\\BIG.ZIP at {t}",
            "      * Exited Gatepass Door at {t}",
        ], clock)
        TIMES["telnet" if telnet else "clean"] = took
        return caller

    def test_telnet_client_downloads_a_megabyte_of_ff_and_random_bytes(self):
        caller = self.download_and_upgrade(telnet=True)
        # The door opened with its offers and answered the client's requests:
        # binary, echo and go-ahead suppression agreed, everything else
        # refused, and nothing negotiated twice.
        self.assertEqual(bytes(caller.wire[:len(OFFERED)]), OFFERED)
        negotiations = [c for c in caller.commands if len(c) == 3]
        self.assertCountEqual(negotiations, [
            bytes([IAC, WILL, BINARY]), bytes([IAC, DO, BINARY]), bytes([IAC, WILL, ECHO]),
            bytes([IAC, WILL, SGA]), bytes([IAC, DO, SGA])] +
            [bytes([IAC, DONT, option]) for option in REFUSED])

    def test_hang_up_during_the_relay_ends_the_call_within_two_seconds(self):
        clock = Clock()
        caller = self.call(True, offer=os.urandom(8 << 20))
        rz_dir = self.start_download(caller)
        hung_up = caller.hang_up_during_receive(rz_dir, after=256 * 1024)
        # In the middle of the transfer: part of the file had come, not all of
        # it. (The processes left say nothing: the driver ends its sender as
        # soon as it sees the line go.)
        self.assertGreaterEqual(caller.forwarded, 256 * 1024, "the transfer never got going")
        received = sum(os.path.getsize(os.path.join(rz_dir, name)) for name in os.listdir(rz_dir))
        self.assertLess(received, 8 << 20, "the transfer had already ended")
        self.assertEqual(self.node.wait(timeout=10), 0)
        elapsed = time.time() - hung_up
        self.assertLess(elapsed, 2.0 * SLOW, "the door took %.2f s to end" % elapsed)
        clock.stop()
        self.assertNoChildren()
        self.assertNoSanitizerReport()
        # No upgrade: the level goes back as it came, the log has no success.
        self.assertEqual(lines_of(self.node.read("DOOR.SYS"))[14], "55")
        log = self.node.read("BBS/GEN/activity.003").decode("cp437")
        self.assertIn("Requested download of ADS\\BIG.ZIP", log)
        self.assertNotIn("Successful", log)
        self.assertFalse(self.node.exists("GPASS.DAT"))
        # The driver lived to log the lost line.
        transfer_log = self.node.read("dszlog.3.log").decode("cp437")
        self.assertTrue(transfer_log.startswith("L "), transfer_log)

    def test_clean_socket_download_with_telnet_off(self):
        caller = self.download_and_upgrade(telnet=False)
        # Telnet off: the door sends no telnet command at all.
        self.assertNotIn(b"\xff\xfb", bytes(caller.wire[:4096]))
        self.assertNotIn(b"\xff\xfd", bytes(caller.wire[:4096]))


class RawRelayBoard(boards.Mystic):
    """A board that runs the door on a pseudo-terminal and copies its output
    to the caller's telnet session with a plain send, 0xFF not doubled, as
    Mystic 1.10 does (mis_client_telnet.pas, m_io_sockets.pas WriteBuf); the
    caller's input has telnet taken out. The wrapper is the Mystic one with
    GATEPASS_TELNET set as the test asks."""

    nvt_input = False
    WRAPPER = """#!/bin/sh
cd %(door)s || exit 1
export PATH=%(bin)s:$PATH
export PCBDIR="$1/"
export GATEPASS_LINE=stdio GATEPASS_TELNET=%(telnet)s GATEPASS_CHARSET=cp437 GATEPASS_DSZ_ESCAPE=1
exec gatepass gatepass.cfg
"""

    def __init__(self, node, telnet):
        super().__init__(node)
        path = os.path.join(self.door_dir, "gatepass-mystic")
        with open(path, "w") as f:
            f.write(self.WRAPPER % {"door": self.door_dir, "bin": self.bin, "telnet": telnet})

    def to_caller(self, data):
        return data


class RawRelayCall(test_boards.Mystic):
    """The whole call, the hang-ups and the control-byte file through the raw
    relay, with the door doubling 0xFF itself."""

    telnet = "escape"
    # The README's Mystic wording is not this board's.
    test_the_readme_names_the_settings_the_emulation_runs_with = None

    def make_board(self):
        board = RawRelayBoard(self.node, self.telnet)
        board.drop_file()
        return board

    def test_hang_up_during_the_transfer(self):
        super().test_hang_up_during_the_transfer()
        transfer_log = self.node.read("dszlog.1.log").decode("cp437")
        self.assertTrue(transfer_log.startswith("L "), transfer_log)

    def test_without_escape_the_control_bytes_do_not_arrive(self):
        self.telnet = "0"
        caller = self.start_call()
        rz_dir = self.choose_download(caller)
        rc, _ = caller.receive(rz_dir, limit=15 * SLOW)
        path = os.path.join(rz_dir, "CONTROL.ZIP")
        received = open(path, "rb").read() if os.path.exists(path) else b""
        self.assertFalse(rc == 0 and received == test_boards.CONTROL,
                         "the file crossed a raw relay without the door doubling 0xFF")
        caller.close()
        self.board.finish(timeout=15)
        self.assertNoChildren()


if __name__ == "__main__":
    unittest.main()
