"""Whole calls through the built door: a caller on a pseudo-terminal downloads
the offered file with a real ZMODEM receiver, and the files the door leaves for
the BBS and the sysop are checked byte for byte."""
import os
import re
import signal
import time
import unittest

from harness import (DoorTest, Clock, crlf, le16, put, minute_of, FIXTURES, EXAMPLES, SLOW)

PCB = os.path.join(FIXTURES, "pcboard_sys")
USERS_RECORD = 400  # the caller is record 2 of the USERS fixture
BULLETIN_HEAD = [
    "@CLS@",
    " ",
    "@03@                                The Gatepass Door",
    "@02@                The Following Callers Have Used The Gatepass Door:",
    " ",
    "@04@Caller's Name:                    Date Upgraded:      Time Of Upgrade:",
    "@01@-------- ----                     ---- --------       ---- -- ------- ",
    "@03@",
]


def read_fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def lines_of(data):
    text = data.decode("cp437")
    assert text.endswith("\r\n"), repr(text[-20:])
    return text[:-2].split("\r\n")


def stdio_door_sys_candidates(clock, bonus=0):
    """DOOR.SYS as written back for the typical DOOR.SYS caller on standard
    input and output (the port line kept as read: COM0:), for any minutes of
    the run, with `bonus` minutes given by the sysop."""
    base = lines_of(read_fixture("door_sys/typical_written.sys"))
    base[0] = "COM0:"
    base[14] = "55"
    candidates = set()
    for start in clock.minutes():
        for now in clock.minutes():
            if now >= start:
                base[18] = str(45 + bonus - (now - start))
                candidates.add(crlf(base))
    return candidates

