"""Door sessions on a terminal, as a caller and a sysop meet them: Ctrl+Z,
fg, bg and & under a job-control shell, a host without job control, doors
that take the terminal at once, stop requests, ignored signals, what a door
leaves behind, a PID 1 that does not reap and a file-size limit. No case
may hang, lose a message or leave a process."""

import os
import pty
import resource
import select
import socket
import shutil
import signal
import subprocess
import sys
import time

import pytest

from harness import CREATE_FAILED, CREATING, NO_SPACE, banner

SHELLS = {"dash": "/bin/dash", "bash": "/bin/bash"}
PROMPT = b"QPROMPT> "
BASH_I = ["/bin/bash", "--norc", "--noprofile", "-i"]


@pytest.fixture(params=sorted(SHELLS))
def comspec(request, posix_only):
    path = SHELLS[request.param]
    if not os.path.exists(path):
        pytest.skip(f"{path} is not installed")
    return path


def add_door(node, body):
    node.write("door.sh", b"#!/bin/sh\n" + body)
    os.chmod(node.path("door.sh"), 0o755)


class Session:
    """A program on a terminal of its own (a pty), leading its session."""

    def __init__(self, node, argv, comspec):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "COMSPEC": comspec,
               "PS1": PROMPT.decode(), "TERM": "dumb", "Q": node.platform.quendal}
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(node.dir)
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        self.out = b""
        self.seen = 0

    def expect(self, wanted, timeout=10):
        """Waits for wanted in what the terminal shows after the last match."""
        deadline = time.monotonic() + timeout
        while wanted not in self.out[self.seen:]:
            left = deadline - time.monotonic()
            assert left > 0, (wanted, self.out)
            if select.select([self.master], [], [], left)[0]:
                try:
                    chunk = os.read(self.master, 4096)
                except OSError:
                    chunk = b""
                assert chunk, (wanted, self.out)
                self.out += chunk
        self.seen = self.out.index(wanted, self.seen) + len(wanted)

    def send(self, data):
        os.write(self.master, data)

    def status(self):
        """The launcher's status, asked of the interactive shell."""
        self.expect(PROMPT)
        # Quoted apart, so that the echo of the typed line does not match.
        self.send(b'echo "ST""ATUS=$?."\n')
        self.expect(b"STATUS=")
        start = self.seen
        self.expect(b".")
        return int(self.out[start:self.seen - 1])

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.master)


@pytest.fixture
def session():
    made = []

    def make(node, argv, comspec):
        s = Session(node, argv, comspec)
        made.append(s)
        return s

    yield make
    for s in made:
        s.close()


READER = b"printf 'ready\\n'\nread line\nprintf 'GOT:%s\\n' \"$line\"\n"


def test_ctrl_z_then_fg_gives_the_door_the_next_line(make_node, session, comspec):
    node = make_node()
    add_door(node, READER)
    s = session(node, BASH_I, comspec)
    s.expect(PROMPT)
    s.send(b'"$Q" door.sh /F\n')
    s.expect(b"ready")
    s.send(b"\x1a")  # Ctrl+Z
    s.expect(b"Stopped")
    s.expect(PROMPT)
    s.send(b"fg\n")
    s.expect(b"door.sh /F")  # the shell names the job it continues
    s.send(b"hello\n")
    s.expect(b"GOT:hello")
    assert s.status() == 0


@pytest.mark.parametrize("start", ["ctrl-z then bg", "started with &"])
def test_a_background_door_that_reads_stops_as_a_job_and_fg_resumes_it(make_node, session,
                                                                      comspec, start):
    node = make_node()
    add_door(node, READER)
    s = session(node, BASH_I, comspec)
    s.expect(PROMPT)
    if start == "started with &":
        s.send(b'"$Q" door.sh /F &\n')
    else:
        s.send(b'"$Q" door.sh /F\n')
        s.expect(b"ready")
        s.send(b"\x1a")
        s.expect(b"Stopped")
        s.expect(PROMPT)
        s.send(b"bg\n")
    s.expect(PROMPT)
    # The door reads the terminal from the background: the job stops.
    s.send(b"sleep 1; jobs\n")
    s.expect(b"Stopped")
    s.expect(PROMPT)
    s.send(b"fg\n")
    s.expect(b"door.sh /F")
    s.send(b"hello\n")
    s.expect(b"GOT:hello")
    assert s.status() == 0


