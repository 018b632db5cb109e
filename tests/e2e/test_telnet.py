"""Telnet callers and socket doors: openbsd-inetd on a port of 127.0.0.1
starts `quendal --telnet` per connection in a node directory, as a telnet
board would; callers are a telnet client in Python (exact bytes) and
Debian's telnet inside tmux (what the caller's screen shows). Beside them,
the caller's character set from the caller (a probe of its terminal), the
door's locale, and ANSI.SYS's clear screen."""

import fcntl
import hashlib
import os
import select
import signal
import socket
import struct
import subprocess
import termios
import time

import pytest

from callers import caller_line  # noqa: F401 (a fixture)
from harness import require, require_no_system_log

IAC, DONT, DO, WONT, WILL, SB, SE, NOP = 255, 254, 253, 252, 251, 250, 240, 241
BINARY, ECHO, SGA, TTYPE, NAWS = 0, 1, 3, 24, 31
OFFERS = bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, WILL, BINARY, IAC, DO, BINARY,
                IAC, DO, NAWS, IAC, DO, TTYPE])


@pytest.fixture(autouse=True)
def linux_only(posix_only):
    pass


def iac(*codes):
    return bytes([IAC, *codes])


def naws(columns, rows):
    body = bytes([columns >> 8, columns & 255, rows >> 8, rows & 255]).replace(b"\xff", b"\xff\xff")
    return iac(SB, NAWS) + body + iac(SE)


# The test door: its terminal type, locale and size, then every key it reads
# in hex ([61]); a new size on SIGWINCH; a 0xFE read makes it write 0xFF;
# q ends it.
DOOR = b"""#!/usr/bin/env python3
import fcntl, os, signal, struct, termios
def size():
    rows, cols = struct.unpack("hh", fcntl.ioctl(0, termios.TIOCGWINSZ, b"0000"))
    return f"{rows}x{cols}"
def out(text):
    os.write(1, text.encode() if isinstance(text, str) else text)
signal.signal(signal.SIGWINCH, lambda *a: out(f"SIZE {size()}\\r\\n"))
env = os.environ
out(f"TERM {env.get('TERM')} LANG {env.get('LANG')} LC_ALL {env.get('LC_ALL')} "
    f"SIZE {size()}\\r\\nready\\r\\n")
while True:
    key = os.read(0, 1)
    if not key or key == b"q":
        break
    out(f"[{key.hex()}]")
    if key == b"\\xfe":
        out(b"\\xff")
"""


def add_door(node, body=DOOR, name="door.py"):
    node.write(name, body)
    os.chmod(node.path(name), 0o755)


