"""The caller's line under load: a caller who stops reading never freezes
the node, a door that stops reading loses no key, descriptors shared with
the host keep their flags, and a raw caller's bytes pass unchanged both
ways, binary transfers included."""

import fcntl
import hashlib
import os
import pty
import select
import signal
import socket
import struct
import subprocess
import termios
import time
import tty

import pytest

from callers import caller_line  # noqa: F401 (a fixture)
from harness import require


@pytest.fixture(autouse=True)
def linux_only(posix_only):
    pass


def add_door(node, body, name="door.sh"):
    node.write(name, b"#!/bin/sh\n" + body)
    os.chmod(node.path(name), 0o755)


def environment(**extra):
    env = {"PATH": os.environ["PATH"], "COMSPEC": "/bin/sh", "LANG": "C.UTF-8"}
    env.update(extra)
    return env


class SocketCaller:
    """The launcher with a socket as its standard input and output, as inetd
    or a telnet host would start it; the test holds the caller's end."""

    def __init__(self, node, args, env=None, preexec=None, buffer=None):
        self.node = node
        self.ours, theirs = socket.socketpair()
        if buffer is not None:  # a slow link's: little room on the way
            theirs.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, buffer)
            self.ours.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, buffer)
        self.err = open(node.path("LAUNCHER.ERR"), "wb")
        self.p = subprocess.Popen([node.platform.quendal] + list(args), cwd=node.dir,
                                  env=env or environment(), stdin=theirs, stdout=theirs,
                                  stderr=self.err, start_new_session=True, preexec_fn=preexec)
        theirs.close()
        self.out = b""

    def read_until(self, wanted, timeout=15):
        deadline = time.monotonic() + timeout
        self.ours.setblocking(False)
        while wanted not in self.out:
            assert time.monotonic() < deadline, (wanted, self.out[-200:])
            if select.select([self.ours], [], [], 0.2)[0]:
                chunk = self.ours.recv(1 << 20)
                assert chunk, (wanted, self.out[-200:])
                self.out += chunk

    def read_to_end(self, timeout=30):
        deadline = time.monotonic() + timeout
        self.ours.setblocking(False)
        while time.monotonic() < deadline:
            if select.select([self.ours], [], [], 0.2)[0]:
                chunk = self.ours.recv(1 << 20)
                if not chunk:
                    return
                self.out += chunk
            elif self.p.poll() is not None:
                return

    def finish(self, timeout=30):
        self.read_to_end(timeout)
        rc = self.p.wait(timeout=timeout)
        self.err.close()
        return rc, open(self.node.path("LAUNCHER.ERR"), "rb").read()

    def close(self):
        if self.p.poll() is None:
            self.p.kill()
            self.p.wait()
        self.ours.close()


@pytest.fixture
def socket_caller():
    made = []

    def make(*args, **kwargs):
        c = SocketCaller(*args, **kwargs)
        made.append(c)
        return c

    yield make
    for c in made:
        c.close()


