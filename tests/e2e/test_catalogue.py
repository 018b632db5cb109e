"""The sysop's catalogue: quendal run NAME runs a door as its entry says,
node locks keep a full door to its max-nodes, who names who is in which
door, check finds what would stop a run, stats reads the log back."""

import fcntl
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time

import pytest

from callers import caller_line  # noqa: F401 (a fixture)

from harness import banner, caller, CREATING, HINT, NOBODY, Node

STATE = "../state"  # shared by the nodes of one case
UNAVAILABLE = b"\r\nThat door is not available right now. Please try again later.\r\n"


def catalogue(node, text):
    node.write("doors.ini", text.encode())


def run(node, *args, env=None, **kw):
    return node.run("--catalogue", "doors.ini", "--state-dir", STATE, *args, env=env, **kw)


def log_lines(node, name="RUN.LOG"):
    with open(node.path(name), "rb") as f:
        return [dict(re.findall(r'(\S+?)=("(?:[^"\\]|\\.)*"|\S*)', line))
                for line in f.read().decode("latin-1").splitlines()]


# (entry's mode, the door line's mode argument it stands for)
MODES = [("F", "/F"), ("R", "/R"), ("none", None)]


@pytest.mark.parametrize("mode, line_mode", MODES, ids=[m[0] for m in MODES])
def test_a_door_gets_its_own_words_then_what_the_door_line_gives(make_node, platform,
                                                                  mode, line_mode):
    # The same caller through a door line and through the catalogue:
    # the same REMOTE.INF and parameters, the entry's words before them.
    door = platform.door
    direct, named = make_node(), make_node()
    d = direct.run(door, line_mode) if line_mode else None
    assert d is None or d.rc == 0
    catalogue(named, "[game]\ncommand = %s -x \"two words\"\nmode = %s\n" % (door, mode))
    r = run(named, "run", "GAME")
    assert r.rc == 0, r.err
    assert r.door_args() == ["-x", "two words"] + (d.door_args() if d else [])
    assert r.exists("REMOTE.INF") == (mode == "F")
    if d and mode == "F":
        assert r.file("REMOTE.INF") == d.file("REMOTE.INF")


def test_placeholders_and_drop_files(make_node, posix_only):
    node = make_node()
    direct = make_node()
    assert direct.pcbsys("dropfile", "door.sys", "dorinfo.def", "--lower").rc == 0
    catalogue(node, "[lord]\n"
                    "command = door.sh -d{nodedir}/ {node} {firstname} {minutes} {dropfile} "
                    "{rows}x{cols}\n"
                    "dropfile = door.sys dorinfo.def\n"
                    "dropfile-dir = drop\n"
                    "lower = yes\n")
    os.mkdir(node.path("drop"))
    r = run(node, "run", "lord")
    assert r.rc == 0, r.err
    assert r.door_args() == ["-d%s/" % node.dir, "3", "john", "60",
                                node.path("drop/door.sys"), "24x80"]
    drop = sorted(os.listdir(node.path("drop")))
    assert drop == ["door.sys", "dorinfo3.def"]
    for name in drop:
        theirs = open(direct.path(name), "rb").read().replace(direct.dir.encode(),
                                                                 node.dir.encode())
        assert open(node.path("drop/" + name), "rb").read() == theirs, name


# (catalogue text, status, the line on standard error)
BAD = [
    ("[lord]\ncommand = door.sh\ncolour = red\n", 1,
     "quendal: doors.ini:3: 'colour' is not a key of a door"),
    ("[lord]\nmode = F\n", 1, "quendal: doors.ini:1: [lord] has no command"),
    ("[other]\ncommand = door.sh\n", 2, "quendal: no door lord in doors.ini"),
    ("[lord]\ncommand = nothere.sh\nmode = F\n", 2, None),
]


@pytest.mark.parametrize("text, status, line", BAD, ids=["unknown key", "no command",
                                                         "no entry", "no program"])
def test_a_run_that_cannot_start_says_why_and_writes_nothing(node, text, status, line):
    catalogue(node, text)
    before = node.entries()
    r = run(node, "--log=RUN.LOG", "run", "lord")
    assert r.rc == status, r.err
    # The caller reads one fixed line; the reason is the sysop's.
    assert r.out == UNAVAILABLE, r.out
    if line:
        assert r.err.decode().splitlines()[0].startswith(line)
    assert [e for e in node.entries() if e not in before] == ["RUN.LOG"]
    (*said, end) = log_lines(node)
    assert end["outcome"] == "did-not-run" and end["entry"] == "lord"
    if not line:  # the design's text of a missing door, for the sysop
        assert "Could not find the file NOTHERE.SH!!!" in said[0]["text"]
    assert end["nodedir"].strip('"') == (node.dir if not node.platform.windows else end["nodedir"].strip('"'))