class CallTest(DoorTest):
    """Shared steps of a call."""

    def pcboard_node(self, **config):
        node = self.node
        node.door_files()
        node.copy_fixture("pcboard_sys/typical_pcboard.sys", "PCBOARD.SYS")
        node.copy_fixture("pcboard_sys/typical_pcboard.dat", "PCBOARD.DAT")
        node.copy_fixture("pcboard_sys/typical_users", "USERS")
        node.config("PCBOARD.SYS", **config)

    def title_to_choice(self, caller):
        caller.wait_for("Press (ENTER) to Continue")
        # The title carries the BBS program on row 10 and the sysop on row 19.
        self.assertEqual(caller.row(10).strip(), "PCBoard")
        self.assertEqual(caller.row(19).strip(), "Sam Sysop")
        caller.send("\r")
        caller.wait_for("Enter R, I, Q or G")

    def begin_download(self, caller, protocol="Z"):
        """R on the first-level screen, a protocol and B: the driver starts."""
        caller.send("R")
        caller.wait_for("Please enter the letter of your choice now:")
        caller.send(protocol)
        caller.wait_for("PRESS B to BEGIN, or any other key to abort. >>")
        caller.send("B")
        # The driver clears the screen first; give it the line once it starts.
        time.sleep(0.3 * SLOW)

    def download(self, caller, protocol="Z", receiver=("rz", "-y"), kill_when=None,
                 kill_signal=signal.SIGTERM):
        """R on the first-level screen, a protocol, B, and the receiver."""
        self.begin_download(caller, protocol)
        return self.node.receive(list(receiver), kill_when=kill_when, kill_signal=kill_signal)

    def downloaded(self, caller, protocol="Z"):
        """A download that succeeds: the file arrives whole and the success
        screen is shown and left."""
        rc, rz_dir = self.download(caller, protocol=protocol)
        self.assertEqual(rc, 0)
        self.check_received(rz_dir)
        self.success_screen(caller)

    def assertBackWithLevelKept(self, clock):
        """PCBOARD.SYS written back with the minutes moved on, the caller's
        level unchanged, and nothing logged but the entry."""
        self.assertIn(self.node.read("PCBOARD.SYS"), self.pcboard_sys_candidates(clock))
        self.assertEqual(self.node.read("USERS"), read_fixture("pcboard_sys/typical_users"))
        self.activity("activity.004", ["      * Entered the Gatepass Door at {t}"], clock)

    def success_screen(self, caller, offer="ADS\\BOARD.TXT"):
        caller.wait_for("Hit Any Key To Continue... >>", timeout=20)
        self.assertEqual(caller.row(9)[12:].rstrip(),
                         "From this end, it appears you have successfully")
        self.assertEqual(caller.row(10)[12:].rstrip(), "downloaded " + offer.upper() + ".")
        self.assertEqual(caller.row(13)[15:].rstrip(), "You will now be returned to the Main Menu.")
        caller.send("x")
        caller.wait_for("Enter R, I, Q or G")

    def quit(self, caller):
        mark = caller.mark()
        caller.send("Q")
        caller.wait_for("Gatepass comes to you from", since=mark)
        return self.node.wait()

    def check_received(self, rz_dir, name="BOARD.TXT"):
        with open(os.path.join(EXAMPLES, "ADS", name), "rb") as f:
            sent = f.read()
        with open(os.path.join(rz_dir, name), "rb") as f:
            self.assertEqual(f.read(), sent)

    def activity(self, name, expected_texts, clock):
        """The activity log holds exactly these lines; "{t}" stands for a
        LogTime within the run. Returns the times found, in order."""
        lines = lines_of(self.node.read(name))
        self.assertEqual(len(lines), len(expected_texts), lines)
        times = []
        for line, expected in zip(lines, expected_texts):
            pattern = re.escape(expected).replace(re.escape("{t}"), r"(\d\d:\d\d)")
            found = re.fullmatch(pattern, line)
            self.assertIsNotNone(found, "%r does not match %r" % (line, expected))
            for t in found.groups():
                self.assertIn(minute_of(t) % 1440, [m % 1440 for m in clock.minutes()], t)
                times.append(t)
        return times

    def caller_list_line(self, line, name, clock):
        """A GPASS.DAT line: name to column 34, date, ten blanks, time."""
        when = line[34:44] + " " + line[54:]
        self.assertIn(line[34:44], [d.strftime("%m-%d-%Y") for d in clock.dates()], line)
        self.assertIn(minute_of(line[54:]) % 1440, [m % 1440 for m in clock.minutes()], line)
        self.assertRegex(line[54:], r"^\d\d:\d\d:\d\d$")
        self.assertEqual(line, name.ljust(34) + line[34:44] + " " * 10 + line[54:62])
        return when

    def records_after_upgrade(self, name, offer, entry, exit_security, success_time, clock):
        """GPASS.DAT, the caller bulletin and lastcall.GPD after one upgrade."""
        gpass = lines_of(self.node.read("GPASS.DAT"))
        self.assertEqual(len(gpass), 1)
        self.caller_list_line(gpass[0], name, clock)
        date = gpass[0][34:44]

        bulletin = lines_of(self.node.read("GPASSCAL.BUL"))
        self.assertEqual(bulletin[:8], BULLETIN_HEAD)
        self.assertEqual(bulletin[8:10], [gpass[0], " "])
        self.assertEqual(bulletin[10], "@0F@" + "-" * 78)
        self.assertEqual([line[:4] for line in bulletin[11:14]], ["@03@", "@0F@", "@02@"])
        self.assertEqual(bulletin[14:], ["@PAUSE@"])

        notice = lines_of(self.node.read("lastcall.GPD"))
        self.assertEqual(len(notice), 14, notice)
        self.assertEqual(notice[:12], [
            " ",
            name + " has successfully gone through The Gatepass Door.",
            "They now have a copy of " + offer + ".",
            " ",
            " ",
            "                      Date of entry: " + date,
            "                      Time of entry: " + success_time,
            "Security when Gatepass was entered: " + entry,
            " Security when Gatepass was exited: " + exit_security,
            " ",
            " ",
            "This notification message was automatically generated by Gatepass 4.0a",
        ])
        self.assertNotEqual(notice[12].strip(), "")
        self.assertEqual(notice[13], " ")

    def pcboard_sys_candidates(self, clock, base=None):
        """PCBOARD.SYS as written back for every minute the door may have read:
        logged on at 10:15 with 75 minutes left, minutes used and left move on."""
        base = base or read_fixture("pcboard_sys/typical_pcboard.sys")
        out = set()
        minutes = clock.minutes()
        for start in minutes:
            for now in minutes:
                if now < start:
                    continue
                used = (now - 615) % 1440 if now < 1440 else now - 615
                left = max(0, 75 - (now - start))
                out.add(put(put(base, 54, le16(used)), 109, le16(left)))
        return out