def gone(pid):
    """True when pid has ended (a zombie has)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:  # no such file, or reaped between the open and the read
        return True


def wait_for_file(node, name, timeout=10):
    deadline = time.monotonic() + timeout
    while not os.path.exists(node.path(name)) or not open(node.path(name)).read().strip():
        assert time.monotonic() < deadline, f"{name} never came"
        time.sleep(0.02)
    return open(node.path(name)).read().strip()


# The door floods a caller who reads nothing at all.
FLOOD = b"echo $$ > DOOR.PID\nexec yes 'the door floods the line'\n"
# Four seconds a minute: the 1-minute limit ends at 4 s, a stall of 1 at 4 s.
SCALE = 4


def test_a_limit_ends_a_door_whose_caller_reads_nothing_on_time(make_node, socket_caller):
    node = make_node()
    add_door(node, FLOOD)
    started = time.monotonic()
    c = socket_caller(node, ["--time-limit=1", "--charset=binary", "door.sh", "/F"],
                      env=environment(QUENDAL_SECONDS_PER_MINUTE=str(SCALE)))
    door = int(wait_for_file(node, "DOOR.PID"))
    while not gone(door):
        assert time.monotonic() - started < SCALE + 2, "the door outlived the limit"
        time.sleep(0.05)
    assert time.monotonic() - started > SCALE - 0.5
    # Its last words cannot reach a caller who takes nothing: a bounded wait.
    assert c.p.wait(timeout=10) == 1
    assert open(node.path("LAUNCHER.ERR"), "rb").read() == b"quendal: the caller's time ran out\r\n"


def test_a_stop_request_is_acted_on_while_the_caller_reads_nothing(make_node, socket_caller):
    node = make_node()
    add_door(node, FLOOD)
    c = socket_caller(node, ["--charset=binary", "door.sh", "/F"])
    door = int(wait_for_file(node, "DOOR.PID"))
    time.sleep(1)  # every buffer on the way is full by now
    sent = time.monotonic()
    c.p.send_signal(signal.SIGTERM)
    rc = c.p.wait(timeout=10)
    assert time.monotonic() - sent < 1.5
    assert gone(door)
    assert rc == 1
    assert open(node.path("LAUNCHER.ERR"), "rb").read().startswith(b"quendal: stopped by signal 15")


def test_a_caller_who_takes_nothing_for_the_stall_time_is_gone(make_node, caller_line):
    # On a terminal of the caller's own that stops being read, as a client
    # that pauses output, behind a stalled TCP peer.
    node = make_node()
    add_door(node, FLOOD)
    log = node.path("doors.log")
    c = caller_line(node, ["--stall=1", f"--log={log}", "door.sh", "/F"],
                    env={"QUENDAL_SECONDS_PER_MINUTE": str(SCALE)})
    before = termios.tcgetattr(c.master)
    door = int(wait_for_file(node, "DOOR.PID"))
    started = time.monotonic()
    rc = c.p.wait(timeout=20)
    took = time.monotonic() - started
    assert SCALE - 0.5 < took < SCALE + 3
    assert rc == 1 and gone(door)
    c.err.close()
    assert open(node.path("LAUNCHER.ERR"), "rb").read() == (
        b"quendal: the caller took no output for 1 minute\r\n")
    assert b" outcome=stalled " in open(log, "rb").read()
    assert termios.tcgetattr(c.master) == before, "the caller's terminal as it was"


def test_a_door_that_reads_nothing_for_a_while_loses_no_key(make_node, caller_line):
    node = make_node()
    log = node.path("doors.log")
    add_door(node, b"printf 'ready\\r\\n'\nsleep 5\nhead -c 20480 > GOT\nprintf 'done\\r\\n'\n")
    c = caller_line(node, ["--idle=10", f"--log={log}", "door.sh", "/F"])
    c.read_until(b"ready")
    typed = bytes(b"abcdefghijklmnopqrstuvwxyz"[i % 26] for i in range(20480))
    for i in range(0, len(typed), 1024):
        c.send(typed[i:i + 1024])
    c.read_until(b"done", timeout=20)
    assert c.finish() == (0, b"")
    assert open(node.path("GOT"), "rb").read() == typed
    assert b" from-caller=20480 " in open(log, "rb").read()


def non_blocking_pipe():
    """(what the test reads, the launcher's stdin and stdout, the shared
    descriptor, what to close): a pipe as the host left it, and a caller's
    input that stays open and types nothing."""
    out_r, out_w = os.pipe()
    in_r, in_w = os.pipe()
    fcntl.fcntl(out_w, fcntl.F_SETFL, fcntl.fcntl(out_w, fcntl.F_GETFL) | os.O_NONBLOCK)
    return out_r, in_r, out_w, out_w, [out_r, out_w, in_r, in_w]


def non_blocking_terminal():
    master, slave = pty.openpty()
    tty.setraw(slave)
    fcntl.fcntl(slave, fcntl.F_SETFL, fcntl.fcntl(slave, fcntl.F_GETFL) | os.O_NONBLOCK)
    return master, slave, slave, slave, [master, slave]


@pytest.mark.parametrize("make", [non_blocking_pipe, non_blocking_terminal],
                         ids=["pipe", "terminal"])
def test_an_inherited_non_blocking_output_loses_nothing(make_node, make):
    node = make_node()
    add_door(node, b"head -c 4194304 /dev/zero | tr '\\0' 'q'\n")
    reader, stdin, stdout, shared, opened = make()
    log = node.path("doors.log")
    p = subprocess.Popen([node.platform.quendal, "--charset=binary", f"--log={log}", "door.sh",
                          "/E:nn"],
                         cwd=node.dir, env=environment(), stdin=stdin, stdout=stdout,
                         stderr=subprocess.PIPE, start_new_session=True)
    got = 0
    try:
        deadline = time.monotonic() + 60
        while got < 4194304 and time.monotonic() < deadline:
            time.sleep(0.001)  # a reader slower than the door
            if select.select([reader], [], [], 0.5)[0]:
                got += len(os.read(reader, 65536).replace(b"\r\n", b""))
        assert p.wait(timeout=30) == 0
        assert got == 4194304
        assert fcntl.fcntl(shared, fcntl.F_GETFL) & os.O_NONBLOCK, "the host's flags as they were"
        assert b" to-caller=4194304 " in open(log, "rb").read(), "what the caller was given"
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
        for fd in opened:
            os.close(fd)


def test_a_slow_caller_gets_what_the_door_wrote_just_before_it_ended(make_node, socket_caller):
    # 20 KB at about 2 KB/s through a link with little room: the drain
    # lasts while the caller takes bytes, not a fixed time.
    node = make_node()
    add_door(node, b"head -c 20000 /dev/zero | tr '\\0' 'z'\nprintf 'THE END'\n")
    c = socket_caller(node, ["--charset=binary", "door.sh", "/E:nn"], buffer=4096)
    c.ours.setblocking(True)
    while not c.out.endswith(b"THE END"):
        time.sleep(0.05)
        chunk = c.ours.recv(100)
        assert chunk, len(c.out)
        c.out += chunk
    assert c.p.wait(timeout=10) == 0
    assert c.out == b"z" * 20000 + b"THE END"


ALL_BYTES = bytes(range(256))


def test_a_raw_caller_gets_and_gives_all_256_byte_values(make_node, socket_caller):
    node = make_node()
    add_door(node, b"printf 'ready'\nhead -c 256 > GOT\ncat GOT\nprintf 'end'\n")
    c = socket_caller(node, ["--charset=binary", "door.sh", "/E:nn"])
    c.read_until(b"ready")
    c.ours.sendall(ALL_BYTES)
    assert c.finish() == (0, b"")
    assert open(node.path("GOT"), "rb").read() == ALL_BYTES
    assert c.out.endswith(b"ready" + ALL_BYTES + b"end")


def stty_of_door(node, run):
    add_door(node, b"stty -a > STTY\n")
    run()
    return open(node.path("STTY")).read()


def test_the_doors_terminal_is_the_callers(make_node, socket_caller):
    # A socket: a raw line of 80x24.
    node = make_node()
    c = socket_caller(node, ["--charset=binary", "door.sh", "/E:nn"])
    modes = " " + stty_of_door(node, c.finish).replace("\n", " ")
    assert "rows 24; columns 80;" in modes
    for flag in ("-opost", "-echo", "-icrnl", "-inlcr", "cs8", "-icanon"):
        assert f" {flag} " in modes, flag

    # A terminal: its own modes and size, a change of size passed on.
    node = make_node()
    add_door(node, b"stty -a > STTY\nprintf 'ready\\r\\n'\nread x\nstty size > SIZE\n")
    master, slave = pty.openpty()
    attributes = termios.tcgetattr(slave)
    attributes[3] &= ~termios.ECHOE  # a mode nobody's default has
    termios.tcsetattr(slave, termios.TCSANOW, attributes)
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 33, 101, 0, 0))
    p = subprocess.Popen([node.platform.quendal, "--charset=binary", "door.sh", "/E:nn"],
                         cwd=node.dir, env=environment(), stdin=slave, stdout=slave,
                         stderr=subprocess.PIPE, start_new_session=True)
    try:
        out = b""
        while b"ready" not in out:
            assert select.select([master], [], [], 10)[0], out
            out += os.read(master, 4096)
        modes = " " + open(node.path("STTY")).read().replace("\n", " ")
        assert "rows 33; columns 101;" in modes
        assert " -echoe" in modes and " icanon" in modes and " opost" in modes
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 120, 0, 0))
        p.send_signal(signal.SIGWINCH)  # as the kernel does for the terminal's session
        time.sleep(0.3)
        os.write(master, b"x\r")
        assert p.wait(timeout=10) == 0
        assert open(node.path("SIZE")).read() == "40 120\n"
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
        os.close(master)
        os.close(slave)


@pytest.mark.parametrize("door_sends", [True, False], ids=["door sends", "caller sends"])
def test_a_zmodem_transfer_passes_unchanged(make_node, tmp_path, door_sends):
    sz, rz = require("sz", "lrzsz"), require("rz", "lrzsz")
    node = make_node()
    payload = os.urandom(1 << 20)
    far = tmp_path / "far"
    far.mkdir()
    if door_sends:
        node.write("payload.bin", payload)
        add_door(node, f"exec {sz} -q payload.bin\n".encode())
        peer, received = [rz, "-q"], far / "payload.bin"
    else:
        (far / "payload.bin").write_bytes(payload)
        add_door(node, f"mkdir -p in && cd in && exec {rz} -q\n".encode())
        peer, received = [sz, "-q", "payload.bin"], os.path.join(node.dir, "in", "payload.bin")
    ours, theirs = socket.socketpair()
    launcher = subprocess.Popen([node.platform.quendal, "--charset=binary", "door.sh", "/E:nn"],
                                cwd=node.dir, env=environment(), stdin=theirs, stdout=theirs,
                                stderr=subprocess.PIPE, start_new_session=True)
    # The host holds the caller's connection while the door runs too (theirs
    # stays open here) and sends nothing more after it: an rz waiting for
    # the "OO" that sz flushes from its pty on its way out (a pty's drain
    # waits for nothing) reads the end at once, rather than retrying three
    # times ten seconds.
    far_end = subprocess.Popen(peer, cwd=far, stdin=ours, stdout=ours, stderr=subprocess.DEVNULL)
    try:
        assert launcher.wait(timeout=120) == 0
        theirs.shutdown(socket.SHUT_WR)
        assert far_end.wait(timeout=30) == 0
        digest = hashlib.sha256(open(received, "rb").read()).hexdigest()
        assert digest == hashlib.sha256(payload).hexdigest()
    finally:
        for p in (far_end, launcher):
            if p.poll() is None:
                p.kill()
                p.wait()
        ours.close()
        theirs.close()


def ignoring(*signals):
    def preexec():
        for number in signals:
            signal.signal(number, signal.SIG_IGN)
    return preexec


# Each signal row in the direct run and behind the line.
MODES = {"direct": [], "relayed": ["--idle=10"]}


@pytest.mark.parametrize("mode", sorted(MODES))
def test_a_run_started_with_sigchld_ignored_sees_its_door_end(make_node, socket_caller, mode):
    node = make_node()
    add_door(node, b"printf 'bye\\r\\n'\nexit 3\n")
    started = time.monotonic()
    c = socket_caller(node, MODES[mode] + ["door.sh", "/E:nn"], preexec=ignoring(signal.SIGCHLD))
    assert c.finish(timeout=10) == (0, b"")
    assert time.monotonic() - started < 5
    assert c.out.endswith(b"bye\r\n")


@pytest.mark.parametrize("mode", sorted(MODES))
def test_a_sighup_ignored_at_the_start_is_no_hang_up(make_node, socket_caller, mode):
    # nohup: the host meant the launcher to outlive a hang-up signal.
    node = make_node()
    add_door(node, b"printf 'ready\\r\\n'\nsleep 1\nprintf 'still here\\r\\n'\n")
    c = socket_caller(node, MODES[mode] + ["door.sh", "/E:nn"], preexec=ignoring(signal.SIGHUP))
    c.read_until(b"ready")
    c.p.send_signal(signal.SIGHUP)
    assert c.finish() == (0, b"")
    assert c.out.endswith(b"still here\r\n")


def test_a_stop_request_during_the_drain_is_acted_on(make_node, socket_caller):
    # The door has ended; its last output (less than the relay holds) waits
    # for a caller who reads nothing, behind a link with little room.
    node = make_node()
    add_door(node, b"exec head -c 60000 /dev/zero\n")
    c = socket_caller(node, ["--charset=binary", "door.sh", "/E:nn"], buffer=4096)
    time.sleep(1.5)
    sent = time.monotonic()
    c.p.send_signal(signal.SIGTERM)
    rc = c.p.wait(timeout=10)
    assert time.monotonic() - sent < 1.5
    assert rc == 1
    assert open(node.path("LAUNCHER.ERR"), "rb").read().startswith(b"quendal: stopped by signal 15")


def test_a_launcher_killed_outright_takes_the_door_along(make_node, socket_caller):
    node = make_node()
    add_door(node, b"trap '' HUP TERM\necho $$ > DOOR.PID\nwhile :; do sleep 0.1; done\n")
    c = socket_caller(node, ["--idle=10", "door.sh", "/E:nn"])
    door = int(wait_for_file(node, "DOOR.PID"))
    c.p.kill()
    c.p.wait()
    deadline = time.monotonic() + 5
    while not gone(door):
        assert time.monotonic() < deadline, "the door outlived its launcher"
        time.sleep(0.05)


def test_a_line_option_after_the_door_is_named_as_ignored(make_node, socket_caller):
    node = make_node()
    add_door(node, b"exit 0\n")
    c = socket_caller(node, ["door.sh", "/F", "--idle=1", "--dos", "--other"])
    assert c.finish() == (0, b"quendal: ignored after the mode: --idle=1, --dos (the launcher's "
                             b"options go before the door)\r\n")


def tmux_screen(tmux, socket_path, env):
    return subprocess.run([tmux, "-S", socket_path, "capture-pane", "-p"], env=env,
                          capture_output=True, timeout=10).stdout.decode("utf-8", "replace")


@pytest.mark.parametrize("typing", [False, True], ids=["walked away", "types"])
def test_the_terminals_own_answers_are_no_activity(make_node, tmp_path, typing):
    tmux = require("tmux", "tmux")
    # A door that asks where the cursor is ten times a second; tmux answers.
    node = make_node()
    add_door(node, b"stty raw -echo\nwhile :; do printf '\\033[6n'; sleep 0.1; done\n")
    socket_path = str(tmp_path / "tmux.sock")
    env = environment(TERM="xterm", QUENDAL_SECONDS_PER_MINUTE="4")
    command = (f"cd {node.dir} && {node.platform.quendal} --idle=1 door.sh /E:nn; "
               f"echo STATUS=$?; sleep 30")
    subprocess.run([tmux, "-S", socket_path, "new-session", "-d", "-x", "80", "-y", "24",
                    command], env=env, check=True, timeout=10)
    try:
        started = time.monotonic()
        screen = ""
        while "STATUS=" not in screen and time.monotonic() - started < 12:
            if typing:
                subprocess.run([tmux, "-S", socket_path, "send-keys", "x"], env=env, timeout=10)
            time.sleep(0.5)
            screen = tmux_screen(tmux, socket_path, env)
        took = time.monotonic() - started
        if typing:
            assert "STATUS=" not in screen, "a caller who types stays"
        else:
            assert "Are you there? Press a key within 1 seconds." in screen
            assert "STATUS=1" in screen and took < 8, (took, screen)
    finally:
        subprocess.run([tmux, "-S", socket_path, "kill-server"], env=env, timeout=10)


@pytest.mark.parametrize("mode", sorted(MODES))
def test_a_stop_request_reaches_the_door_as_sigterm(make_node, socket_caller, mode):
    # The same in every mode: the door hears SIGTERM and may say goodbye.
    node = make_node()
    add_door(node, b"trap 'printf \"got TERM\\r\\n\"; exit 0' TERM\nprintf 'ready\\r\\n'\n"
                   b"while :; do sleep 0.1; done\n")
    c = socket_caller(node, MODES[mode] + ["door.sh", "/E:nn"])
    c.read_until(b"ready")
    c.p.send_signal(signal.SIGTERM)
    rc, err = c.finish()
    # The shell may say its sleep was terminated too: the door's own words.
    assert rc == 1 and err.endswith(b"quendal: stopped by signal 15 (Terminated); the door "
                                    b"door.sh was ended with it\r\n")
    assert b"got TERM\r\n" in c.out


@pytest.mark.parametrize("mode", sorted(MODES))
def test_a_stop_request_after_a_hang_up_hurries_the_doors_end(make_node, socket_caller, mode):
    # The caller dropped; the door ignores SIGHUP, which would give it 5 s.
    # One process, so that nothing is left behind to be counted.
    node = make_node()
    add_door(node, b"trap '' HUP\necho $$ > DOOR.PID\nprintf 'ready\\r\\n'\nexec sleep 30\n")
    c = socket_caller(node, MODES[mode] + ["door.sh", "/E:nn"])
    c.read_until(b"ready")
    door = int(wait_for_file(node, "DOOR.PID"))
    c.ours.close()
    time.sleep(0.5)
    sent = time.monotonic()
    c.p.send_signal(signal.SIGTERM)
    rc = c.p.wait(timeout=15)
    assert time.monotonic() - sent < 2
    assert gone(door)
    assert (rc, open(node.path("LAUNCHER.ERR"), "rb").read()) == (
        1, b"quendal: the caller hung up\r\n")


@pytest.mark.parametrize("ending,options,status", [
    ("hang-up", [], 4),
    ("stalled", ["--stall=1"], 4),
    ("time limit", ["--time-limit=1"], 5),
    ("idle", ["--idle=1"], 6),
    ("stop request", [], 7),
])
def test_every_ending_of_the_line_has_its_status_when_asked(make_node, socket_caller, ending,
                                                           options, status):
    node = make_node()
    add_door(node, FLOOD if ending == "stalled" else b"exec sleep 60\n")
    c = socket_caller(node, ["--status=detailed", *options, "--charset=binary", "door.sh",
                             "/F"], env=environment(QUENDAL_SECONDS_PER_MINUTE="1"),
                      buffer=4096 if ending == "stalled" else None)
    if ending in ("hang-up", "stop request"):
        c.read_until(b"Baud rate")
        time.sleep(0.3)
        if ending == "hang-up":
            c.ours.close()
        else:
            c.p.send_signal(signal.SIGTERM)
    rc = c.p.wait(timeout=30)
    err = open(node.path("LAUNCHER.ERR"), "rb").read()
    assert rc == status, err
    said = {"idle": b"quendal: the caller was idle for 1 minute\r\n",
            "stalled": b"quendal: the caller took no output for 1 minute\r\n"}
    assert ending not in said or err == said[ending], err