def test_a_door_line_keeps_a_door_named_run(node, posix_only):
    node.platform.add_door(node, "run")
    r = node.run("run", "/F")
    assert r.rc == 0, r.err
    assert r.out.startswith(CREATING)


WAITING = (b"#!/bin/sh\n"
           b"echo $$ > DOOR.PID\n"
           b": > STARTED\n"
           b"i=0; while [ ! -e ../GO ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n")


def waiting_node(make_node, name, node_number, text):
    node = make_node(record=caller(full_name=name, node_number=node_number))
    node.write("wait.sh", WAITING)
    os.chmod(node.path("wait.sh"), 0o755)
    catalogue(node, text)
    return node


def wait_for(path, timeout=10):
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        assert time.monotonic() < deadline, path
        time.sleep(0.02)


ENTRY = "[lord]\ncommand = wait.sh\ndropfile = door.sys\nmax-nodes = 1\n"


def test_a_full_door_turns_the_next_caller_away_until_it_is_free(make_node, posix_only):
    first = waiting_node(make_node, "ann first", 0, ENTRY)
    second = waiting_node(make_node, "bob second", 4, ENTRY)
    p = first.start("--catalogue", "doors.ini", "--state-dir", STATE, "run", "lord")
    try:
        wait_for(first.path("STARTED"))
        r = run(second, "--log=RUN.LOG", "run", "lord")
        assert r.rc == 8, r.err
        assert r.out == b"\r\nlord is in use (ann first on node 1). Please try again later.\r\n"
        assert not os.path.exists(second.path("DOOR.SYS")), "no drop file for one turned away"
        (end,) = log_lines(second)
        assert (end["outcome"], end["in-door"]) == ("busy", '"ann first on node 1"')
        who = run(second, "who", "--json")
        assert json.loads(who.out) == [{"node": "1", "caller": "ann first", "door": "lord",
                                        "since": json.loads(who.out)[0]["since"],
                                        "pid": str(p.pid)}]
        open(os.path.join(first.dir, "..", "GO"), "w").close()
        assert p.wait(timeout=20) == 0
    finally:
        p.kill()
        p.wait()
    assert run(second, "who").out == b"nobody is in a door\r\n"
    r = run(second, "run", "lord")
    assert r.rc == 0 and os.path.exists(second.path("DOOR.SYS")), r.err


def test_the_busy_message_is_the_entrys_own(make_node, posix_only):
    text = ENTRY + "busy-message = \"  Come back later!\"\n"
    first = waiting_node(make_node, "ann", 0, text)
    second = waiting_node(make_node, "bob", 4, text)
    p = first.start("--catalogue", "doors.ini", "--state-dir", STATE, "run", "lord")
    try:
        wait_for(first.path("STARTED"))
        r = run(second, "run", "LORD")
        assert (r.rc, r.out) == (8, b"  Come back later!\r\n")
    finally:
        open(os.path.join(first.dir, "..", "GO"), "w").close()
        p.wait(timeout=20)


@pytest.mark.parametrize("relayed", [False, True], ids=["direct", "relayed"])
def test_a_killed_launchers_door_is_ended_and_its_place_freed(make_node, posix_only, relayed):
    # Direct or relayed, the launcher's guardian ends the door (a shell that
    # waits: TERM ends it) and keeps the place until it is gone.
    text = ENTRY + ("idle = 10\n" if relayed else "")
    first = waiting_node(make_node, "ann", 0, text)
    second = waiting_node(make_node, "bob", 4, text)
    p = first.start("--catalogue", "doors.ini", "--state-dir", STATE, "run", "lord",
                    stdin=subprocess.PIPE)
    wait_for(first.path("STARTED"))
    door = int(open(first.path("DOOR.PID")).read())
    p.kill()
    p.wait()
    try:
        deadline = time.monotonic() + 5
        while os.path.exists("/proc/%d" % door) and time.monotonic() < deadline:
            time.sleep(0.02)
        assert not os.path.exists("/proc/%d" % door), "the door outlived its launcher"
        assert run(second, "who").out == b"nobody is in a door\r\n", \
            "who names live launchers only"
        open(os.path.join(first.dir, "..", "GO"), "w").close()  # the next door ends at once
        assert run(second, "run", "lord", stdin=subprocess.DEVNULL).rc in (0, 4)
    finally:
        open(os.path.join(first.dir, "..", "GO"), "w").close()
        try:
            os.kill(door, signal.SIGKILL)
        except ProcessLookupError:
            pass


