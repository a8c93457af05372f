"""The caller's side of the line goes away: the door must end at once, write the
drop file back and leave nothing running."""
import os
import signal
import time
import unittest

from harness import SLOW, Clock, put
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
        self.assertIn(self.node.read("PCBOARD.SYS"), self.pcboard_sys_candidates(clock))
        self.assertEqual(self.node.read("USERS"), read_fixture("pcboard_sys/typical_users"))
        self.activity("activity.004", ["      * Entered the Gatepass Door at {t}"], clock)

    def test_during_a_transfer(self):
        self.pcboard_node(offer="ADS\\BIG.ZIP")
        self.node.write("ADS/BIG.ZIP", os.urandom(8 << 20))
        self.node.write("PCBOARD.SYS",
                        put(read_fixture("pcboard_sys/typical_pcboard.sys"), 18, b"38400"))
        clock = Clock()
        caller = self.node.start(["gatepass.cfg"])
        self.title_to_choice(caller)

        def halfway(rz_dir):
            return any(os.path.getsize(os.path.join(rz_dir, n)) > 64 * 1024
                       for n in os.listdir(rz_dir))
        # The receiver dies without a word and the line goes with it.
        self.download(caller, kill_when=halfway, kill_signal=signal.SIGKILL)
        self.assertTrue(any(comm in ("sz", "dsz") for _, comm in self.node.session()),
                        "the transfer had already ended: %r" % self.node.session())
        caller.close()
        self.assertEqual(self.ended_within_deadline(), 0)
        clock.stop()
        self.assertNoChildren()
        self.assertNoSanitizerReport()

        pcb = put(read_fixture("pcboard_sys/typical_pcboard.sys"), 18, b"38400")
        self.assertIn(self.node.read("PCBOARD.SYS"), self.pcboard_sys_candidates(clock, pcb))
        self.assertEqual(self.node.read("USERS"), read_fixture("pcboard_sys/typical_users"))
        log = self.node.read("activity.004").decode("cp437")
        self.assertNotIn("Successful", log)
        self.assertFalse(self.node.exists("UP4"))
        self.assertFalse(self.node.exists("GPASS.DAT"))


if __name__ == "__main__":
    unittest.main()