@pytest.mark.parametrize("door", ["ctrl-c", "reads /dev/tty"])
def test_standard_input_not_the_terminal(make_node, session, comspec, door):
    node = make_node()
    if door == "ctrl-c":
        add_door(node, b"printf 'ready\\n'\nsleep 30\necho done > DOOR.DONE\n")
    else:
        add_door(node, b"printf 'ready\\n'\nread line < /dev/tty\nprintf 'GOT:%s\\n' \"$line\"\n")
    s = session(node, BASH_I, comspec)
    s.expect(PROMPT)
    s.send(b'"$Q" door.sh /F < /dev/null\n')
    s.expect(b"ready")
    if door == "ctrl-c":
        time.sleep(0.2)  # the door waits for sleep
        s.send(b"\x03")
        s.expect(b"quendal: the door door.sh was ended by signal 2 (Interrupt)")
        assert s.status() == 1
        assert not os.path.exists(node.path("DOOR.DONE"))
    else:
        s.send(b"hello\n")
        s.expect(b"GOT:hello")
        assert s.status() == 0


# A board host's sh -c in the terminal's foreground: nobody could type fg,
# so a stop (Ctrl+Z, or the door's own SIGSTOP) is continued at once.
@pytest.mark.parametrize("door, keys", [("reader", b"\x1a"), ("self-stopper", b"")],
                         ids=["ctrl-z", "its own SIGSTOP"])
def test_a_stop_without_job_control_never_freezes_the_node(make_node, session, comspec, door,
                                                           keys):
    node = make_node()
    add_door(node, READER if door == "reader" else SELF_STOPPER)
    s = session(node, ["/bin/sh", "-c", '"$Q" door.sh /F; echo STATUS=$?; sleep 5'], comspec)
    s.expect(b"ready")
    if keys:
        s.send(keys)
        time.sleep(0.3)
    s.send(b"hello\n")
    s.expect(b"GOT:hello")
    s.expect(b"STATUS=0")


def test_doors_that_take_the_terminal_at_once_are_never_stopped(make_node, session, comspec):
    # Each door changes the terminal's mode first thing: outside the
    # foreground that would stop it with SIGTTOU.
    node = make_node()
    add_door(node, b"exec stty -echo\n")
    s = session(node, BASH_I, comspec)
    s.expect(PROMPT)
    s.send(b'for i in $(seq 200); do "$Q" door.sh /E:nn > /dev/null || echo "B""AD"; done;'
           b' stty echo; echo "LOOP""-DONE"\n')
    s.expect(b"LOOP-DONE\r\n", timeout=120)
    assert b"BAD" not in s.out and b"Stopped" not in s.out


@pytest.mark.parametrize("door, status", [
    (b"trap 'echo done; exit 0' INT\nprintf 'ready\\n'\nsleep 30\n", 0),
    (b"printf 'ready\\n'\nexit 150\n", 0),
], ids=["traps ctrl-c and exits 0", "exit 150"])
def test_the_doors_own_status_decides(make_node, session, comspec, door, status):
    node = make_node()
    add_door(node, door)
    s = session(node, BASH_I, comspec)
    s.expect(PROMPT)
    s.send(b'"$Q" door.sh /F\n')
    s.expect(b"ready")
    if b"trap" in door:
        time.sleep(0.2)
        s.send(b"\x03")
        s.expect(b"done")
    assert s.status() == status
    assert b"quendal:" not in s.out


def start(node, comspec, *args, **popen):
    return node.start("door.sh", *args, env={"COMSPEC": comspec}, **popen)


def wait_for_file(node, name, timeout=10):
    deadline = time.monotonic() + timeout
    while not os.path.exists(node.path(name)):
        assert time.monotonic() < deadline, f"{name} did not appear"
        time.sleep(0.01)


@pytest.mark.parametrize("first, second", [(signal.SIGTERM, signal.SIGTERM),
                                           (signal.SIGHUP, signal.SIGTERM)],
                         ids=["TERM then TERM", "HUP then TERM"])
def test_a_second_stop_request_is_dropped(make_node, comspec, first, second):
    node = make_node()
    add_door(node, b"trap 'sleep 1; exit 0' TERM HUP\necho > DOOR.READY\nsleep 30 &\nwait\n")
    p = start(node, comspec, "/F")
    wait_for_file(node, "DOOR.READY")
    time.sleep(0.1)
    p.send_signal(first)
    time.sleep(0.3)  # the door is in its trap
    p.send_signal(second)
    out, err = p.communicate(timeout=20)
    name = {signal.SIGTERM: b"15 (Terminated)", signal.SIGHUP: b"1 (Hangup)"}[first]
    assert p.returncode == 1
    assert err.endswith(b"quendal: stopped by signal " + name +
                        b"; the door door.sh was ended with it\r\n")
    assert out == CREATING + banner(b"JOHN DOE", b"2400"), "no held-back message lost"


