"""Signals while a door runs: the launcher outlives the door, passes stop
requests on to the door's whole process group and leaves no door behind;
on Windows a killed launcher takes the door with it."""

import os
import pty
import select
import signal
import subprocess
import time

import pytest

from harness import CREATING, banner

INTERPRETERS = {"sh": None, "bash": "/bin/bash"}

# Every door notes its process group, then does what the case needs.
NOTE_GROUP = b"set -- $(cat /proc/$$/stat); echo $5 > DOOR.PGID.new; mv DOOR.PGID.new DOOR.PGID\n"


@pytest.fixture(params=sorted(INTERPRETERS))
def interpreter(request, platform):
    if platform.windows:
        pytest.skip("POSIX signals")
    return INTERPRETERS[request.param]


def add_door(node, body):
    node.write("door.sh", b"#!/bin/sh\n" + body)
    os.chmod(node.path("door.sh"), 0o755)


def start(node, interpreter, *args, **popen):
    env = {"COMSPEC": interpreter} if interpreter else None
    return node.start("door.sh", *args, comspec=interpreter is not None, env=env, **popen)


def door_group(node, timeout=10):
    deadline = time.monotonic() + timeout
    while not os.path.exists(node.path("DOOR.PGID")):
        assert time.monotonic() < deadline, "the door did not start"
        time.sleep(0.01)
    return int(open(node.path("DOOR.PGID")).read())


def group_is_gone(group):
    try:
        os.killpg(group, 0)
    except ProcessLookupError:
        return True
    return False


