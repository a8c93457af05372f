"""Faults a demanding sysop meets, injected into real runs of the door: a
file-size limit during the write-back, kills at random moments, SIGTERM from a
board or service manager, a board that dies under its door, and sixteen nodes
transferring at once in one directory with real ZMODEM receivers."""
import os
import random
import re
import signal
import subprocess
import sys
import threading
import time
import unittest

from harness import BINARY_DIR, GATEPASS, SLOW, Caller, Clock, Node, crlf, put
from test_calls import CallTest, lines_of, read_fixture

# A door stopped by SIGTERM must be gone this soon, as on a carrier loss.
DEADLINE = 2.0 * SLOW
# The door's own temporaries: ".NAME.gp<pid>-<n>".
TEMPORARY = re.compile(r"^\..+\.gp\d+-\d+$")


def file_size_limit(limit):
    """A wrapper that runs the door under `ulimit -f` of `limit` bytes, with
    SIGXFSZ at its default as a shell leaves it (Python itself ignores it)."""
    code = ("import os, resource, signal, sys; "
            "resource.setrlimit(resource.RLIMIT_FSIZE, (%d, resource.RLIM_INFINITY)); "
            "signal.signal(signal.SIGXFSZ, signal.SIG_DFL); "
            "os.execv(sys.argv[1], sys.argv[1:])" % limit)
    return [sys.executable, "-c", code]


def temporaries(directory):
    """Every temporary of the door's shape under `directory`."""
    found = []
    for folder, _, names in os.walk(directory):
        found += [os.path.join(folder, n) for n in names if TEMPORARY.match(n)]
    return found


def dead_pid():
    """The id of a process that has ended."""
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


class DoorSysNode(CallTest):
    """A DOOR.SYS node whose activity log lives in C:\\BBS\\GEN."""

    def door_sys_node(self, node=None):
        node = node or self.node
        node.door_files()
        node.copy_fixture("door_sys/typical.sys", "DOOR.SYS")
        os.makedirs(node.path("BBS/GEN"), exist_ok=True)
        node.config("DOOR.SYS")
        return {"GATEPASS_DRIVE_C": node.dir}


class FileSizeLimit(DoorSysNode):
    """`ulimit -f` below the size of the drop file: the write-back fails as a
    full disk does, and nothing of it is left behind."""

    def test_write_back_past_the_limit_reports_disk_full(self):
        # DOOR.SYS takes 323 bytes; the error log's line and the activity
        # lines fit under 256.
        for log_has_room in (True, False):
            with self.subTest(log_has_room=log_has_room):
                node = Node()
                self.addCleanup(node.cleanup)
                env = self.door_sys_node(node)
                older = b"Lintel: ERROR #  53  in Line 0  ON 12-21-1993 AT 11:31:00\r\n" * 5
                if not log_has_room:
                    node.write("LINTEL.ERR", older)  # 300 bytes: past the limit already
                caller = node.start(["gatepass.cfg"], env=env, wrapper=file_size_limit(256))
                self.title_to_choice(caller)
                caller.send("Q")
                self.assertEqual(node.wait(timeout=20), 0)  # ended, not killed by SIGXFSZ

                self.assertEqual(node.read("DOOR.SYS"), read_fixture("door_sys/typical.sys"))
                self.assertEqual(temporaries(node.dir), [])
                line = re.compile(r"Lintel: ERROR #  61  in Line \d+  ON \d\d-\d\d-\d{4} "
                                  r"AT \d\d:\d\d:\d\d")
                out = node.door_output()
                if log_has_room:
                    # The classic line, and the file it was about.
                    logged = lines_of(node.read("LINTEL.ERR"))
                    self.assertEqual(len(logged), 2, logged)
                    self.assertRegex(logged[0], line)
                    self.assertRegex(logged[1], r"^    error 61 \(Disk Full\) at \d+: DOOR\.SYS")
                    self.assertNotIn("could not be written", out)
                else:
                    self.assertEqual(node.read("LINTEL.ERR"), older)  # no torn line added
                    said = re.search(r"gatepass: LINTEL\.ERR could not be written \(Disk Full\):"
                                     r" (.*)\n", out)
                    self.assertIsNotNone(said, out)
                    self.assertRegex(said.group(1), line)