@pytest.mark.parametrize("stop", [signal.SIGTERM, signal.SIGHUP], ids=["TERM", "HUP (nohup)"])
def test_an_ignored_stop_request_is_no_stop_request(make_node, comspec, stop):
    node = make_node()
    add_door(node, b"trap 'echo GOT > DOOR.GOT' TERM HUP\necho > DOOR.READY\nsleep 1\n")
    p = start(node, comspec, "/F", preexec_fn=lambda: signal.signal(stop, signal.SIG_IGN))
    wait_for_file(node, "DOOR.READY")
    p.send_signal(stop)
    out, err = p.communicate(timeout=20)
    assert (p.returncode, err) == (0, b"")
    assert not os.path.exists(node.path("DOOR.GOT")), "the door was not signalled"


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


@pytest.mark.parametrize("door, status, cause", [
    (b"sleep 30 &\necho $! > LEFT.PID\n", 0, b""),
    (b"sleep 30 &\necho $! > LEFT.PID\nkill -9 $$\n", 1,
     b"quendal: the door door.sh was ended by signal 9 (Killed)\r\n"),
], ids=["ended by itself", "killed with kill -9"])
def test_what_a_door_leaves_running_is_ended(make_node, comspec, door, status, cause):
    node = make_node()
    add_door(node, door)
    r = node.run("door.sh", "/F", env={"COMSPEC": comspec}, timeout=20)
    left = int(open(node.path("LEFT.PID")).read())
    assert r.rc == status
    assert r.err == b"quendal: ended 1 process that the door door.sh left running\r\n" + cause
    assert not running(left)


# An init that only waits for its own child, as some containers' PID 1 does.
NON_REAPING_INIT = """
import os, sys, time
pid = os.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
started = time.monotonic()
os.waitpid(pid, 0)
print("\\nELAPSED", round(time.monotonic() - started, 3))
"""


def test_a_pid_1_that_does_not_reap(make_node, comspec):
    unshare = shutil.which("unshare")
    if os.geteuid() != 0 or unshare is None:
        pytest.skip("needs root and unshare for a PID namespace")
    node = make_node()
    # Orphans that end just after the door: reparented to the launcher, which
    # reaps them, or they would stay zombies of the group.
    add_door(node, b"( sleep 0.2; exit 0 ) &\n( sleep 0.2; exit 0 ) &\necho > DOOR.ENDED\n")
    command = [unshare, "-fp", "--mount-proc", sys.executable, "-c", NON_REAPING_INIT,
               node.platform.quendal, "door.sh", "/F"]
    p = subprocess.run(command, cwd=node.dir, env={"COMSPEC": comspec, "PATH": os.environ["PATH"]},
                       capture_output=True, timeout=30)
    assert p.returncode == 0, p.stderr
    assert float(p.stdout.split(b"ELAPSED")[-1]) < 1.5, "ended within a second of the door"


def no_file_size():
    """A preexec_fn: no file may grow at all; SIGXFSZ left at its default."""
    resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))


@pytest.mark.parametrize("program", ["quendal /F", "pcbsys new"])
def test_a_file_size_limit_is_a_reported_failure(make_node, posix_only, program):
    node = make_node(record=None if program == "pcbsys new" else b"")
    before = node.entries()
    if program == "quendal /F":
        r = node.run("door.sh", "/F", comspec=False, preexec_fn=no_file_size, timeout=10)
        assert (r.out, r.rc) == (CREATING + CREATE_FAILED, 1)
    else:
        r = node.pcbsys("new", preexec_fn=no_file_size, timeout=10)
        assert (r.rc, r.err) == (1, b"pcbsys: cannot create PCBOARD.SYS: " + NO_SPACE + b"\r\n")
    assert node.entries() == before, "no temporary file left"


SELF_STOPPER = b"printf 'ready\\n'\nkill -STOP 0\nread line\nprintf 'GOT:%s\\n' \"$line\"\n"


