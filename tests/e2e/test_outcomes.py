"""Door outcomes: only a door that ran and ended by itself is a success."""

import os
import re
import resource
import signal
import socket
import subprocess
import time

import pytest

from harness import DOOR_OUTPUT, caller, require_no_system_log

# Interpreters as COMSPEC: unset gives /bin/sh (dash on Debian), which waits
# for the door and reports its death as 128 + N; bash replaces itself with it.
INTERPRETERS = {"sh": None, "bash": "/bin/bash"}


def door(body, mode=0o755):
    return (b"#!/bin/sh\n" + body, mode)


# (label, file contents and mode, or a link target; status; with
# --status=detailed; the launcher's line)
OUTCOMES = [
    ("exit 0", door(b"printf 'DOOR OUTPUT\\r\\n'\nexit 0\n"), 0, 0, None),
    ("exit 3", door(b"printf 'DOOR OUTPUT\\r\\n'\nexit 3\n"), 0, 0, None),
    ("no execute bit", door(b"exit 0\n", 0o644), 1, 2,
     b"quendal: the door outcome.sh did not run: the interpreter could not run it (status 126)"),
    ("bad #! interpreter", (b"#!/nonexistent/interpreter\nexit 0\n", 0o755), 1, 2, None),
    ("dangling link", "nowhere.sh", 1, 2,
     b"quendal: the door outcome.sh did not run: the interpreter did not find it (status 127)"),
    ("killed by SIGKILL", door(b"kill -9 $$\n"), 1, 3,
     b"quendal: the door outcome.sh was ended by signal 9 (Killed)"),
    ("killed by SIGSEGV", door(b"kill -SEGV $$\n"), 1, 3,
     b"quendal: the door outcome.sh was ended by signal 11 (Segmentation fault)"),
]


@pytest.mark.parametrize("interpreter", sorted(INTERPRETERS))
@pytest.mark.parametrize("label, content, rc, detailed, line", OUTCOMES,
                         ids=[c[0] for c in OUTCOMES])
def test_door_outcome(node, posix_only, interpreter, label, content, rc, detailed, line):
    if isinstance(content, str):
        os.symlink(content, node.path("outcome.sh"))
    else:
        node.write("outcome.sh", content[0])
        os.chmod(node.path("outcome.sh"), content[1])
    comspec = INTERPRETERS[interpreter]
    r = node.run("outcome.sh", "/E", comspec=comspec is not None,
                 env={"COMSPEC": comspec} if comspec else None)
    assert r.rc == rc, r.err
    ours = [l.rstrip(b"\r") for l in r.err.split(b"\n") if l.startswith(b"quendal:")]
    if rc == 0:
        assert (r.out, ours) == (DOOR_OUTPUT, [])
    else:
        # One line of the launcher's, after whatever the interpreter said.
        assert len(ours) == 1 and r.err.endswith(ours[0] + b"\r\n"), r.err
        assert line is None or ours[0] == line
        assert ours[0].startswith(b"quendal: the door outcome.sh ")
    # Asked for, the status says which ending it was; the words stay.
    asked = node.run("--status=detailed", "outcome.sh", "/E", comspec=comspec is not None,
                     env={"COMSPEC": comspec} if comspec else None)
    assert (asked.rc, asked.err) == (detailed, r.err)


def test_the_statuses_of_a_door_that_never_started(platform, make_node):
    node = make_node()
    assert node.run("nowhere.sh", "/F").rc == 1
    assert node.run("--status=detailed", "nowhere.sh", "/F").rc == 2  # no such door
    # simple is the status without --status; design, its old word, still means it.
    for word in ("simple", "design"):
        assert node.run("--status=" + word, "nowhere.sh", "/F").rc == 1, word
    r = node.run("--status=loud", platform.door, "/F")
    assert (r.rc, r.err) == (1, b"quendal: --status: 'loud' is not simple or detailed\r\n")
    os.remove(node.path("PCBOARD.SYS"))
    assert node.run("--status=detailed", platform.door, "/F").rc == 1  # no record: ours


def test_door_outcome_on_windows(platform, node, windows_only):
    # cmd.exe's "not recognised" status is no success either.
    node.write("NOTHERE.BAT", b"@nonexistent-command-of-quendal\r\n")
    r = node.run("NOTHERE.BAT", "/E")
    assert r.rc == 1
    assert r.err.endswith(b"quendal: the door NOTHERE.BAT did not run: "
                          b"the interpreter did not find it (status 9009)\r\n")


LOG_LINE = re.compile(rb"time=(\S+) run=([0-9a-f]{16}) (.*)")

# (label, the door, how it is ended, the end line's outcome fields)
LOGGED = [
    ("ended", b"exit 4\n", None, b"outcome=ended status=4"),
    ("killed", b"kill -9 $$\n", None, b"outcome=killed signal=9"),
    ("did not run", None, None,
     b'outcome=did-not-run reason="the interpreter could not run it (status 126)"'),
    ("stop request", b"echo > DOOR.READY\nsleep 30\n", "term", b"outcome=stop-request signal=15"),
    ("hung up", b"echo > DOOR.READY\nsleep 30\n", "hang-up", b"outcome=hung-up"),
    # What the caller was given: the launcher's own words, the minute it had
    # at the start and "Your time is up." at the end.
    ("time ran out", b"sleep 30\n", "--time-limit=1", b"outcome=time-ran-out to-caller=47 "
                                                    b"from-caller=0"),
    ("idle", b"sleep 30\n", "--idle=1", b"outcome=idle to-caller=51 from-caller=0"),
]