def test_a_daemon_the_door_leaves_behind_holds_no_place(make_node, posix_only):
    # A door that starts a daemon in a session of its own (setsid) and ends:
    # the door is free for the next caller while the daemon runs on.
    daemon = ENTRY.replace("wait.sh", "daemon.sh")
    first, second = (waiting_node(make_node, name, number, daemon)
                     for name, number in (("ann", 0), ("bob", 4)))
    for node in (first, second):
        node.write("daemon.sh", b"#!/bin/sh\nsetsid sh -c 'echo $$ > DAEMON.PID; sleep 30' "
                                b"</dev/null >/dev/null 2>&1 &\n"
                                b"while [ ! -s DAEMON.PID ]; do sleep 0.02; done\n")
        os.chmod(node.path("daemon.sh"), 0o755)
    try:
        assert run(first, "run", "lord").rc == 0
        pid = int(open(first.path("DAEMON.PID")).read())
        assert os.path.exists("/proc/%d" % pid), "the daemon runs on"
        assert run(second, "run", "lord").rc == 0, "the daemon kept the door closed"
    finally:
        for node in (first, second):
            if os.path.exists(node.path("DAEMON.PID")):
                try:
                    os.kill(int(open(node.path("DAEMON.PID")).read()), signal.SIGKILL)
                except (ProcessLookupError, ValueError):
                    pass


@pytest.fixture
def shared_state(user_node, posix_only):
    """A node for uid 65534 and a state directory that user owns, setgid,
    its group's to write, as a board's set-up makes it."""
    if os.geteuid() != 0:
        pytest.skip("a root test run beside a node's user needs root")
    node, as_user = user_node()
    catalogue(node, "[solo]\ncommand = /bin/true\nmax-nodes = 1\n")
    state = os.path.join(os.path.dirname(node.dir), "state")
    os.mkdir(state)
    os.chown(state, NOBODY, NOBODY)
    os.chmod(state, 0o2770)
    return node, as_user, state


def test_a_root_test_run_leaves_the_state_to_the_nodes_user(shared_state):
    node, as_user, state = shared_state
    args = ("--catalogue", "doors.ini", "--state-dir", state, "--log", state + "/run.log",
            "run", "solo")
    assert node.run(*args, comspec=False).rc == 0, "root's test run"
    for path, mode in (("doors", 0o2770), ("nodes", 0o2770), ("doors/solo.1", 0o660),
                       ("run.log", 0o660)):
        info = os.stat(os.path.join(state, path))
        assert (info.st_uid, info.st_gid, info.st_mode & 0o7777) == (NOBODY, NOBODY, mode), path
    r = node.run(*args, preexec_fn=as_user, comspec=False)
    assert r.rc == 0, r.err  # the node's user, after root
    # Nobody else may open a slot file, so nobody else can hold a lock on it.
    assert os.stat(os.path.join(state, "doors/solo.1")).st_mode & 0o007 == 0


def root_owned(path, mode):
    os.chown(path, 0, 0)
    os.chmod(path, mode)


def break_state(state, how):
    """The state as an older version's root test run, or a slip of the
    sysop's, leaves it for the node's user."""
    if how == "a root slot file":
        os.makedirs(os.path.join(state, "doors"), exist_ok=True)
        open(os.path.join(state, "doors", "solo.1"), "w").close()
        root_owned(os.path.join(state, "doors", "solo.1"), 0o644)
    elif how == "a root doors folder":
        os.mkdir(os.path.join(state, "doors"))
        root_owned(os.path.join(state, "doors"), 0o755)
    elif how == "a root node file":
        os.mkdir(os.path.join(state, "nodes"))
        os.chown(os.path.join(state, "nodes"), NOBODY, NOBODY)
        open(os.path.join(state, "nodes", "3"), "w").close()  # the record's node
        root_owned(os.path.join(state, "nodes", "3"), 0o644)
    elif how == "a state the user cannot write":
        root_owned(state, 0o755)
    elif how == "a root log":
        open(os.path.join(state, "run.log"), "w").close()
        root_owned(os.path.join(state, "run.log"), 0o600)


