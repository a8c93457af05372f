"""The keyboard time-out and a call across midnight, with the door's clock
run thirty times fast by libfaketime so that five minutes pass in ten seconds."""
import datetime
import unittest

from harness import faketime_env
from test_calls import CallTest, read_fixture

SPEED = 30


class FakeClock:
    """The minutes the door may have read, for the expected write-back."""

    def __init__(self, first, last, date):
        self.first, self.last, self.date = first, last, date

    def minutes(self):
        return list(range(self.first, self.last + 1))

    def dates(self):
        return [self.date]


class KeyboardTimeout(CallTest):
    tools = ("rz", "faketime")

    def idle_at_info_menu(self, start):
        self.pcboard_node()
        caller = self.node.start(["gatepass.cfg"], env=faketime_env(start, SPEED))
        self.title_to_choice(caller)
        caller.send("I")
        caller.wait_for("Please enter your choice now or press Q to Quit:")
        # Nobody types: 300 s of the door's clock are 10 s of ours.
        caller.wait_for("Keyboard timeout after 5.0 minutes . . .", timeout=30)
        caller.wait_for("Thank you for using Gatepass StandAlone", timeout=10)
        caller.wait_for("Please wait while PCBoard reloads.", timeout=10)
        self.assertEqual(self.node.wait(timeout=20), 0)
        self.assertNoSanitizerReport()

    def test_idle_caller_is_sent_back_after_five_minutes(self):
        self.idle_at_info_menu("1993-12-21 12:00:00")
        # In the door from 12:00 to about 12:05: written back as a return to the
        # board, level unchanged, no log-off records.
        clock = FakeClock(720, 727, datetime.date(1993, 12, 21))
        self.assertIn(self.node.read("PCBOARD.SYS"), self.pcboard_sys_candidates(clock))
        self.assertEqual(self.node.read("USERS"), read_fixture("pcboard_sys/typical_users"))
        self.assertEqual(self.node.read("activity.004"),
                         b"      * Entered the Gatepass Door at 12:00\r\n")
        self.assertFalse(self.node.exists("CALLER4"))

    def test_time_out_across_midnight(self):
        # The prompt appears just before midnight; idle time and minutes used
        # both carry over into the new day.
        self.idle_at_info_menu("1993-12-21 23:59:00")
        clock = FakeClock(1439, 1447, datetime.date(1993, 12, 22))
        written = self.node.read("PCBOARD.SYS")
        self.assertIn(written, self.pcboard_sys_candidates(clock))
        used = int.from_bytes(written[54:56], "little", signed=True)
        self.assertGreaterEqual(used, 1444 - 615)  # 10:15 to 00:04 of the next day
        self.assertEqual(self.node.read("activity.004"),
                         b"      * Entered the Gatepass Door at 23:59\r\n")


if __name__ == "__main__":
    unittest.main()
