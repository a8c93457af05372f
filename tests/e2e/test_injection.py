"""Every file-system call of an upgrade and its write-back failed in turn, on
the real door: a PCBoard caller downloads the offered file (a driver that
reports success at once), is upgraded and leaves with Q, while a preloaded
file layer fails one call on the node's files with EIO. For every call: each
file is the old or the new whole file, no second file appears beside one, the
failure is reported with its number, and the upgrade has landed or is still
pending for that caller (whose next run then lands it)."""
import collections
import fcntl
import concurrent.futures
import json
import os
import re
import sys
import tempfile
import time
import unittest

from harness import BINARY_DIR, SLOW, Clock, Node, put
from test_calls import CallTest, USERS_RECORD, read_fixture

SHIM = os.environ.get("GATEPASS_FAIL_FS", os.path.join(BINARY_DIR, "libgatepass_fail_fs.so"))
EIO = 5
TEMPORARY = re.compile(r"^\.(.+)\.gp\d+-\d+$")
MARKER = b"Yee-ha!\r\nIRIS IVERSON\r\n100\r\n"
SUCCESS = "z  46532 38400 bps 3324 cps   0 errors    66 1024 ADS\\BOARD.TXT -1"
# Left by the driver before the upgrade; the door's failure to delete it after
# reading it changes nothing (the next transfer deletes it first).
TRANSFER_LOG = "dszlog.4.log"
ERROR_LINE = re.compile(r"^Lintel: ERROR # +(\d+) +in Line +(\d+) +ON ")


class Run:
    """One call on a node of its own, with call number `fail_at` failed."""

    def __init__(self, test, fail_at, errno=EIO):
        self.test = test
        self.node = Node()
        self.trace = tempfile.NamedTemporaryFile(prefix="gatepass-fail-", delete=False).name
        node = self.node
        node.door_files()
        node.copy_fixture("pcboard_sys/typical_pcboard.sys", "PCBOARD.SYS")
        node.copy_fixture("pcboard_sys/typical_pcboard.dat", "PCBOARD.DAT")
        node.copy_fixture("pcboard_sys/typical_users", "USERS")
        node.config("PCBOARD.SYS", new_security="100")
        # A driver that has sent the file the moment it starts.
        dsz = os.path.join(node.bin, "dsz")
        os.remove(dsz)
        with open(dsz, "w") as f:
            f.write("#!/bin/sh\nprintf '%s\\r\\n' >> \"$DSZLOG\"\n" % SUCCESS.replace("\\", "\\\\"))
        os.chmod(dsz, 0o755)
        self.env = {"LD_PRELOAD": SHIM, "GATEPASS_FAIL_DIR": node.dir,
                    "GATEPASS_FAIL_LOG": self.trace, "GATEPASS_FAIL_AT": str(fail_at),
                    "GATEPASS_FAIL_ERRNO": str(errno),
                    "GATEPASS_FAIL_AFTER": "        Successful Gatepass Download",
                    "ASAN_OPTIONS": "verify_asan_link_order=0:" +
                                    os.environ.get("ASAN_OPTIONS", "")}

    def cleanup(self):
        self.node.cleanup()
        os.unlink(self.trace)

    def steps(self, caller, steps):
        """Each (text awaited, key sent) in turn while the door runs."""
        for needle, key in steps:
            for _ in range(100):
                try:
                    caller.wait_for(needle, timeout=0.2)
                    break
                except AssertionError:
                    if self.node.proc.poll() is not None:
                        return
            else:
                raise AssertionError("never saw %r:\n%s" % (needle, caller.text()))
            caller.send(key)

    def call(self, download=True):
        self.clock = Clock()
        caller = self.node.start(["gatepass.cfg"], env=self.env)
        steps = [("Press (ENTER) to Continue", "\r")]
        if download:
            steps += [("Enter R, I, Q or G", "R"),
                      ("Please enter the letter of your choice now:", "Z"),
                      ("PRESS B to BEGIN, or any other key to abort. >>", "B"),
                      ("Hit Any Key To Continue... >>", "x")]
        steps += [("Enter R, I, Q or G", "Q")]
        self.steps(caller, steps)
        self.code = self.node.wait(timeout=20)
        self.clock.stop()
        with open(self.trace) as f:
            self.calls = [line.rstrip("\n").split("\t") for line in f]
        os.truncate(self.trace, 0)
        return self


def whole_lines(data):
    """The lines of a text file that ends with its line end, else None."""
    if not data.endswith(b"\r\n"):
        return None
    return data.decode("cp437")[:-2].split("\r\n")


def name_of(node_dir, path):
    """A counted call's file, as the table shows it."""
    if path.startswith(node_dir + "/"):
        path = path[len(node_dir) + 1:]
    folder, base = os.path.split(path)
    temporary = TEMPORARY.match(base)
    if temporary:
        base = "temporary of " + temporary.group(1)
    if folder in ("", "."):
        return base
    return folder + " " + base if base.startswith("(") else os.path.join(folder, base)