# (how the state is, the door): check, as root and as the node's user, says
# ready where the node's user's run then starts the door, and only there.
VERDICTS = [
    ("as made", "solo"),
    ("a root slot file", "solo"),
    ("a root doors folder", "solo"),
    ("a root node file", "solo"),
    ("a root node file", "free"),
    ("a state the user cannot write", "solo"),
    ("a state the user cannot write", "free"),
    ("a root log", "solo"),
]


@pytest.mark.parametrize("how,door", VERDICTS, ids=[f"{how}, {door}" for how, door in VERDICTS])
def test_check_says_ready_where_the_nodes_user_runs_the_door(shared_state, how, door):
    node, as_user, state = shared_state
    os.chown(node.path("PCBOARD.SYS"), NOBODY, NOBODY)  # written by the node's host
    catalogue(node, "[solo]\ncommand = /bin/true\nmax-nodes = 1\n[free]\ncommand = /bin/true\n")
    break_state(state, how)
    args = ("--catalogue", "doors.ini", "--state-dir", state, "--log", state + "/run.log")
    as_root = node.run(*args, "check", door, comspec=False)
    as_node = node.run(*args, "check", door, preexec_fn=as_user, comspec=False)
    ran = node.run(*args, "run", door, preexec_fn=as_user, comspec=False, stdin=subprocess.DEVNULL)
    for who, checked in (("root", as_root), ("the node's user", as_node)):
        ready = checked.rc == 0 and checked.out == door.encode() + b": ready\r\n"
        assert ready == (ran.rc == 0), (who, checked.out, checked.err, ran.rc, ran.err)
    if as_root.rc != 0 and as_node.rc != 0:
        assert b"as uid 65534, the owner of PCBOARD.SYS: " in as_root.err or \
            as_root.err == as_node.err, as_root.err


BOARD_GROUP = 65530
NODE_USERS = (65531, 65532, 65533)


def as_node_user(uid):
    """A preexec_fn: the rest runs as uid, in the board's group, as inetd
    starts a node's service as its user."""
    def drop():
        os.setgroups([BOARD_GROUP])
        os.setgid(BOARD_GROUP)
        os.setuid(uid)
    return drop


def test_the_trials_board_three_node_users_after_a_root_run(platform, posix_only,
                                                            nobody_can_run):
    """Three nodes, each its own user of the board's group, take a door of
    three places after a root test run: the state and the log as the set-up
    makes them (the group's, setgid), each caller handed over on a socket as
    inetd does."""
    if os.geteuid() != 0:
        pytest.skip("the board's users need root to be taken on")
    base = tempfile.mkdtemp(prefix="quendal-board-")
    try:
        os.chmod(base, 0o755)
        state = os.path.join(base, "state")
        logs = os.path.join(base, "log")
        for folder in (state, logs):
            os.mkdir(folder)
            os.chown(folder, 0, BOARD_GROUP)
            os.chmod(folder, 0o2770)
        entry = ("[lord]\ncommand = wait.sh\nmax-nodes = 3\n"
                 "busy-message = full\n")
        nodes = []
        for number, uid in enumerate((0,) + NODE_USERS):
            node = Node(platform, os.path.join(base, f"node{number}"),
                        record=caller(full_name=f"caller {number}", node_number=number))
            node.write("wait.sh", WAITING.replace(b"../GO", b"../GO" + str(number).encode()))
            os.chmod(node.path("wait.sh"), 0o755)
            catalogue(node, entry)
            for name in os.listdir(node.dir):
                os.chown(node.path(name), uid, BOARD_GROUP)
            os.chown(node.dir, uid, BOARD_GROUP)
            nodes.append((node, uid))
        args = ("--catalogue", "doors.ini", "--state-dir", state, "--log", logs + "/run.log",
                "run", "lord")
        root_node = nodes[0][0]
        open(os.path.join(base, "GO0"), "w").close()
        assert root_node.run(*args, comspec=False, stdin=subprocess.DEVNULL).rc == 0
        callers, runs = [], []
        for node, uid in nodes[1:]:
            ours, theirs = socket.socketpair()
            runs.append(node.start(*args, comspec=False, stdin=theirs, stdout=theirs,
                                   preexec_fn=as_node_user(uid)))
            theirs.close()
            callers.append(ours)
        for node, _ in nodes[1:]:
            wait_for(node.path("STARTED"))
        # Every place taken: root's next test run is turned away.
        full = root_node.run(*args, comspec=False, stdin=subprocess.DEVNULL)
        assert full.rc == 8, full.err
        for number in (1, 2, 3):
            open(os.path.join(base, f"GO{number}"), "w").close()
        for p in runs:
            assert p.wait(timeout=20) == 0, p.stderr.read()
            p.stderr.close()
        for ours in callers:
            ours.close()
        with open(logs + "/run.log") as f:
            ends = [line for line in f if " event=end " in line]
        assert [re.search(r"outcome=(\S+)", line).group(1) for line in ends] == \
            ["ended", "busy", "ended", "ended", "ended"]
        assert sorted(re.search(r"node=(\d+)", line).group(1) for line in ends) == \
            ["1", "1", "2", "3", "4"]
        for path in (state + "/doors", state + "/nodes", logs + "/run.log"):
            info = os.stat(path)
            assert (info.st_uid, info.st_gid) == (0, BOARD_GROUP), path
    finally:
        shutil.rmtree(base, ignore_errors=True)


