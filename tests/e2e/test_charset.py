"""The caller's terminal beyond the classic CP437 one: a cursor-position answer
that comes late (a line-mode client sends it with the next Enter) is no key,
and a UTF-8 terminal gets the door's frames as UTF-8, either because the sysop
said so or because the start-up probe found it out."""
import time

from harness import SLOW
from test_calls import CallTest

CLASSIC_PROBE = b" \x1b[6n"
AUTO_PROBE = b" \x1b[6n\xef\xbb\xbf\x1b[6n"
# The title's frame in the example screen file: CP437 201, 205 ... and their
# UTF-8 forms.
FRAME_CP437 = b"\xc9\xcd\xcd\xcd"
FRAME_UTF8 = "╔═══".encode("utf-8")


class CharsetCall(CallTest):
    tools = ()  # nothing is transferred

    def start(self, env=None, ansi=True, encoding="cp437"):
        self.pcboard_node()
        caller = self.node.start(["gatepass.cfg"], env=env, ansi=ansi, encoding=encoding)
        caller.wait_for("Press (ENTER) to Continue")
        return caller

    def raw(self, caller):
        with caller.lock:
            return bytes(caller.raw)

    def finish(self, caller):
        caller.send("\r")
        caller.wait_for("Enter R, I, Q or G")
        self.assertEqual(self.quit(caller), 0)
        self.assertNoSanitizerReport()

    def assert_utf8_frames(self, caller):
        raw = self.raw(caller)
        self.assertTrue(raw.startswith(CLASSIC_PROBE), raw[:40])
        self.assertIn(FRAME_UTF8, raw)
        raw.decode("utf-8")  # every byte the door sent is UTF-8
        title = caller.text()
        self.assertIn("╔" + "═" * 60, title)
        self.assertIn("║", title)

    def test_late_cursor_answer_is_no_key(self):
        caller = self.start()
        caller.send("\r")
        caller.wait_for("Enter R, I, Q or G")
        mark = caller.mark()
        # Its "R" would pick Receive; left in the input it brings up the
        # protocol screen.
        caller.send("\x1b[4;2R")
        time.sleep(2.0 * SLOW)
        self.assertNotIn(b"Please enter the letter of your choice now", self.raw(caller)[mark:])
        self.assertIn("Enter R, I, Q or G", caller.text())
        # The door still takes the caller's keys.
        self.assertEqual(self.quit(caller), 0)
        self.assertNoSanitizerReport()

    def test_utf8_setting_sends_frames_as_utf8(self):
        caller = self.start(env={"GATEPASS_CHARSET": "utf8"}, encoding="utf-8")
        self.assert_utf8_frames(caller)
        self.assertTrue(self.raw(caller).startswith(CLASSIC_PROBE + b"\x1b"),
                        "the probe needs no second request when the sysop said utf8")
        self.finish(caller)

    def test_auto_finds_a_utf8_terminal(self):
        caller = self.start(env={"GATEPASS_CHARSET": "auto"}, encoding="utf-8")
        self.assertTrue(self.raw(caller).startswith(AUTO_PROBE))
        self.assert_utf8_frames(caller)
        self.finish(caller)

    def test_auto_keeps_cp437_for_a_cp437_terminal(self):
        caller = self.start(env={"GATEPASS_CHARSET": "auto"})
        raw = self.raw(caller)
        self.assertTrue(raw.startswith(AUTO_PROBE), raw[:40])
        after = raw[len(AUTO_PROBE):]
        self.assertIn(FRAME_CP437, after)
        self.assertNotIn(b"\xe2\x95", after)
        self.finish(caller)

    def test_auto_keeps_cp437_for_a_silent_caller(self):
        caller = self.start(env={"GATEPASS_CHARSET": "auto"}, ansi=False)
        raw = self.raw(caller)
        self.assertTrue(raw.startswith(AUTO_PROBE), raw[:40])
        after = raw[len(AUTO_PROBE):]
        self.assertIn(FRAME_CP437, after)
        self.assertNotIn(b"\xe2\x95", after)
        self.finish(caller)
