"""The caller's line: with --time-limit, --idle or --charset the launcher
stands between the caller and the door, the door on a terminal of its own.
CP437 reaches a UTF-8 terminal as its glyphs and typed characters reach the
door as CP437; the limits warn, then hang the door up; a caller who hangs
up takes the door with them; every byte the door writes is delivered."""

import os
import pty
import pwd
import select
import shutil
import signal
import socket
import struct
import termios
import subprocess
import time

import pytest

from callers import caller_line  # noqa: F401 (a fixture)
from harness import caller

# A minute of a second, so that no row waits for minutes.
FAST = {"QUENDAL_SECONDS_PER_MINUTE": "1"}


@pytest.fixture(autouse=True)
def linux_only(posix_only):
    pass


def add_door(node, body):
    node.write("door.sh", b"#!/bin/sh\n" + body)
    os.chmod(node.path("door.sh"), 0o755)


BOX = b"printf '\\311\\315\\273\\r\\n\\310\\315\\274\\r\\n'\n"


def test_cp437_box_drawing_reaches_a_utf8_caller_as_its_glyphs(make_node, caller_line):
    node = make_node()
    add_door(node, BOX + b"printf 'caf\\202 \\033[1;31mred\\033[0m\\r\\n'\n")
    c = caller_line(node, ["--charset=cp437", "door.sh", "/F"])
    assert c.finish() == (0, b"")
    # The caller's terminal is raw, and so is the door's: CR LF as written.
    assert "╔═╗\r\n╚═╝\r\ncafé \x1b[1;31mred\x1b[0m".encode() in c.out


def test_a_real_terminal_shows_the_box(make_node, tmp_path):
    tmux = shutil.which("tmux")
    if tmux is None:
        pytest.skip("tmux is not installed")
    node = make_node()
    add_door(node, b"clear\n" + BOX + b"sleep 5\n")
    socket_path = str(tmp_path / "tmux.sock")
    env = {"PATH": os.environ["PATH"], "COMSPEC": "/bin/sh", "LANG": "C.UTF-8", "TERM": "xterm"}
    command = f"cd {node.dir} && {node.platform.quendal} --charset=cp437 door.sh /E:nn"
    subprocess.run([tmux, "-S", socket_path, "-u", "new-session", "-d", "-x", "80", "-y", "24",
                    command], env=env, check=True, timeout=10)
    try:
        deadline = time.monotonic() + 10
        screen = ""
        while "╚═╝" not in screen and time.monotonic() < deadline:
            time.sleep(0.1)
            screen = subprocess.run([tmux, "-S", socket_path, "capture-pane", "-p"], env=env,
                                    capture_output=True, timeout=10).stdout.decode("utf-8")
        assert screen.splitlines()[:2] == ["╔═╗", "╚═╝"], screen
    finally:
        subprocess.run([tmux, "-S", socket_path, "kill-server"], env=env, timeout=10)


def test_typed_characters_reach_the_door_as_cp437(make_node, caller_line):
    node = make_node()
    add_door(node, b"stty raw -echo\nprintf 'ready\\r\\n'\n"
                   b"x=$(dd bs=1 count=4 2>/dev/null | od -An -tx1)\nstty sane\n"
                   b"printf 'GOT:%s\\r\\n' \"$x\"\n")
    c = caller_line(node, ["--charset=cp437", "--caller-charset=utf8", "door.sh", "/F"])
    c.read_until(b"ready")
    # é, then the euro sign (none in CP437) cut across two writes, then x.
    c.send("é".encode() + "€".encode()[:1])
    time.sleep(0.2)
    c.send("€".encode()[1:] + b"x\r")
    c.read_until(b"GOT:")
    assert c.finish() == (0, b"")
    assert b"GOT: 82 3f 78 0d" in c.out


def test_the_time_limit_warns_then_ends_the_run(make_node, caller_line):
    node = make_node()
    add_door(node, b"printf 'ready\\r\\n'\nwhile :; do sleep 1; done\n")
    c = caller_line(node, ["--time-limit=6", "door.sh", "/F"], env=FAST)
    rc, err = c.finish(timeout=20)
    assert (rc, err) == (1, b"quendal: the caller's time ran out\r\n")
    warnings = [line for line in c.out.split(b"\r\n") if line.startswith(b"You have")]
    assert warnings == [b"You have 5 minutes left.", b"You have 2 minutes left.",
                        b"You have 1 minute left."]
    assert c.out.endswith(b"\r\nYour time is up.\r\n")