# Jobs that stop as one under bash -i, then fg gives the door its input:
# (the command line, the door, how the job comes to stop)
STOPPED_JOBS = {
    "Ctrl+Z on a pipeline": (b'"$Q" door.sh /F | cat', READER, "ctrl-z"),
    "a door's own SIGSTOP": (b'"$Q" door.sh /F', SELF_STOPPER, "itself"),
    "a reading door in a background pipeline": (b'"$Q" door.sh /F | cat &', READER, "jobs"),
}


@pytest.mark.parametrize("label", sorted(STOPPED_JOBS))
def test_a_job_stops_as_one_and_fg_brings_the_door_back(make_node, session, comspec, label):
    command, door, how = STOPPED_JOBS[label]
    node = make_node()
    add_door(node, door)
    s = session(node, BASH_I, comspec)
    s.expect(PROMPT)
    s.send(command + b"\n")
    if how == "jobs":
        s.expect(PROMPT)
        s.send(b"sleep 1; jobs -l\n")
    else:
        s.expect(b"ready")
        if how == "ctrl-z":
            s.send(b"\x1a")  # one Ctrl+Z gives the prompt back: cat stops too
    s.expect(b"Stopped")
    s.expect(PROMPT, timeout=5)
    s.send(b"fg\n")
    s.expect(b"door.sh /F")
    s.send(b"hello\n")
    s.expect(b"GOT:hello")
    assert s.status() == 0


# A host's child in a process group of its own, in a session without a
# terminal: nobody there could continue a stopped job.
OWN_GROUP_HOST = """
import os, sys
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    os.execv(sys.argv[1], sys.argv[1:])
print("STATUS", os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
"""


def test_a_host_in_its_own_group_without_a_terminal(make_node, comspec):
    node = make_node()
    add_door(node, b"kill -STOP $$\necho > DOOR.DONE\n")
    command = [sys.executable, "-c", OWN_GROUP_HOST, node.platform.quendal, "door.sh", "/F"]
    p = subprocess.run(command, cwd=node.dir, env={"COMSPEC": comspec, "PATH": os.environ["PATH"]},
                       stdin=subprocess.DEVNULL, capture_output=True, start_new_session=True,
                       timeout=20)
    assert p.stdout.endswith(b"STATUS 0\n"), p
    assert os.path.exists(node.path("DOOR.DONE"))


def test_ctrl_z_bg_fg_then_ctrl_c_reaches_the_door(make_node, session, comspec):
    node = make_node()
    # Its one child is started before "ready": dash starts children with
    # vfork, and a Ctrl+Z that stops a child before its exec leaves the door
    # itself unstoppable in vfork until the child goes on, under any shell.
    add_door(node, b"trap 'echo INT-SEEN; exit 0' INT\nsleep 30 &\nprintf 'ready\\n'\nwait\n")
    s = session(node, BASH_I, comspec)
    s.expect(PROMPT)
    s.send(b'"$Q" door.sh /F\n')
    s.expect(b"ready")
    s.send(b"\x1a")
    s.expect(b"Stopped")
    s.expect(PROMPT)
    s.send(b"bg\n")
    s.expect(PROMPT)
    s.send(b"fg\n")  # bash sends no SIGCONT to a running job
    s.expect(b"door.sh /F")
    time.sleep(0.3)
    s.send(b"\x03")
    s.expect(b"INT-SEEN")
    assert s.status() == 0


def test_started_with_and_then_fg_a_door_that_reads_later_never_stops(make_node, session,
                                                                      comspec):
    node = make_node()
    add_door(node, b"sleep 1\n" + READER)
    s = session(node, BASH_I, comspec)
    s.expect(PROMPT)
    s.send(b'"$Q" door.sh /F &\n')
    s.expect(PROMPT)
    s.send(b"fg\n")
    s.expect(b"door.sh /F")
    s.expect(b"ready")
    s.send(b"hello\n")
    s.expect(b"GOT:hello")
    assert s.status() == 0
    assert b"Stopped" not in s.out


# No /dev/tty, as in a chroot that lacks it: a private /dev with only null.
# What /dev/tty is in a mount namespace of the run's own: none at all (a
# chroot without it), or /dev/null bound over it (some containers).
ODD_DEV_TTY = {
    "none": 'mount -t tmpfs none /dev && mknod -m 666 /dev/null c 1 3 && exec "$@"',
    "/dev/null": 'mount --bind /dev/null /dev/tty && exec "$@"',
}


def in_namespace(setup):
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        pytest.skip("needs root and unshare for a mount namespace")
    return [shutil.which("unshare"), "-m", "sh", "-c", setup, "sh"]