@pytest.mark.parametrize("label, body, end, outcome", LOGGED, ids=[c[0] for c in LOGGED])
def test_every_outcome_is_logged_in_two_lines(platform, make_node, posix_only, label, body, end,
                                             outcome):
    node = make_node(record=caller(full_name="ann o'neil", password="topsecret"))
    if body is None:
        node.write("logged.sh", b"#!/bin/sh\n")
        os.chmod(node.path("logged.sh"), 0o644)
    else:
        node.write("logged.sh", b"#!/bin/sh\n" + body)
        os.chmod(node.path("logged.sh"), 0o755)
    log = node.path("doors.log")
    args = ["--log", log, "logged.sh", "/F"]
    if end is not None and end.startswith("--"):
        # The relay's limits, a minute of a second; the caller's input a pipe
        # that stays open, as its end would be a hang-up.
        reader, writer = os.pipe()
        r = node.run(end, *args, comspec=False, env={"QUENDAL_SECONDS_PER_MINUTE": "1"},
                     stdin=reader, timeout=20)
        os.close(reader)
        os.close(writer)
        assert r.rc == 1
    elif end is None:
        r = node.run(*args, comspec=False)
    else:
        a, b = socket.socketpair()
        stdin = a if end == "hang-up" else subprocess.DEVNULL
        p = node.start(*args, comspec=False, stdin=stdin)
        while not os.path.exists(node.path("DOOR.READY")):
            time.sleep(0.01)
        if end == "hang-up":
            b.close()
        else:
            p.send_signal(signal.SIGTERM)
        p.communicate(timeout=20)
        a.close()
    lines = open(log, "rb").read().splitlines()
    assert len(lines) == 2, lines
    start, finish = (LOG_LINE.fullmatch(line) for line in lines)
    assert start and finish and start.group(2) == finish.group(2), "one run id"
    time.strptime(start.group(1).decode(), "%Y-%m-%dT%H:%M:%SZ")
    who = (b"node=3 nodedir=" + node.dir.encode() +
           b' caller="ann o\'neil" door=logged.sh mode=/F')
    assert start.group(3) == b"event=start " + who, start.group(3)
    assert re.fullmatch(rb"event=end " + re.escape(who) + b" " + re.escape(outcome) +
                        rb" seconds=\d+\.\d{3}", finish.group(3)), finish.group(3)
    assert b"topsecret" not in open(log, "rb").read()


# (label, how the node is spoiled, the arguments, the reason logged)
BEFORE_THE_DOOR = [
    ("no such door", None, ["NoWhere.sh", "/F"], "no such door"),
    ("no record", "record", ["door.sh", "/F"], "PCBOARD.SYS not available"),
    ("REMOTE.INF not writable", "remote.inf", ["door.sh", "/F"],
     "REMOTE.INF could not be written: not a regular file"),
    ("a DOS program", "dos", ["DOOR.EXE", "/F"], "a DOS program without --dos"),
    ("a bad option", None, ["--idle=0", "door.sh", "/F"], "--idle: '0' is not 1 to 1440 minutes"),
]


@pytest.mark.parametrize("label, spoil, args, reason", BEFORE_THE_DOOR,
                         ids=[c[0] for c in BEFORE_THE_DOOR])
def test_a_run_that_ends_before_its_door_is_logged_with_its_reason(node, posix_only, label,
                                                                   spoil, args, reason):
    node.write("door.sh", b"#!/bin/sh\nexit 0\n")
    os.chmod(node.path("door.sh"), 0o755)
    if spoil == "record":
        os.remove(node.path("PCBOARD.SYS"))
    elif spoil == "remote.inf":
        os.mkdir(node.path("REMOTE.INF"))
    elif spoil == "dos":
        node.write("DOOR.EXE", b"MZ\x90\x00" + bytes(60))
        os.chmod(node.path("DOOR.EXE"), 0o755)
    log = node.path("doors.log")
    r = node.run("--log", log, *args, comspec=False)
    assert r.rc == 1
    lines = open(log, "rb").read().splitlines()
    assert len(lines) == 1, lines
    fields = LOG_LINE.fullmatch(lines[0]).group(3)
    assert fields.startswith(b"event=end ") and b" nodedir=" + node.dir.encode() + b" " in fields
    expected = b'outcome=did-not-run reason="' + reason.encode() + b'" seconds=0.000'
    assert fields.endswith(expected), fields
    if label == "no such door":  # logged as the sysop wrote it, not as the caller is told
        assert b" door=NoWhere.sh " in fields, fields


