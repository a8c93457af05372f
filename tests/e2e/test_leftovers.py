"""Nothing the door starts outlives it: a board that ends its door with
SIGKILL in the middle of a download (as Synchronet does at the end of its
ladder) finds no process of the call left two seconds later: not the shell
that ran the driver, not the driver or its sender, not what a driver moved to
a session of its own, forked twice, or made deaf to hang-ups."""
import os
import signal
import subprocess
import time

from harness import DSZ, SLOW, put
from test_calls import CallTest, read_fixture


def alive(pid):
    """True while `pid` runs (a zombie has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


class KilledDoor(CallTest):

    def hostile_driver(self):
        """The real dsz behind a wrapper that first leaves four processes that
        would outlive a plain group kill, their pids in `.escapers`."""
        escapers = self.node.path(".escapers")
        wrapper = os.path.join(self.node.bin, "dsz")
        os.remove(wrapper)
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\n"
                    "e=%s\n"
                    "sh -c 'echo $$ >> \"$0\"; exec sleep 60' \"$e\" &\n"
                    "setsid sh -c 'echo $$ >> \"$0\"; exec sleep 60' \"$e\" &\n"
                    "sh -c \"sh -c 'echo \\$\\$ >> \\\"\\$0\\\"; exec sleep 60' \\\"$e\\\" &\" &\n"
                    "setsid sh -c 'trap \"\" HUP TERM; echo $$ >> \"$0\"; "
                    "while :; do sleep 1; done' \"$e\" &\n"
                    "exec %s \"$@\"\n" % (escapers, DSZ))
        os.chmod(wrapper, 0o755)
        return escapers

    def test_a_sigkill_mid_transfer_leaves_no_process_of_the_call(self):
        self.pcboard_node(offer="ADS\\BIG.ZIP")
        self.node.write("ADS/BIG.ZIP", os.urandom(8 << 20))
        self.node.write("PCBOARD.SYS",
                        put(read_fixture("pcboard_sys/typical_pcboard.sys"), 18, b"38400"))
        escapers = self.hostile_driver()
        caller = self.node.start(["gatepass.cfg"])
        self.title_to_choice(caller)
        seen = {}

        def kill_the_door_halfway(rz_dir):
            if not any(os.path.getsize(os.path.join(rz_dir, n)) > 64 * 1024
                       for n in os.listdir(rz_dir)):
                return False
            seen["session"] = self.node.session()
            seen["killed"] = time.monotonic()
            self.node.proc.send_signal(signal.SIGKILL)
            return True
        self.download(caller, kill_when=kill_the_door_halfway)
        self.assertEqual(self.node.proc.wait(timeout=5), -signal.SIGKILL)
        comms = [comm for _, comm in seen["session"]]
        self.assertIn("sz", comms, "the transfer had already ended: %r" % seen["session"])
        with open(escapers) as f:
            pids = [int(line) for line in f if line.strip()]
        self.assertEqual(len(pids), 4)
        pids += [int(pid) for pid, comm in seen["session"] if comm != "gatepass"]
        left = pids
        while left and time.monotonic() < seen["killed"] + 2 * SLOW:
            time.sleep(0.02)
            left = [pid for pid in left if alive(pid)]
        gone_after = time.monotonic() - seen["killed"]
        for pid in left:
            os.kill(pid, signal.SIGKILL)
        self.assertEqual(left, [], "left 2 s after the door's SIGKILL: %r" % seen["session"])
        print("\n%d processes of the call gone %.0f ms after the door's SIGKILL"
              % (len(pids), gone_after * 1000))