def test_a_warning_never_goes_inside_an_escape_sequence(make_node, caller_line):
    # The 5-minute warning falls due while the door leaves a sequence open
    # for 2 s: it waits a moment, then cancels the sequence (CAN) and is
    # written on its own line, not held until the time is up.
    node = make_node()
    add_door(node, b"printf '\\033[3'\nsleep 2\nprintf '1mRED\\033[0m\\r\\n'\nsleep 30\n")
    c = caller_line(node, ["--time-limit=6", "door.sh", "/F"], env=FAST)
    c.read_until(b"RED")
    assert b"\x1b[3\x18\r\nYou have 5 minutes left.\r\n1mRED" in c.out


def test_auto_takes_the_records_minutes(make_node, caller_line):
    record = bytearray(caller())
    struct.pack_into("<H", record, 109, 2)  # two minutes left
    node = make_node(record=bytes(record))
    add_door(node, b"while :; do sleep 1; done\n")
    started = time.monotonic()
    c = caller_line(node, ["--time-limit=auto", "door.sh", "/F"], env=FAST)
    assert c.finish()[0] == 1
    assert 1.5 < time.monotonic() - started < 8
    warnings = [line for line in c.out.split(b"\r\n") if line.startswith(b"You have")]
    assert warnings == [b"You have 2 minutes left.", b"You have 1 minute left."]


def test_the_idle_limit_warns_then_ends_the_run(make_node, caller_line):
    node = make_node()
    add_door(node, b"printf 'ready\\r\\n'\nwhile read line; do echo \"$line\"; done\n")
    c = caller_line(node, ["--idle=4", "door.sh", "/F"], env=FAST)
    c.read_until(b"ready")
    time.sleep(2)
    c.send(b"hello\r")  # input counts: the idle time starts anew
    started = time.monotonic()
    rc, err = c.finish()
    assert (rc, err) == (1, b"quendal: the caller was idle for 4 minutes\r\n")
    assert time.monotonic() - started > 3
    assert b"\a\a\a\r\nAre you there? Press a key within 1 seconds.\r\n" in c.out


SIGHUP_IGNORED = b"trap '' HUP\nprintf 'ready\\r\\n'\nwhile :; do sleep 0.1; done\n"
ALL_IGNORED = b"trap '' HUP TERM INT QUIT\nprintf 'ready\\r\\n'\nwhile :; do sleep 0.1; done\n"


@pytest.mark.parametrize("door", [SIGHUP_IGNORED, ALL_IGNORED], ids=["ignores SIGHUP",
                                                                     "ignores everything"])
def test_a_caller_who_hangs_up_takes_the_door_along(make_node, caller_line, door):
    node = make_node()
    add_door(node, b"echo $$ > DOOR.PID\n" + door)
    c = caller_line(node, ["--idle=10", "door.sh", "/F"])
    c.read_until(b"ready")
    rc, err, took = c.hang_up()  # the caller's connection drops
    assert took < 11
    assert (rc, err) == (
        1, b"quendal: the caller hung up\r\n")
    door_pid = int(open(node.path("DOOR.PID")).read())
    with pytest.raises(ProcessLookupError):
        os.kill(door_pid, 0)


def test_every_byte_of_a_long_output_is_delivered_in_order(make_node, caller_line):
    node = make_node()
    add_door(node, b"seq 1 1200000\n")  # about 9 MB
    c = caller_line(node, ["--charset=binary", "door.sh", "/E:nn"])
    assert c.finish(timeout=60) == (0, b"")
    want = subprocess.run(["seq", "1", "1200000"], capture_output=True).stdout
    assert c.out.replace(b"\r\n", b"\n") == want


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture
def sshd(tmp_path):
    """An sshd on 127.0.0.1 of the test's own: host key, user key and a
    config whose forced command the test sets; yields (start, ssh argv)."""
    daemon, client, keygen = (shutil.which(p) or os.path.join("/usr/sbin", p)
                              for p in ("sshd", "ssh", "ssh-keygen"))
    if not all(os.access(p, os.X_OK) for p in (daemon, client, keygen)):
        pytest.skip("openssh-server and openssh-client are not installed")
    keys = tmp_path / "ssh"
    keys.mkdir(mode=0o700)
    for name in ("host", "user"):
        subprocess.run([keygen, "-q", "-t", "ed25519", "-N", "", "-f", str(keys / name)],
                       check=True, timeout=30)
    (keys / "authorized_keys").write_bytes((keys / "user.pub").read_bytes())
    os.makedirs("/run/sshd", exist_ok=True)  # privilege separation's empty directory
    port = free_port()
    started = []

    def start(forced):
        config = keys / "sshd_config"
        config.write_text(
            f"Port {port}\nListenAddress 127.0.0.1\nHostKey {keys / 'host'}\n"
            f"AuthorizedKeysFile {keys / 'authorized_keys'}\nPidFile {keys / 'sshd.pid'}\n"
            "UsePAM no\nStrictModes no\nPasswordAuthentication no\nPermitRootLogin yes\n"
            "KbdInteractiveAuthentication no\nPermitTTY yes\nLogLevel ERROR\n"
            f"ForceCommand {forced}\n")
        p = subprocess.Popen([daemon, "-D", "-e", "-f", str(config)], stderr=subprocess.PIPE)
        started.append(p)
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                assert time.monotonic() < deadline and p.poll() is None, "sshd did not start"
                time.sleep(0.05)
        return [client, "-tt", "-p", str(port), "-i", str(keys / "user"), "-F", "/dev/null",
                "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                "-o", "LogLevel=ERROR", "-o", "BatchMode=yes",
                f"{pwd.getpwuid(os.getuid()).pw_name}@127.0.0.1"]

    yield start
    for p in started:
        p.kill()
        p.wait()


