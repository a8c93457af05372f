"""The call history on the real door: every way a call ends leaves one JSON
line in the history file, and `gatepass --history` reads them back for the
sysop; a garbled line is counted, a bad number of days is a usage error."""
import json
import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from harness import (BINARY_DIR, EXAMPLES, GATEPASS, SLOW, Node, faketime_env, require)
from test_calls import CallTest, lines_of, read_fixture

SUCCESS = "z  46532 38400 bps 3324 cps   0 errors    66 1024 ADS\\BOARD.TXT -1"
FAILURE = "E      0 38400 bps    0 cps   9 errors     0 1024 ADS\\BOARD.TXT -1"


def fake_driver(node, log_line, status):
    """A dsz that logs `log_line` at once and ends with `status`."""
    dsz = os.path.join(node.bin, "dsz")
    os.remove(dsz)
    with open(dsz, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\r\\n' '%s' >> \"$DSZLOG\"\nexit %d\n" % (log_line, status))
    os.chmod(dsz, 0o755)


def history(env, *args):
    run_env = dict(os.environ)
    run_env.update(env)
    return subprocess.run([GATEPASS, "--history"] + list(args), capture_output=True, text=True,
                          env=run_env, timeout=20)


class EveryEnding(CallTest):
    """One call for each way a call ends, all written to one history file."""

    tools = ("faketime", "tmux")

    def setUp(self):
        super().setUp()
        self.scratch = tempfile.mkdtemp(prefix="gatepass-e2e-history-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.file = os.path.join(self.scratch, "calls.jsonl")
        self.env = {"GATEPASS_HISTORY": self.file}

    def fresh_node(self, drop_file="PCBOARD.SYS"):
        self.node = Node()
        self.addCleanup(self.node.cleanup)
        if drop_file == "PCBOARD.SYS":
            self.pcboard_node()
        else:
            self.node.door_files()
            lines = lines_of(read_fixture("door_sys/typical.sys"))
            lines[18] = "1"  # one minute left: the time limit ends the call at once
            self.node.write("DOOR.SYS", "".join(l + "\r\n" for l in lines).encode("cp437"))
            os.makedirs(self.node.path("BBS/GEN"))
            self.node.config("DOOR.SYS")
        return self.node

    def start(self, node, env=None):
        full = dict(self.env)
        full["GATEPASS_DRIVE_C"] = node.dir
        full.update(env or {})
        caller = node.start(["gatepass.cfg"], env=full)
        return caller

    def to_choice(self, caller):
        caller.wait_for("Press (ENTER) to Continue")
        caller.send("\r")
        caller.wait_for("Enter R, I, Q or G")

    def call_quit(self):
        node = self.fresh_node()
        caller = self.start(node)
        self.to_choice(caller)
        self.assertEqual(self.quit(caller), 0)

    def call_log_off(self):
        node = self.fresh_node()
        caller = self.start(node)
        self.to_choice(caller)
        caller.send("G")
        self.assertEqual(node.wait(), 62)

    def call_hang_up(self):
        node = self.fresh_node()
        caller = self.start(node)
        self.to_choice(caller)
        caller.close()
        self.assertEqual(node.wait(), 0)

    def call_stopped(self):
        node = self.fresh_node()
        caller = self.start(node)
        self.to_choice(caller)
        node.proc.send_signal(signal.SIGTERM)
        self.assertEqual(node.wait(), 0)

    def call_time_out(self):
        node = self.fresh_node()
        # Thirty times as fast: the five silent minutes pass in ten seconds.
        caller = self.start(node, faketime_env(time.strftime("%Y-%m-%d %H:%M:%S"), 30))
        caller.wait_for("Press (ENTER) to Continue")
        self.assertEqual(node.wait(timeout=40), 0)

    def call_time_limit(self):
        node = self.fresh_node("DOOR.SYS")
        self.start(node)
        self.assertEqual(node.wait(), 0)

    def call_fatal_error(self):
        node = self.fresh_node()
        os.remove(node.path("gatepas4.scr"))
        self.start(node)
        self.assertEqual(node.wait(), 0)

    def call_upgraded(self):
        node = self.fresh_node()
        fake_driver(node, SUCCESS, 0)
        caller = self.start(node)
        self.to_choice(caller)
        self.begin_download(caller)
        self.success_screen(caller)
        self.assertEqual(self.quit(caller), 0)

    def call_failed_download(self):
        node = self.fresh_node()
        fake_driver(node, FAILURE, 1)
        caller = self.start(node)
        self.to_choice(caller)
        self.begin_download(caller)
        caller.wait_for("Please enter the letter of your choice now: >>")
        caller.send("G")
        self.assertEqual(node.wait(), 62)

    def call_sysop_key(self):
        """A local run in tmux, the sysop's F8 sending the caller back."""
        board = os.path.join(self.scratch, "board")
        shutil.copytree(EXAMPLES, board)
        sock = "gp-history-%d" % os.getpid()
        tmux = ["tmux", "-L", sock, "-f", "/dev/null"]
        command = "env TERM=tmux-256color GATEPASS_HISTORY=%s %s gatepass.cfg LOCAL; " \
                  "echo DOOR-EXIT=$?; sleep 60" % (shlex.quote(self.file), shlex.quote(GATEPASS))
        subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", "-s", "door", "-c",
                               board, command], check=True)
        self.addCleanup(subprocess.run, tmux + ["kill-server"], capture_output=True)

        def screen():
            return subprocess.run(tmux + ["capture-pane", "-p", "-t", "door"],
                                  capture_output=True, text=True).stdout

        def wait_for(text):
            deadline = time.time() + 10 * SLOW
            while text not in screen():
                self.assertLess(time.time(), deadline, "tmux never showed %r:\n%s"
                                % (text, screen()))
                time.sleep(0.1)

        wait_for("Press (ENTER) to Continue")
        subprocess.run(tmux + ["send-keys", "-t", "door", "Enter"], check=True)
        wait_for("Enter R, I, Q or G")
        subprocess.run(tmux + ["send-keys", "-t", "door", "F8"], check=True)
        wait_for("DOOR-EXIT=0")

    # (the call, "ended", the offer's outcome, exit code)
    CASES = [
        (call_quit, "Q", None, 0),
        (call_log_off, "G", None, 62),
        (call_hang_up, "hangup", None, 0),
        (call_stopped, "stopped", None, 0),
        (call_time_out, "timeout", None, 0),
        (call_time_limit, "time-limit", None, 0),
        (call_fatal_error, "fatal", None, 0),
        (call_upgraded, "Q", "upgraded", 0),
        (call_failed_download, "G", "failed", 62),
        (call_sysop_key, "sysop-key", None, 0),
    ]

    def test_each_ending_leaves_one_line_read_back_by_the_report(self):
        for call, _, _, _ in self.CASES:
            with self.subTest(call.__name__):
                call(self)
        with open(self.file, encoding="utf-8") as f:
            lines = [json.loads(line) for line in f]
        self.assertEqual([(r["ended"], r.get("offer", {}).get("outcome"), r["exit_code"])
                          for r in lines], [case[1:] for case in self.CASES])
        self.assertEqual(os.stat(self.file).st_mode & 0o777, 0o640)

        pcboard = [r for r in lines if r["dropfile"] == "PCBOARD.SYS"]
        self.assertEqual(len(pcboard), 8)
        self.assertEqual({(r["caller"], r["node"]) for r in pcboard}, {("IRIS IVERSON", 4)})
        fatal = lines[6]
        self.assertEqual((fatal["error"], fatal["error_at"]), (53, 411), fatal)
        upgraded = lines[7]
        self.assertEqual((upgraded["level_before"], upgraded["level_after"]), (60, 20))
        self.assertTrue(upgraded["upgraded"])
        self.assertEqual(upgraded["offer"]["file"], "ADS\\BOARD.TXT")
        self.assertEqual(upgraded["offer"]["size"],
                         os.path.getsize(os.path.join(EXAMPLES, "ADS", "BOARD.TXT")))
        self.assertEqual(upgraded["transfers"], [
            {"file": "ADS\\BOARD.TXT", "protocol": "Z", "result": "ok", "code": "z",
             "bytes": 46532, "bps": 38400, "cps": 3324, "errors": 0, "driver_exit": 0}])
        failed = lines[8]
        self.assertEqual(failed["transfers"][0]["result"], "failed")
        self.assertEqual((failed["transfers"][0]["errors"], failed["transfers"][0]["driver_exit"]),
                         (9, 1))
        self.assertEqual((failed["level_before"], failed["level_after"]), (60, 60))
        self.assertEqual((lines[9]["dropfile"], lines[9]["key"]), ("local", "F8"))
        self.assertEqual(lines[5]["dropfile"], "DOOR.SYS")

        with open(self.file, "a") as f:
            f.write("not a call\n")
        out = history(dict(self.env, LANG="C.UTF-8", LC_ALL="C.UTF-8"))
        self.assertEqual(out.returncode, 0, out.stderr)
        rows = out.stdout.splitlines()
        table = rows[rows.index(next(r for r in rows if r.startswith("TIME"))) + 1:]
        table = table[:table.index("")]
        ended = ["Q", "G", "hangup", "stopped", "timeout", "time-limit", "error 53 at 411", "Q",
                 "G", "sysop F8"]
        # Newest last: the time-out's call ran on a fast clock and ended later.
        self.assertEqual(sorted(row[74:] for row in table), sorted(ended), out.stdout)
        self.assertIn("IRIS IVERSON               60\u219220        upgraded  Q", out.stdout)
        days = rows[rows.index("DAY         CALLS  DOWNLOADS  UPGRADES") + 1:]
        days = days[:days.index("")]
        self.assertEqual(len(days), 7)
        counts = [[int(n) for n in d.split()[1:4]] for d in days]
        self.assertEqual([sum(c[i] for c in counts) for i in range(3)], [10, 1, 1], out.stdout)
        busiest = max(days, key=lambda d: int(d.split()[1]))
        self.assertIn("\u2588", busiest)
        self.assertTrue(out.stdout.endswith("1 line could not be read\n"), out.stdout)

        ascii_out = history(dict(self.env, LANG="C", LC_ALL="C"))
        self.assertIn("60->20", ascii_out.stdout)
        self.assertNotIn("\u2588", ascii_out.stdout)
        self.assertIn("  " + "#" * int(busiest.split()[1]) + "\n", ascii_out.stdout)