class KillLoop(DoorSysNode):
    """SIGKILL at random moments around the write-back: the drop file is
    always whole, and whatever temporary a kill left is gone after the next
    run on the node."""

    KILLS = 24

    def test_kills_around_the_write_back_leave_nothing_after_the_next_run(self):
        env = self.door_sys_node()
        node = self.node
        original = read_fixture("door_sys/typical.sys")
        rng = random.Random(20240101)
        left = 0
        for _ in range(self.KILLS):
            caller = node.start(["gatepass.cfg"], env=env)
            self.title_to_choice(caller)
            caller.send("Q")
            time.sleep(rng.uniform(0.0, 0.03) * SLOW)
            node.proc.kill()
            node.proc.wait()
            node.caller.close()
            node.log.close()
            drop = node.read("DOOR.SYS")
            self.assertTrue(drop == original or (drop.endswith(b"\r\n") and
                                                 drop.count(b"\r\n") == original.count(b"\r\n")),
                            "a torn drop file: %r" % drop[-40:])
            left += len(temporaries(node.dir))
        sys.stderr.write("\n%d kills around the write-back left %d temporaries\n"
                         % (self.KILLS, left))

        # What a kill between naming a temporary and renaming it leaves, of a
        # door that has gone, and the temporary of a door still running.
        gone = dead_pid()
        node.write(".DOOR.SYS.gp%d-0" % gone, "partial")
        node.write(".GPASSCAL.BUL.gp%d-1" % gone, "partial")
        running = ".DOOR.SYS.gp%d-0" % os.getpid()
        node.write(running, "another node is writing this")

        caller = node.start(["gatepass.cfg"], env=env)
        self.title_to_choice(caller)
        self.assertEqual(self.quit(caller), 0)
        self.assertEqual(temporaries(node.dir), [node.path(running)])
        self.assertNoSanitizerReport()