class InjectedFailures(CallTest):

    def setUp(self):
        super().setUp()
        if not os.path.exists(SHIM):
            self.skipTest("the failing file layer is not built: " + SHIM)

    def reference(self):
        run = Run(self, 0)
        self.addCleanup(run.cleanup)
        run.call()
        self.assertEqual(run.code, 0, run.node.door_output())
        names = set(self.listing(run.node.dir))
        return run, run.calls, names

    @staticmethod
    def listing(directory):
        found = []
        for folder, dirs, files in os.walk(directory):
            dirs[:] = [d for d in dirs if d not in (".bin", ".received")]
            rel = os.path.relpath(folder, directory)
            for n in files + dirs:
                if n == ".door.log":
                    continue
                found.append(n if rel == "." else os.path.join(rel, n))
        return found

    def judge(self, run, reference_names):
        """The outcome of one injected run, or a list of what went wrong."""
        node = run.node
        wrong = []
        names = self.listing(node.dir)
        for n in names:
            if n not in reference_names and n not in ("LINTEL.ERR", TRANSFER_LOG, "UP4"):
                wrong.append("a file the door should not have left: " + n)
        folded = collections.Counter(n.lower() for n in names)
        wrong += ["two files of one name: " + n for n, k in folded.items() if k > 1]

        users_old = read_fixture("pcboard_sys/typical_users")
        users_new = put(users_old, USERS_RECORD + 107, bytes([100]))
        users = node.read("USERS")
        if users not in (users_old, users_new):
            wrong.append("USERS is neither the old nor the new file")
        pcb_old = read_fixture("pcboard_sys/typical_pcboard.sys")
        if node.read("PCBOARD.SYS") not in {pcb_old} | self.pcboard_sys_candidates(run.clock):
            wrong.append("PCBOARD.SYS is neither the old nor the new file")
        gpass = whole_lines(node.read("GPASS.DAT")) if node.exists("GPASS.DAT") else None
        if node.exists("GPASS.DAT") and (gpass is None or len(gpass) != 1 or
                                  not re.fullmatch(r"IRIS IVERSON {22}\d\d-\d\d-\d{4} {10}"
                                                   r"\d\d:\d\d:\d\d", gpass[0])):
            wrong.append("GPASS.DAT is not one whole line: %r" % gpass)
        if node.exists("GPASSCAL.BUL"):
            bulletin = whole_lines(node.read("GPASSCAL.BUL")) or []
            if gpass is None or bulletin[8:9] != gpass or bulletin[-1:] != ["@PAUSE@"]:
                wrong.append("the bulletin is not the whole new one")
        if node.exists("lastcall.GPD"):
            notice = whole_lines(node.read("lastcall.GPD")) or []
            if len(notice) != 14 or "IRIS IVERSON has" not in notice[1]:
                wrong.append("lastcall.GPD is not the whole new one")
        marker = node.read("UP4") if node.exists("UP4") else None
        if marker not in (None, MARKER):
            wrong.append("UP4 holds %r" % marker)

        errors = node.read("LINTEL.ERR").decode("cp437").splitlines() \
            if node.exists("LINTEL.ERR") else []
        reported = [ERROR_LINE.match(line) for line in errors]
        reported = [(int(m.group(1)), int(m.group(2))) for m in reported if m]
        notes = [line for line in errors if line.startswith("Gatepass: ")]
        for number, _ in reported:
            if number != 57:
                wrong.append("reported as error %d, not 57 (Device I/O Error)" % number)
        where = str(reported[0][1]) if reported else ""

        if run.code == 0 and not errors and users == users_new and marker is None:
            outcome = "landed"
        elif reported and marker == MARKER and any("pending in UP4" in n for n in notes):
            outcome = "pending, reported"
        elif (reported and marker is None and users == users_old and gpass is None and
              any("not kept" in n for n in notes)):
            outcome = "not kept, reported"
        else:
            outcome = "UPGRADE LOST"
            wrong.append("exit %s, USERS %s, UP4 %s, LINTEL.ERR %r" % (
                run.code, "new" if users == users_new else "old",
                "kept" if marker else "gone", errors))
        # The call's history line says what the records say (the failed call
        # may have been the history's own append: then there is none).
        history = node.read("gatepass-history.jsonl").splitlines() \
            if node.exists("gatepass-history.jsonl") else []
        if history:
            said = json.loads(history[-1])
            offer = said.get("offer", {}).get("outcome")
            kept = outcome in ("landed", "pending, reported")
            if said.get("upgraded") != kept or (offer == "upgraded") != kept or \
                    (not kept and said.get("level_after") != said.get("level_before")):
                wrong.append("the history line says %s: upgraded %s, offer %s, level %s->%s" % (
                    outcome, said.get("upgraded"), offer, said.get("level_before"),
                    said.get("level_after")))
        return outcome, where, wrong

    def next_run_lands(self, run):
        """The caller's next call, without a failure, lands a pending upgrade."""
        run.env["GATEPASS_FAIL_AT"] = "0"
        os.remove(run.node.path("LINTEL.ERR"))
        run.call(download=False)
        users = put(read_fixture("pcboard_sys/typical_users"), USERS_RECORD + 107, bytes([100]))
        return run.code == 0 and run.node.read("USERS") == users and not run.node.exists("UP4")

    def test_each_call_of_the_upgrade_and_write_back_failed_in_turn(self):
        reference, window, names = self.reference()
        self.assertGreater(len(window), 10, window)

        def one(call):
            number, function, path = call[0], call[1], call[2]
            run = Run(self, int(number))
            try:
                run.call()
                injected = run.calls[int(number) - 1][:3] if len(run.calls) >= int(number) \
                    else None
                outcome, where, wrong = self.judge(run, names)
                out = run.node.door_output()
                if "ERROR: AddressSanitizer" in out or "runtime error:" in out:
                    wrong.append("a sanitizer report: " + out[-500:])
                same = injected is not None and injected[:2] == [number, function] and \
                    name_of(run.node.dir, injected[2]) == name_of(reference.node.dir, path)
                if not same:
                    wrong.append("the failed call was %r, not %r" % (injected, call[:3]))
                if outcome == "pending, reported" and not self.next_run_lands(run):
                    wrong.append("the caller's next run did not land the pending upgrade")
                return call, outcome, where, wrong
            finally:
                run.cleanup()

        with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
            results = list(pool.map(one, window))

        table = collections.OrderedDict()
        places = collections.defaultdict(set)
        columns = ["landed", "pending, reported", "not kept, reported", "UPGRADE LOST"]
        problems = []
        for call, outcome, where, wrong in results:
            row = "%-10s %s" % (call[1], name_of(reference.node.dir, call[2]))
            counts = table.setdefault(row, collections.Counter())
            counts[outcome] += 1
            if where:
                places[row].add(where)
            if wrong:
                problems.append("call %s (%s %s): %s" % (call[0], call[1], call[2],
                                                         "; ".join(wrong)))
        out = ["", "%d calls failed in turn (EIO), by call and file:" % len(results),
               "%-40s %7s %8s %9s %5s  %s" % ("call", "landed", "pending", "not kept", "LOST",
                                              "reported at")]
        for row, counts in table.items():
            out.append("%-40s %7d %8d %9d %5d  %s" % (
                row[:40], counts["landed"], counts["pending, reported"],
                counts["not kept, reported"], counts["UPGRADE LOST"],
                " ".join(sorted(places[row]))))
        sys.stderr.write("\n".join(out) + "\n")
        self.assertEqual(problems, [], "\n".join(problems))