def listening(port):
    """True when something listens on port of 127.0.0.1 (the kernel's table,
    so that no connection is made to find out)."""
    wanted = f"0100007F:{port:04X}"
    with open("/proc/net/tcp") as table:
        return any(line.split()[1] == wanted and line.split()[3] == "0A"
                   for line in list(table)[1:])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class TelnetHost:
    """openbsd-inetd starting the launcher for every connection to its port,
    in the node's directory, with the options given; stopped by its PID."""

    def __init__(self, node, options, env=None, errors_to_file=True):
        inetd = require("inetd", "openbsd-inetd")
        self.node = node
        self.port = free_port()
        exports = {"PATH": os.environ["PATH"], "COMSPEC": "/bin/sh", "LANG": "C.UTF-8"}
        exports.update(env or {})
        script = "#!/bin/sh\n" + "".join(f"export {k}='{v}'\n" for k, v in exports.items())
        # As inetd gives them, standard error is the caller's socket too
        # unless the host sends it elsewhere.
        errors = " 2>>host.err" if errors_to_file else ""
        script += f"cd '{node.dir}' || exit 1\nexec {node.platform.quendal} {options}{errors}\n"
        node.write("host.sh", script.encode())
        os.chmod(node.path("host.sh"), 0o755)
        user = subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
        node.write("inetd.conf", f"127.0.0.1:{self.port} stream tcp nowait {user} "
                                 f"{node.path('host.sh')} host.sh\n".encode())
        self.inetd = subprocess.Popen([inetd, "-i", node.path("inetd.conf")],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not listening(self.port):
            assert self.inetd.poll() is None, "inetd ended"
            assert time.monotonic() < deadline, "inetd did not listen"
            time.sleep(0.02)

    def stop(self):
        self.inetd.terminate()
        self.inetd.wait(timeout=10)


@pytest.fixture
def telnet_host():
    hosts = []

    def make(node, options, env=None, errors_to_file=True):
        host = TelnetHost(node, options, env, errors_to_file)
        hosts.append(host)
        return host

    yield make
    for host in hosts:
        host.stop()


class TelnetCaller:
    """A telnet client of exact bytes: what it got raw, and the data in it."""

    def __init__(self, port):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.raw = b""

    def recv(self):
        # The launcher's close while our bytes are on their way to it (or
        # unread there) comes as a reset, not as an end of file: both end
        # the connection.
        try:
            return self.s.recv(65536)
        except ConnectionResetError:
            return b""

    def read_for(self, seconds):
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            if select.select([self.s], [], [], left)[0]:
                chunk = self.recv()
                if not chunk:
                    return False
                self.raw += chunk
        return True

    def read_until(self, wanted, timeout=15):
        deadline = time.monotonic() + timeout
        while wanted not in self.raw:
            left = deadline - time.monotonic()
            assert left > 0, (wanted, self.raw[-300:])
            if select.select([self.s], [], [], left)[0]:
                chunk = self.recv()
                assert chunk, (wanted, self.raw[-300:])
                self.raw += chunk

    def read_to_end(self, timeout=15):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            assert left > 0, self.raw[-300:]
            if select.select([self.s], [], [], left)[0]:
                chunk = self.recv()
                if not chunk:
                    return
                self.raw += chunk

    def send(self, data, bytewise=False):
        if not bytewise:
            self.s.sendall(data)
            return
        for byte in data:
            self.s.sendall(bytes([byte]))
            time.sleep(0.003)  # every byte a read of its own on the far side

    def accept(self, size=(100, 40), ttype=b"XTERM", binary=False):
        """Answers the launcher's offers as a full client does."""
        self.read_until(OFFERS)
        self.send(iac(DO, ECHO) + iac(DO, SGA) + iac(DO, BINARY) +
                  iac(WILL if binary else WONT, BINARY) + iac(WILL, NAWS) + naws(*size) +
                  iac(WILL, TTYPE))
        self.read_until(iac(SB, TTYPE, 1) + iac(SE))
        self.send(iac(SB, TTYPE, 0) + ttype + iac(SE))

    def close(self):
        self.s.close()


def commands(raw):
    """The telnet commands in what the launcher sent, and the data."""
    found, data, i = [], b"", 0
    while i < len(raw):
        if raw[i] != IAC:
            data += raw[i:i + 1]
            i += 1
        elif raw[i + 1] == IAC:
            data += b"\xff"
            i += 2
        elif raw[i + 1] == SB:
            end = raw.index(iac(SE), i)
            found.append(raw[i:end + 2])
            i = end + 2
        else:
            found.append(raw[i:i + 3] if raw[i + 1] in (DO, DONT, WILL, WONT) else raw[i:i + 2])
            i += len(found[-1])
    return found, data


@pytest.fixture
def telnet_caller():
    made = []

    def make(port):
        c = TelnetCaller(port)
        made.append(c)
        return c

    yield make
    for c in made:
        c.close()


def test_a_telnet_caller_is_negotiated_with_and_the_door_sees_clean_keys(
        make_node, telnet_host, telnet_caller):
    node = make_node()
    add_door(node)
    host = telnet_host(node, "--telnet --log=run.log door.py /F")
    c = telnet_caller(host.port)
    c.accept(size=(100, 40), ttype=b"XTERM-256COLOR")
    c.read_until(b"ready\r\n")
    assert b"TERM xterm-256color LANG C LC_ALL None SIZE 40x100\r\n" in c.raw
    # Commands among the keys, every IAC sequence cut at every byte: a NOP,
    # a window update, IAC IAC, the NVT's CR NUL and CR LF.
    mark = len(c.raw)
    c.send(b"a" + iac(NOP) + b"b" + naws(120, 50) + b"c\xff\xff\r\0\r\nd", bytewise=True)
    c.read_until(b"[64]")
    _, data = commands(c.raw[mark:])
    assert data == b"[61][62]SIZE 50x120\r\n[63][ff][0d][0d][64]"
    # 0xFF the door writes is doubled on the line.
    mark = len(c.raw)
    c.send(b"\xfe")
    c.read_until(b"[fe]\xff\xff")
    assert c.raw[mark:] == b"[fe]\xff\xff"
    c.send(b"q")
    c.read_to_end()
    found, _ = commands(c.raw)
    assert found[:6] == [OFFERS[i:i + 3] for i in range(0, 18, 3)]
    assert found[6:] == [iac(SB, TTYPE, 1) + iac(SE)]  # nothing asked twice
    log = open(node.path("run.log"), "rb").read().decode()
    assert "outcome=ended" in log and 'terminal=XTERM-256COLOR' in log


# A text door's terminal is a login's: a shell's read ends on the caller's
# Enter, its new lines reach the caller as CR LF, and a telnet caller (told
# WILL ECHO) sees its typing echoed. A door that wants the raw line sets it.
READ_DOOR = b"#!/bin/sh\nread -r name\necho \"hello $name.\"\n"
RAW_DOOR = (b"#!/bin/sh\nstty raw -echo\n"
            b"key=$(dd bs=1 count=1 2>/dev/null | od -An -tx1 | tr -d ' ')\n"
            b"printf 'key [%s]\\r\\n' \"$key\"\n")
# A binary door's terminal is raw already: one byte reads at once.
BYTE_DOOR = (b"#!/bin/sh\nkey=$(dd bs=1 count=1 2>/dev/null | od -An -tx1 | tr -d ' ')\n"
             b"printf 'key [%s]\\r\\n' \"$key\"\n")

# (caller, its options, how it answers the offers, what its Enter sends)
LOGIN_CALLERS = [
    ("telnet-cr-nul", "--telnet", "accept", b"ann\r\0"),
    ("telnet-cr-lf", "--telnet", "accept", b"ann\r\n"),
    ("telnet-binary", "--telnet", "binary", b"ann\r"),
    ("socket-idle", "--idle=5", None, b"ann\n"),
    ("socket-cr", "--idle=5", None, b"ann\r"),
]
# (door, its charset, what the caller sees at its end)
LOGIN_DOORS = [
    ("read", READ_DOOR, "cp437", b"hello ann.\r\n"),
    ("read-utf8", READ_DOOR, "utf8", b"hello ann.\r\n"),
    ("raw", RAW_DOOR, "cp437", b"key [61]\r\n"),
    ("binary", BYTE_DOOR, "binary", b"key [61]\r\n"),
]


@pytest.mark.parametrize("door_name,door,charset,seen", LOGIN_DOORS,
                         ids=[d[0] for d in LOGIN_DOORS])
@pytest.mark.parametrize("caller,options,answer,enter", LOGIN_CALLERS,
                         ids=[c[0] for c in LOGIN_CALLERS])
def test_a_text_doors_line_is_a_logins(make_node, telnet_host, telnet_caller, caller, options,
                                       answer, enter, door_name, door, charset, seen):
    node = make_node()
    add_door(node, door, "door.sh")
    host = telnet_host(node, f"{options} --charset={charset} --log=run.log door.sh /F")
    c = telnet_caller(host.port)
    if answer:
        c.accept(binary=answer == "binary")
    time.sleep(0.3)  # the door is reading
    c.send(enter if door_name.startswith("read") else b"a", bytewise=True)
    c.read_to_end()
    _, data = commands(c.raw) if answer else ([], c.raw)
    assert data.endswith(seen), data[-200:]
    if door_name.startswith("read"):
        echoed = data.count(b"ann") == 2
        assert echoed == caller.startswith("telnet"), data[-200:]
        assert data.count(b"hello") == 1 and b"\r\r" not in data
    log = open(node.path("run.log"), "rb").read().decode()
    assert "outcome=ended status=0" in log, log


def test_a_pipe_callers_text_door_reads_a_line(make_node):
    node = make_node()
    add_door(node, READ_DOOR, "door.sh")
    p = node.start("--idle=5", "--charset=cp437", "door.sh", "/F", stdin=subprocess.PIPE)
    p.stdin.write(b"ann\n")
    p.stdin.flush()  # and kept open: its end would be a hang-up
    out = b""
    deadline = time.monotonic() + 20
    while b"hello" not in out or not out.endswith(b"\n"):
        assert time.monotonic() < deadline, out
        if select.select([p.stdout], [], [], 0.5)[0]:
            chunk = os.read(p.stdout.fileno(), 4096)
            assert chunk, out
            out += chunk
    assert p.wait(timeout=20) == 0, p.stderr.read()  # the door's end, the line still open
    p.stdin.close()
    assert out.endswith(b"hello ann.\r\n") and out.count(b"ann") == 1, out


@pytest.mark.parametrize("said,term", [(b"SyncTERM", b"syncterm"), (b"../../tmp/x", b"ansi"),
                                       (b"A" * 41, b"ansi")])
def test_only_a_terminal_name_becomes_term(make_node, telnet_host, telnet_caller, said, term):
    node = make_node()
    add_door(node)
    host = telnet_host(node, "--telnet door.py /F")
    c = telnet_caller(host.port)
    c.accept(ttype=said)
    c.read_until(b"ready\r\n")
    assert b"TERM " + term + b" LANG" in c.raw
    c.send(b"q")
    c.read_to_end()


def test_a_binary_client_keeps_every_byte_after_cr(make_node, telnet_host, telnet_caller):
    node = make_node()
    add_door(node)
    host = telnet_host(node, "--telnet door.py /F")
    c = telnet_caller(host.port)
    c.accept(binary=True)
    c.read_until(b"ready\r\n")
    mark = len(c.raw)
    c.send(b"\r\0x\r\ny", bytewise=True)
    c.read_until(b"[79]")
    assert c.raw[mark:] == b"[0d][00][78][0d][0a][79]"


@pytest.mark.parametrize("client", ["refuses", "silent"])
def test_a_client_that_refuses_or_says_nothing_makes_no_loop(make_node, telnet_host,
                                                             telnet_caller, client):
    node = make_node()
    add_door(node)
    host = telnet_host(node, "--telnet door.py /F")
    c = telnet_caller(host.port)
    started = time.monotonic()
    c.read_until(OFFERS)
    if client == "refuses":
        c.send(iac(DONT, ECHO) + iac(DONT, SGA) + iac(DONT, BINARY) + iac(WONT, BINARY) +
               iac(WONT, NAWS) + iac(WONT, TTYPE))
        # Refused again: still no answer, or the two sides would loop.
        c.send(iac(WONT, NAWS) + iac(DONT, ECHO))
    c.read_until(b"ready\r\n")
    took = time.monotonic() - started
    assert b"TERM ansi LANG C LC_ALL None SIZE 24x80\r\n" in c.raw
    if client == "silent":
        assert 0.5 <= took < 2.5, took  # half a second, then the door without answers
    assert c.read_for(1.0)
    c.send(b"q")
    c.read_to_end()
    found, _ = commands(c.raw)
    assert found == [OFFERS[i:i + 3] for i in range(0, 18, 3)]


def test_the_launchers_own_text_is_telnet_data(make_node, telnet_host, telnet_caller):
    # A 0xFF in the caller's name is doubled in the banner: never a command.
    from harness import caller
    node = make_node(record=caller(full_name=b"JOHN\xff\xfd\x18DOE"))
    add_door(node)
    host = telnet_host(node, "--telnet door.py /F")
    c = telnet_caller(host.port)
    c.read_until(b"DOE")
    assert b"JOHN\xff\xff\xfd\x18DOE" in c.raw, c.raw[:200]
    found, _ = commands(c.raw)
    assert iac(DO, TTYPE) not in found[6:], found


def launcher_in(node):
    """The pid of the launcher inetd started in node's directory."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if (os.readlink(f"/proc/{pid}/cwd") == node.dir and
                        os.readlink(f"/proc/{pid}/exe") == node.platform.quendal):
                    return int(pid)
            except OSError:
                continue
        time.sleep(0.02)
    raise AssertionError("no launcher in " + node.dir)


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(next(line for line in f if line.startswith("VmRSS:")).split()[1])


def test_a_caller_who_floods_requests_and_reads_nothing_is_held_back(make_node, telnet_host,
                                                                      telnet_caller):
    # Every IAC DO of an option the launcher refuses wants an answer; a
    # caller who never reads them is read no further than a buffer ahead.
    node = make_node()
    add_door(node)
    host = telnet_host(node, "--telnet door.py /F")
    c = telnet_caller(host.port)
    c.read_until(OFFERS)
    pid = launcher_in(node)
    before = resident_kib(pid)
    flood = iac(DO, 99) * 20000
    c.s.setblocking(False)
    most = before
    deadline = time.monotonic() + 3
    while time.monotonic() < deadline:
        if select.select([], [c.s], [], 0.05)[1]:
            try:
                c.s.send(flood)
            except BlockingIOError:
                pass
        most = max(most, resident_kib(pid))
    assert most - before < 8 * 1024, (before, most)
    assert os.path.exists(f"/proc/{pid}"), "held back, not ended"


def test_telnet_commands_are_no_activity_for_the_idle_limit(make_node, telnet_host,
                                                            telnet_caller):
    node = make_node()
    add_door(node)
    host = telnet_host(node, "--telnet --idle=2 --log=run.log door.py /F",
                       env={"QUENDAL_SECONDS_PER_MINUTE": "1"})
    c = telnet_caller(host.port)
    c.accept()
    c.read_until(b"ready\r\n")
    started = time.monotonic()
    while time.monotonic() - started < 8:
        try:
            c.s.sendall(iac(NOP) + naws(100, 40))
        except OSError:
            break
        if not c.read_for(0.2):
            break
    took = time.monotonic() - started
    assert took < 6, "NOPs and window updates kept the caller in"
    log = open(node.path("run.log"), "rb").read().decode()
    assert "outcome=idle" in log, log


class Bridge:
    """A telnet client in BINARY both ways with a program on its side: the
    socket's data to the program's input, its output to the socket."""

    def __init__(self, c, program, cwd):
        self.c, self.p = c, subprocess.Popen(program, cwd=cwd, stdin=subprocess.PIPE,
                                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def run(self, timeout=60):
        deadline = time.monotonic() + timeout
        out, sock, pending = self.p.stdout.fileno(), self.c.s, b""
        program_in = self.p.stdin.fileno()
        os.set_blocking(program_in, False)
        to_program, line_open = b"", True
        while self.p.poll() is None:
            assert time.monotonic() < deadline, "the transfer did not end"
            watch = [out] + ([sock] if line_open else [])
            writers = [program_in] if to_program else []
            readable, writable, _ = select.select(watch, writers, [], 0.5)
            if out in readable:
                chunk = os.read(out, 65536)
                try:
                    sock.sendall(chunk.replace(b"\xff", b"\xff\xff"))
                except OSError:
                    line_open = False  # the door ended: the program's last words are nobody's
            if sock in readable:
                chunk = sock.recv(65536)
                if not chunk:
                    line_open = False
                pending += chunk
                data, i = b"", 0
                while i < len(pending):
                    if pending[i] != IAC:
                        j = pending.find(b"\xff", i)
                        j = len(pending) if j < 0 else j
                        data += pending[i:j]
                        i = j
                    elif i + 1 >= len(pending):
                        break
                    elif pending[i + 1] == IAC:
                        data += b"\xff"
                        i += 2
                    elif i + 2 >= len(pending):
                        break
                    else:
                        i += 3  # nothing but three-byte commands come now
                pending = pending[i:]
                to_program += data
            if program_in in writable and to_program:
                n = os.write(program_in, to_program)
                to_program = to_program[n:]
            if not line_open and not to_program and not self.p.stdin.closed:
                # The connection's end is the program's carrier loss, as a
                # terminal program's would be: an rz waiting for the "OO"
                # that sz flushes from its pty on its way out (a pty's drain
                # waits for nothing) then ends at once, not after three
                # ten-second retries.
                self.p.stdin.close()
        return self.p.returncode


@pytest.mark.parametrize("direction", ["from-door", "to-door"])
def test_a_zmodem_transfer_through_telnet_keeps_every_byte(make_node, telnet_host,
                                                           telnet_caller, tmp_path, direction):
    sz, rz = require("sz", "lrzsz"), require("rz", "lrzsz")
    node = make_node()
    payload = os.urandom(1 << 20)
    theirs = tmp_path / "caller"
    theirs.mkdir()
    if direction == "from-door":
        node.write("big.bin", payload)
        node.write("door.sh", f"#!/bin/sh\nexec {sz} -q big.bin\n".encode())
        caller_program = [rz, "-q", "-y"]
    else:
        (theirs / "big.bin").write_bytes(payload)
        os.mkdir(node.path("in"))
        node.write("door.sh", f"#!/bin/sh\ncd in && exec {rz} -q -y\n".encode())
        caller_program = [sz, "-q", "big.bin"]
    os.chmod(node.path("door.sh"), 0o755)
    host = telnet_host(node, "--telnet --charset=binary door.sh /F")
    c = telnet_caller(host.port)
    c.accept(binary=True)
    assert Bridge(c, caller_program, theirs).run() == 0
    c.read_to_end()  # the door's end, its file closed
    got = (theirs / "big.bin").read_bytes() if direction == "from-door" else \
        open(node.path("in/big.bin"), "rb").read()
    assert hashlib.sha256(got).hexdigest() == hashlib.sha256(payload).hexdigest()


# A door of the socket kind, as a DOOR32.SYS reader finds its socket: comm
# type 2 on line 1, the handle on line 2; it asks for the window size as a
# telnet server would, greets, echoes one key, and waits for the line's end.
SOCKET_DOOR = b"""#!/usr/bin/env python3
import os, socket
lines = open("DOOR32.SYS", "rb").read().split(b"\\r\\n")
assert lines[0] == b"2", lines[0]
handle = int(lines[1])
assert handle > 2 and os.environ["DOOR_SOCKET_FD"] == str(handle)
open("door.pid", "w").write(str(os.getpid()))
line = socket.socket(fileno=handle)
line.sendall(b"\\xff\\xfd\\x1f")  # DO NAWS
got = b""
while b"\\xff\\xf0" not in got:
    got += line.recv(100)
size = got[got.index(b"\\xff\\xfa\\x1f") + 3:][:4]
cols, rows = size[0] * 256 + size[1], size[2] * 256 + size[3]
name = lines[5].decode()
line.sendall(f"Hello {name}, {cols}x{rows}\\r\\n".encode())
key = line.recv(1)
line.sendall(f"key [{key.hex()}]\\r\\n".encode())
while line.recv(100):
    pass
"""


def test_a_socket_door_gets_its_socket_and_door32(make_node, telnet_host, telnet_caller):
    node = make_node()
    add_door(node, SOCKET_DOOR)
    host = telnet_host(node, "--telnet --socket-door --door32=. --log=run.log door.py /F")
    c = telnet_caller(host.port)
    c.accept(size=(132, 43))
    c.read_until(b", 132x43\r\n")
    assert b"Hello \x00" not in c.raw and b"Hello ," not in c.raw  # the caller's name, read
    c.send(b"\xff\xff")
    c.read_until(b"key [ff]\r\n")
    door = int(open(node.path("door.pid"), "rb").read())
    c.close()
    deadline = time.monotonic() + 10
    while b"outcome=" not in open(node.path("run.log"), "rb").read():
        assert time.monotonic() < deadline, "the hang-up did not end the run"
        time.sleep(0.05)
    assert b"outcome=hung-up" in open(node.path("run.log"), "rb").read()
    assert not os.path.exists(f"/proc/{door}"), "the door outlived the caller"


def test_no_log_line_reaches_a_caller_when_the_system_log_is_gone(make_node, telnet_host,
                                                                  telnet_caller):
    require_no_system_log()
    node = make_node()
    add_door(node)
    host = telnet_host(node, "--telnet --log=syslog door.py /F", errors_to_file=False)
    c = telnet_caller(host.port)
    c.accept()
    c.read_until(b"ready\r\n")
    c.send(b"q")
    c.read_to_end()
    for said in (b"event=", b"cannot write the log", b"nodedir="):
        assert said not in c.raw, c.raw[-300:]


# (refusal, the catalogue, what the caller reads)
REFUSALS = [
    ("broken entry", "[lord]\ncommand = door.sh\ncolour = red\n", None),
    ("no entry", "[other]\ncommand = door.sh\n", None),
    ("no program", "[lord]\ncommand = nothere.sh\n", None),
    ("no record", "[lord]\ncommand = door.sh\n", None),
    ("own message", "[lord]\ncommand = nothere.sh\nunavailable-message = Closed for repairs.\n",
     b"Closed for repairs.\r\n"),
]
UNAVAILABLE = b"\r\nThat door is not available right now. Please try again later.\r\n"


@pytest.mark.parametrize("why,text,told", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_a_socket_caller_reads_no_sysops_text_from_a_refused_run(make_node, telnet_host, why,
                                                                 text, told):
    node = make_node()
    add_door(node, b"#!/bin/sh\nexit 0\n", "door.sh")
    node.write("doors.ini", text.encode())
    if why == "no record":
        os.remove(node.path("PCBOARD.SYS"))
    # As inetd gives them: standard error is the caller's socket too.
    host = telnet_host(node, "--catalogue doors.ini --log=run.log run lord",
                       errors_to_file=False)
    c = TelnetCaller(host.port)
    c.read_to_end()
    c.close()
    assert c.raw == (told or UNAVAILABLE), c.raw
    log = open(node.path("run.log")).read()
    assert "outcome=did-not-run" in log, log  # the reason is the sysop's, in the log


def test_a_catalogue_run_keeps_its_banner_for_the_log(make_node, telnet_host):
    node = make_node()
    add_door(node, b"#!/bin/sh\nprintf 'the door\\r\\n'\n", "door.sh")
    node.write("doors.ini", b"[lord]\ncommand = door.sh\nmode = F\n")
    host = telnet_host(node, "--catalogue doors.ini --log=run.log run lord",
                       errors_to_file=False)
    c = TelnetCaller(host.port)
    c.read_to_end()
    c.close()
    assert c.raw == b"the door\r\n", c.raw  # the door's screen alone
    log = open(node.path("run.log")).read()
    assert "CREATING REMOTE.INF FILE" in log and "event=said" in log, log


# A door whose child ignores HUP and TERM: only its guardian's KILL ends it
# once the launcher is killed outright.
HARDY_DOOR = (b"#!/bin/sh\n"
              b"echo $PPID > LAUNCHER.PID\n"
              b"sh -c 'trap \"\" HUP TERM; echo $$ > HARDY.PID;"
              b" while :; do sleep 0.1; done' </dev/null >/dev/null 2>&1 &\n"
              b"while [ ! -s HARDY.PID ]; do sleep 0.02; done\n"
              b": > STARTED\n"
              b"while :; do sleep 0.1; done\n")
# (caller kind, the launcher's options, how the caller comes)
KILLED_UNDER = [
    ("direct", "", "pipe"),
    ("relayed-pipe", "--idle=5", "pipe"),
    ("telnet", "--telnet", "telnet"),
    ("socket-door", "--telnet --socket-door --door32=.", "telnet"),
]


@pytest.mark.parametrize("kind,options,comes", KILLED_UNDER, ids=[k[0] for k in KILLED_UNDER])
def test_nothing_the_door_started_outlives_a_killed_launcher(make_node, telnet_host,
                                                             telnet_caller, kind, options, comes):
    node = make_node()
    add_door(node, HARDY_DOOR, "door.sh")
    line = f"{options} door.sh /F".split()
    p = None
    if comes == "pipe":
        # The shell itself as the interpreter: the door's parent is the launcher.
        p = node.start(*line, stdin=subprocess.PIPE, comspec=False)
    else:
        host = telnet_host(node, " ".join(line))
        c = telnet_caller(host.port)
        c.accept()
    deadline = time.monotonic() + 15
    while not os.path.exists(node.path("STARTED")):
        assert time.monotonic() < deadline, "the door did not start"
        time.sleep(0.02)
    hardy = int(open(node.path("HARDY.PID")).read())
    launcher = int(open(node.path("LAUNCHER.PID")).read())
    try:
        os.kill(launcher, signal.SIGKILL)
        killed = time.monotonic()
        while os.path.exists(f"/proc/{hardy}") and \
                open(f"/proc/{hardy}/stat").read().split(") ")[1][0] != "Z":
            assert time.monotonic() - killed < 3, "a child of the door outlived the launcher"
            time.sleep(0.02)
    finally:
        try:
            os.kill(hardy, signal.SIGKILL)
        except ProcessLookupError:
            pass
        if p:
            p.wait(timeout=10)


# A socket door that answers BINARY as its argument says, then sends every
# byte value and runs of CR NUL and 0xFF (doubled, as telnet carries it).
STREAM_DOOR = b"""#!/usr/bin/env python3
import socket, time
lines = open("DOOR32.SYS", "rb").read().split(b"\\r\\n")
line = socket.socket(fileno=int(lines[1]))
agree = open("ANSWER").read() == "agree"
got = b""
line.settimeout(2)
while b"\\xff\\xfb\\x00" not in got or b"\\xff\\xfd\\x00" not in got:
    got += line.recv(100)  # the launcher's WILL and DO BINARY
line.sendall(b"\\xff\\xfd\\x00\\xff\\xfb\\x00" if agree else b"\\xff\\xfe\\x00\\xff\\xfc\\x00")
time.sleep(0.2)
payload = bytes(range(256)) + b"\\r\\0" * 26 + b"\\xff" * 9 + b"\\r\\n" + b"\\r\\0\\r\\0"
line.sendall(payload.replace(b"\\xff", b"\\xff\\xff") + b"<<end>>")
time.sleep(0.5)
"""


@pytest.mark.parametrize("door_says", ["agree", "refuse"])
def test_a_socket_door_keeps_every_byte_it_sends(make_node, telnet_host, telnet_caller,
                                                door_says):
    node = make_node()
    add_door(node, STREAM_DOOR)
    node.write("ANSWER", door_says.encode())
    host = telnet_host(node, "--telnet --socket-door --door32=. --log=run.log door.py /F")
    c = telnet_caller(host.port)
    c.accept(binary=True)
    c.read_until(b"<<end>>")
    _, data = commands(c.raw)
    sent = bytes(range(256)) + b"\r\0" * 26 + b"\xff" * 9 + b"\r\n" + b"\r\0\r\0"
    # In BINARY every byte is data; outside it the NVT's CR NUL is its CR.
    wanted = sent if door_says == "agree" else sent.replace(b"\r\0", b"\r")
    assert b"\x00\x01\x02" in data, c.raw
    assert data[data.index(b"\x00\x01\x02"):-7] == wanted
    c.read_to_end()
    log = open(node.path("run.log"), "rb").read().decode()
    assert f"to-caller=" in log and "outcome=ended" in log, log


# A socket door that says every window size the launcher tells it.
SIZES_DOOR = b"""#!/usr/bin/env python3
import os, socket
lines = open("DOOR32.SYS", "rb").read().split(b"\\r\\n")
line = socket.socket(fileno=int(lines[1]))
line.sendall(b"\\xff\\xfd\\x1f")  # DO NAWS
got = b""
while True:
    chunk = line.recv(100)
    if not chunk or b"q" in chunk:
        break
    got += chunk
    while b"\\xff\\xfa\\x1f" in got and b"\\xff\\xf0" in got:
        at = got.index(b"\\xff\\xfa\\x1f") + 3
        size, got = got[at:at + 4], got[got.index(b"\\xff\\xf0", at) + 2:]
        line.sendall(f"size {size[0] * 256 + size[1]}x{size[2] * 256 + size[3]}\\r\\n".encode())
"""


def test_a_socket_door_follows_a_terminal_callers_size(make_node, caller_line):
    node = make_node()
    add_door(node, SIZES_DOOR)
    c = caller_line(node, ["--socket-door", "--door32=.", "door.py", "/F"])
    c.read_until(b"size 80x24\r\n")  # a pty of no size: the line's own
    fcntl.ioctl(c.master, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 120, 0, 0))
    c.p.send_signal(signal.SIGWINCH)  # as the kernel does for the terminal's session
    c.read_until(b"size 120x40\r\n")
    c.send(b"q")
    assert c.finish() == (0, b"")


def tmux_screen(tmux, sock, env):
    return subprocess.run([tmux, "-S", sock, "capture-pane", "-p"], env=env,
                          capture_output=True, timeout=10).stdout.decode("utf-8", "replace")


def wait_screen(tmux, sock, env, wanted, timeout=15):
    deadline = time.monotonic() + timeout
    screen = ""
    while wanted not in screen:
        assert time.monotonic() < deadline, screen
        time.sleep(0.1)
        screen = tmux_screen(tmux, sock, env)
    return screen


# A CP437 door whose screen starts with a clear: ANSI.SYS put the cursor
# home, where the box must be drawn.
CLEAR_DOOR = (b"#!/bin/sh\nprintf '\\n\\n\\n\\n\\n\\n\\n\\n\\n\\n       somewhere'\n"
              b"printf '\\033[2J\\311\\315\\273\\r\\n'\n"
              b"trap 'printf \"size %s\\r\\n\" \"$(stty size)\"' WINCH\n"
              b"printf 'size %s\\r\\n' \"$(stty size)\"\n"
              b"while true; do sleep 0.1; done\n")


def test_the_telnet_client_shows_the_doors_screen(make_node, telnet_host, tmp_path):
    tmux = require("tmux", "tmux")
    telnet = require("telnet", "telnet")
    node = make_node()
    node.write("door.sh", CLEAR_DOOR)
    os.chmod(node.path("door.sh"), 0o755)
    host = telnet_host(node, "--telnet --charset=cp437 --log=run.log door.sh /F")
    sock = str(tmp_path / "tmux.sock")
    env = {"PATH": os.environ["PATH"], "LANG": "C.UTF-8", "TERM": "xterm"}
    subprocess.run([tmux, "-S", sock, "-u", "new-session", "-d", "-x", "80", "-y", "24",
                    f"{telnet} 127.0.0.1 {host.port}"], env=env, check=True, timeout=10)
    try:
        screen = wait_screen(tmux, sock, env, "size 24 80")
        assert screen.splitlines()[0] == "╔═╗", screen
        subprocess.run([tmux, "-S", sock, "resize-window", "-x", "100", "-y", "30"], env=env,
                       check=True, timeout=10)
        wait_screen(tmux, sock, env, "size 30 100")
    finally:
        subprocess.run([tmux, "-S", sock, "kill-server"], env=env, timeout=10)
    deadline = time.monotonic() + 15
    while b"outcome=" not in open(node.path("run.log"), "rb").read():
        assert time.monotonic() < deadline, "the caller's hang-up did not end the run"
        time.sleep(0.05)
    log = open(node.path("run.log"), "rb").read().decode()
    assert "outcome=hung-up" in log and "charset-by=ttype" in log, log


# The caller's character set from its terminal.

BOX_DOOR = (b"#!/bin/sh\nstty raw -echo\nprintf '\\311\\315\\273\\r\\n'\n"
            b"key=$(dd bs=1 count=1 2>/dev/null | od -An -tx1 | tr -d ' ')\n"
            b"printf 'key [%s]\\r\\n' \"$key\"\n")


@pytest.mark.parametrize("terminal,shown,by", [
    ("utf8", "╔═╗".encode(), "charset=utf8 charset-by=probe"),
    ("cp437", b"\xc9\xcd\xbb", "charset=cp437 charset-by=probe"),
    ("silent", "╔═╗".encode(), "charset=utf8 charset-by=no-answer"),
])
def test_the_probe_asks_the_callers_terminal(make_node, caller_line, terminal, shown, by):
    node = make_node()
    node.write("door.sh", BOX_DOOR)
    os.chmod(node.path("door.sh"), 0o755)
    # No UTF-8 locale: the probe, not the locale, decides.
    c = caller_line(node, ["--charset=cp437", "--log=run.log", "door.sh", "/F"],
                    env={"LANG": "C"})
    c.read_until(b"\x1b[6n")
    started = time.monotonic()
    c.send(b"k")  # typed during the probe: the door's
    if terminal != "silent":
        c.send(b"\x1b[3;7R")
        c.read_until(b"\x1b[6n\xc3\xa9\x1b[6n\r")
        c.send(b"\x1b[3;8R" if terminal == "utf8" else b"\x1b[3;9R")
    c.read_until(shown, timeout=5)
    took = time.monotonic() - started
    rc, err = c.finish()
    assert (rc, err) == (0, b"")
    assert c.out.endswith(shown + b"\r\nkey [6b]\r\n"), c.out[-80:]
    if terminal == "silent":
        assert 0.45 <= took < 1.5, took
    else:
        assert b"\x1b[3;7H\x1b[K" in c.out  # the probe's glyphs erased
    assert by in open(node.path("run.log"), "rb").read().decode()


# A door that says each key it reads, in hex, until q.
KEYS_DOOR = (b"#!/bin/sh\nstty raw -echo\nprintf 'ready\\r\\n'\n"
             b"while :; do k=$(dd bs=1 count=1 2>/dev/null | od -An -tx1 | tr -d ' ')\n"
             b"[ \"$k\" = 71 ] && exit 0; printf '[%s]' \"$k\"; done\n")


def test_a_slow_terminals_late_probe_answers_are_no_keys(make_node, caller_line):
    node = make_node()
    node.write("door.sh", KEYS_DOOR)
    os.chmod(node.path("door.sh"), 0o755)
    c = caller_line(node, ["--charset=cp437", "door.sh", "/F"], env={"LANG": "C"})
    c.read_until(b"\x1b[6n\xc3\xa9\x1b[6n\r")
    c.read_until(b"ready\r\n")  # the probe gave up: no answer in its time
    # The answers arrive after the probe's wait, cut at every byte; then the caller types.
    for byte in b"\x1b[5;1R\x1b[5;2R":
        c.send(bytes([byte]))
        time.sleep(0.01)
    c.send(b"hi")
    c.read_until(b"[68][69]")
    c.send(b"q")
    rc, err = c.finish()
    assert rc == 0, err
    assert c.out.split(b"ready\r\n", 1)[1] == b"[68][69]", c.out[-120:]


@pytest.mark.parametrize("lang,shown,by", [
    ("C.UTF-8", "╔═╗".encode(), "charset=utf8 charset-by=locale"),
    ("en_US.ISO-8859-1", b"\xc9\xcd\xbb", "charset=cp437 charset-by=locale"),
])
def test_a_terminals_own_locale_decides_without_a_probe(make_node, caller_line, lang, shown, by):
    # The caller's session names its character set: nothing is asked and
    # nothing waited for.
    node = make_node()
    node.write("door.sh", BOX_DOOR)
    os.chmod(node.path("door.sh"), 0o755)
    c = caller_line(node, ["--charset=cp437", "--log=run.log", "door.sh", "/F"],
                    env={"LANG": lang})
    c.read_until(shown, timeout=5)
    c.send(b"k")
    assert c.finish() == (0, b"")
    assert b"\x1b[6n" not in c.out
    assert c.out.endswith(shown + b"\r\nkey [6b]\r\n"), c.out[-80:]
    assert by in open(node.path("run.log"), "rb").read().decode()


def test_a_real_terminal_answers_the_probe(make_node, tmp_path):
    tmux = require("tmux", "tmux")
    node = make_node()
    node.write("door.sh", b"#!/bin/sh\nprintf 'x\\311\\315\\273y\\r\\n'\nsleep 5\n")
    os.chmod(node.path("door.sh"), 0o755)
    sock = str(tmp_path / "tmux.sock")
    env = {"PATH": os.environ["PATH"], "COMSPEC": "/bin/sh", "TERM": "xterm"}  # no locale
    command = f"cd {node.dir} && {node.platform.quendal} --charset=cp437 door.sh /E:nn"
    subprocess.run([tmux, "-S", sock, "-u", "new-session", "-d", "-x", "80", "-y", "24",
                    command], env=env, check=True, timeout=10)
    try:
        screen = wait_screen(tmux, sock, env, "x╔═╗y")
        assert "é" not in screen and "├" not in screen, screen
    finally:
        subprocess.run([tmux, "-S", sock, "kill-server"], env=env, timeout=10)


LOCALE_DOOR = b"#!/bin/sh\nprintf 'LANG=%s LC_ALL=%s\\r\\n' \"$LANG\" \"${LC_ALL-unset}\"\n"


@pytest.mark.parametrize("charset,seen", [
    ("cp437", b"LANG=C LC_ALL=unset"),
    ("binary", b"LANG=C LC_ALL=unset"),
    ("utf8", b"LANG=C.UTF-8 LC_ALL=C.UTF-8"),
])
def test_the_doors_locale_follows_its_charset(make_node, caller_line, charset, seen):
    node = make_node()
    node.write("door.sh", LOCALE_DOOR)
    os.chmod(node.path("door.sh"), 0o755)
    c = caller_line(node, [f"--charset={charset}", "--caller-charset=utf8", "door.sh", "/F"],
                    env={"LC_ALL": "C.UTF-8"})
    assert c.finish() == (0, b"")
    assert seen + b"\r\n" in c.out


@pytest.mark.parametrize("charset,shown", [
    ("cp437", b"x\x1b[2J\x1b[Hy"),
    ("utf8", b"x\x1b[2Jy"),
])
def test_a_cp437_doors_clear_screen_homes_the_cursor(make_node, caller_line, charset, shown):
    node = make_node()
    node.write("door.sh", b"#!/bin/sh\nprintf 'x\\033[2Jy'\n")
    os.chmod(node.path("door.sh"), 0o755)
    c = caller_line(node, [f"--charset={charset}", "--caller-charset=utf8", "door.sh", "/F"])
    assert c.finish() == (0, b"")
    assert c.out.endswith(shown)


def test_the_telnet_options_need_linux_and_a_socket_door(make_node):
    node = make_node()
    add_door(node)
    r = node.run("--door32=.", "door.py", "/F")
    assert (r.rc, r.err) == (1, b"quendal: --door32 goes with --socket-door\r\n")
    r = node.run("--dos", "--socket-door", "door.py", "/F")
    assert r.rc == 1 and b"--socket-door is for a door of this system" in r.err
    r = node.run("--caller-charset=probe1", "--charset=cp437", "door.py", "/F")
    assert r.err == b"quendal: --caller-charset: 'probe1' is not utf8, cp437, auto or probe\r\n"