class Termination(CallTest):
    """SIGTERM (and SIGINT from outside) is a hang-up: the drop file and the
    records are written back, the line is put back, within two seconds."""

    def ended_within_deadline(self, node):
        sent = time.time()
        code = node.wait(timeout=10)
        elapsed = time.time() - sent
        sys.stderr.write("\nended %.3f s after the signal\n" % elapsed)
        self.assertLess(elapsed, DEADLINE, "the door took %.2f s to end" % elapsed)
        return code

    def test_at_a_menu_the_drop_file_is_written_back(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                self.node = Node()
                self.addCleanup(self.node.cleanup)
                self.pcboard_node()
                clock = Clock()
                caller = self.node.start(["gatepass.cfg"])
                self.title_to_choice(caller)
                self.node.proc.send_signal(sig)
                self.assertEqual(self.ended_within_deadline(self.node), 0)
                clock.stop()
                self.assertNoChildren()
                self.assertNoSanitizerReport()
                # Written back as on a carrier loss: minutes move on, the level stays.
                self.assertBackWithLevelKept(clock)
                self.assertFalse(self.node.exists("LINTEL.ERR"))

    def test_during_a_transfer_the_transfer_ends_and_the_drop_file_is_written_back(self):
        self.pcboard_node(offer="ADS\\BIG.ZIP")
        self.node.write("ADS/BIG.ZIP", os.urandom(8 << 20))
        pcb = put(read_fixture("pcboard_sys/typical_pcboard.sys"), 18, b"38400")
        self.node.write("PCBOARD.SYS", pcb)
        clock = Clock()
        caller = self.node.start(["gatepass.cfg"])
        self.title_to_choice(caller)
        sent = {}

        def halfway(rz_dir):
            # The receiver goes on; the board stops the door in the middle.
            if not sent and any(os.path.getsize(os.path.join(rz_dir, n)) > 64 * 1024
                                for n in os.listdir(rz_dir)):
                sent["at"] = time.time()
                self.node.proc.send_signal(signal.SIGTERM)
            return self.node.proc.poll() is not None
        self.download(caller, kill_when=halfway)
        self.assertTrue(sent, "the transfer ended before the signal")
        code = self.node.wait(timeout=10)
        elapsed = time.time() - sent["at"]
        sys.stderr.write("\nended %.3f s after the signal, in a transfer\n" % elapsed)
        self.assertLess(elapsed, DEADLINE)
        self.assertEqual(code, 0)
        clock.stop()
        self.assertNoChildren()
        self.assertNoSanitizerReport()
        self.assertIn(self.node.read("PCBOARD.SYS"), self.pcboard_sys_candidates(clock, pcb))
        self.assertEqual(self.node.read("USERS"), read_fixture("pcboard_sys/typical_users"))
        self.assertNotIn("Successful", self.node.read("activity.004").decode("cp437"))
        self.assertFalse(self.node.exists("UP4"))


# A board that starts the door and waits for it, without exec: the door's
# parent, which the test kills as a board that crashes.
BOARD = [sys.executable, "-c", "import subprocess, sys; sys.exit(subprocess.call(sys.argv[1:]))"]


def children_of(pid):
    with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
        return [int(child) for child in f.read().split()]


def running(pid):
    """True while `pid` is a live process (not gone, not a zombie nobody reaped)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class OrphanedDoor(CallTest):
    """The board dies while the call runs and the caller's line stays open: the
    door must not go on talking to it, nor write its drop file back to a board
    that is gone whenever the caller leaves. It ends as on a hang-up."""

    def test_the_board_dying_hangs_the_call_up(self):
        # Started by the board itself, and through a wrapper script that
        # execs the door, as the recipes do: the board is the parent either way.
        exec_wrapper = ["/bin/sh", "-c", 'exec "$@"', "wrapper"]
        for name, wrapper in (("direct", BOARD), ("exec wrapper", BOARD + exec_wrapper)):
            with self.subTest(start=name):
                self.node = Node()
                self.addCleanup(self.node.cleanup)
                self.pcboard_node()
                clock = Clock()
                caller = self.node.start(["gatepass.cfg"], wrapper=wrapper)
                self.title_to_choice(caller)
                doors = children_of(self.node.proc.pid)
                self.assertEqual(len(doors), 1, doors)
                door = doors[0]
                self.assertEqual(os.readlink("/proc/%d/exe" % door), os.path.realpath(GATEPASS))
                self.node.proc.kill()
                killed = time.time()
                self.node.proc.wait()
                while running(door) and time.time() - killed < 10 * SLOW:
                    time.sleep(0.01)
                elapsed = time.time() - killed
                sys.stderr.write("\nended %.3f s after its parent died (%s)\n" % (elapsed, name))
                self.assertLess(elapsed, DEADLINE, "the door took %.2f s to end" % elapsed)
                clock.stop()
                self.assertFalse(caller.closed)  # the line was never dropped
                self.assertNoSanitizerReport()
                self.assertNotEqual(self.node.read("PCBOARD.SYS"),
                                    read_fixture("pcboard_sys/typical_pcboard.sys"))
                self.assertBackWithLevelKept(clock)
                self.assertFalse(self.node.exists("LINTEL.ERR"))

class SharedNode(Node):
    """One node's door in a directory that other nodes share: its own line,
    receiver folder and output log."""

    def __init__(self, directory, number):
        self.dir = directory
        self.bin = os.path.join(directory, ".bin")
        self.number = number
        self.proc = self.caller = self.receiver = None
        self.session_pids = []

    def start(self, args, env=None, wrapper=None, ansi=True):
        import pty
        master, slave = pty.openpty()
        full_env = dict(os.environ)
        full_env.update({"GATEPASS_LINE": os.ttyname(slave), "TERM": "dumb",
                         "PATH": self.bin + os.pathsep + full_env.get("PATH", "")})
        full_env.pop("DSZLOG", None)
        full_env.update(env or {})
        self.log = open(self.path(".door%d.log" % self.number), "wb")
        self.proc = subprocess.Popen([GATEPASS] + list(args), cwd=self.dir, env=full_env,
                                     stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        self.caller = Caller(master, ansi=ansi)
        time.sleep(0.5 * SLOW)
        os.close(slave)
        return self.caller

    def door_output(self):
        self.log.flush()
        return self.read(".door%d.log" % self.number).decode("latin-1")

    def receive(self, command, kill_when=None, kill_signal=signal.SIGTERM):
        self.caller.pause()
        rz_dir = self.path(".received%d" % self.number)
        os.makedirs(rz_dir, exist_ok=True)
        self.receiver = subprocess.Popen(command, cwd=rz_dir, stdin=self.caller.fd,
                                         stdout=self.caller.fd, stderr=subprocess.DEVNULL)
        rc = self.receiver.wait(timeout=60 * SLOW)
        self.caller.resume()
        return rc, rz_dir

    def cleanup(self):
        directory, self.dir = self.dir, None
        try:
            if self.receiver and self.receiver.poll() is None:
                self.receiver.kill()
                self.receiver.wait()
            if self.proc and self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            if self.caller:
                self.caller.close()
            if hasattr(self, "log"):
                self.log.close()
        finally:
            self.dir = directory


class SixteenNodes(CallTest):
    """Sixteen nodes in one directory, every one transferring at the same
    moment, ROUNDS times: every upgrade lands, and the caller bulletin, built
    last, holds every caller list line."""

    NODES = 16
    ROUNDS = 2

    def node_dir(self, number):
        """Where node `number` runs the door: the one shared directory."""
        return self.node.dir

    def shared_env(self, shared):
        """Reads and flushes of the shared files made slow and uneven, as on
        a busy disk, where the test's file layer is built: the doors that
        finish their transfers together then meet between reading the caller
        list and putting the bulletin in place. Each pause is up to 100 ms,
        and a door holds the caller list's lock over five or so of them: the
        sixteenth in the queue waits about 8 s at the worst, inside the 10 s
        a door waits for the lock before it gives up (error 70)."""
        env = {}
        shim = os.environ.get("GATEPASS_FAIL_FS",
                              os.path.join(BINARY_DIR, "libgatepass_fail_fs.so"))
        if os.path.exists(shim):
            env.update({"LD_PRELOAD": shim, "GATEPASS_FAIL_DIR": shared.dir,
                        "GATEPASS_SLOW_MS": "100",
                        "ASAN_OPTIONS": "verify_asan_link_order=0:" +
                                        os.environ.get("ASAN_OPTIONS", "")})
        return env

    def success_or_retry(self, caller, since):
        """True at the success screen, False at the retry menu. The success
        screen follows the records, which sixteen nodes on a slowed disk take
        turns at under the caller list's lock (ten seconds at the most each)."""
        deadline = time.time() + 60 * SLOW
        while time.time() < deadline:
            with caller.lock:
                seen = bytes(caller.raw[since:])
            if b"Hit Any Key To Continue... >>" in seen:
                return True
            if b"Please enter the letter of your choice now: >>" in seen:
                return False
            time.sleep(0.05)
        raise AssertionError("neither the success screen nor the retry menu:\n" + caller.text())

    def test_every_upgrade_lands(self):
        shared = self.node
        shared.door_files()
        os.makedirs(shared.path("BBS/GEN"))
        base = lines_of(read_fixture("door_sys/typical.sys"))
        nodes = []
        for number in range(1, self.NODES + 1):
            drop = list(base)
            drop[3] = str(number)  # line 4: the node
            drop[9] = "CALLER NUMBER %d" % number
            shared.write("N%d/DOOR.SYS" % number, crlf(drop))
            lines = ["N%d\\DOOR.SYS" % number, "PCBoard", "Sam", "Sysop", "3", "2F8",
                     "ADS\\BOARD.TXT", "20", "Y", "FILES.LST", "Y", "ADS\\NEWFILES.TXT", "Y",
                     "OVERVIEW.TXT", "Y", "RATES.TXT", "NONE", "NONE", "GPASSCAL.BUL"]
            shared.write("node%d.cfg" % number, crlf(lines))
            node = SharedNode(self.node_dir(number), number)
            self.addCleanup(node.cleanup)
            nodes.append(node)
        env = self.shared_env(shared)

        # Every node at its protocol confirmation before any presses B; a node
        # that has gone breaks the barrier, and the others go on.
        together = threading.Barrier(self.NODES, timeout=20 * SLOW)
        results = {}

        def call(node):
            landed = 0
            try:
                caller = node.start(["node%d.cfg" % node.number],
                                    env=dict(env, GATEPASS_DRIVE_C=node.dir))
                self.title_to_choice(caller)
                for _ in range(self.ROUNDS):
                    caller.send("R")
                    caller.wait_for("Please enter the letter of your choice now:", timeout=30)
                    caller.send("Z")
                    caller.wait_for("PRESS B to BEGIN, or any other key to abort. >>",
                                    timeout=30)
                    try:
                        together.wait()
                    except threading.BrokenBarrierError:
                        pass
                    mark = caller.mark()
                    caller.send("B")
                    time.sleep(0.3 * SLOW)
                    node.receive(["rz", "-y"])
                    if self.success_or_retry(caller, mark):
                        landed += 1
                        caller.send("x")
                    else:
                        caller.send("N")
                    caller.wait_for("Enter R, I, Q or G", timeout=30)
                caller.send("Q")
                results[node.number] = (landed, node.wait(timeout=30))
            except Exception as e:  # reported below, with the node
                results[node.number] = (landed, repr(e)[:200])

        threads = [threading.Thread(target=call, args=(n,)) for n in nodes]
        started = time.time()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        landed = sum(r[0] for r in results.values())
        errors = lines_of(shared.read("LINTEL.ERR")) if shared.exists("LINTEL.ERR") else []
        sys.stderr.write("\n%d of %d upgrades landed (%d nodes x %d rounds) in %.1f s; "
                         "%d fatal errors\n" % (landed, self.NODES * self.ROUNDS, self.NODES,
                                                self.ROUNDS, time.time() - started, len(errors)))
        for line in errors:
            sys.stderr.write("  %s\n" % line.rstrip())
        callers = lines_of(shared.read("GPASS.DAT")) if shared.exists("GPASS.DAT") else []
        sys.stderr.write("callers lost from the caller list: %d of %d\n" % (
            landed - len(callers), landed))
        self.assertEqual(results, {n: (self.ROUNDS, 0) for n in range(1, self.NODES + 1)})

        for node in nodes:
            drop = lines_of(shared.read("N%d/DOOR.SYS" % node.number))
            self.assertEqual(drop[14], "20", "node %d: level not written back" % node.number)
            activity = shared.read("BBS/GEN/activity.00%d" % node.number).decode("cp437")
            self.assertEqual(activity.count("Successful Gatepass Download"), self.ROUNDS)
            out = node.door_output()
            self.assertNotIn("ERROR: AddressSanitizer", out, out)
            self.assertNotIn("runtime error:", out, out)
        self.assertEqual(len(callers), self.NODES * self.ROUNDS)
        self.assertEqual(sorted(line[:34].strip() for line in callers),
                         sorted("CALLER NUMBER %d" % n for n in range(1, self.NODES + 1)
                                for _ in range(self.ROUNDS)))
        bulletin = lines_of(shared.read("GPASSCAL.BUL"))
        listed = bulletin[8:8 + len(callers)]
        sys.stderr.write("the bulletin lists %d of the %d callers\n" % (
            len([line for line in listed if line in callers]), len(callers)))
        self.assertEqual(listed, callers, "the bulletin dropped callers")
        self.assertEqual(bulletin[8 + len(callers)], " ")
        self.assertFalse(shared.exists("LINTEL.ERR"))
        self.assertEqual([n for n in os.listdir(shared.dir) if n.lower().startswith("dszlog")], [])


if __name__ == "__main__":
    unittest.main()
