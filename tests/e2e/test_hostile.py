"""A caller who chose a name of control sequences (a window-title OSC, a
screen-clearing CSI, a raw C1 CSI, a bell) and a history line that another
program wrote with C1 codes and line ends: neither reaches a sysop's terminal
raw, through `--list`, `--attach`, `--history` or the door's standard error."""
import json
import os
import shlex
import socket
import subprocess
import threading

import test_attach
from harness import GATEPASS, SLOW, Pane, TmuxServer, require

HOSTILE = b"EVE\x1b]2;PWNED-BY-CALLER\x07\x1b[2J\x9b31mX"


def raw_controls(data):
    """The control characters in `data` a terminal would act on: C0 but the
    line feed, DEL, C1 as a raw byte or written in UTF-8."""
    found = []
    for i, ch in enumerate(data.decode("utf-8", "surrogateescape")):
        code = ord(ch)
        if 0xDC80 <= code <= 0xDCFF:
            code -= 0xDC00  # a byte that began no UTF-8 character
        if (code < 0x20 and ch != "\n") or code == 0x7F or 0x80 <= code <= 0x9F:
            found.append((i, hex(code)))
    return found


class HostileText(test_attach.StdioCallTest):
    client = test_attach.ConsoleProblems.client

    def setUp(self):
        super().setUp()
        require("tmux")
        self.console_dir = self.node.path("console")
        self.server = TmuxServer(os.path.basename(self.node.dir))
        self.addCleanup(self.server.tmux, "kill-server")

    def run_gatepass(self, *args, **env):
        run_env = dict(os.environ, GATEPASS_CONSOLE_DIR=self.console_dir, LANG="C.UTF-8")
        run_env.update(env)
        return subprocess.run([GATEPASS] + list(args), capture_output=True, env=run_env,
                              timeout=10 * SLOW)

    def assertShownNotObeyed(self, data):
        self.assertEqual(raw_controls(data), [], data)

    def test_a_hostile_caller_reaches_no_terminal_raw(self):
        caller = self.stdio_call(self.console_dir, caller_name=HOSTILE)
        caller.wait_for("Press (ENTER) to Continue")

        listed = self.run_gatepass("--list")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertShownNotObeyed(listed.stdout + listed.stderr)
        # Cut at the column's thirty characters.
        self.assertIn(b"   3  EVE\\x1b]2;PWNED-BY-CALLER\\x07\\  ", listed.stdout)

        sysop = Pane(self.server, "sysop", self.node.dir,
                     "%s --attach %d" % (shlex.quote(GATEPASS), test_attach.NODE),
                     {"TERM": "tmux-256color", "GATEPASS_CONSOLE_DIR": self.console_dir,
                      "LANG": "C.UTF-8"})
        sysop.shows("Press (ENTER) to Continue")
        rows = sysop.shows("\\x1b]2;PWNED")
        self.assertIn("node 3  EVE\\x1b]2;PWNED-BY-CALLER\\x07\\x1b[2J\\x9b31mX", rows[25])
        title = self.server.tmux("display-message", "-p", "-t", "sysop", "#{pane_title}")
        self.assertNotIn("PWNED", title)
        sysop.keys(test_attach.LEAVE_KEY)
        sysop.shows("CLIENT-EXIT=0")

        caller.send("\r")
        caller.wait_for("Enter R, I, Q or G")
        self.assertEqual(self.quit(caller), 0)
        self.assertShownNotObeyed(self.node.door_output().encode("latin-1"))

        checked = subprocess.run(
            [GATEPASS, "--check", "gatepass.cfg"], cwd=self.node.dir, capture_output=True,
            stdin=subprocess.DEVNULL, timeout=30 * SLOW,
            env=dict(os.environ, GATEPASS_DRIVE_C=self.node.dir, GATEPASS_LINE="stdio",
                     PATH=self.node.bin + os.pathsep + os.environ.get("PATH", "")))
        self.assertShownNotObeyed(checked.stdout + checked.stderr)
        self.assertIn(b"EVE\\x1b]2;PWNED-BY-CALLER\\x07\\x1b[2J\\x9b31mX", checked.stdout)

        # Another program's line beside the door's own: C1 codes, line ends.
        history = self.node.path("gatepass-history.jsonl")
        with open(history) as f:
            own = [json.loads(line) for line in f]
        self.assertEqual(own[-1]["caller"].encode("utf-8")[:4], b"EVE\x1b")
        forged = dict(own[-1], caller="MAL\u009b2J\u009d0;T\u0007\r\nFORGED",
                      ended="sysop-key", key="\u009b1m\u001b]0;x\u0007")
        with open(history, "a") as f:
            f.write(json.dumps(forged) + "\n")
        for lang in ("C.UTF-8", "C"):
            shown = self.run_gatepass("--history", GATEPASS_HISTORY=history, LANG=lang,
                                      LC_ALL=lang)
            self.assertEqual(shown.returncode, 0, shown.stderr)
            self.assertShownNotObeyed(shown.stdout + shown.stderr)
            self.assertIn(b"\\x1b]2;PWNED", shown.stdout)
            self.assertIn(b"sysop \\u009b1m\\x1b]0;x\\x07\n", shown.stdout)
            self.assertNotIn(b"\nFORGED", shown.stdout)

    def test_another_doors_words_reach_the_attaching_terminal_escaped(self):
        os.mkdir(self.console_dir, 0o700)
        door = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.addCleanup(door.close)
        door.bind(os.path.join(self.console_dir, "gatepass.4.sock"))
        door.listen(1)
        door.settimeout(10 * SLOW)
        held = []

        def greet():
            conn, _ = door.accept()
            version = b"v9\x1b]2;PWNED\x07\xc2\x9b2J\r\nforged"
            conn.send(b"GPCN" + bytes([9]) + b"H" + bytes([len(version)]) + version + b"\4\0\1\0")
            held.append(conn)
        greeter = threading.Thread(target=greet, daemon=True)
        greeter.start()
        rc, out = self.client(["--attach", "4"], {"GATEPASS_CONSOLE_DIR": self.console_dir})
        greeter.join(5)
        self.assertEqual(rc, 1)
        said = [line for line in out.splitlines() if "gatepass:" in line]
        self.assertEqual(len(said), 1, out)
        self.assertIn("node 4 runs v9\\x1b]2;PWNED\\x07\\u009b2J\\x0d\\x0aforged (console "
                      "protocol 9)", said[0])
        self.assertNotIn("\x1b]2;", out)
