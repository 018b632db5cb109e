"""The child launch: existence test, interpreter, limits, message order."""

import os

import pytest

from harness import (CALLER_WORDS, CREATING, DOOR_OUTPUT, banner, caller, interpreter_command,
                     not_found)


@pytest.mark.parametrize("option", ["/F", "/R", "/E:NM"])
def test_missing_child(node, option):
    r = node.run("missing.bat", option)
    assert (r.out, r.err, r.rc) == (not_found(b"MISSING.BAT"), b"", 1)
    assert (r.interpreter(), r.exists("REMOTE.INF")) == (None, False), "nothing done"


def test_interpreter_invocation(platform, node):
    r = node.run(platform.door, "/F")
    assert r.interpreter()[0] == interpreter_command(platform, [])


def test_child_in_a_folder(platform, node):
    # A path with a directory is passed as it is; its case is kept.
    os.mkdir(node.path("Doors"))
    sub = "Doors\\Door.bat" if platform.windows else "Doors/Door.sh"
    platform.add_door(node, sub.replace("\\", "/"))
    r = node.run(sub, "/R")
    assert sub.encode() in r.interpreter()[0][-1]
    assert r.door_args() == CALLER_WORDS


def test_directory_as_child(platform, node):
    # A directory passes the existence test; the interpreter then cannot run
    # it (a POSIX shell's 126, cmd.exe's 9009), so the door did not run.
    os.mkdir(node.path("adir"))
    r = node.run("adir", "/E")
    assert r.interpreter() is not None
    assert r.rc == 1
    assert r.err.endswith(b"quendal: the door adir did not run: " + (
        b"the interpreter did not find it (status 9009)\r\n" if platform.windows else
        b"the interpreter could not run it (status 126)\r\n"))


def test_interpreter_that_cannot_start(platform, node):
    # Nothing ran: status 1, after the messages that came before.
    r = node.run(platform.door, "/F", env={"COMSPEC": platform.bad_comspec})
    assert (r.rc, r.err) == (1, b"quendal: cannot start the command interpreter " +
                             platform.bad_comspec.encode() + b": No such file or directory\r\n")
    assert r.out == CREATING + banner(b"JOHN DOE", b"2400")


# The logical command line may be 123 characters, not one more:
# 25 + 5 + 12 + 1 + 3 characters of values and five blanks make 51.
@pytest.mark.parametrize("path_length, rc", [(68, 0), (72, 0), (73, 1)])
def test_command_line_limit(platform, make_node, path_length, rc):
    node = make_node(record=caller(full_name="n" * 25, connect_speed="28800",
                                   password="p" * 12, ansi_flag=1))
    path = "x" * (path_length - len(platform.door_ext)) + platform.door_ext
    platform.add_door(node, path)
    r = node.run(path, "/R")
    assert r.rc == rc
    if rc:
        assert (r.err, r.interpreter()) == (
            b"quendal: cannot run the child: the command line is longer than 123 characters\r\n",
            None)


def test_child_status_not_passed_back(platform, node):
    platform.add_door(node, "fail" + platform.door_ext, status=7)
    r = node.run("fail" + platform.door_ext, "/F")
    assert (r.rc, r.door_args()) == (0, [])


@pytest.mark.parametrize("terminal", [False, True], ids=["a pipe", "a terminal"])
def test_the_launchers_messages_come_before_the_doors_output(platform, node, terminal):
    if terminal and platform.windows:
        pytest.skip("no pty under Wine")
    r = node.run(platform.door, "/F", terminal=terminal)
    assert r.out == CREATING + banner(b"JOHN DOE", b"2400") + DOOR_OUTPUT


def test_no_comspec_runs_bin_sh(platform, node, posix_only):
    r = node.run(platform.door, "/R", comspec=False)
    assert (r.rc, r.door_args()) == (0, CALLER_WORDS)


def test_no_comspec_on_windows(platform, node, windows_only):
    # Without COMSPEC there is no interpreter to use.
    r = node.run(platform.door, "/F", comspec=False)
    assert (r.rc, r.err, r.door_args()) == (
        1, b"quendal: cannot run the child: COMSPEC is not set\r\n", None)


# (the path typed, the files in the node, the path the interpreter is given
# or None for "not found", standard error)
DOOR_LOOKUPS = [
    ("DOOR.SH", ["door.sh"], b"door.sh", b""),
    ("DOORS/GAME.SH", ["Doors/game.sh"], b"Doors/game.sh", b""),
    ("DOOR.SH", ["door.sh", "Door.sh"], None,
     b"quendal: DOOR.SH matches several files, which differ only in case: Door.sh, door.sh\r\n"),
]


@pytest.mark.parametrize("typed, files, runs, err", DOOR_LOOKUPS,
                         ids=[f"{c[0]} with {' '.join(c[1])}" for c in DOOR_LOOKUPS])
def test_the_door_is_found_without_regard_to_case(platform, make_node, posix_only, typed, files,
                                                  runs, err):
    node = make_node()
    os.remove(node.path(platform.door))
    for name in files:
        os.makedirs(os.path.dirname(node.path(name)), exist_ok=True)
        platform.add_door(node, name)
    r = node.run(typed, "/F")
    if runs is None:
        assert (r.out, r.rc, r.interpreter()) == (not_found(typed.encode()), 1, None)
        # The directory's order decides the listing's: compare as a set.
        names = r.err.rstrip(b"\r\n").split(b": ")[-1].split(b", ")
        assert sorted(names) == sorted(f.encode() for f in files)
        assert r.err.startswith(err.split(b": ")[0])
    else:
        assert (r.rc, r.err) == (0, err)
        assert runs in r.interpreter()[0][-1]


def test_a_door_with_dos_line_ends_is_explained(platform, node, posix_only):
    node.write("door.sh", b"#!/bin/sh\r\necho hello\r\n")
    r = node.run("door.sh", "/F", comspec=False)
    # The shell's exec finds no "/bin/sh\r" and says "not found".
    assert r.rc == 1
    assert r.err.endswith(
        b"quendal: the door door.sh did not run: the interpreter did not find it (status 127)\r\n"
        b"quendal: the first line of door.sh ends in a carriage return (DOS line ends), so the "
        b"system looks for an interpreter whose name ends in one\r\n"), r.err