def wait_for_command(group, command, timeout=10):
    """Waits until a process of group runs command (by its /proc name)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)
            except OSError:
                continue
            if fields[0].endswith("(" + command) and int(fields[1].split()[2]) == group:
                return
        time.sleep(0.01)
    raise AssertionError(f"{command} did not start in group {group}")


def test_keyboard_interrupt_to_the_launchers_group(make_node, interpreter):
    node = make_node()
    add_door(node, b"trap 'echo INT >> DOOR.TRAPPED' INT\n" + NOTE_GROUP +
             b"sleep 1\necho done > DOOR.DONE\n")
    p = start(node, interpreter, "/E", start_new_session=True)
    door_group(node)
    os.killpg(p.pid, signal.SIGINT)
    out, err = p.communicate(timeout=20)
    # Still alive when the door ended, and it reports the door's outcome.
    assert (p.returncode, err) == (0, b"")
    assert os.path.exists(node.path("DOOR.DONE"))


@pytest.mark.parametrize("stop", [signal.SIGTERM, signal.SIGHUP], ids=["TERM", "HUP"])
def test_stop_request_is_passed_on(make_node, interpreter, stop):
    node = make_node()
    add_door(node, b"trap 'echo GOT > DOOR.GOT; exit 0' TERM HUP\n" + NOTE_GROUP + b"sleep 30\n")
    p = start(node, interpreter, "/F")
    group = door_group(node)
    # Sent while the door waits for sleep: a shell that takes a signal while
    # it forks the next command (dash does) may let that command run on.
    wait_for_command(group, "sleep")
    p.send_signal(stop)
    out, err = p.communicate(timeout=20)
    name = {signal.SIGTERM: b"15 (Terminated)", signal.SIGHUP: b"1 (Hangup)"}[stop]
    # After whatever the door's shell said about its own children.
    assert p.returncode == 1
    assert err.endswith(
        b"quendal: stopped by signal " + name + b"; the door door.sh was ended with it\r\n")
    assert out == CREATING + banner(b"JOHN DOE", b"2400"), "no held-back message lost"
    assert open(node.path("DOOR.GOT"), "rb").read() == b"GOT\n", "the door got it"
    assert group_is_gone(group), "no orphaned door"


def test_door_that_ignores_the_request_is_killed_after_the_grace_period(make_node, interpreter):
    node = make_node()
    add_door(node, b"trap '' TERM HUP\n" + NOTE_GROUP + b"sleep 60\n")
    p = start(node, interpreter, "/E")
    group = door_group(node)
    began = time.monotonic()
    p.send_signal(signal.SIGTERM)
    p.communicate(timeout=30)
    waited = time.monotonic() - began
    assert p.returncode == 1
    assert 9.5 < waited < 20, waited
    assert group_is_gone(group)


def test_door_starts_with_default_dispositions(make_node, interpreter):
    # The launcher's parent ignores SIGINT; the door still dies of it.
    node = make_node()
    add_door(node, b"kill -INT $$\necho survived > DOOR.SURVIVED\n")
    p = start(node, interpreter, "/E",
              preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN))
    out, err = p.communicate(timeout=20)
    assert p.returncode == 1
    assert err.endswith(b"quendal: the door door.sh was ended by signal 2 (Interrupt)\r\n")
    assert not os.path.exists(node.path("DOOR.SURVIVED"))


def read_until(master, wanted, timeout=10):
    """Terminal output up to and including wanted, or up to the end."""
    out = b""
    deadline = time.monotonic() + timeout
    while wanted is None or wanted not in out:
        left = deadline - time.monotonic()
        assert left > 0, out
        if not select.select([master], [], [], left)[0]:
            continue
        try:
            chunk = os.read(master, 4096)
        except OSError:  # EIO: the terminal's last user is gone
            break
        if not chunk:
            break
        out += chunk
    return out


def test_interactive_door_on_a_terminal(make_node, interpreter):
    node = make_node()
    add_door(node, NOTE_GROUP + b"printf 'ready\\n'\nread line\nprintf 'GOT:%s\\n' \"$line\"\n"
                   b"sleep 30\necho done > DOOR.DONE\n")
    command, environment = node.command(["door.sh", "/F"], comspec=interpreter is not None,
                                        env={"COMSPEC": interpreter} if interpreter else None)
    pid, master = pty.fork()  # the child leads a session with the terminal as its own
    if pid == 0:
        os.chdir(node.dir)
        os.execve(command[0], command, environment)
    try:
        read_until(master, b"ready")
        os.write(master, b"hello\n")
        read_until(master, b"GOT:hello")  # the door read what was typed
        # Typed while the door waits for sleep: a shell that catches SIGINT
        # between two commands (dash does) would let the next one run on.
        wait_for_command(door_group(node), "sleep")
        os.write(master, b"\x03")  # Ctrl+C
        out = read_until(master, None)
        _, status = os.waitpid(pid, 0)
    finally:
        os.close(master)
    # The launcher outlived the door and named the signal that ended it.
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 1, status
    assert b"quendal: the door door.sh was ended by signal 2 (Interrupt)" in out
    assert not os.path.exists(node.path("DOOR.DONE"))


def start_on_closed_pipe(node, interpreter):
    """The launcher started with standard output a pipe whose reader closed
    before it started: every write fails, however soon it comes."""
    read, write = os.pipe()
    os.close(read)
    try:
        return start(node, interpreter, "/F", stdout=write)
    finally:
        os.close(write)


def test_closed_output_pipe(make_node, interpreter):
    # The launcher's messages meet a closed pipe: a failure it reports, not
    # death by SIGPIPE. The door still gets SIGPIPE's default.
    node = make_node()
    add_door(node, b"sleep 0.2\nexit 0\n")
    p = start_on_closed_pipe(node, interpreter)
    err = p.stderr.read()
    assert (p.wait(timeout=20), err) == (1, b"quendal: cannot write standard output\r\n")

    add_door(node, b"sleep 0.2\nprintf x\necho after > AFTER\n")
    p = start_on_closed_pipe(node, interpreter)
    err = p.stderr.read()
    assert p.wait(timeout=20) == 1
    assert b"quendal: the door door.sh was ended by signal 13 (Broken pipe)\r\n" in err
    assert not os.path.exists(node.path("AFTER"))


def processes(pattern, directory):
    """Pids working in directory whose command line holds pattern (Wine shows
    a Windows program's own): other cases run the same programs meanwhile."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            line = open(f"/proc/{pid}/cmdline", "rb").read().replace(b"\0", b" ")
            here = os.readlink(f"/proc/{pid}/cwd")
        except OSError:
            continue
        if pattern in line and here == directory:
            found.append(int(pid))
    return found


def wait_for(predicate, timeout=20):
    deadline = time.monotonic() + timeout
    while not predicate():
        assert time.monotonic() < deadline
        time.sleep(0.1)


def test_door_ends_with_a_killed_launcher_on_windows(platform, make_node, windows_only):
    # The door runs in a job that the kernel closes with the launcher.
    node = make_node()
    node.write("DOOR.BAT", b"@echo off\r\nping -n 40 127.0.0.1 >nul\r\necho done > DONE.TXT\r\n")
    # No pipes: Wine's own helper processes may hold them open for long.
    p = node.start(platform.door, "/E", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: processes(b"ping -n 40 127.0.0.1", node.dir))
        launchers = processes(os.path.basename(platform.quendal).encode() + b" DOOR.BAT",
                              node.dir)
        assert len(launchers) == 1, launchers
        os.kill(launchers[0], signal.SIGKILL)
        wait_for(lambda: not processes(b"ping -n 40 127.0.0.1", node.dir), timeout=15)
    finally:
        p.kill()
        p.wait(timeout=30)
    assert not os.path.exists(node.path("DONE.TXT"))


def test_what_a_door_leaves_running_ends_with_it_on_windows(platform, make_node, windows_only):
    # The job keeps its kill-on-close limit: a program the door started and
    # left running is ended when the door ends, and the launcher says so.
    node = make_node()
    node.write("DOOR.BAT", b"@echo off\r\nstart /b ping -n 40 127.0.0.1 >nul\r\n")
    r = node.run(platform.door, "/E:nn", timeout=30)
    assert (r.rc, r.err) == (0, b"quendal: ended 1 process that the door DOOR.BAT left running\r\n")
    wait_for(lambda: not processes(b"ping -n 40 127.0.0.1", node.dir), timeout=15)