def test_a_caller_over_ssh_who_drops_takes_the_door_along(make_node, sshd):
    node = make_node()
    add_door(node, b"echo $$ > DOOR.PID\nsleep 300 &\necho $! > CHILD.PID\n" + BOX +
                   b"printf 'ready\\r\\n'\nwhile read line; do printf 'GOT:%s\\r\\n' \"$line\"; done\n")
    log = node.path("doors.log")
    forced = (f"cd {node.dir} && env COMSPEC=/bin/sh LANG=C.UTF-8 {node.platform.quendal} "
              f"--charset=cp437 --idle=1 --log={log} door.sh /F")
    argv = sshd(forced)
    master, slave = pty.openpty()
    client = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave,
                              start_new_session=True, env={"PATH": os.environ["PATH"],
                                                           "LANG": "C.UTF-8",
                                                           "HOME": node.dir})
    os.close(slave)
    out = b""
    deadline = time.monotonic() + 20
    try:
        while b"ready" not in out:
            assert time.monotonic() < deadline, out
            if select.select([master], [], [], 0.5)[0]:
                out += os.read(master, 4096)
        assert "╔═╗".encode() in out, "the box as the caller's UTF-8"
        os.write(master, b"hi\r")
        while b"GOT:hi" not in out:
            assert time.monotonic() < deadline, out
            if select.select([master], [], [], 0.5)[0]:
                out += os.read(master, 4096)
        client.kill()  # the connection drops mid-door
        client.wait(timeout=10)
        pids = [int(open(node.path(n)).read()) for n in ("DOOR.PID", "CHILD.PID")]
        gone = time.monotonic() + 12
        while any(os.path.exists(f"/proc/{pid}") for pid in pids):
            assert time.monotonic() < gone, "the door and its child are gone"
            time.sleep(0.1)
        while b"outcome=" not in (open(log, "rb").read() if os.path.exists(log) else b""):
            assert time.monotonic() < gone
            time.sleep(0.1)
        assert b" outcome=hung-up " in open(log, "rb").read()
    finally:
        if client.poll() is None:
            client.kill()
        os.close(master)


def test_a_stopped_launcher_gives_the_caller_the_terminal_as_it_was(make_node):
    node = make_node()
    add_door(node, b"printf 'ready\\r\\n'\nsleep 30\n")
    master, slave = pty.openpty()  # a cooked terminal, which the relay makes raw
    p = subprocess.Popen([node.platform.quendal, "--charset=utf8", "door.sh", "/E:nn"],
                         cwd=node.dir, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                         env={"PATH": os.environ["PATH"], "COMSPEC": "/bin/sh"},
                         start_new_session=True)
    try:
        def canonical():
            return termios.tcgetattr(slave)[3] & termios.ICANON != 0
        deadline = time.monotonic() + 10
        while canonical():
            assert time.monotonic() < deadline
            time.sleep(0.05)
        p.send_signal(signal.SIGTSTP)
        while open(f"/proc/{p.pid}/stat").read().rsplit(")", 1)[1].split()[0] != "T":
            assert time.monotonic() < deadline
            time.sleep(0.05)
        assert canonical(), "restored while the launcher is stopped"
        p.send_signal(signal.SIGCONT)
        while canonical():
            assert time.monotonic() < deadline
            time.sleep(0.05)
    finally:
        p.kill()
        p.wait()
        os.close(slave)
        os.close(master)
