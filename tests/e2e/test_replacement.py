"""Replacing a file (REMOTE.INF, a drop file, a new record): a signal at any
step leaves the old file or the new one whole and no temporary file; owner,
mode and read-only are kept as their owner meant; a read-only node
directory still gets its REMOTE.INF; pcbsys says what went wrong on
standard error, about the file it was given."""

import os
import resource
import shutil
import signal
import stat
import subprocess

import pytest

from harness import CREATE_FAILED, CREATING, DOOR_OUTPUT, banner, caller, run_as_nobody

NEW_INF = b"JOHN DOE,2400,SECRET,2,ON"
OLD = b"THE OLD FILE, WHOLE\r\n"

# program: (the file it replaces, its command)
PROGRAMS = {
    "quendal /F": ("REMOTE.INF", ["DOOR", "/F"]),
    "pcbsys dropfile": ("DOOR.SYS", ["pcbsys", "dropfile", "door.sys"]),
    "pcbsys new --force": ("PCBOARD.SYS", ["pcbsys", "new", "--force"]),
}
# The system calls of a replacement, in order. The new file is made unnamed,
# given its mode and written. REMOTE.INF and a drop file, which only the door
# started afterwards reads, then take the old file's place: the old one is
# unlinked, the new one linked to the name. The record, which a host may
# read at any moment, is linked to a temporary name and renamed over the old
# one. strace delivers the signal as the call is entered.
STEPS = {
    "REMOTE.INF": ["fchmod", "write", "unlink", "linkat"],
    "DOOR.SYS": ["fchmod", "write", "unlink", "linkat"],
    "PCBOARD.SYS": ["fchmod", "write", "linkat", "rename"],
}
# Every signal whose default action ends a program and that can be held off
# (SIGPIPE and SIGXFSZ are ignored by both programs, and so end nothing).
HELD = ["SIGHUP", "SIGINT", "SIGQUIT", "SIGTERM", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGVTALRM",
        "SIGPROF", "SIGIO", "SIGPWR", "SIGXCPU", "SIGSTKFLT", "SIGRTMIN"]
CASES = [(program, step) for program in sorted(PROGRAMS)
         for step in STEPS[PROGRAMS[program][0]]]


def run(node, platform, command, **popen):
    args = [platform.door if a == "DOOR" else a for a in command]
    if args[0] == "pcbsys":
        return node.pcbsys(*args[1:], timeout=10, **popen)
    return node.run(*args, timeout=10, **popen)


def expected_bytes(make_node, platform, name, command):
    """What the program writes when nothing stops it."""
    node = make_node()
    r = run(node, platform, command)
    assert r.rc == 0
    return r.file(name)


@pytest.fixture
def strace(posix_only):
    path = shutil.which("strace")
    if path is None:
        pytest.skip("strace is not installed")
    return path


def run_with_signal(node, platform, strace, command, step, signal_name):
    """Runs command with signal_name delivered as step is first entered;
    returns the result and the entries it left beside the target."""
    before = set(node.entries())
    # Standard output is a pipe, so the launcher holds its messages back and
    # the first write is the new file's.
    number = getattr(signal, signal_name)
    tracer = [strace, "-qq", "-o", "/dev/null", "-e", "trace=" + step,
              "-e", f"inject={step}:signal={int(number)}:when=1"]
    r = run(node, platform, command, wrap=tracer, preexec_fn=no_core_files)
    return r, set(node.entries()) - before - {"INTERP.LOG", "DOOR.ARGS"}


def no_core_files():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


@pytest.mark.parametrize("signal_name", HELD)
@pytest.mark.parametrize("program, step", CASES, ids=[" at ".join(c) for c in CASES])
def test_a_held_signal_at_any_step_is_acted_on_after_the_new_file_is_whole(
        platform, make_node, strace, program, step, signal_name):
    name, command = PROGRAMS[program]
    new = expected_bytes(make_node, platform, name, command)
    node = make_node()
    node.write(name, OLD if name != "PCBOARD.SYS" else caller())
    r, left = run_with_signal(node, platform, strace, command, step, signal_name)
    assert r.rc == -int(getattr(signal, signal_name))
    assert r.file(name) == new
    assert left == set()


