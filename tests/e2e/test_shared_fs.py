"""One board on several machines: the door directory on one GlusterFS volume,
mounted twice on this machine as two machines would mount it (two FUSE
clients of the same volume). Sixteen nodes upgrade at the same moment, odd
nodes through one mount and even nodes through the other, round after round:
every caller reaches the caller list and the bulletin, and every other record.

The test starts what it needs (glusterd when none runs, a volume with one
brick in a scratch directory, the two mounts) and stops and removes it
afterwards. A machine where FUSE or GlusterFS cannot start fails the test,
saying why: it never passes without having run.
"""
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import test_faults


def run(*command, timeout=60):
    done = subprocess.run(list(command), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          stdin=subprocess.DEVNULL, timeout=timeout)
    return done.returncode, done.stdout.decode("utf-8", "replace").strip()


class GlusterVolume:
    """A volume of one brick on this machine, mounted twice."""

    def __init__(self):
        self.name = "gatepass%d" % os.getpid()
        self.host = socket.gethostname()
        self.started_glusterd = False
        self.created = False
        self.mounts = []
        self.brick = None

    def fail(self, why):
        raise AssertionError("GlusterFS cannot run here: " + why)

    def gluster(self, *args, timeout=60):
        return run("gluster", "--mode=script", *args, timeout=timeout)

    def start(self):
        if os.geteuid() != 0:
            self.fail("glusterd and FUSE mounts need root (scripts/test runs as root in CI)")
        if not os.path.exists("/dev/fuse"):
            self.fail("/dev/fuse is missing: the kernel has no FUSE here")
        for program in ("glusterd", "gluster", "mount.glusterfs"):
            if not shutil.which(program, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin"):
                self.fail("%s is not installed (scripts/install-deps installs glusterfs-server "
                          "and glusterfs-client)" % program)
        # A glusterd that answers is used as it is (a stopped one may linger
        # as a zombie, which only its answer tells apart).
        if self.gluster("pool", "list", timeout=20)[0] != 0:
            rc, out = run("glusterd")
            if rc != 0:
                self.fail("glusterd did not start: " + out)
            self.started_glusterd = True
        deadline = time.time() + 20
        while True:
            rc, out = self.gluster("pool", "list", timeout=20)
            if rc == 0:
                break
            if time.time() > deadline:
                self.fail("glusterd does not answer: " + out)
            time.sleep(0.2)
        self.brick = tempfile.mkdtemp(prefix="gatepass-brick-")
        # One brick on the root file system, which gluster accepts only when
        # told to.
        rc, out = self.gluster("volume", "create", self.name,
                               "%s:%s" % (self.host, self.brick), "force")
        if rc != 0:
            self.fail("the volume was not made: " + out)
        self.created = True
        rc, out = self.gluster("volume", "start", self.name)
        if rc != 0:
            self.fail("the volume did not start: " + out)
        for _ in range(2):
            point = tempfile.mkdtemp(prefix="gatepass-mount-")
            rc, out = run("mount", "-t", "glusterfs", "%s:/%s" % (self.host, self.name), point)
            if rc != 0:
                os.rmdir(point)
                self.fail("the volume could not be mounted on %s: %s" % (point, out))
            self.mounts.append(point)

    def stop(self):
        for point in self.mounts:
            for _ in range(50):
                if run("umount", point)[0] == 0:
                    break
                time.sleep(0.1)
            else:
                run("umount", "-l", point)
            try:
                os.rmdir(point)
            except OSError:
                pass
        if self.created:
            self.gluster("volume", "stop", self.name, "force")
            self.gluster("volume", "delete", self.name)
        if self.brick:
            shutil.rmtree(self.brick, ignore_errors=True)
        if self.started_glusterd:
            run("pkill", "-x", "glusterd")
            # Gone before the next test looks for one.
            deadline = time.time() + 10
            while time.time() < deadline and self.gluster("pool", "list", timeout=5)[0] == 0:
                time.sleep(0.2)


class SixteenNodesOnTwoMachines(test_faults.SixteenNodes):
    """The sixteen-node test with the door directory on the volume; each
    round is one download by every node at once."""

    ROUNDS = 10

    def setUp(self):
        super().setUp()
        self.volume = GlusterVolume()
        self.addCleanup(self.volume.stop)
        self.volume.start()
        # The node's files move onto the volume: the same directory, seen
        # through the first mount and through the second.
        self.shared_name = os.path.basename(self.node.dir)
        on_volume = os.path.join(self.volume.mounts[0], self.shared_name)
        shutil.copytree(self.node.dir, on_volume, symlinks=True)
        shutil.rmtree(self.node.dir)
        self.node.dir = on_volume
        self.node.bin = os.path.join(on_volume, ".bin")

    def test_the_check_says_the_directory_is_shared(self):
        self.node.door_files()
        self.node.config("%PCBDIR%DOOR.SYS")
        directory = self.node_dir(2)
        done = subprocess.run([test_faults.GATEPASS, "--check", "gatepass.cfg", "LOCAL"],
                              cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              stdin=subprocess.DEVNULL, timeout=30)
        out = done.stdout.decode("utf-8", "replace")
        self.assertEqual(done.returncode, 0, out)
        self.assertRegex(out, r"file system: +fuse\.glusterfs \(\S+:/%s, a network file system\)"
                         % self.volume.name)
        self.assertRegex(out, r"record locks: +yes")

    def node_dir(self, number):
        mount = self.volume.mounts[number % 2]
        return os.path.join(mount, self.shared_name)

    def shared_env(self, shared):
        # The real network file system, not the test's slowed one.
        return {}


if __name__ == "__main__":
    unittest.main()