class CallerListLock(CallTest):
    """The caller list is locked while a door appends to it and builds the
    bulletin from it: another holder of the lock holds the upgrade's records
    back, and one that never lets go ends the call with an error naming the
    file, the upgrade kept for the caller."""

    def call_against_a_held_list(self, release_after):
        run = Run(self, 0)
        self.addCleanup(run.cleanup)
        run.env.pop("LD_PRELOAD")  # the door's own file layer
        run.node.write("GPASS.DAT", b"")
        holder = open(run.node.path("GPASS.DAT"), "r+b")
        self.addCleanup(holder.close)
        fcntl.lockf(holder, fcntl.LOCK_EX)
        caller = run.node.start(["gatepass.cfg"], env=run.env)
        run.steps(caller, [("Press (ENTER) to Continue", "\r"), ("Enter R, I, Q or G", "R"),
                           ("Please enter the letter of your choice now:", "Z"),
                           ("PRESS B to BEGIN, or any other key to abort. >>", "B")])
        time.sleep(release_after)
        held_back = "Hit Any Key To Continue" not in caller.text()
        list_then = run.node.read("GPASS.DAT")
        fcntl.lockf(holder, fcntl.LOCK_UN)
        return run, caller, held_back, list_then

    def test_the_records_wait_for_the_lock(self):
        run, caller, held_back, list_then = self.call_against_a_held_list(1.5)
        self.assertTrue(held_back, "the door went on while the caller list was held")
        self.assertEqual(list_then, b"")
        run.steps(caller, [("Hit Any Key To Continue... >>", "x"), ("Enter R, I, Q or G", "Q")])
        self.assertEqual(run.node.wait(timeout=20), 0)
        self.assertEqual(len(whole_lines(run.node.read("GPASS.DAT"))), 1)
        self.assertFalse(run.node.exists("LINTEL.ERR"))

    def test_a_lock_never_let_go_ends_the_call_and_keeps_the_upgrade(self):
        run, caller, held_back, _ = self.call_against_a_held_list(12 * SLOW)
        self.assertTrue(held_back)
        self.assertEqual(run.node.wait(timeout=20), 0)
        errors = run.node.read("LINTEL.ERR").decode("cp437").splitlines()
        self.assertRegex(errors[0], r"^Lintel: ERROR #  70  in Line 465  ON ")
        self.assertEqual(errors[1], "    error 70 (Permission denied) at 465: GPASS.Dat")
        self.assertEqual(errors[2], "Gatepass: the upgrade of IRIS IVERSON to 100 is pending in "
                                    "UP4 for the caller's next run")
        self.assertIn("error 70 (Permission denied) at 465: GPASS.Dat", run.node.door_output())
        self.assertEqual(run.node.read("UP4"), MARKER)


if __name__ == "__main__":
    unittest.main()