class PcboardCall(CallTest):

    def test_typical_call_upgrades_and_writes_every_record(self):
        self.pcboard_node()
        clock = Clock()
        caller = self.node.start(["gatepass.cfg"])
        self.title_to_choice(caller)
        self.downloaded(caller)
        self.assertTrue(self.node.exists("UP4"), "no upgrade marker while in the door")
        self.assertEqual(self.quit(caller), 0)
        clock.stop()
        self.assertNoSanitizerReport()

        users = read_fixture("pcboard_sys/typical_users")
        self.assertEqual(self.node.read("USERS"), put(users, USERS_RECORD + 107, bytes([20])))
        self.assertIn(self.node.read("PCBOARD.SYS"), self.pcboard_sys_candidates(clock))
        times = self.activity("activity.004", [
            "      * Entered the Gatepass Door at {t}",
            "        Requested download of ADS\\BOARD.TXT via ZModem",
            "        Successful Gatepass Download of ADS\\BOARD.TXT at {t}",
            "      * Exited Gatepass Door at {t}",
        ], clock)
        self.records_after_upgrade("IRIS IVERSON", "ADS\\BOARD.TXT", "60", "20", times[1], clock)
        self.assertFalse(self.node.exists("UP4"), "the marker outlived the Q exit")
        self.assertFalse(self.node.exists("dszlog.4.log"))
        self.assertFalse(self.node.exists("CALLER4"), "a caller log without a log-off")

    def test_failed_transfer_offers_retry_and_logoff_keeps_level(self):
        # An offered file big enough that the receiver dies in the middle.
        self.pcboard_node(offer="ADS\\BIG.ZIP")
        self.node.write("ADS/BIG.ZIP", os.urandom(4 << 20))
        pcb = put(read_fixture("pcboard_sys/typical_pcboard.sys"), 18, b"38400")
        self.node.write("PCBOARD.SYS", pcb)
        clock = Clock()
        caller = self.node.start(["gatepass.cfg"])
        self.title_to_choice(caller)

        def halfway(rz_dir):
            for name in os.listdir(rz_dir):
                if os.path.getsize(os.path.join(rz_dir, name)) > 64 * 1024:
                    return True
            return False
        rc, rz_dir = self.download(caller, kill_when=halfway)
        self.assertNotEqual(rc, 0)
        partial = os.listdir(rz_dir)
        self.assertTrue(partial and os.path.getsize(os.path.join(rz_dir, partial[0])) < 4 << 20,
                        "the receiver was not killed halfway")

        # A receiver that dies without cancelling leaves sz waiting for its
        # answer; lrzsz gives up after a minute.
        caller.wait_for("Please enter the letter of your choice now: >>", timeout=100)
        self.assertEqual(caller.row(9)[12:].rstrip(),
                         "There appears to have been a problem with the transfer of")
        self.assertEqual(caller.row(10)[34:].rstrip(), "ADS\\BIG.ZIP.")
        self.assertEqual(caller.row(11)[20:].rstrip(),
                         " Would you like to try this process again?")
        self.assertEqual(caller.row(13)[20:].rstrip(), "     Choose [Y] to try again.")
        self.assertEqual(caller.row(14)[20:].rstrip(), "     Choose [N] to return to the Menu.")
        self.assertEqual(caller.row(15)[20:].rstrip(), "     Choose [G] to Log Off PCBoard")
        self.assertFalse(self.node.exists("dszlog.4.log"))
        self.assertFalse(self.node.exists("UP4"))

        caller.send("G")
        caller.wait_for("Thanks for calling, IRIS!", timeout=15)
        self.assertEqual(self.node.wait(timeout=30), 62)
        clock.stop()
        self.assertNoSanitizerReport()

        # No upgrade: the USERS record goes back as read, PCBOARD.SYS is the
        # blank log-off record, and PCBoard's caller log of node 4 has the call.
        self.assertEqual(self.node.read("USERS"), read_fixture("pcboard_sys/typical_users"))
        self.assertEqual(self.node.read("PCBOARD.SYS"), b"-1 0-1 0N" + b" " * 119)
        for name in ("GPASS.DAT", "GPASSCAL.BUL", "lastcall.GPD", "UP4"):
            self.assertFalse(self.node.exists(name), name)
        self.activity("activity.004", [
            "      * Entered the Gatepass Door at {t}",
            "        Requested download of ADS\\BIG.ZIP via ZModem",
            "       Unsuccessful Gatepass Attempt to Download ADS\\BIG.ZIP at: {t}",
            "      * Logged off from the Gatepass Door at {t}",
        ], clock)
        log = self.node.read("CALLER4")
        self.assertEqual(len(log), 4 * 64)
        records = [log[i:i + 64] for i in range(0, 256, 64)]
        for record in records:
            self.assertEqual(record[62:], b"\r\n")
        self.assertEqual(records[0][:62], b"      Logged off from (Gatepass StandAlone)".ljust(62))
        used = re.fullmatch(rb"      Minutes Used: (\d+) *", records[1][:62])
        self.assertIsNotNone(used, records[1])
        # Logged on at 10:15: a clock before that is the next day's.
        self.assertIn(int(used.group(1)), [(m - 615) % 1440 for m in clock.minutes()])
        stamp = records[2][:62].decode("cp437")
        date, hhmm = stamp[:8], stamp[10:15]
        self.assertIn(date, [d.strftime("%m-%d-%y") for d in clock.dates()])
        self.assertIn(minute_of(hhmm), clock.minutes())
        self.assertEqual(stamp, ("%s (%s) (4) IRIS IVERSON Off Normally" % (date, hhmm)).ljust(62))
        self.assertEqual(records[3], b"*" * 62 + b"\r\n")


