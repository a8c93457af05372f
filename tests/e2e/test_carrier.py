"""The caller's side of the line goes away: the door must end at once, write the
drop file back and leave nothing running."""
import fcntl
import os
import signal
import time
import unittest

from harness import SLOW, Clock, faketime_env, put
from test_calls import CallTest, read_fixture

# The door has two seconds to notice a dropped carrier and end.
DEADLINE = 2.0 * SLOW


class CarrierDrop(CallTest):

    def ended_within_deadline(self):
        dropped = time.time()
        code = self.node.wait(timeout=10)
        elapsed = time.time() - dropped
        self.assertLess(elapsed, DEADLINE, "the door took %.2f s to end" % elapsed)
        return code

    def test_at_the_menu(self):
        self.pcboard_node()
        clock = Clock()
        caller = self.node.start(["gatepass.cfg"])
        self.title_to_choice(caller)
        caller.close()
        self.assertEqual(self.ended_within_deadline(), 0)
        clock.stop()
        self.assertNoChildren()
        self.assertNoSanitizerReport()
        # Written back as on a quiet return to the board: minutes used and
        # left move on, the level stays.
        self.assertBackWithLevelKept(clock)

    def drop_halfway_through_a_transfer(self, default_log=True):
        """A download of 8 MB whose receiver dies without a word halfway, the
        line going with it; returns the clock around the call and the
        PCBOARD.SYS the door started from."""
        self.pcboard_node(offer="ADS\\BIG.ZIP")
        if not default_log:
            os.remove(self.node.path("gpass.def"))
        self.node.write("ADS/BIG.ZIP", os.urandom(8 << 20))
        pcb = put(read_fixture("pcboard_sys/typical_pcboard.sys"), 18, b"38400")
        self.node.write("PCBOARD.SYS", pcb)
        clock = Clock()
        caller = self.node.start(["gatepass.cfg"])
        self.title_to_choice(caller)

        def halfway(rz_dir):
            return any(os.path.getsize(os.path.join(rz_dir, n)) > 64 * 1024
                       for n in os.listdir(rz_dir))
        self.download(caller, kill_when=halfway, kill_signal=signal.SIGKILL)
        self.assertTrue(any(comm in ("sz", "dsz") for _, comm in self.node.session()),
                        "the transfer had already ended: %r" % self.node.session())
        caller.close()
        self.assertEqual(self.ended_within_deadline(), 0)
        clock.stop()
        self.assertNoChildren()
        self.assertNoSanitizerReport()
        # Back to the board as on any carrier loss: minutes written back, the
        # level kept, no upgrade.
        self.assertIn(self.node.read("PCBOARD.SYS"), self.pcboard_sys_candidates(clock, pcb))
        self.assertEqual(self.node.read("USERS"), read_fixture("pcboard_sys/typical_users"))
        self.assertNotIn("Successful", self.node.read("activity.004").decode("cp437"))
        self.assertFalse(self.node.exists("UP4"))
        self.assertFalse(self.node.exists("GPASS.DAT"))

    def test_during_a_transfer(self):
        self.drop_halfway_through_a_transfer()

    def test_during_a_transfer_without_a_default_log(self):
        # No gpass.def: only the driver's own log line stands between the
        # drop and a fatal error, so the driver must get to write it.
        self.drop_halfway_through_a_transfer(default_log=False)
        self.assertFalse(self.node.exists("LINTEL.ERR"), self.node.door_output())
        log = self.node.read("dszlog.4.log").decode("cp437")
        self.assertTrue(log.startswith("L "), log)


class FlowControl(CallTest):
    """A caller who stops the line with XOFF and goes on typing fills the
    door's input queue while the door waits to send."""
    tools = ("faketime",)

    def stop_and_flood(self, caller, key):
        caller.send("\x13")
        time.sleep(0.2 * SLOW)
        caller.send(key)  # the door now has a screen to send and cannot
        time.sleep(0.5 * SLOW)
        fcntl.fcntl(caller.fd, fcntl.F_SETFL, fcntl.fcntl(caller.fd, fcntl.F_GETFL) | os.O_NONBLOCK)
        # More than the line's input queue holds, or as much as goes in
        # within two seconds. NULs add nothing to the caller's input, so once
        # the line moves again the door is not kept busy with them.
        typed, start = 0, time.time()
        while typed < 256 * 1024 and time.time() - start < 2.0 * SLOW:
            try:
                typed += os.write(caller.fd, b"\0" * 1024)
            except BlockingIOError:
                time.sleep(0.02)
        return typed

    def test_xon_after_the_queue_filled_lets_the_call_go_on(self):
        self.pcboard_node()
        caller = self.node.start(["gatepass.cfg"])
        self.title_to_choice(caller)
        mark = caller.mark()
        self.assertGreater(self.stop_and_flood(caller, "I"), 0)
        # The XON has to get in past the keys the caller typed.
        deadline, sent = time.time() + 5 * SLOW, False
        while not sent and time.time() < deadline:
            try:
                sent = os.write(caller.fd, b"\x11") == 1
            except BlockingIOError:
                time.sleep(0.05)
        self.assertTrue(sent, "the caller's XON could not reach the door")
        caller.wait_for("Please enter your choice now or press ", timeout=10, since=mark)
        self.assertIsNone(self.node.proc.poll())
        caller.send("Q")
        caller.wait_for("Enter R, I, Q or G", timeout=10)
        caller.send("Q")
        self.assertEqual(self.node.wait(), 0)
        self.assertNoSanitizerReport()

    def test_a_line_that_stays_stopped_ends_as_a_lost_carrier(self):
        # Twenty times the speed: the two-minute stall limit passes in six
        # seconds, well before the five-minute keyboard time-out would.
        self.pcboard_node()
        caller = self.node.start(["gatepass.cfg"],
                                 env=faketime_env(time.strftime("%Y-%m-%d %H:%M:%S"), 20))
        self.title_to_choice(caller)
        start = time.time()
        self.stop_and_flood(caller, "I")
        self.assertEqual(self.node.wait(timeout=30), 0)
        self.assertLess(time.time() - start, 12 * SLOW)
        self.assertNotEqual(self.node.read("PCBOARD.SYS"),
                            read_fixture("pcboard_sys/typical_pcboard.sys"),
                            "the drop file was not written back")
        self.assertFalse(self.node.exists("LINTEL.ERR"))
        self.assertNoChildren()
        self.assertNoSanitizerReport()


if __name__ == "__main__":
    unittest.main()
