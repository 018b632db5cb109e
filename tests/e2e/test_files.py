"""Hostile or unlucky directory entries in the node, against every user of
files: the launcher's record and REMOTE.INF, and pcbsys show, set and new."""

import os
import socket
import stat

import pytest

from harness import (CREATE_FAILED, CREATING, DOOR_OUTPUT, NO_FILE, READ_FAILED, UNAVAILABLE,
                     banner, caller)

OUTSIDE_RECORD = caller(full_name="far caller")
PREVIOUS_INF = b"PREVIOUS CALLER,9600,OLDPASS,1,ON"


def make_entry(kind, node, name, outside):
    """Puts an entry of that kind at name in the node."""
    path = node.path(name)
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "socket":
        # Bound by a relative name: socket paths are limited to 108 bytes.
        here = os.getcwd()
        os.chdir(node.dir)
        try:
            with socket.socket(socket.AF_UNIX) as s:
                s.bind(name)
        finally:
            os.chdir(here)
    elif kind == "device link":
        os.symlink("/dev/null", path)
    elif kind == "outside link":
        os.symlink(os.path.join(outside, "record"), path)
    elif kind == "dangling link":
        os.symlink(os.path.join(outside, "nothere"), path)
    elif kind == "directory":
        os.mkdir(path)
    elif kind == "case variant":
        node.write(name.lower(), PREVIOUS_INF if name == "REMOTE.INF" else caller())
    else:
        raise KeyError(kind)


def snapshot(directory):
    return {name: open(os.path.join(directory, name), "rb").read()
            for name in sorted(os.listdir(directory))}


def regular_file(node, name):
    """(mode bits, bytes) of a regular file, or None if name is anything else."""
    info = os.lstat(node.path(name))
    if not stat.S_ISREG(info.st_mode):
        return None
    return stat.S_IMODE(info.st_mode), open(node.path(name), "rb").read()


KINDS = ["fifo", "socket", "device link", "outside link", "dangling link", "directory",
         "case variant"]
# What Windows has of these: a symbolic link needs a privilege there, and
# FIFOs, sockets and devices cannot stand in a directory.
WINDOWS_KINDS = {"directory", "case variant"}

LAUNCHED = CREATING + banner(b"JOHN DOE", b"2400") + DOOR_OUTPUT
NOT_A_RECORD = (READ_FAILED + UNAVAILABLE, b"", 1)


def pcbsys_says(what, cause):
    """pcbsys's refusal: nothing on standard output, one line on standard error."""
    return (b"", b"pcbsys: cannot " + what + b": " + cause + b"\r\n", 1)


SHOW_REFUSED = pcbsys_says(b"read PCBOARD.SYS", b"not a regular file")
SET_REFUSED = pcbsys_says(b"update PCBOARD.SYS", b"not a regular file")

# user: (entry name, whether the node has a record, command, expected
# (stdout, stderr, status) by kind, the same where Windows differs)
USERS = {
    "launcher record": ("PCBOARD.SYS", False, ["DOOR", "/F"], {
        "fifo": NOT_A_RECORD, "socket": NOT_A_RECORD, "device link": NOT_A_RECORD,
        "directory": NOT_A_RECORD,
        # Reading through a link changes nothing: the record it names is used.
        "outside link": (CREATING + banner(b"FAR CALLER", b"2400") + DOOR_OUTPUT, b"", 0),
        "dangling link": (UNAVAILABLE, NO_FILE, 1),
        "case variant": (LAUNCHED, b"", 0),
    }, {}),
    "launcher REMOTE.INF": ("REMOTE.INF", True, ["DOOR", "/F"], {
        **{kind: (LAUNCHED, b"", 0) for kind in KINDS},
        "directory": (CREATING + CREATE_FAILED, b"", 1),
    }, {}),
    "pcbsys show": ("PCBOARD.SYS", False, ["pcbsys", "show"], {
        "fifo": SHOW_REFUSED, "socket": SHOW_REFUSED, "device link": SHOW_REFUSED,
        "directory": SHOW_REFUSED, "outside link": None, "case variant": None,
        "dangling link": pcbsys_says(b"read PCBOARD.SYS", b"No such file or directory"),
    }, {}),
    "pcbsys set": ("PCBOARD.SYS", False, ["pcbsys", "set", "full-name=X"], {
        # Never written through a link, wherever it leads.
        **{kind: SET_REFUSED for kind in KINDS},
        "case variant": (b"", b"", 0),
    }, {}),
    "pcbsys dropfile": ("DOOR.SYS", True, ["pcbsys", "dropfile", "door.sys"], {
        # Replaced the way REMOTE.INF is.
        **{kind: (b"", b"", 0) for kind in KINDS},
        "directory": pcbsys_says(b"write DOOR.SYS", b"not a regular file"),
    }, {}),
    "pcbsys new --force": ("PCBOARD.SYS", False, ["pcbsys", "new", "--force"], {
        # The entry itself is replaced, never what a link names.
        **{kind: (b"", b"", 0) for kind in KINDS},
        "directory": pcbsys_says(b"create PCBOARD.SYS", b"not a regular file"),
    }, {}),
}


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("user", sorted(USERS))
def test_hostile_entry(platform, make_node, tmp_path, user, kind):
    if platform.windows and kind not in WINDOWS_KINDS:
        pytest.skip(f"Windows has no {kind} in a node without privileges")
    name, with_record, command, expected, windows = USERS[user]
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "record").write_bytes(OUTSIDE_RECORD)
    before = snapshot(outside)
    node = make_node(record=caller() if with_record else None)
    make_entry(kind, node, name, str(outside))

    args = [platform.door if a == "DOOR" else a for a in command]
    # A hang fails the row instead of stalling the suite.
    if args[0] == "pcbsys":
        r = node.pcbsys(*args[1:], timeout=10)
    else:
        r = node.run(*args, timeout=10)

    want = windows.get(kind, expected[kind]) if platform.windows else expected[kind]
    if want is None:  # shown as the record it names
        assert (r.err, r.rc) == (b"", 0)
        assert b"full-name" in r.out
    else:
        assert (r.out, r.err, r.rc) == want
    assert snapshot(outside) == before, "nothing outside the node changed"

    # What stands at the name afterwards: one entry, whatever its spelling
    # (Wine may keep either), and on POSIX the variant's own.
    spellings = [e for e in os.listdir(node.dir) if e.lower() == name.lower()]
    assert len(spellings) == 1, spellings
    target = spellings[0]
    if kind == "case variant" and not platform.windows:
        assert target == name.lower()
    line = b"JOHN DOE,2400,SECRET,2,ON"
    if user == "launcher REMOTE.INF" and kind != "directory":
        if platform.windows:
            assert r.file(target) == line
        else:
            assert regular_file(node, target) == (0o600, line)
    if user == "pcbsys new --force" and kind != "directory":
        assert r.file(target) == bytes(144)
        assert platform.windows or regular_file(node, target) is not None
    if user == "pcbsys dropfile" and kind != "directory":
        assert r.file(target).startswith(b"COM2:\r\n2400\r\n8\r\n3\r\n")
        assert platform.windows or regular_file(node, target)[0] == 0o600
    if user == "pcbsys set" and kind == "case variant":
        assert r.file(target)[84:109] == b"X".ljust(25)