class DoorSysCall(CallTest):

    def test_door_sys_call_writes_level_and_time_back(self):
        node = self.node
        node.door_files()
        node.copy_fixture("door_sys/typical.sys", "DOOR.SYS")
        os.makedirs(node.path("BBS/GEN"))  # GenDir C:\BBS\GEN\ holds the activity log
        node.config("DOOR.SYS")
        clock = Clock()
        caller = node.start(["gatepass.cfg"], env={"GATEPASS_DRIVE_C": node.dir})
        self.title_to_choice(caller)
        self.downloaded(caller)
        self.assertEqual(self.quit(caller), 0)
        clock.stop()
        self.assertNoSanitizerReport()

        # Written back: the new level (line 15), the date in MM-DD-YY (17), the
        # minutes left (19: 45 at entry, less the minutes in the door).
        base = lines_of(read_fixture("door_sys/typical_written.sys"))
        base[14] = "20"
        candidates = set()
        for start in clock.minutes():
            for now in clock.minutes():
                if now >= start:
                    base[18] = str(45 - (now - start))
                    candidates.add(crlf(base))
        self.assertIn(node.read("DOOR.SYS"), candidates)
        times = self.activity("BBS/GEN/activity.003", [
            "      * Entered the Gatepass Door at {t}",
            "        Requested download of ADS\\BOARD.TXT via ZModem",
            "        Successful Gatepass Download of ADS\\BOARD.TXT at {t}",
            "      * Exited Gatepass Door at {t}",
        ], clock)
        self.records_after_upgrade("ALICE WALKER", "ADS\\BOARD.TXT", "55", "20", times[1], clock)
        self.assertFalse(node.exists("UP3"))


class UserinfoCall(CallTest):

    def test_profile_upgrade_refuses_second_offer_and_logs_off(self):
        node = self.node
        node.door_files()
        node.copy_fixture("userinfo_dat/typical.dat", "USERINFO.DAT")
        node.copy_fixture("userinfo_dat/typical_door.sys", "DOOR.SYS")
        os.makedirs(node.path("BBS/GEN"))
        node.config("USERINFO.DAT", new_security="REGULAR", allowed=("newuser", "NONE"))
        clock = Clock()
        caller = node.start(["gatepass.cfg"], env={"GATEPASS_DRIVE_C": node.dir})
        self.title_to_choice(caller)
        self.downloaded(caller, protocol="z")

        # The caller is REGULAR now: neither admission line lets them in again.
        mark = caller.mark()
        caller.send("r")
        caller.wait_for("to restrict your access to this door.", since=mark)
        caller.wait_for("Sam from having to manually reinstate your previous")
        caller.send("\r")
        caller.wait_for("Enter R, I, Q or G")

        caller.send("G")
        caller.wait_for("Thanks for calling, FRANK!", timeout=15)
        self.assertEqual(node.wait(timeout=30), 1)
        clock.stop()
        self.assertNoSanitizerReport()

        written = lines_of(node.read("USERINFO.DAT"))
        expected = lines_of(read_fixture("userinfo_dat/typical.dat"))
        expected[11] = "REGULAR"
        expected[15] = "Y"  # logged off from inside the door
        left = {33 - (now - start) for start in clock.minutes() for now in clock.minutes()
                if now >= start}
        self.assertIn(written[7], {str(v) for v in left})
        expected[7] = written[7]
        self.assertEqual(written, expected)
        self.assertEqual(node.read("DOOR.SYS"), read_fixture("userinfo_dat/typical_door.sys"))
        times = self.activity("BBS/GEN/activity.003", [
            "      * Entered the Gatepass Door at {t}",
            "        Requested download of ADS\\BOARD.TXT via ZModem",
            "        Successful Gatepass Download of ADS\\BOARD.TXT at {t}",
            "      * Unauthorized Security Profile. No change in level!",
            "      * Logged off from the Gatepass Door at {t}",
        ], clock)
        self.records_after_upgrade("FRANK FOSTER", "ADS\\BOARD.TXT", "NEWUSER", "REGULAR",
                                   times[1], clock)
        self.assertFalse(node.exists("UP3"))


if __name__ == "__main__":
    unittest.main()