def test_a_state_folder_that_is_a_link_or_a_strangers_is_refused(shared_state, tmp_path):
    node, as_user, state = shared_state
    args = ("--catalogue", "doors.ini", "--state-dir", state, "run", "solo")
    victim = tmp_path / "victim"
    victim.mkdir()
    os.symlink(victim, os.path.join(state, "doors"))
    r = node.run(*args)
    assert r.rc == 1 and b"/doors: a symbolic link, not a folder" in r.err, r.err
    assert list(victim.iterdir()) == [], "nothing made through the link"
    os.remove(os.path.join(state, "doors"))
    os.mkdir(os.path.join(state, "doors"))
    os.chown(os.path.join(state, "doors"), NOBODY + 1, NOBODY)
    r = node.run(*args)
    assert r.rc == 1 and b"neither the state directory's owner nor root" in r.err, r.err


def test_a_read_lock_of_anothers_is_nobody_in_the_door(make_node, posix_only):
    node = waiting_node(make_node, "ann", 0, ENTRY)
    open(os.path.join(node.dir, "..", "GO"), "w").close()  # the door ends at once
    assert run(node, "run", "lord", stdin=subprocess.DEVNULL).rc == 0
    held = os.open(os.path.join(node.dir, STATE, "nodes", "1"), os.O_RDONLY)
    try:
        fcntl.fcntl(held, fcntl.F_OFD_SETLK, struct.pack("hhqqi", fcntl.F_RDLCK, 0, 1 << 30, 1, 0))
        assert run(node, "who").out == b"nobody is in a door\r\n"
    finally:
        os.close(held)


def test_who_lists_every_node_in_a_door_and_forgets_an_ended_run(make_node, posix_only):
    text = "[lord]\ncommand = wait.sh\n[bre]\ncommand = wait.sh\n"
    nodes = [waiting_node(make_node, "ann", 0, text), waiting_node(make_node, "bob", 11, text)]
    procs = [n.start("--catalogue", "doors.ini", "--state-dir", STATE, "run", door)
             for n, door in zip(nodes, ["lord", "bre"])]
    try:
        for n in nodes:
            wait_for(n.path("STARTED"))
        lines = run(nodes[0], "who").out.decode().splitlines()
        assert lines[0].split() == ["NODE", "CALLER", "DOOR", "SINCE", "PID"]
        rows = [l.split() for l in lines[1:]]
        assert [(r[0], r[1], r[2], r[-1]) for r in rows] == [
            ("1", "ann", "lord", str(procs[0].pid)), ("12", "bob", "bre", str(procs[1].pid))]
    finally:
        open(os.path.join(nodes[0].dir, "..", "GO"), "w").close()
        for p in procs:
            p.wait(timeout=20)
    assert json.loads(run(nodes[0], "who", "--json").out) == []
    missing = nodes[0].path("no-state")
    r = nodes[0].run("--state-dir", missing, "who")
    assert (r.rc, r.out) == (0, f"no state directory at {missing}\r\n".encode())


# (the entry's stderr, what reaches the launcher's standard error, the log's
# door-stderr texts)
ERRORS = [
    ("", b"", ["oops", "second"]),
    ("stderr = log\n", b"", ["oops", "second"]),
    ("stderr = null\n", b"", []),
    ("stderr = screen\n", b"oops\r\nsecond\r\n", []),
]