class NotAFile(CallTest):
    """A FIFO or a symbolic link where the history goes: the call ends as it
    would without a history, at once, and the door names what it found."""

    def call_with_history(self, path):
        self.pcboard_node()
        env = {"GATEPASS_HISTORY": path, "GATEPASS_DRIVE_C": self.node.dir}
        caller = self.node.start(["gatepass.cfg"], env=env)
        caller.wait_for("Press (ENTER) to Continue")
        caller.send("\r")
        caller.wait_for("Enter R, I, Q or G")
        mark = caller.mark()
        caller.send("Q")
        caller.wait_for("Gatepass comes to you from", since=mark)
        started = time.monotonic()
        self.assertEqual(self.node.wait(timeout=5), 0)
        return time.monotonic() - started

    def test_a_fifo_is_refused_at_once(self):
        fifo = self.node.path("calls.jsonl")
        os.mkfifo(fifo)
        took = self.call_with_history(fifo)
        self.assertLess(took, 2 * SLOW)
        said = self.node.door_output()
        self.assertIn("gatepass: the call history %s is not a regular file (a FIFO or a device)"
                      % fifo, said)

    def test_a_symbolic_link_is_not_followed(self):
        target = self.node.path("elsewhere.jsonl")
        link = self.node.path("calls.jsonl")
        os.symlink(target, link)
        self.call_with_history(link)
        self.assertFalse(os.path.exists(target))
        self.assertIn("is a symbolic link, which is not followed", self.node.door_output())


class Command(unittest.TestCase):

    def setUp(self):
        require()
        self.dir = tempfile.mkdtemp(prefix="gatepass-e2e-history-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def test_bad_days_are_a_usage_error(self):
        for days in ("0", "-3", "x", "7d", ""):
            with self.subTest(days=days):
                out = history({"GATEPASS_HISTORY": os.path.join(self.dir, "h")}, days)
                self.assertEqual(out.returncode, 2, out.stderr)
                self.assertIn("Usage: gatepass --history [DAYS]", out.stderr)
        self.assertEqual(history({}, "1", "2").returncode, 2)

    def test_a_file_that_cannot_be_read_is_named(self):
        missing = os.path.join(self.dir, "none.jsonl")
        out = history({"GATEPASS_HISTORY": missing})
        self.assertEqual(out.returncode, 1)
        self.assertEqual(out.stderr, "gatepass: the call history %s cannot be read "
                                     "(File not found)\n" % missing)
        out = history({"GATEPASS_HISTORY": "0"})
        self.assertEqual((out.returncode, out.stderr),
                         (1, "gatepass: the call history is turned off (GATEPASS_HISTORY=0)\n"))


if __name__ == "__main__":
    unittest.main()