@pytest.mark.parametrize("program, step", CASES, ids=[" at ".join(c) for c in CASES])
def test_sigkill_at_any_step_leaves_no_part_of_a_file(platform, make_node, strace, program,
                                                       step):
    name, command = PROGRAMS[program]
    new = expected_bytes(make_node, platform, name, command)
    node = make_node()
    node.write(name, OLD if name != "PCBOARD.SYS" else caller())
    old = open(node.path(name), "rb").read()
    r, left = run_with_signal(node, platform, strace, command, step, "SIGKILL")
    assert r.rc == -9
    if step == "linkat" and name != "PCBOARD.SYS":
        # Between the unlink and the link there is no file at the name: the
        # door is not started, and nothing is left with the password.
        assert not r.exists(name)
        assert left == set()
    elif step == "rename":
        # The record's one instant that can leave a name: linked, not yet
        # renamed. What it leaves is the new file whole; the old one stays.
        assert r.file(name) == old
        assert len(left) == 1
        only = left.pop()
        assert only.startswith(name + ".")
        assert open(node.path(only), "rb").read() == new
    else:
        assert r.file(name) == old
        assert left == set(), "the unnamed file went with the program"


def test_new_force_keeps_the_owner_and_the_mode(platform, make_node, posix_only,
                                               nobody_can_run):
    if os.geteuid() != 0:
        pytest.skip("needs root to give a file another owner")
    node = make_node()
    os.chmod(node.path("PCBOARD.SYS"), 0o600)
    os.chown(node.path("PCBOARD.SYS"), 65534, 65534)
    r = node.pcbsys("new", "--force")
    assert (r.rc, r.err) == (0, b"")
    info = os.stat(node.path("PCBOARD.SYS"))
    assert (stat.S_IMODE(info.st_mode), info.st_uid, info.st_gid) == (0o600, 65534, 65534)
    # Its owner can still change it.
    r = node.pcbsys("set", "full-name=nobody", preexec_fn=run_as_nobody)
    assert (r.rc, r.err) == (0, b"")


def test_new_force_replaces_a_read_only_record_and_keeps_it_read_only(platform, user_node):
    node, preexec = user_node()
    os.chmod(node.path("PCBOARD.SYS"), 0o444)  # under Wine: the read-only attribute
    r = node.pcbsys("new", "--force", preexec_fn=preexec)
    assert (r.rc, r.err) == (0, b"")
    assert r.file("PCBOARD.SYS") == bytes(144)
    assert stat.S_IMODE(os.stat(node.path("PCBOARD.SYS")).st_mode) == 0o444
    assert node.entries() == sorted([platform.door, "PCBOARD.SYS"])


def test_a_new_record_from_nothing_has_the_usual_mode(make_node, posix_only):
    node = make_node(record=None)
    r = node.pcbsys("new", preexec_fn=lambda: os.umask(0o027))
    assert r.rc == 0
    assert stat.S_IMODE(os.stat(node.path("PCBOARD.SYS")).st_mode) == 0o640


@pytest.mark.parametrize("as_user", [False, True], ids=["as root or the owner", "as a user"])
@pytest.mark.parametrize("program", ["quendal /F", "pcbsys dropfile"])
def test_a_read_only_file_is_refused_for_everyone(platform, make_node, user_node, as_user,
                                                 program):
    name, command = PROGRAMS[program]
    if as_user:
        node, preexec = user_node()
    else:
        node, preexec = make_node(), None
    node.write(name, OLD)
    os.chmod(node.path(name), 0o444)
    r = run(node, platform, command, preexec_fn=preexec)
    if program == "quendal /F":
        assert (r.out, r.rc, r.interpreter()) == (CREATING + CREATE_FAILED, 1, None)
    else:
        assert (r.out, r.err, r.rc) == (b"", b"pcbsys: cannot write DOOR.SYS: Permission denied"
                                             b"\r\n", 1)
    assert r.file(name) == OLD
    assert sorted(set(node.entries()) - {"INTERP.LOG"}) == sorted(
        [platform.door, "PCBOARD.SYS", name])


@pytest.mark.parametrize("with_remote_inf", [True, False], ids=["REMOTE.INF there", "none"])
def test_a_read_only_node_directory(platform, user_node, posix_only, with_remote_inf):
    node, preexec = user_node()
    if preexec is None:
        pytest.skip("needs root to run as a user whom the directory's mode binds")
    if with_remote_inf:
        node.write("REMOTE.INF", b"PREVIOUS CALLER,9600,OLDPASS,1,ON AND A LONGER TAIL")
        os.chmod(node.path("REMOTE.INF"), 0o666)
    # The door writes nothing of its own here.
    node.write(platform.door, b"#!/bin/sh\nprintf 'DOOR OUTPUT\\r\\n'\n")
    os.chmod(node.dir, 0o555)
    try:
        r = node.run(platform.door, "/F", comspec=False, preexec_fn=preexec, timeout=10)
    finally:
        os.chmod(node.dir, 0o777)
    if with_remote_inf:
        assert (r.out, r.rc) == (CREATING + banner(b"JOHN DOE", b"2400") + DOOR_OUTPUT, 0)
        assert r.file("REMOTE.INF") == NEW_INF, "rewritten in place, the old tail cut"
    else:
        assert (r.out, r.rc) == (CREATING + CREATE_FAILED, 1)
        assert not r.exists("REMOTE.INF")
    assert not [e for e in node.entries() if e.startswith("REMOTE.INF.")]