@pytest.mark.parametrize("key, error, logged", ERRORS, ids=["default", "log", "null", "screen"])
def test_the_doors_error_output_goes_where_the_entry_says(node, posix_only, key, error, logged):
    node.write("noisy.sh", b"#!/bin/sh\nprintf 'out\\r\\n'\nprintf 'oops\\r\\nsecond\\r\\n' >&2\n")
    os.chmod(node.path("noisy.sh"), 0o755)
    catalogue(node, "[noisy]\ncommand = noisy.sh\nquiet = yes\n" + key)
    r = run(node, "--log=RUN.LOG", "run", "noisy")
    assert (r.rc, r.out, r.err) == (0, b"out\r\n", error)
    lines = log_lines(node)
    assert [l["text"].strip('"') for l in lines if l["event"] == "door-stderr"] == logged
    assert lines[-1]["event"] == "end" and lines[-1]["outcome"] == "ended"


def test_a_broken_entry_closes_that_door_alone(node, posix_only):
    # The trial's typo: max-node for max-nodes, in one entry of three.
    catalogue(node, "[good]\ncommand = door.sh\n[bad]\ncommand = door.sh\nmax-node = 1\n"
                    "[also]\ncommand = door.sh\nmode = R\n")
    r = run(node, "--log=RUN.LOG", "run", "good")
    assert r.rc == 0, r.err
    assert r.interpreter() is not None
    notes = [l for l in log_lines(node) if l["event"] == "catalogue"]
    assert [n["text"] for n in notes] == [
        '"1 entry of doors.ini cannot run: doors check names them"'], notes
    assert run(node, "run", "also").rc == 0
    r = run(node, "run", "bad")
    assert (r.rc, r.err.decode().replace("\r", "")) == (
        1, "quendal: doors.ini:5: 'max-node' is not a key of a door (" +
        r.err.decode().split(" (", 1)[1].replace("\r", ""))
    r = run(node, "doors", "check")
    assert r.rc == 1
    assert r.err.decode().startswith("quendal: bad: doors.ini:5: 'max-node' is not a key")
    assert r.out == b"good: ready\r\nalso: ready\r\n"


def test_check_finds_what_would_stop_a_run_and_changes_nothing(make_node, posix_only):
    node = make_node()
    node.write("plain.sh", b"#!/bin/sh\n")
    catalogue(node, "[good]\ncommand = door.sh\nmode = F\n"
                    "[gone]\ncommand = /nowhere/door.sh\n"
                    "[plain]\ncommand = plain.sh\n"
                    "[sock]\ncommand = door.sh {socket}\n"
                    "[nodrop]\ncommand = door.sh {dropfile}\n")
    before = node.entries()
    r = run(node, "check", "good")
    assert (r.rc, r.out, r.err) == (0, b"good: ready\r\n", b"")
    r = run(node, "doors", "check")
    assert r.rc == 1
    assert r.err.decode().replace("\r", "").splitlines() == [
        "quendal: gone: the door /nowhere/door.sh is not there",
        "quendal: plain: the door plain.sh is not executable",
        "quendal: sock: {socket} is for a socket door (socket-door = yes)",
        "quendal: nodrop: {dropfile} names no drop file: the entry has no dropfile key",
    ]
    assert r.out == b"good: ready\r\n"
    # The run refuses it too, and the door never sees the placeholder's text.
    r = run(node, "run", "nodrop")
    assert (r.rc, r.err) == (1, b"quendal: nodrop: {dropfile} names no drop file: the entry "
                                b"has no dropfile key\r\n")
    assert r.interpreter() is None
    assert node.entries() == before and not os.path.exists(os.path.join(node.dir, STATE))


# (what is wrong, the options, what check notes of it)
SHARED_PROBLEMS = [
    ("log folder", ["--log=/nowhere/at/all/run.log"],
     "quendal: good: note: the log: cannot make /nowhere/at/all/run.log: No such file or "
     "directory"),
    ("log a folder", ["--log=."], "quendal: good: note: the log: .: it is not a regular file"),
]


@pytest.mark.parametrize("what,options,said", SHARED_PROBLEMS, ids=[p[0] for p in SHARED_PROBLEMS])
def test_check_notes_a_log_the_run_cannot_write(node, posix_only, what, options, said):
    # The run goes on without its log, and says so: the door is ready.
    catalogue(node, "[good]\ncommand = door.sh\n")
    r = node.run(*options, "--catalogue", "doors.ini", "--state-dir", STATE, "check", "good")
    assert (r.rc, r.out, r.err.decode().replace("\r", "").splitlines()) == (
        0, b"good: ready\r\n", [said])
    assert node.run(*options, "--catalogue", "doors.ini", "--state-dir", STATE, "run", "good",
                    stdin=subprocess.DEVNULL).rc == 0