def test_quiet_keeps_the_launchers_lines_off_the_callers_screen(platform, node):
    r = node.run("--quiet", "--log=-", platform.door, "/F")
    assert (r.rc, r.out) == (0, DOOR_OUTPUT)  # the door's screen alone
    said = [line for line in r.err.split(b"\r\n") if b" event=said " in line]
    assert len(said) == 2, r.err
    assert b"CREATING REMOTE.INF FILE" in said[0] and b"Operating at 2400 Baud rate" in said[1]
    assert r.file("REMOTE.INF") is not None
    # What goes wrong still reaches the caller and standard error.
    r = node.run("--quiet", "nowhere.sh", "/R")
    assert r.rc == 1 and b"Could not find the file NOWHERE.SH!!!" in r.out


def test_a_log_that_cannot_be_written_costs_one_line_not_the_run(node, posix_only):
    r = node.run("--log=/nonexistent/dir/doors.log", node.platform.door, "/F", comspec=False)
    assert r.rc == 0
    assert r.err == (b"quendal: cannot write the log /nonexistent/dir/doors.log: No such file or "
                     b"directory\r\n")
    assert r.file("REMOTE.INF") is not None


def fifo(path):
    os.mkfifo(path)  # nobody reads it: an open for writing would wait


def link_to_victim(path):
    victim = os.path.join(os.path.dirname(path), "victim.txt")
    open(victim, "wb").write(b"untouched\n")
    os.symlink(victim, path)


# (label, how the log is set up, the reason given)
REFUSED_LOGS = [
    ("a FIFO", fifo, b"it is not a regular file"),
    ("a symbolic link", link_to_victim, b"it is a symbolic link"),
    ("a directory", os.mkdir, b"Is a directory"),
]


@pytest.mark.parametrize("label, make, why", REFUSED_LOGS, ids=[c[0] for c in REFUSED_LOGS])
def test_a_log_that_is_no_regular_file_is_refused_and_the_door_runs(node, posix_only, label,
                                                                   make, why):
    log = node.path("doors.log")
    make(log)
    r = node.run("--log", log, node.platform.door, "/F", comspec=False, timeout=10)
    assert r.rc == 0
    assert r.err == b"quendal: cannot write the log " + log.encode() + b": " + why + b"\r\n"
    assert r.file("DOOR.ARGS") is not None, "the door ran"
    if os.path.exists(node.path("victim.txt")):
        assert open(node.path("victim.txt"), "rb").read() == b"untouched\n"


def test_a_full_file_system_leaves_no_torn_line(node, posix_only):
    log = node.path("doors.log")
    kept = b"time=earlier run=0 event=end outcome=ended\n" * 20
    open(log, "wb").write(kept)

    def small_disk():  # the file may grow by 40 bytes: less than a line
        resource.setrlimit(resource.RLIMIT_FSIZE, (len(kept) + 40, len(kept) + 40))

    r = node.run("--log", log, node.platform.door, "/F", comspec=False, preexec_fn=small_disk)
    assert r.rc == 0
    assert r.err == b"quendal: cannot write the log " + log.encode() + b": File too large\r\n"
    assert open(log, "rb").read() == kept, "the short write undone"


def test_syslog_without_a_system_log_says_so_once(node, posix_only):
    require_no_system_log()
    r = node.run("--log=syslog", node.platform.door, "/F", comspec=False)
    assert r.rc == 0
    # Said once; the run's lines then go to standard error.
    lines = r.err.split(b"\r\n")
    assert lines[0] == (b"quendal: cannot write the log syslog: no system log daemon listens on "
                        b"/dev/log")
    assert b"event=start" in lines[1] and b"outcome=ended" in lines[2] and lines[3:] == [b""]


def test_quendal_log_in_the_environment_and_standard_error(node, posix_only):
    r = node.run(node.platform.door, "/R", comspec=False, env={"QUENDAL_LOG": "-"})
    assert r.rc == 0
    lines = r.err.split(b"\r\n")
    assert lines[0].endswith(b"event=start node=3 nodedir=" + node.dir.encode() +
                             b" caller=\"john doe\" door=door.sh mode=/R")
    assert b"outcome=ended" in lines[1]


def test_the_log_on_windows_and_no_line_options_there(platform, node, windows_only):
    r = node.run("--log", "DOORS.LOG", platform.door, "/F")
    assert r.rc == 0
    lines = r.file("DOORS.LOG").split(b"\r\n")
    assert b"event=start" in lines[0] and b"outcome=ended" in lines[1]
    for options in (["--charset", "cp437"], ["--telnet"], ["--socket-door"],
                    ["--remote=telnet://127.0.0.1"]):
        r = node.run(*options, *([] if options[0].startswith("--remote") else [platform.door]),
                     "/F")
        assert (r.rc, r.err) == (1, b"quendal: --time-limit, --idle, --stall, --charset, "
                                    b"--telnet, --socket-door and --remote are Linux features "
                                    b"for now\r\n"), options


def test_dos_is_refused_on_windows_where_comspec_runs_dos_doors(platform, node, windows_only):
    r = node.run("--dos", platform.door, "/F")
    assert (r.rc, r.err) == (1, b"quendal: --dos is for Linux nodes: on Windows a DOS door runs "
                                b"through COMSPEC as it is\r\n")
    assert not r.exists("REMOTE.INF")
