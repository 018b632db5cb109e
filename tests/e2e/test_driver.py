"""The driver: argument count, record, usage screen and hint."""

import json
import os
import re
import shutil
import tempfile

import pytest

from harness import (CALLER_WORDS, HINT, NO_FILE, READ_FAILED, UNAVAILABLE, USAGE, caller,
                     not_found)

DOOR = object()  # stands for the platform's door in a table

# The expectations are the same bytes on both platforms.
# (label, record or None for no PCBOARD.SYS, args, stdout, stderr, status)
DRIVER_CASES = [
    ("no arguments", None, [], HINT, b"", 1),
    ("usage", None, ["?"], USAGE, b"", 1),
    ("child alone, no record", None, [DOOR], HINT, b"", 1),
    ("child and no option, no record", None, [DOOR, "x"], UNAVAILABLE, NO_FILE, 1),
    ("child and no option", caller(), [DOOR, "x"], HINT, b"", 1),
    ("? and no option", caller(), ["?", "x"], USAGE, b"", 1),
    ("? with no record", None, ["?", "x"], UNAVAILABLE, NO_FILE, 1),
    ("options need to stand alone", caller(), [DOOR, "/F:1", "/RX"], HINT, b"", 1),
    ("option first", caller(), ["/R", DOOR], not_found(b"/R"), b"", 1),
    ("missing record with a mode", None, [DOOR, "/F"], UNAVAILABLE, NO_FILE, 1),
]


@pytest.mark.parametrize("label, record, args, out, err, rc", DRIVER_CASES,
                         ids=[c[0] for c in DRIVER_CASES])
def test_driver(platform, make_node, label, record, args, out, err, rc):
    node = make_node(record=record)
    r = node.run(*[platform.door if a is DOOR else a for a in args])
    assert (r.out, r.err, r.rc) == (out, err, rc)
    assert r.interpreter() is None, "nothing run"
    assert not r.exists("REMOTE.INF")


def test_unreadable_record(platform, make_node):
    # A directory of that name: no file to read, on either platform.
    node = make_node(record=None)
    os.mkdir(node.path("PCBOARD.SYS"))
    r = node.run(platform.door, "/F")
    assert (r.out, r.err, r.rc) == (READ_FAILED + UNAVAILABLE, b"", 1)


def test_long_child_path(platform, make_node):
    # A first argument too long to keep: a clear message, nothing written or run.
    r = make_node().run("d" * 120, "/F")
    assert (r.rc, r.out, r.err, r.exists("REMOTE.INF")) == (
        1, b"", b"quendal: the child program's path is too long (at most 119 characters)\r\n",
        False)
    node = make_node()
    name = "d" * (119 - len(platform.door_ext)) + platform.door_ext
    platform.add_door(node, name)
    r = node.run(name, "/F")
    assert (r.rc, r.door_args()) == (0, [])


@pytest.mark.parametrize("size", [0, 100, 1000])
def test_short_and_long_record_files(platform, make_node, size):
    # Bytes a short file lacks read as zero.
    record = (caller() + bytes(range(256)) * 4)[:size]
    assert make_node(record=record).run(platform.door, "/F").rc == 0


def test_100_byte_record_reads_zeros_beyond(platform, make_node):
    r = make_node(record=caller()[:100]).run(platform.door, "/F")
    assert r.file("REMOTE.INF") == b"JOHN DOE,2400,SECRET,0,ON"


def test_lowercase_record_name(platform, make_node):
    # A lowercase record file name is found when it is the only candidate.
    node = make_node(record=None, files={"pcboard.sys": caller()})
    r = node.run(platform.door, "/F")
    assert (r.rc, r.file("REMOTE.INF")) == (0, b"JOHN DOE,2400,SECRET,2,ON")


def test_help_names_every_option_of_the_manual(make_node):
    r = make_node(record=None).run("--help")
    assert r.rc == 0 and r.out.startswith(USAGE)
    manual = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "man",
                          "quendal.1")
    synopsis = open(manual).read().split(".SH DESCRIPTION")[0].replace("\\-", "-")
    options = set(re.findall(r"--([a-z0-9-]+)", synopsis)) - {"help", "version"}
    assert len(options) > 10, synopsis
    listed = r.out[len(USAGE):].decode()
    for option in sorted(options):
        assert "\r\n  --" + option in listed, option


@pytest.mark.parametrize("args, out, rc", [
    (["--version"], b"quendal 1.2.0\r\n", 0),
    # Anywhere else they are what they always were: a child's name, an option.
    (["--help", "x"], UNAVAILABLE, 1),
    (["?"], USAGE, 1),
])
def test_conventional_help(make_node, args, out, rc):
    r = make_node(record=None).run(*args)
    assert (r.out, r.rc) == (out, rc)


# A door path that reads as a mode option is still the door when it exists.
# (label, the path from the node's own: "ABS" its absolute path)
OPTION_LOOKING_DOORS = [
    ("/etc/../ before it", "/etc/..ABS"),
    ("/ETC/../, found case-blind", "/ETC/..ABS"),
    ("a relative path that begins with -", "-l/door.sh"),
]
MODES = {"/F": "remote-inf", "/R": "parameters", "/E:NM": "environment"}


@pytest.mark.parametrize("mode", sorted(MODES))
@pytest.mark.parametrize("label, door", OPTION_LOOKING_DOORS,
                         ids=[c[0] for c in OPTION_LOOKING_DOORS])
def test_a_door_that_looks_like_an_option_is_the_door(platform, make_node, posix_only, request,
                                                      label, door, mode):
    node = make_node()
    node.write("REMOTE.INF", b"PREVIOUS CALLER,9600,OLDPASS,1,ON")
    os.mkdir(node.path("-l"))
    platform.add_door(node, "-l/door.sh")
    # The absolute path by a short folder, so that the /R command line fits
    # in 123 characters wherever the build lies.
    short = tempfile.mkdtemp(prefix="q", dir="/tmp")
    request.addfinalizer(lambda: shutil.rmtree(short))
    os.symlink(node.path("-l"), os.path.join(short, "l"))
    door = door.replace("ABS", os.path.join(short, "l", "door.sh"))
    preview = json.loads(node.pcbsys("preview", "--json", "--door", door, mode,
                                     env={"COMSPEC": platform.comspec}).out)
    r = node.run(door, mode)
    assert (r.rc, r.err) == (0, b"")
    argv, environment = r.interpreter()
    if mode == "/F":
        assert r.file("REMOTE.INF") == b"JOHN DOE,2400,SECRET,2,ON"
    elif mode == "/R":
        assert r.door_args() == CALLER_WORDS
    else:
        assert [e for e in environment if e.startswith(b"NM=")] == [b"NM=JOHN DOE" + b" " * 17]
    assert MODES[mode] in preview, "preview predicts the same mode"
    assert preview["door"]["refused"] is None
    assert argv[-1].decode("latin-1").endswith(preview["door"]["interpreter-gets"])
    if door.startswith("-"):
        assert argv[-1].startswith(b"'./-l/door.sh'")
        # bash's exec took "-l/door.sh" for its -l option and ran nothing.
        os.remove(node.path("DOOR.ARGS"))
        r = node.run(door, "/R", comspec=False, env={"COMSPEC": shutil.which("bash")})
        assert (r.rc, r.door_args()) == (0, CALLER_WORDS)
