"""The /F mode: REMOTE.INF."""

import os
import stat

import pytest

from harness import (CREATE_FAILED, CREATING, DOOR_OUTPUT, banner, caller, interpreter_command,
                     make_record)

REMOTE_INF_CASES = [
    ("JOHN DOE", caller(), b"JOHN DOE,2400,SECRET,2,ON"),
    ("port 1, ANSI off", caller(comm_port=ord("1"), ansi_flag=1), b"JOHN DOE,2400,SECRET,1,OFF"),
    ("blank password", caller(password=""), b"JOHN DOE,2400, ,2,ON"),
    ("comma in a value", caller(full_name="doe, john"), b"DOE, JOHN,2400,SECRET,2,ON"),
    ("all zero", make_record(), b" , , ,0,ON"),
    # One line whatever the record holds: a line break is a blank.
    ("line feed in the name", caller(full_name="a\nb"), b"A B,2400,SECRET,2,ON"),
    ("CR LF in the speed", caller(connect_speed="24\r\n0"), b"JOHN DOE,24  0,SECRET,2,ON"),
    ("CR in the password", caller(password="se\rcret"), b"JOHN DOE,2400,SE CRET,2,ON"),
]


@pytest.mark.parametrize("label, record, content", REMOTE_INF_CASES,
                         ids=[c[0] for c in REMOTE_INF_CASES])
def test_remote_inf_replaces_the_old_file(platform, make_node, label, record, content):
    node = make_node(record=record, files={"REMOTE.INF": b"OLD CONTENT THAT IS LONGER\r\n" * 9})
    r = node.run(platform.door, "/f")
    assert (r.file("REMOTE.INF"), r.rc) == (content, 0)


def test_remote_inf_run(platform, node):
    r = node.run(platform.door, "/F")
    assert r.out == CREATING + banner(b"JOHN DOE", b"2400") + DOOR_OUTPUT
    assert r.interpreter()[0] == interpreter_command(platform, [])
    assert r.door_args() == [], "the child runs alone"


def test_remote_inf_cannot_be_created(platform, node):
    # A directory of that name.
    os.mkdir(node.path("REMOTE.INF"))
    r = node.run(platform.door, "/F")
    assert (r.out, r.rc, r.interpreter()) == (CREATING + CREATE_FAILED, 1, None)


@pytest.mark.parametrize("umask", [0o022, 0o000, 0o077])
def test_remote_inf_is_private_whatever_the_umask(platform, node, posix_only, umask):
    # It holds the caller's password.
    r = node.run(platform.door, "/F", preexec_fn=lambda: os.umask(umask))
    assert r.rc == 0
    assert stat.S_IMODE(os.stat(node.path("REMOTE.INF")).st_mode) == 0o600
    assert r.file("REMOTE.INF") == b"JOHN DOE,2400,SECRET,2,ON"
    assert node.entries() == sorted(
        ["DOOR.ARGS", "INTERP.LOG", "PCBOARD.SYS", "REMOTE.INF", platform.door]), \
        "no temporary file left"


def test_read_only_remote_inf_is_refused(platform, user_node):
    # A file its owner made read-only stays as it is; the door is not run.
    node, preexec = user_node()
    node.write("REMOTE.INF", b"KEEP")
    os.chmod(node.path("REMOTE.INF"), 0o444)
    r = node.run(platform.door, "/F", preexec_fn=preexec)
    assert (r.out, r.rc, r.interpreter()) == (CREATING + CREATE_FAILED, 1, None)
    assert r.file("REMOTE.INF") == b"KEEP"
    assert node.entries() == sorted([platform.door, "PCBOARD.SYS", "REMOTE.INF"])