@pytest.fixture(params=sorted(ODD_DEV_TTY))
def odd_dev_tty(request):
    return in_namespace(ODD_DEV_TTY[request.param])


@pytest.fixture
def no_dev_tty():
    return in_namespace(ODD_DEV_TTY["none"])


@pytest.mark.parametrize("host", ["bash -i", "sh -c"])
def test_whatever_dev_tty_is_the_door_still_gets_the_terminal(make_node, session, comspec,
                                                              odd_dev_tty, host):
    node = make_node()
    add_door(node, READER)
    if host == "bash -i":
        s = session(node, odd_dev_tty + BASH_I, comspec)
        s.expect(PROMPT)
        s.send(b'"$Q" door.sh /F\n')
    else:
        s = session(node, odd_dev_tty + ["/bin/sh", "-c", '"$Q" door.sh /F; echo STATUS=$?'],
                    comspec)
    s.expect(b"ready")
    s.send(b"hello\n")
    s.expect(b"GOT:hello")
    if host == "bash -i":
        assert s.status() == 0
    else:
        s.expect(b"STATUS=0")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def test_a_door_stopping_for_a_terminal_it_cannot_get_is_paced(make_node, session, comspec,
                                                               no_dev_tty):
    # The launcher's streams are files and there is no /dev/tty, so it has
    # no terminal to give; the door reads the terminal from a descriptor it
    # inherited, from the background, and stops each time.
    node = make_node()
    add_door(node, b"echo $PPID > LAUNCHER.PID\nread line <&9\n")
    host = 'exec 9<&0; "$Q" door.sh /F </dev/null >OUT 2>ERR; echo STATUS=$?'
    s = session(node, no_dev_tty + ["/bin/bash", "-c", host], comspec)
    wait_for_file(node, "LAUNCHER.PID")
    time.sleep(0.2)
    launcher = int(open(node.path("LAUNCHER.PID")).read())
    before = cpu_seconds(launcher)
    time.sleep(3)
    assert cpu_seconds(launcher) - before < 0.15, "under 5 % of a CPU"
    assert open(node.path("ERR"), "rb").read() == (
        b"quendal: the door door.sh keeps stopping for the terminal, which the launcher cannot "
        b"give it; it is continued four times a second\r\n")
    os.kill(launcher, signal.SIGTERM)  # the door goes with it
    s.expect(b"STATUS=1")


# The caller's line without any option: standard input, when it is a
# terminal or a socket, is watched for a hang-up and never read.
SPINS_ON_EIO = b"trap '' HUP\necho > DOOR.READY\nwhile :; do read x; done 2>/dev/null\n"
IGNORES_ALL = b"trap '' HUP TERM INT QUIT\necho > DOOR.READY\nwhile :; do sleep 0.1; done\n"


@pytest.mark.parametrize("door", [SPINS_ON_EIO, IGNORES_ALL], ids=["spins on EIO", "ignores all"])
@pytest.mark.parametrize("line", ["pty", "socket"])
def test_a_door_goes_when_the_callers_line_hangs_up(make_node, comspec, line, door):
    node = make_node()
    add_door(node, door)
    if line == "pty":
        master, slave = pty.openpty()
        near, far = slave, master
    else:
        a, b = socket.socketpair()
        near, far = a.detach(), b.detach()
    with open(node.path("ERR"), "wb") as err:
        p = start(node, comspec, "/F", stdin=near, stdout=near, stderr=err)
    os.close(near)
    wait_for_file(node, "DOOR.READY")
    time.sleep(0.2)
    started = time.monotonic()
    os.close(far)  # the caller is gone
    p.wait(timeout=15)
    assert time.monotonic() - started < 12
    assert p.returncode == 1
    assert open(node.path("ERR"), "rb").read().endswith(b"quendal: the caller hung up\r\n"), \
        open(node.path("ERR"), "rb").read()
    assert subprocess.run(["pgrep", "-f", node.path("door.sh")], capture_output=True).stdout == b""


def test_a_pipe_closed_by_its_writer_is_no_hang_up(make_node, comspec):
    node = make_node()
    add_door(node, b"cat > GOT.TXT\nsleep 0.5\necho > DOOR.DONE\n")
    p = start(node, comspec, "/F", stdin=subprocess.PIPE)
    out, err = p.communicate(b"batch input\n", timeout=20)
    assert (p.returncode, err) == (0, b"")
    assert os.path.exists(node.path("DOOR.DONE"))
