"""Remote doors: an rlogin server (rsh-redone's in.rlogind) and a telnet
server (inetutils telnetd) under openbsd-inetd on 127.0.0.1, logging a
local user in whose shell is a test door; ssh's tunnel to them through an
sshd of the test's own; and every rule of the line between them and a
caller on a pty."""

import fcntl
import os
import pwd
import select
import shutil
import socket
import struct
import subprocess
import tempfile
import termios
import threading
import time

import pytest

from callers import caller_line  # noqa: F401 (a fixture)
from harness import caller, require
from test_telnet import free_port, listening

FAST = {"QUENDAL_SECONDS_PER_MINUTE": "2"}

# The remote door: who it is and what it sees, then a line at a time.
DOOR = b"""#!/bin/sh
printf 'door: user=%s term=%s size=%s\\r\\n' "$(id -un)" "$TERM" "$(stty size)"
while IFS= read -r line; do
    case "$line" in
    size*) printf 'size %s\\r\\n' "$(stty size)" ;;
    box*) printf '\\311\\315\\273\\r\\n' ;;
    quit*) exit 0 ;;
    *) printf 'got %s\\r\\n' "$line" ;;
    esac
done
"""
CLIENT = "bbsnode"  # the client user the door user's .rhosts trusts


@pytest.fixture(autouse=True)
def linux_root(posix_only):
    if os.geteuid() != 0:
        pytest.skip("the remote servers log a local user in: needs root")


@pytest.fixture(scope="session")
def account():
    """A local user whose login shell is the door, trusted from CLIENT."""
    base = tempfile.mkdtemp(prefix="quendal-remote-")
    os.chmod(base, 0o755)
    shell = os.path.join(base, "door.sh")
    with open(shell, "wb") as f:
        f.write(DOOR)
    os.chmod(shell, 0o755)
    home = os.path.join(base, "home")
    name = "qdoor%d" % (os.getpid() % 100000)
    subprocess.run(["useradd", "-M", "-d", home, "-s", shell, name], check=True)
    os.mkdir(home)
    for file, text, mode in ((".rhosts", f"localhost {CLIENT}\n127.0.0.1 {CLIENT}\n", 0o600),
                             (".hushlogin", "", 0o644)):
        path = os.path.join(home, file)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)
    entry = pwd.getpwnam(name)
    for path in (home, os.path.join(home, ".rhosts"), os.path.join(home, ".hushlogin")):
        os.chown(path, entry.pw_uid, entry.pw_gid)
    yield name
    subprocess.run(["pkill", "-9", "-u", name])
    subprocess.run(["userdel", name])
    shutil.rmtree(base, ignore_errors=True)


