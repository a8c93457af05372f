"""What the benchmarks under bench/ share: the real door on a node of its own,
driven by the end-to-end tests' harness, and the steps of a typical call.

Import it after choosing the build: calls.use_build(DIR) sets the binary
directory the harness reads when it is first imported.
"""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def use_build(build_dir):
    """Points the harness at BUILD_DIR (default build/) and returns it."""
    build = os.path.abspath(build_dir or os.path.join(ROOT, "build"))
    if not os.access(os.path.join(build, "gatepass"), os.X_OK):
        sys.exit("no %s/gatepass: build it first (cmake --build %s)" % (build, build))
    os.environ["GATEPASS_BINARY_DIR"] = build
    os.environ.setdefault("GATEPASS_SOURCE_DIR", ROOT)
    sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
    return build


def pcboard_node(node):
    """The end-to-end tests' typical PCBoard caller on the example board."""
    node.door_files()
    for fixture, name in (("typical_pcboard.sys", "PCBOARD.SYS"),
                          ("typical_pcboard.dat", "PCBOARD.DAT"),
                          ("typical_users", "USERS")):
        node.copy_fixture("pcboard_sys/" + fixture, name)
    node.config("PCBOARD.SYS")


def to_first_level(caller):
    caller.wait_for("Press (ENTER) to Continue")
    caller.send("\r")
    caller.wait_for("Enter R, I, Q or G")


def typical_call(node, caller):
    """Title, two information files, a ZMODEM download with rz, and Q."""
    to_first_level(caller)
    for option in ("A", "D"):
        caller.send("I")
        caller.wait_for("Please enter your choice now or press Q to Quit:")
        caller.send(option)
        caller.wait_for("Press (ENTER) to Continue")
        caller.send("\r")
        caller.wait_for("Please enter your choice now or press Q to Quit:")
        caller.send("Q")
        caller.wait_for("Enter R, I, Q or G")
    caller.send("R")
    caller.wait_for("Please enter the letter of your choice now:")
    caller.send("Z")
    caller.wait_for("PRESS B to BEGIN, or any other key to abort. >>")
    caller.send("B")
    rc, _ = node.receive(["rz", "-y"])
    if rc != 0:
        raise AssertionError("rz ended with %d" % rc)
    caller.wait_for("Hit Any Key To Continue... >>", timeout=20)
    caller.send("x")
    caller.wait_for("Enter R, I, Q or G")
    mark = caller.mark()
    caller.send("Q")
    caller.wait_for("Gatepass comes to you from", since=mark)
    return node.wait()