def test_check_as_root_names_a_catalogue_others_may_write(node, posix_only):
    if os.geteuid() != 0:
        pytest.skip("what root would run")
    catalogue(node, "[good]\ncommand = door.sh\n")
    os.chmod(node.path("doors.ini"), 0o666)
    r = run(node, "check", "good")
    assert r.rc == 1 and b"doors.ini may be written by users other than its owner and root " \
                         b"(mode 0666)" in r.err, r.err


def test_check_notes_an_rlogin_door_a_user_cannot_reach_from_a_reserved_port(user_node,
                                                                            posix_only):
    node, as_user = user_node()
    if as_user is None:
        pytest.skip("needs root, to be and not be the user who may bind such a port")
    catalogue(node, "[remote]\ncommand = rlogin://door@127.0.0.1:513\n")
    state = os.path.join(os.path.dirname(node.dir), "state")
    os.mkdir(state)
    os.chmod(state, 0o777)
    args = ("--catalogue", "doors.ini", "--state-dir", state, "check", "remote")
    r = node.run(*args, preexec_fn=as_user)
    assert r.rc == 0 and b"remote: ready" in r.out, r.err  # the server may not ask for one
    assert b"quendal: remote: note: this user may not connect from a port of 512 to 1023" in r.err
    assert b"note:" not in node.run(*args).err, "root may"


def test_check_readies_a_read_only_node_whose_remote_inf_is_writable(user_node, posix_only):
    node, as_user = user_node()
    catalogue(node, "[good]\ncommand = door.sh\nmode = F\n")
    node.write("REMOTE.INF", b"old\r\n")
    os.chmod(node.path("REMOTE.INF"), 0o666)
    os.chmod(node.dir, 0o555)
    state = os.path.join(os.path.dirname(node.dir), "state")
    os.mkdir(state)
    os.chmod(state, 0o777)
    try:
        args = ("--catalogue", "doors.ini", "--state-dir", state)
        r = node.run(*args, "check", "good", preexec_fn=as_user)
        assert (r.rc, r.out, r.err) == (0, b"good: ready\r\n", b"")  # as the run would
        r = node.run(*args, "run", "good", preexec_fn=as_user, comspec=False)
        assert r.rc == 0, r.err
    finally:
        os.chmod(node.dir, 0o777)


# A toolkit-style socket door: it reads the DOOR32.SYS that {dropfile}
# names, comm type 2 and the socket's number, and talks through it.
DOOR32_READER = b"""#!/usr/bin/env python3
import os, sys
path = sys.argv[1]
lines = open(path).read().split("\\n")
os.write(int(lines[1]), ("%s type %s\\r\\n" % (os.path.relpath(path), lines[0])).encode())
"""


@pytest.mark.parametrize("lower,name", [("yes", "door32.sys"), ("no", "DOOR32.SYS")])
def test_a_socket_door_from_the_catalogue_reads_its_door32(make_node, caller_line, posix_only,
                                                           lower, name):
    node = make_node()
    node.write("door.py", DOOR32_READER)
    os.chmod(node.path("door.py"), 0o755)
    os.makedirs(node.path("drop"))
    catalogue(node, "[toolkit]\ncommand = door.py {dropfile}\nsocket-door = yes\n"
                    f"dropfile = door32.sys\ndropfile-dir = drop\nlower = {lower}\n")
    c = caller_line(node, ["--catalogue", "doors.ini", "--state-dir", STATE, "run", "toolkit"])
    c.read_until(f"drop/{name} type 2\r\n".encode())
    assert c.finish()[0] == 0
    assert os.listdir(node.path("drop")) == [name]
    assert run(node, "check", "toolkit").rc == 0


def test_check_names_a_remote_inf_another_user_owns(user_node, posix_only):
    if os.geteuid() != 0:
        pytest.skip("needs root to leave a file of root's behind")
    node, as_nobody = user_node()
    node.write("REMOTE.INF", b"old\r\n")
    os.chmod(node.path("REMOTE.INF"), 0o600)
    catalogue(node, "[good]\ncommand = door.sh\nmode = F\n")
    os.chmod(node.path("doors.ini"), 0o644)
    r = node.run("--catalogue", "doors.ini", "--state-dir", node.path("state"), "check", "good",
                 preexec_fn=as_nobody)
    assert r.rc == 1
    assert r.err == (b"quendal: good: REMOTE.INF is not writable by uid 65534: owned by uid 0, "
                     b"gid 0, mode 0600\r\n")