@pytest.mark.parametrize("before", ["the node user's file", "no file, the user's record"])
@pytest.mark.parametrize("program", ["quendal /F", "pcbsys dropfile"])
def test_a_run_as_root_leaves_the_node_users_file_his(platform, user_node, posix_only, program,
                                                      before):
    node, as_user = user_node()
    if as_user is None:
        pytest.skip("needs root to give a file another owner")
    name, command = PROGRAMS[program]
    if before == "the node user's file":
        node.write(name, OLD)
        os.chmod(node.path(name), 0o644)
        os.chown(node.path(name), 65534, 65534)
    else:
        os.chown(node.path("PCBOARD.SYS"), 65534, 65534)  # a new file gets its owner
        assert not os.path.exists(node.path(name))
    assert run(node, platform, command).rc == 0
    info = os.stat(node.path(name))
    assert (stat.S_IMODE(info.st_mode), info.st_uid, info.st_gid) == (0o600, 65534, 65534)
    # The node's user can still replace it, and read what it holds.
    for log in ("INTERP.LOG", "DOOR.ARGS"):
        if os.path.exists(node.path(log)):
            os.remove(node.path(log))
    r = run(node, platform, command, preexec_fn=as_user)
    assert r.rc == 0, r.err
    assert os.stat(node.path(name)).st_uid == 65534


def test_several_case_variants_of_remote_inf_are_refused(platform, make_node, posix_only):
    node = make_node()
    for variant in ("Remote.Inf", "remote.inf"):
        node.write(variant, OLD)
    r = node.run(platform.door, "/F")
    assert (r.out, r.rc, r.interpreter()) == (CREATING + CREATE_FAILED, 1, None)
    assert r.err == (b"quendal: REMOTE.INF matches several files, which differ only in case: "
                     b"Remote.Inf, remote.inf\r\n")
    assert sorted(node.entries()) == sorted([platform.door, "PCBOARD.SYS", "Remote.Inf",
                                             "remote.inf"])


@pytest.mark.parametrize("length", [249, 250, 255])
def test_new_force_replaces_a_record_whose_name_is_as_long_as_a_name_may_be(make_node,
                                                                            posix_only, length):
    node = make_node(record=None)
    name = "p" * (length - 4) + ".sys"
    assert node.pcbsys("new", name).rc == 0
    node.write(name, caller())
    r = node.pcbsys("new", "--force", name)
    assert (r.rc, r.err) == (0, b"")
    assert r.file(name) == bytes(144)
    assert sorted(node.entries()) == sorted([node.platform.door, name])


PCBSYS_REFUSALS = [
    # (arguments, what is in the node, standard error)
    (["show", "--json", "adir"], "directory",
     b"pcbsys: cannot read adir: not a regular file\r\n"),
    (["show", "--", "-odd.sys"], None,
     b"pcbsys: cannot read -odd.sys: No such file or directory\r\n"),
    (["preview", "--file", "gone.sys", "/F"], None,
     b"pcbsys: cannot read gone.sys: No such file or directory\r\n"),
    (["show", "p" * 300], None,
     b"pcbsys: cannot read " + b"p" * 300 + b": File name too long\r\n"),
    (["show", "afile/PCBOARD.SYS"], "file",
     b"pcbsys: cannot read afile/PCBOARD.SYS: Not a directory\r\n"),
]


@pytest.mark.parametrize("args, entry, err", PCBSYS_REFUSALS, ids=[" ".join(c[0]) for c in
                                                                   PCBSYS_REFUSALS])
def test_pcbsys_says_why_on_standard_error(platform, make_node, args, entry, err):
    if platform.windows and (b"too long" in err or b"Not a directory" in err):
        pytest.skip("Windows' C runtime reports both as No such file or directory")
    node = make_node()
    if entry == "directory":
        os.mkdir(node.path(args[-1]))
    elif entry == "file":
        node.write(args[-1].split("/")[0], b"")
    r = node.pcbsys(*args, timeout=10)
    assert (r.out, r.err, r.rc) == (b"", err, 1)


def test_pcbsys_names_itself_when_standard_output_fails(make_node, posix_only):
    node = make_node()
    command, environment = node.command(["show"], comspec=False, program=node.platform.pcbsys)
    with open("/dev/full", "wb") as full:
        p = subprocess.run(command, cwd=node.dir, env=environment, stdout=full,
                           stderr=subprocess.PIPE, timeout=10)
    assert (p.returncode, p.stderr) == (1, b"pcbsys: cannot write standard output\r\n")
