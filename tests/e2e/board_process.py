"""The board's own process, for emulations whose door runs inside the board's
session and process group (not a session of its own): started by the test as
a session leader, it starts the door as its child and then does what that
board's process does while the door runs.

    board_process.py STATUS_FD KEEP_FDS MODE [MODE_ARG] -- DOOR_ARGV...

STATUS_FD gets "pid N" once the door is started and "exit N" when the door
has ended while the board was still there. KEEP_FDS (comma-separated, or -)
are the descriptors the door inherits besides its standard streams.

MODE:
  wait       the board waits for the door (Synchronet's and Magicka's socket
             doors, Mystic's shell); a SIGHUP ends the board at once, as
             Mystic's handler does (Halt), leaving a door still running.
  carrier FD the board waits for the door and looks at its session socket FD
             every 250 ms without taking data from it; when the other side has
             closed it, the board closes its copy and quits without a word to
             the door (Maximus NG's IpComIsOnline() and Lost_Carrier()).
"""
import os
import signal
import socket
import subprocess
import sys
import time


def main(argv):
    status_fd = int(argv[1])
    keep = () if argv[2] == "-" else tuple(int(fd) for fd in argv[2].split(","))
    mode = argv[3]
    rest = argv[4:]
    carrier = None
    if mode == "carrier":
        carrier = socket.socket(fileno=int(rest[0]))
        rest = rest[1:]
    door_argv = rest[rest.index("--") + 1:]
    door = subprocess.Popen(door_argv, pass_fds=keep)
    os.write(status_fd, b"pid %d\n" % door.pid)
    if carrier is None:
        # The door's end and a SIGHUP are taken one at a time: the board
        # either reports the exit it reaped or quits leaving the door unreaped.
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGCHLD, signal.SIGHUP})
        while True:
            pid, status = os.waitpid(door.pid, os.WNOHANG)
            if pid == door.pid:
                rc = os.waitstatus_to_exitcode(status)
                break
            if signal.sigwaitinfo({signal.SIGCHLD, signal.SIGHUP}).si_signo == signal.SIGHUP:
                pid, status = os.waitpid(door.pid, os.WNOHANG)
                if pid == door.pid:
                    os.write(status_fd, b"exit %d\n" % os.waitstatus_to_exitcode(status))
                os._exit(128 + signal.SIGHUP)
    while carrier is not None:
        rc = door.poll()
        if rc is not None:
            break
        try:
            gone = carrier.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b""
        except BlockingIOError:
            gone = False
        except OSError:
            gone = True
        if gone:
            carrier.close()
            return 0
        time.sleep(0.25)
    os.write(status_fd, b"exit %d\n" % rc)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