def test_stats_reads_the_runs_back_from_the_log(make_node, posix_only):
    text = "[lord]\ncommand = door.sh\nmax-nodes = 1\n[fails]\ncommand = nothere.sh\n"
    nodes = [make_node(record=caller(full_name=n)) for n in ("ann", "bob")]
    for n in nodes:
        catalogue(n, text)
        for door in ("lord", "lord", "fails"):
            run(n, "--log=" + os.path.join(n.dir, "..", "RUN.LOG"), "run", door)
    log = os.path.join(nodes[0].dir, "..", "RUN.LOG")
    r = nodes[0].run("stats", "--json", log)
    assert r.rc == 0, r.err
    figures = {d["door"]: d for d in json.loads(r.out)}
    lord = figures["lord"]
    assert (lord["runs"], lord["runs-45s"], lord["callers"], lord["outcomes"]) == (
        4, 0, 2, {"ended": 4})
    assert figures["fails"]["outcomes"] == {"did-not-run": 2}
    r = nodes[0].run("stats", "--door", "fails", log)
    assert r.out.decode().splitlines()[1].split()[:3] == ["fails", "0", "0"]
    assert nodes[0].run("stats", "--since", "tomorrow", log).rc == 1
    assert nodes[0].run("stats", "--json", "--since", "2999-01-01", log).out == b"[]\r\n"
    r = nodes[0].run("stats", "--since", "2999-01-01", "--door", "lord", log)
    assert r.out == f"no runs in {log} since 2999-01-01 of the door lord\r\n".encode()


def test_a_database_state_is_refused_on_windows(node, windows_only):
    catalogue(node, "[lord]\ncommand = door.sh\n")
    r = node.run("--catalogue", "doors.ini", "--state-dir", "postgresql://board:pw@db/bbs",
                 "run", "lord")
    assert (r.rc, r.err) == (1, b"quendal: the state postgresql://board@db/bbs: a database "
                                b"state needs the Linux launcher\r\n")
    assert r.out == UNAVAILABLE


def test_stats_reads_a_long_log_in_blocks(make_node, posix_only):
    # Lines of every length, so that some cross each block of the read; a
    # last line without its new line counts too.
    node = make_node()
    lines, expected = [], {}
    for i in range(6000):
        door = f"door{i % 7}"
        outcome = ("ended", "killed", "busy")[i % 3]
        caller = "caller " + "x" * (i % 97)
        lines.append(f"time=2026-12-{1 + i % 28:02d}T10:00:00Z run=r{i} event=end node=1 "
                     f'caller="{caller}" door={door} mode=/F outcome={outcome} '
                     f"seconds={i % 90}.000")
        figures = expected.setdefault(door, {"runs": 0, "outcomes": {}, "callers": set()})
        figures["outcomes"][outcome] = figures["outcomes"].get(outcome, 0) + 1
        if outcome != "busy":
            figures["runs"] += 1
            figures["callers"].add(caller)
    node.write("big.log", "\n".join(lines).encode())
    r = node.run("stats", "--json", "big.log")
    assert r.rc == 0, r.err
    got = {row["door"]: row for row in json.loads(r.out)}
    assert {d: (f["runs"], f["outcomes"], f["callers"]) for d, f in got.items()} == \
        {d: (f["runs"], f["outcomes"], len(f["callers"])) for d, f in expected.items()}


# Each command takes its own options alone; a wrong command line is one line
# that says why, then the usage, and nothing runs.
@pytest.mark.parametrize("args, line", [
    (["who", "--since", "2026-01-01"], b"quendal: who takes no option --since"),
    (["run", "--json", "lord"], b"quendal: run takes no option --json"),
    (["check", "--door", "lord"], b"quendal: check takes no option --door"),
    (["stats", "--json"],
     b"quendal: stats needs the log file that --log=FILE writes, or a database state"),
    (["stats", "a.log", "b.log"], b"quendal: stats takes one log file"),
    (["stats", "--since"], b"quendal: --since needs a value"),
    (["run"], b"quendal: run needs the name of one door"),
    (["run", "a", "b"], b"quendal: run needs the name of one door"),
    (["doors", "list"], b"quendal: doors has one command: check"),
    (["who", "x"], b"quendal: who takes no name"),
])
def test_a_command_refuses_what_it_does_not_take(node, args, line):
    catalogue(node, "[lord]\ncommand = door.sh\n")
    r = run(node, *args)
    lines = r.err.split(b"\r\n" if b"\r\n" in r.err else b"\n")
    assert (r.rc, r.out, lines[0]) == (1, b"", line)
    if args[0] != "doors":
        assert lines[1].startswith(b"Usage: quendal ")
    assert not os.path.exists(node.path("DOOR.ARGS"))