class Inetd:
    """openbsd-inetd with one service on a free port of 127.0.0.1."""

    running = []  # the inetds of the test

    @classmethod
    def children(cls):
        """The PIDs whose parent is one of the test's inetds."""
        parents = {str(i.p.pid) for i in cls.running}
        found = set()
        for pid in os.listdir("/proc"):
            try:
                with open(f"/proc/{pid}/stat") as f:
                    ppid = f.read().rsplit(")", 1)[1].split()[1]
            except (OSError, IndexError):
                continue
            if ppid in parents:
                found.add(pid)
        return found

    def __init__(self, directory, server, *args):
        inetd = require("inetd", "openbsd-inetd")
        self.port = free_port()
        conf = os.path.join(directory, f"inetd-{self.port}.conf")
        with open(conf, "w") as f:
            f.write(f"127.0.0.1:{self.port} stream tcp nowait root {server} "
                    + " ".join(args) + "\n")
        self.p = subprocess.Popen([inetd, "-i", conf], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        Inetd.running.append(self)
        deadline = time.monotonic() + 10
        while not listening(self.port):
            assert self.p.poll() is None and time.monotonic() < deadline, "inetd did not listen"
            time.sleep(0.02)

    def stop(self):
        self.p.terminate()
        self.p.wait(timeout=10)
        Inetd.running.remove(self)


@pytest.fixture
def servers(tmp_path, account):
    """servers("rlogin"|"telnet") starts that server; the port."""
    started = []

    def start(kind):
        if kind == "rlogin":
            if not os.path.exists("/usr/sbin/in.rlogind"):
                require("in.rlogind", "rsh-redone-server")
            inetd = Inetd(str(tmp_path), "/usr/sbin/in.rlogind", "in.rlogind")
        else:
            telnetd = "/usr/sbin/telnetd"
            if not os.path.exists(telnetd):
                require("telnetd", "inetutils-telnetd")
            login = tmp_path / "login.sh"
            login.write_text(f"#!/bin/sh\nexec /bin/login -f {account}\n")
            login.chmod(0o755)
            inetd = Inetd(str(tmp_path), telnetd, "telnetd", "-h", "-E", str(login))
        started.append(inetd)
        return inetd.port

    yield start
    for inetd in started:
        inetd.stop()


def remote_node(make_node, text):
    node = make_node(record=caller(full_name="ann caller"))
    node.write("doors.ini", text.encode())
    return node


def run_args(node, door):
    return ["--catalogue", "doors.ini", "--state-dir", node.path("state"), "--log",
            node.path("run.log"), "run", door]


def door_processes(user):
    return subprocess.run(["pgrep", "-u", user], capture_output=True, text=True).stdout.split()


def servers_children():
    """The servers inetd started for the test's connections (in.rlogind,
    telnetd), still running."""
    found = []
    for pid in os.listdir("/proc"):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                name = os.path.basename(f.read().split(b"\0")[0])
        except OSError:
            continue
        if name in (b"in.rlogind", b"telnetd") and pid in Inetd.children():
            found.append(pid)
    return found


def assert_nothing_left(user, tunnel=None):
    """No door process of the user's, no server's child, no tunnel."""
    deadline = time.monotonic() + 10
    while door_processes(user) or (tunnel and tunnels(tunnel)) or servers_children():
        assert time.monotonic() < deadline, (door_processes(user), tunnel and tunnels(tunnel),
                                             servers_children())
        time.sleep(0.05)


def assert_hung_up(node, user):
    """The caller's hang-up ended the run, and nothing of it is left."""
    deadline = time.monotonic() + 15
    while "outcome=" not in open(node.path("run.log")).read():
        assert time.monotonic() < deadline, "the caller's hang-up did not end the run"
        time.sleep(0.05)
    assert "outcome=hung-up" in open(node.path("run.log")).read()
    assert_nothing_left(user)


def tunnels(port):
    """ssh processes that tunnel to port."""
    found = []
    for cmdline in os.listdir("/proc"):
        try:
            with open(f"/proc/{cmdline}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
        except OSError:
            continue
        if words and words[0].endswith(b"ssh") and f"127.0.0.1:{port}".encode() in words:
            found.append(cmdline)
    return found


def set_size(c, rows, columns):
    fcntl.ioctl(c.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def wait_for_size(c, rows, columns, timeout=15):
    """Asks the door for its size until it tells the new one: a resize goes
    to the other system and takes effect there in its own time."""
    wanted = b"size %d %d\r" % (rows, columns)
    deadline = time.monotonic() + timeout
    start = len(c.out)
    while wanted not in c.out[start:]:
        assert time.monotonic() < deadline, c.out[-300:]
        c.send(b"size\r")
        until = time.monotonic() + 0.5
        while wanted not in c.out[start:] and time.monotonic() < until:
            if select.select([c.master], [], [], 0.1)[0]:
                c.out += os.read(c.master, 65536)


def entry(kind, port, extra=""):
    if kind == "rlogin":
        return (f"[door]\ncommand = rlogin://{{user}}@127.0.0.1:{port}\n"
                f"client-user = {CLIENT}\n" + extra)
    return f"[door]\ncommand = telnet://127.0.0.1:{port}\n" + extra


@pytest.mark.parametrize("kind", ["rlogin", "telnet"])
def test_the_remote_door_sees_the_user_terminal_and_size_and_follows_a_resize(
        make_node, caller_line, servers, account, kind):
    port = servers(kind)
    node = remote_node(make_node, entry(kind, port).replace("{user}", account))
    c = caller_line(node, run_args(node, "door"), preexec=None)
    set_size(c, 30, 100)
    c.p.send_signal(28)  # SIGWINCH, as the kernel sends the terminal's session
    c.read_until(b"door: user=" + account.encode())
    c.read_until(b"\r\n")
    line = c.out[c.out.index(b"door: "):].split(b"\r\n")[0].rstrip(b"\r")
    assert line == b"door: user=%s term=ansi size=30 100" % account.encode()
    set_size(c, 40, 120)
    c.p.send_signal(28)
    wait_for_size(c, 40, 120)
    c.send(b"hello\r")
    c.read_until(b"got hello")
    c.send(b"quit\r")
    rc, err = c.finish()
    assert (rc, err) == (0, b""), err
    log = open(node.path("run.log")).read()
    assert f"remote=127.0.0.1:{port}" in log and "outcome=remote-closed" in log, log
    assert_nothing_left(account)


def test_the_terminal_the_entry_writes_goes_as_written(make_node, caller_line, servers, account):
    port = servers("rlogin")
    node = remote_node(make_node, entry("rlogin", port, "tag = LORD\nterm = xtrn={tag}\n")
                       .replace("{user}", account))
    c = caller_line(node, run_args(node, "door"))
    c.read_until(b"term=xtrn=LORD size=")
    c.send(b"quit\r")
    assert c.finish()[0] == 0


def test_a_cp437_remote_door_reaches_a_utf8_caller_as_its_glyphs(make_node, caller_line,
                                                                  servers, account):
    port = servers("telnet")
    node = remote_node(make_node, entry("telnet", port, "charset = cp437\n"))
    c = caller_line(node, run_args(node, "door"))
    c.read_until(b"door: ")
    c.send(b"box\r")
    c.read_until("╔═╗\r".encode())
    c.send(b"quit\r")
    assert c.finish()[0] == 0


@pytest.mark.parametrize("kind", ["rlogin", "telnet"])
@pytest.mark.parametrize("limit, status, said", [
    ("time-limit = 1\n", 5, b"Your time is up."),
    ("idle = 1\n", 6, b""),
], ids=["time limit", "idle"])
def test_a_limit_ends_the_remote_door_and_leaves_nothing(make_node, caller_line, servers,
                                                          account, kind, limit, status, said):
    port = servers(kind)
    node = remote_node(make_node, entry(kind, port, limit).replace("{user}", account))
    c = caller_line(node, run_args(node, "door"), env=FAST)
    c.read_until(b"door: ")
    rc, err = c.finish(timeout=30)
    assert rc == status, err
    assert said in c.out
    assert_nothing_left(account)


def test_the_callers_hang_up_closes_the_connection_at_once(make_node, caller_line, servers,
                                                           account):
    port = servers("rlogin")
    node = remote_node(make_node, entry("rlogin", port).replace("{user}", account))
    c = caller_line(node, run_args(node, "door"))
    c.read_until(b"door: ")
    rc, err, took = c.hang_up()
    assert rc == 4 and took < 5, err
    assert_nothing_left(account)


@pytest.fixture
def tunnel(tmp_path):
    """An sshd on 127.0.0.1 that forwards: (port, key, known_hosts, bad key)."""
    daemon = shutil.which("sshd") or "/usr/sbin/sshd"
    keygen = require("ssh-keygen", "openssh-client")
    require("ssh", "openssh-client")
    keys = tmp_path / "ssh"
    keys.mkdir(mode=0o700)
    for name in ("host", "user", "stranger"):
        subprocess.run([keygen, "-q", "-t", "ed25519", "-N", "", "-f", str(keys / name)],
                       check=True, timeout=30)
    (keys / "authorized_keys").write_bytes((keys / "user.pub").read_bytes())
    os.makedirs("/run/sshd", exist_ok=True)
    port = free_port()
    host_key = (keys / "host.pub").read_text().split()
    (keys / "known_hosts").write_text(f"[127.0.0.1]:{port} {host_key[0]} {host_key[1]}\n")
    (keys / "sshd_config").write_text(
        f"Port {port}\nListenAddress 127.0.0.1\nHostKey {keys / 'host'}\n"
        f"AuthorizedKeysFile {keys / 'authorized_keys'}\nPidFile {keys / 'sshd.pid'}\n"
        "UsePAM no\nStrictModes no\nPasswordAuthentication no\nPermitRootLogin yes\n"
        "KbdInteractiveAuthentication no\nAllowTcpForwarding yes\nLogLevel ERROR\n")
    p = subprocess.Popen([daemon, "-D", "-e", "-f", str(keys / "sshd_config")],
                         stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not listening(port):
        assert p.poll() is None and time.monotonic() < deadline, "sshd did not start"
        time.sleep(0.05)
    yield port, str(keys / "user"), str(keys / "known_hosts"), str(keys / "stranger")
    p.kill()
    p.wait()


def via(tunnel_port, key, known):
    user = pwd.getpwuid(os.getuid()).pw_name
    return (f"via = ssh:{user}@127.0.0.1:{tunnel_port}\nssh-key = {key}\n"
            f"ssh-known-hosts = {known}\n")


@pytest.fixture
def gateway(tmp_path):
    """gateway(port): a door network's gateway in front of a server (socat),
    connecting from a privileged port as rlogind wants; its own port."""
    started = []

    def start(port):
        socat = require("socat", "socat")
        own = free_port()
        p = subprocess.Popen([socat, f"TCP-LISTEN:{own},bind=127.0.0.1,reuseaddr,fork",
                              f"TCP:127.0.0.1:{port},lowport"], stderr=subprocess.DEVNULL)
        started.append(p)
        deadline = time.monotonic() + 10
        while not listening(own):
            assert p.poll() is None and time.monotonic() < deadline, "socat did not listen"
            time.sleep(0.02)
        return own

    yield start
    for p in started:
        p.kill()
        p.wait()


@pytest.mark.parametrize("kind", ["rlogin", "telnet"])
def test_a_door_through_an_ssh_tunnel_and_nothing_left_after_it(make_node, caller_line,
                                                               servers, account, tunnel,
                                                               gateway, kind):
    # ssh -W carries the connection from sshd's own port: for rlogind a
    # gateway then connects from a privileged one.
    port = servers(kind)
    port = gateway(port) if kind == "rlogin" else port
    tunnel_port, key, known, _ = tunnel
    node = remote_node(make_node, entry(kind, port, via(tunnel_port, key, known))
                       .replace("{user}", account))
    assert node.run(*run_args(node, "door")[:-2], "check", "door").rc == 0
    c = caller_line(node, run_args(node, "door"))
    set_size(c, 33, 90)
    c.p.send_signal(28)
    c.read_until(b"door: user=%s term=ansi size=33 90" % account.encode())
    c.send(b"hello\r")
    c.read_until(b"got hello")
    assert tunnels(port), "the tunnel is ssh's"
    rc, err, took = c.hang_up()
    assert rc == 4 and took < 5, err
    assert_nothing_left(account, port)
    # Each line of the run names the tunnel it went through (but the banner
    # the quiet run keeps in the log, said before the connection).
    lines = [line for line in open(node.path("run.log")).read().splitlines()
             if " event=said " not in line]
    assert lines and all(f" via={pwd.getpwuid(os.getuid()).pw_name}@127.0.0.1:{tunnel_port} "
                         in line for line in lines), lines


class SilentServer:
    """A server that takes the connection and never says a word."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.held = []  # the connections, open until the end
        threading.Thread(target=lambda: self.held.append(self.listener.accept()),
                         daemon=True).start()

    def close(self):
        for connection, _ in self.held:
            connection.close()
        self.listener.close()


# A caller who hangs up while the door's server has not answered yet: the
# run ends at once as a hang-up, not at the connect timeout as a door that
# could not be reached.
@pytest.mark.parametrize("kind", ["rlogin", "telnet"])
def test_a_hang_up_while_the_door_is_reached_ends_the_run_at_once(make_node, caller_line,
                                                                   kind):
    silent = SilentServer()
    try:
        text = entry(kind, silent.port, "connect-timeout = 30\n").replace("{user}", "door")
        node = remote_node(make_node, text)
        c = caller_line(node, run_args(node, "door"))
        time.sleep(1)  # the connection is made; rlogin waits for the server's first byte
        rc, err, took = c.hang_up()
        assert (rc, took < 5) == (4, True), (err, took)
        line = [l for l in open(node.path("run.log")).read().splitlines() if "event=end" in l][0]
        assert "outcome=hung-up" in line, line
    finally:
        silent.close()


class ClosingServer:
    """A forwarder whose backend is down: it takes the connection and closes
    it before it sends a byte."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=lambda: self.listener.accept()[0].close(), daemon=True).start()

    def close(self):
        self.listener.close()


@pytest.mark.parametrize("kind", ["rlogin", "telnet"])
def test_a_door_that_closes_before_its_first_byte_was_not_reached(make_node, caller_line, kind):
    closing = ClosingServer()
    try:
        text = entry(kind, closing.port, 'remote-failed-message = "Gone fishing."\n')
        node = remote_node(make_node, text.replace("{user}", "door"))
        c = caller_line(node, run_args(node, "door"))
        c.read_to_end()
        assert c.p.wait(timeout=15) == 2
        assert b"Gone fishing." in c.out
        line = [l for l in open(node.path("run.log")).read().splitlines() if "event=end" in l][0]
        assert "outcome=did-not-run" in line and "could not be reached" in line, line
    finally:
        closing.close()


FAILURES = ["refused", "unknown name", "key refused", "silent server"]


@pytest.mark.parametrize("failure", FAILURES)
def test_a_door_that_cannot_be_reached_is_said_and_logged(make_node, tunnel, failure):
    tunnel_port, key, known, stranger = tunnel
    wrap = []
    silent = None
    if failure == "refused":
        text = entry("rlogin", free_port()).replace("{user}", "door")
        reason = "Connection refused"
    elif failure == "unknown name":
        unshare = require("unshare", "util-linux")
        wrap = [unshare, "-n"]  # a network of its own, with no name server in it
        text = "[door]\ncommand = telnet://door.example.invalid:23\n"
        reason = "the name door.example.invalid"
    elif failure == "key refused":
        text = entry("rlogin", 513, via(tunnel_port, stranger, known)).replace("{user}", "door")
        reason = "ssh ended: " + pwd.getpwuid(os.getuid()).pw_name + "@127.0.0.1: " \
                 "Permission denied (publickey)."
    else:
        silent = SilentServer()
        text = entry("rlogin", silent.port, "connect-timeout = 1\n").replace("{user}", "door")
        reason = "no answer within 1 s"
    node = remote_node(make_node, text + "remote-failed-message = \"Gone fishing.\"\n")
    started = time.monotonic()
    r = node.run(*run_args(node, "door"), wrap=wrap, stdin=subprocess.DEVNULL)
    took = time.monotonic() - started
    assert r.rc == 2, r.err
    assert r.out.endswith(b"Gone fishing.\r\n")
    assert took < 12
    line = [l for l in open(node.path("run.log")).read().splitlines() if "event=end" in l][0]
    assert "outcome=did-not-run" in line and reason in line, line
    assert b"could not be reached" in r.err
    if silent:
        silent.close()


def test_a_door_line_runs_a_remote_door_with_its_mode(make_node, caller_line, servers,
                                                         account):
    # A door line: REMOTE.INF for the node, the door elsewhere; the client
    # user is the caller's handle, so the server asks for a password, which
    # the caller sees; status 1 without --status=detailed.
    port = servers("rlogin")
    node = make_node(record=caller(full_name="ann caller"))
    c = caller_line(node, ["--idle=1", f"--remote=rlogin://{account}@127.0.0.1:{port}", "/F"],
                    env=FAST)
    c.read_until(b"Password:")
    assert os.path.exists(node.path("REMOTE.INF"))
    rc, _ = c.finish(timeout=30)
    assert rc == 1


def test_check_of_a_remote_door_connects_nothing(make_node, tunnel):
    tunnel_port, key, known, _ = tunnel
    node = remote_node(make_node, entry("rlogin", 9, via(tunnel_port, key, known))
                       .replace("{user}", "door"))
    assert node.run("--catalogue", "doors.ini", "--state-dir", node.path("state"), "check",
                    "door").out == b"door: ready\r\n"
    os.chmod(key, 0o644)
    r = node.run("--catalogue", "doors.ini", "--state-dir", node.path("state"), "check", "door")
    assert r.rc == 1
    assert b"ssh-key: " + key.encode() + b" is owned by uid 0 with mode 0644" in r.err


def test_a_telnet_caller_in_tmux_sees_the_remote_cp437_door_and_resizes_it(
        make_node, servers, account, tmp_path):
    # The caller's whole way: netkit telnet in tmux, inetd starting the
    # launcher with --telnet, the launcher's rlogin to the remote server.
    from test_telnet import TelnetHost, tmux_screen, wait_screen
    tmux = require("tmux", "tmux")
    telnet = require("telnet", "telnet")
    port = servers("rlogin")
    node = remote_node(make_node, entry("rlogin", port, "charset = cp437\n")
                       .replace("{user}", account))
    host = TelnetHost(node, "--telnet " + " ".join(run_args(node, "door")))
    sock = str(tmp_path / "tmux.sock")
    env = {"PATH": os.environ["PATH"], "LANG": "C.UTF-8", "TERM": "xterm"}
    try:
        subprocess.run([tmux, "-S", sock, "-u", "new-session", "-d", "-x", "100", "-y", "30",
                        f"{telnet} 127.0.0.1 {host.port}"], env=env, check=True, timeout=10)
        screen = wait_screen(tmux, sock, env, "size=30 100")
        # The caller's own terminal type (tmux's), through telnet and rlogin.
        assert f"door: user={account} term=" in screen and "term=ansi" not in screen, screen
        subprocess.run([tmux, "-S", sock, "send-keys", "box", "Enter"], env=env, timeout=10)
        wait_screen(tmux, sock, env, "╔═╗")
        subprocess.run([tmux, "-S", sock, "resize-window", "-x", "120", "-y", "40"], env=env,
                       check=True, timeout=10)
        # The new size goes through telnet and rlogin in its own time: the
        # door is asked until it tells it.
        deadline = time.monotonic() + 15
        while "size 40 120" not in tmux_screen(tmux, sock, env):
            assert time.monotonic() < deadline, tmux_screen(tmux, sock, env)
            subprocess.run([tmux, "-S", sock, "send-keys", "size", "Enter"], env=env, timeout=10)
            time.sleep(0.3)
    finally:
        subprocess.run([tmux, "-S", sock, "kill-server"], env=env, timeout=10)
        host.stop()
    assert_hung_up(node, account)


def test_a_password_in_the_url_is_refused_and_never_logged(make_node):
    node = make_node()
    r = node.run("--log=run.log", "--remote=rlogin://door:s3cret@127.0.0.1:1", "/F")
    assert r.rc == 1
    assert b"a password in the URL" in r.err and b"s3cret" not in r.err
    assert "s3cret" not in open(node.path("run.log")).read()


def test_an_rlogin_server_that_ends_the_handshake_is_said(user_node, servers, account):
    # Not root, the launcher cannot take the privileged port in.rlogind
    # trusts: the server ends the connection before its answer.
    port = servers("rlogin")
    node, as_nobody = user_node(record=caller(full_name="ann caller"))
    node.write("doors.ini", entry("rlogin", port).replace("{user}", account).encode())
    os.chmod(node.path("doors.ini"), 0o644)
    r = node.run("--catalogue", "doors.ini", "--state-dir", node.path("state"), "--log",
                 node.path("run.log"), "run", "door", preexec_fn=as_nobody,
                 stdin=subprocess.DEVNULL)
    assert r.rc == 2, r.err
    assert b"the server ended the connection before it answered" in r.err
    assert b"The door could not be reached." in r.out


def test_an_ssh_caller_in_tmux_and_its_hang_up_leave_nothing(make_node, servers, account,
                                                            tunnel, tmp_path):
    # The caller logs in over ssh (the tunnel's sshd forcing the door line),
    # the door is a telnet server's; killing the caller's tmux drops all.
    from test_telnet import wait_screen
    tmux = require("tmux", "tmux")
    port = servers("telnet")
    tunnel_port, key, known, _ = tunnel
    node = remote_node(make_node, entry("telnet", port, "charset = cp437\n"))
    line = ("cd %s && PATH=%s exec %s %s" % (node.dir, os.environ["PATH"],
                                              node.platform.quendal,
                                              " ".join(run_args(node, "door"))))
    node.write("door-line.sh", ("#!/bin/sh\n" + line + "\n").encode())
    os.chmod(node.path("door-line.sh"), 0o755)
    keys = os.path.dirname(key)
    with open(os.path.join(keys, "authorized_keys"), "w") as f:
        f.write(f'command="{node.path("door-line.sh")}" ' + open(key + ".pub").read())
    sock = str(tmp_path / "tmux.sock")
    env = {"PATH": os.environ["PATH"], "LANG": "C.UTF-8", "TERM": "xterm"}
    user = pwd.getpwuid(os.getuid()).pw_name
    ssh = (f"ssh -tt -p {tunnel_port} -i {key} -o UserKnownHostsFile={known} "
           f"-o BatchMode=yes {user}@127.0.0.1")
    subprocess.run([tmux, "-S", sock, "-u", "new-session", "-d", "-x", "90", "-y", "28", ssh],
                   env=env, check=True, timeout=10)
    try:
        wait_screen(tmux, sock, env, "size=28 90")
        subprocess.run([tmux, "-S", sock, "send-keys", "box", "Enter"], env=env, timeout=10)
        wait_screen(tmux, sock, env, "╔═╗")
    finally:
        subprocess.run([tmux, "-S", sock, "kill-server"], env=env, timeout=10)
    assert_hung_up(node, account)


class HostileRlogin:
    """An rlogin server that takes the handshake and answers it, then floods
    the caller and resets the connection before it asks for the window."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.held = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        connection, _ = self.listener.accept()
        self.held.append(connection)
        got = b""
        while got.count(b"\0") < 4:
            got += connection.recv(100)
        connection.sendall(b"\0")
        connection.sendall(b"x" * (256 * 1024))
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        connection.close()

    def close(self):
        for connection in self.held:
            try:
                connection.close()
            except OSError:
                pass
        self.listener.close()


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def test_an_rlogin_server_that_resets_while_the_caller_reads_nothing_makes_no_spin(
        make_node, caller_line):
    server = HostileRlogin()
    try:
        node = remote_node(make_node, entry("rlogin", server.port).replace("{user}", "door"))
        c = caller_line(node, run_args(node, "door"))  # and not read for a while
        time.sleep(1)
        before = cpu_seconds(c.p.pid)
        time.sleep(2)
        assert cpu_seconds(c.p.pid) - before < 0.2, "the launcher spun on the reset"
        c.read_to_end()
        assert c.p.wait(timeout=15) == 0  # the door's side ended: its bytes, then the end
        assert b"x" in c.out
    finally:
        server.close()
