"""DOS doors on a Linux node: with --dos the door runs in dosbox, its COM1
the caller's line through the launcher, our FOSSIL driver loaded before it.
The doors are small NASM programs built here: one over int 14h that reads
C:\\REMOTE.INF, one that drives the UART itself, one through FOSSIL that
ends when carrier drops, one that checks more FOSSIL functions, one that
shows its command line and environment, one that ends with errorlevel 7.
The rows name the caller's character set (--caller-charset=utf8), as their
terminal answers no probe; what auto asks the caller is test_telnet's."""

import glob
import os
import select
import shutil
import signal
import socket
import subprocess
import time

import pytest

from callers import caller_line  # noqa: F401 (a fixture)
from harness import caller, require

HERE = os.path.dirname(os.path.abspath(__file__))
FAST = {"QUENDAL_SECONDS_PER_MINUTE": "2"}
# The caller's terminal answers no probe: the rows say its character set.
DOS = ["--dos", "--caller-charset=utf8"]


@pytest.fixture(scope="session")
def dos_doors(tmp_path_factory):
    """The test doors, assembled once: name -> path of the .COM."""
    require("nasm", "nasm")
    built = tmp_path_factory.mktemp("dos-doors")
    doors = {}
    for source in sorted(glob.glob(os.path.join(HERE, "dos", "*.asm"))):
        name = os.path.splitext(os.path.basename(source))[0].upper() + ".COM"
        subprocess.run(["nasm", "-f", "bin", "-I", os.path.join(HERE, "dos") + "/", "-o",
                        str(built / name), source], check=True)
        doors[name] = str(built / name)
    return doors


@pytest.fixture
def dos_node(posix_only, make_node, dos_doors):
    """make(door, record=...): a node with the door in a folder of its own
    and a private TMPDIR, so that the run's directory can be looked for."""
    require("dosbox", "dosbox")

    def make(door, **record):
        node = make_node(record=caller(**record)) if record else make_node()
        os.makedirs(node.path("doors"))
        os.makedirs(node.path("tmp"))
        shutil.copy(dos_doors[door], node.path("doors/" + door))
        return node

    return make


def tmp_env(node, extra=None):
    env = {"TMPDIR": node.path("tmp")}
    env.update(extra or {})
    return env


def emulators_of(node):
    """Processes whose command line names the node's temporary folder."""
    found = []
    for cmdline in glob.glob("/proc/[0-9]*/cmdline"):
        try:
            with open(cmdline, "rb") as f:
                if node.path("tmp").encode() in f.read():
                    found.append(cmdline)
        except OSError:
            pass
    return found


def assert_nothing_left(node):
    assert emulators_of(node) == []
    assert os.listdir(node.path("tmp")) == []  # the run's directory is gone


GREETINGS = [
    ("BIOS.COM", b"Hello from int 14h, JOHN DOE", b"x", b"key x\r\n"),
    ("UART.COM", b"Hello from the UART, modem status B", b"y", b"key y\r\n"),
    ("FOSSIL.COM", b"Hello through FOSSIL\r\ndriver quendal FOSSIL for COM1\r\n", b"q",
     b"got q\r\nGoodbye from FOSSIL\r\n"),
]


@pytest.mark.parametrize("door,greeting,key,answer", GREETINGS,
                         ids=["int 14h", "UART", "FOSSIL"])
def test_the_door_greets_the_caller_and_a_key_goes_round(dos_node, caller_line, door, greeting,
                                                         key, answer):
    node = dos_node(door)
    c = caller_line(node, [*DOS, "--log", "-", "doors/" + door, "/F"], env=tmp_env(node))
    c.read_until(greeting)
    c.send(key)
    c.read_until(answer)  # the door's last bytes, written just before it ends
    rc, err = c.finish()
    assert rc == 0, err
    assert b"outcome=ended errorlevel=0" in err
    assert_nothing_left(node)


def test_a_telnet_caller_reaches_a_dos_door(dos_node):
    """The host hands over the caller's telnet socket (as inetd does): the
    door's key arrives without the client's commands."""
    node = dos_node("BIOS.COM")
    ours, theirs = socket.socketpair()
    env = {"PATH": os.environ["PATH"], "COMSPEC": "/bin/sh", **tmp_env(node)}
    p = subprocess.Popen([node.platform.quendal, "--telnet", *DOS, "doors/BIOS.COM", "/F"],
                         cwd=node.dir, env=env, stdin=theirs, stdout=theirs,
                         stderr=subprocess.PIPE)
    theirs.close()
    # A client that refuses every offer: the door starts at once.
    ours.sendall(bytes([255, 254, 1, 255, 254, 3, 255, 254, 0, 255, 252, 0, 255, 252, 31,
                        255, 252, 24]))
    got = b""
    while b"Hello from int 14h, JOHN DOE" not in got:
        assert select.select([ours], [], [], 30)[0], got
        chunk = ours.recv(4096)
        assert chunk, got
        got += chunk
    ours.sendall(b"\xff\xf1x")  # a NOP, then the key
    while b"key x\r\n" not in got:
        assert select.select([ours], [], [], 30)[0], got
        chunk = ours.recv(4096)
        assert chunk, got
        got += chunk
    assert p.wait(timeout=30) == 0, p.stderr.read()
    p.stderr.close()
    ours.close()
    assert_nothing_left(node)


def test_what_the_door_queued_before_it_ended_is_all_delivered(dos_node, caller_line):
    node = dos_node("BURST.COM")
    c = caller_line(node, [*DOS, "doors/BURST.COM", "/F"], env=tmp_env(node))
    rc, err = c.finish()
    assert rc == 0, err
    line = b"0123456789abcdefghijklmnopqrstuvwxyz..\r\n"
    assert c.out.endswith(b"Baud rate" + line * 100)


def test_nothing_the_emulator_prints_reaches_the_caller(dos_node, caller_line):
    node = dos_node("LEVEL7.COM")
    c = caller_line(node, [*DOS, "doors/LEVEL7.COM", "/F"], env=tmp_env(node))
    rc, err = c.finish()
    assert rc == 0, err
    # Only the launcher's own lines before the door, and the door's.
    assert c.out.endswith(b"Baud rate" + b"ending with errorlevel 7\r\n")
    for text in (b"DOSBox", b"Z:\\", b"MOUNT", b"QFOSSIL", b"Drive"):
        assert text not in c.out


def test_the_errorlevel_is_logged_and_the_run_succeeds(dos_node, caller_line):
    node = dos_node("LEVEL7.COM")
    c = caller_line(node, [*DOS, "--log", "-", "doors/LEVEL7.COM", "/F"], env=tmp_env(node))
    rc, err = c.finish()
    assert rc == 0
    assert b"outcome=ended errorlevel=7 " in err


def test_r_parameters_are_the_doors_dos_command_line(dos_node, caller_line):
    node = dos_node("ARGS.COM")
    c = caller_line(node, [*DOS, "doors/ARGS.COM", "/R"], env=tmp_env(node))
    c.read_until(b"end of environment")
    assert b"tail: JOHN DOE 2400 SECRET 2 ON\r\n" in c.out
    assert c.finish()[0] == 0


def test_e_values_are_set_before_the_door(dos_node, caller_line):
    node = dos_node("ARGS.COM")
    c = caller_line(node, [*DOS, "doors/ARGS.COM", "/E:NM:PW:NN:FN"], env=tmp_env(node))
    c.read_until(b"end of environment")
    lines = c.out.split(b"\r\n")
    for entry in (b"NM=JOHN DOE", b"PW=SECRET", b"NN=3", b"FN=JOHN"):
        assert entry in lines, repr(lines)
    assert c.finish()[0] == 0


@pytest.mark.parametrize("field,value,mode,shown", [
    ("password", "OPEN>SESAME", "/R", b"the door's parameters hold '>'"),
    ("password", "OPEN|SESAME", "/E:PW", b"the value of PW holds '|'"),
    ("password", "100%", "/E:PW", b"the value of PW holds '%'"),
], ids=["redirection in /R", "pipe in a SET value", "percent in a SET value"])
def test_what_dos_would_take_for_a_command_is_refused(dos_node, caller_line, field, value, mode,
                                                      shown):
    node = dos_node("ARGS.COM", **{field: value})
    c = caller_line(node, [*DOS, "doors/ARGS.COM", mode], env=tmp_env(node))
    rc, err = c.finish()
    assert rc == 1
    assert shown in err
    assert b"tail:" not in c.out  # the door never ran
    assert_nothing_left(node)


@pytest.mark.parametrize("name", ["TYPE.COM", "PAUSE.COM", "SET.COM", "EXIT.COM"])
def test_a_door_named_like_a_shell_command_is_the_door(dos_node, caller_line, name):
    node = dos_node("BIOS.COM")
    os.rename(node.path("doors/BIOS.COM"), node.path("doors/" + name))
    c = caller_line(node, [*DOS, "--log", "-", "doors/" + name, "/F"], env=tmp_env(node))
    c.read_until(b"Hello from int 14h, JOHN DOE")
    c.send(b"x")
    rc, err = c.finish()
    assert rc == 0 and b"outcome=ended errorlevel=0" in err


def test_a_node_directory_too_long_for_the_emulator_is_refused(dos_node):
    node = dos_node("BIOS.COM")
    deep = os.path.join(node.dir, *(["d" * 50] * 5))
    os.makedirs(deep)
    shutil.copy(node.path("PCBOARD.SYS"), os.path.join(deep, "PCBOARD.SYS"))
    p = subprocess.run([node.platform.quendal, "--dos", node.path("doors/BIOS.COM"), "/F"],
                       cwd=deep, env={"PATH": os.environ["PATH"], "COMSPEC": "/bin/sh",
                                      "TMPDIR": node.path("tmp")},
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    assert p.returncode == 1
    assert (b"the emulator cannot mount a directory whose path is longer than 200 bytes"
            in p.stderr)
    assert_nothing_left(node)


def test_a_caller_who_hangs_up_drops_the_doors_carrier(dos_node, caller_line):
    node = dos_node("FOSSIL.COM")
    c = caller_line(node, [*DOS, "doors/FOSSIL.COM", "/F"], env=tmp_env(node))
    c.read_until(b"Hello through FOSSIL")
    rc, _, took = c.hang_up()
    # The door saw carrier go and ended within its grace.
    assert took < 4
    assert rc == 1
    assert open(node.path("CARRIER.LOG"), "rb").read() == b"carrier lost\r\n"
    assert_nothing_left(node)


def test_the_time_limit_drops_carrier_and_ends_the_run(dos_node, caller_line):
    node = dos_node("FOSSIL.COM")
    c = caller_line(node, [*DOS, "--time-limit=1", "doors/FOSSIL.COM", "/F"],
                    env=tmp_env(node, FAST))
    c.read_until(b"Hello through FOSSIL")
    rc, err = c.finish()
    assert (rc, err) == (1, b"quendal: the caller's time ran out\r\n")
    assert c.out.endswith(b"\r\nYour time is up.\r\n")
    assert open(node.path("CARRIER.LOG"), "rb").read() == b"carrier lost\r\n"
    assert_nothing_left(node)


def test_two_nodes_run_the_same_door_at_once(dos_node, caller_line):
    nodes = [dos_node("BIOS.COM", full_name=name) for name in ("ANN ONE", "BOB TWO")]
    callers = [caller_line(node, [*DOS, "doors/BIOS.COM", "/F"], env=tmp_env(node))
               for node in nodes]
    for c, name in zip(callers, (b"ANN ONE", b"BOB TWO")):
        c.read_until(b"Hello from int 14h, " + name)
    for c, key in zip(callers, (b"1", b"2")):
        c.send(key)
    for c, key in zip(callers, (b"1", b"2")):
        c.read_until(b"key " + key)
        assert c.finish()[0] == 0
    for node in nodes:
        assert_nothing_left(node)


def test_without_dosbox_the_run_says_what_to_install(dos_node, caller_line):
    node = dos_node("BIOS.COM")
    c = caller_line(node, [*DOS, "doors/BIOS.COM", "/F"],
                    env=tmp_env(node, {"PATH": node.path("tmp")}))
    assert c.finish() == (1, b"quendal: --dos needs dosbox (apt-get install dosbox)\r\n")


def fake_emulator(node, script):
    """The environment of a run whose dosbox is script."""
    fake = node.path("bin/dosbox")
    os.makedirs(os.path.dirname(fake))
    with open(fake, "w") as f:
        f.write("#!/bin/sh\n" + script)
    os.chmod(fake, 0o755)
    return tmp_env(node, {"PATH": node.path("bin") + ":/usr/bin:/bin"})


def test_an_emulator_that_never_connects_is_reported(dos_node, caller_line):
    node = dos_node("BIOS.COM")
    env = fake_emulator(node, "echo 'this is the emulator talking'\nexit 0\n")
    c = caller_line(node, [*DOS, "doors/BIOS.COM", "/F"], env=env)
    rc, err = c.finish()
    assert (rc, err) == (1, b"quendal: the emulator did not start: the emulator ended before "
                            b"it connected\r\nquendal: the emulator's last line: this is the "
                            b"emulator talking\r\n")
    assert b"emulator talking" not in c.out
    assert_nothing_left(node)


def test_a_stop_request_during_the_emulators_start_is_acted_on(dos_node, caller_line):
    node = dos_node("BIOS.COM")
    # An emulator that would take its whole 10 s to connect: one process
    # (nothing left behind to count), its command line naming its directory.
    env = fake_emulator(node, 'exec tail -f "$2"\n')
    c = caller_line(node, [*DOS, "doors/BIOS.COM", "/F"], env=env)
    deadline = time.monotonic() + 10
    while not emulators_of(node):
        assert time.monotonic() < deadline
        time.sleep(0.05)
    sent = time.monotonic()
    c.p.send_signal(signal.SIGTERM)
    rc, err = c.finish()
    assert time.monotonic() - sent < 4
    assert rc == 1 and err.startswith(b"quendal: stopped by signal 15")
    assert_nothing_left(node)


def test_without_dos_a_dos_program_gets_a_hint(dos_node, caller_line):
    node = dos_node("BIOS.COM")
    c = caller_line(node, ["doors/BIOS.COM", "/F"])
    assert c.finish() == (1, b"quendal: the door doors/BIOS.COM did not run: it is not a "
                             b"program of this system\r\nquendal: a DOS program: run it with "
                             b"--dos\r\n")


@pytest.mark.parametrize("door,shown", [
    ("LONGDOORNAME.COM", b"a DOS door's name has 1 to 8 letters"),
    ("door.sh", b"a DOS door ends .BAT, .EXE or .COM"),
    ("CON.COM", b"DOS takes CON for a device, not a file"),
    ("nul.bat", b"DOS takes nul for a device, not a file"),
    ("COM1.EXE", b"DOS takes COM1 for a device, not a file"),
], ids=["not 8.3", "not a DOS program", "CON", "NUL", "COM1"])
def test_a_door_dos_cannot_name_is_refused(dos_node, caller_line, door, shown):
    node = dos_node("BIOS.COM")
    shutil.copy(node.path("doors/BIOS.COM"), node.path("doors/" + door))
    c = caller_line(node, [*DOS, "doors/" + door, "/F"], env=tmp_env(node))
    rc, err = c.finish()
    assert rc == 1 and shown in err


def test_a_door_that_ignores_carrier_is_ended_after_its_grace(dos_node, caller_line):
    node = dos_node("UART.COM")  # waits for a key whatever the modem says
    c = caller_line(node, [*DOS, "doors/UART.COM", "/F"], env=tmp_env(node))
    c.read_until(b"Hello from the UART")
    rc, _, took = c.hang_up()
    assert 5 <= took < 9
    assert rc == 1
    assert_nothing_left(node)


def listening_port(pid, timeout=5):
    """The port of the TCP socket pid listens on."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        inodes = set()
        for fd in glob.glob(f"/proc/{pid}/fd/*"):
            try:
                inodes.add(os.readlink(fd))
            except OSError:
                pass
        with open("/proc/net/tcp") as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                if fields[3] == "0A" and f"socket:[{fields[9]}]" in inodes:
                    return int(fields[1].split(":")[1], 16)
        time.sleep(0.01)
    raise AssertionError("the launcher listens on no port")


def test_only_the_emulator_may_be_the_doors_line(dos_node, caller_line):
    # Unconfined, the line's port is on the host's loopback, where anyone
    # may connect first.
    node = dos_node("BIOS.COM")
    c = caller_line(node, ["--dos-unconfined", "--caller-charset=utf8", "doors/BIOS.COM", "/F"],
                    env=tmp_env(node))
    intruder = socket.create_connection(("127.0.0.1", listening_port(c.p.pid)))
    intruder.settimeout(10)
    assert intruder.recv(100) == b""  # closed at once, sent nothing
    c.read_until(b"Hello from int 14h, JOHN DOE")
    c.send(b"k")
    c.read_until(b"key k")
    assert c.finish()[0] == 0


def test_a_confined_doors_line_is_in_its_own_network(dos_node, caller_line):
    node = dos_node("BIOS.COM")
    c = caller_line(node, [*DOS, "doors/BIOS.COM", "/F"], env=tmp_env(node))
    c.read_until(b"Hello from int 14h, JOHN DOE")
    # The launcher's end of the line is in the emulator's network, and the
    # launcher holds no socket in the host's.
    [emulator] = [os.path.dirname(cmdline) for cmdline in emulators_of(node)]
    assert sockets_of_process(f"/proc/{c.p.pid}", emulator + "/net") != []
    assert sockets_of_process(f"/proc/{c.p.pid}", "/proc/net") == []
    c.send(b"k")
    c.read_until(b"key k")
    assert c.finish()[0] == 0


def test_the_fossil_functions_doors_lean_on(dos_node, caller_line):
    node = dos_node("FUNCS.COM")
    c = caller_line(node, [*DOS, "--log", "-", "doors/FUNCS.COM", "/F"], env=tmp_env(node))
    c.read_until(b"07 ok\r\n.0B ok\r\nsend xy\r\n")
    c.send(b"xy")
    c.read_until(b"0C ok\r\n0A ok\r\nsend ^C c\r\n")
    c.send(b"\x03c")
    c.read_until(b"10 ok\r\nsend XOFF z\r\n")
    c.send(b"\x13z")
    deadline = time.monotonic() + 10
    while not os.path.exists(node.path("HELD.TXT")) and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.2)
    assert open(node.path("HELD.TXT"), "rb").read() == b"ok"  # held while XOFF stood
    assert c.out.endswith(b"send XOFF z\r\n")
    c.send(b"\x11")
    # Then the door drops DTR, which closes the emulator's line, and ends.
    c.read_until(b"!\r\ndropping DTR\r\n")
    rc, err = c.finish()
    assert rc == 0, err
    assert b"outcome=ended errorlevel=0" in err


def test_a_launcher_killed_outright_takes_the_emulator_along(dos_node, caller_line):
    node = dos_node("UART.COM")  # a door that would wait for ever
    c = caller_line(node, [*DOS, "doors/UART.COM", "/F"], env=tmp_env(node))
    c.read_until(b"Hello from the UART")
    assert emulators_of(node) != []
    c.p.kill()
    c.p.wait()
    deadline = time.monotonic() + 5
    while emulators_of(node) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert emulators_of(node) == []


def environment_of(cmdline):
    with open(cmdline.replace("cmdline", "environ"), "rb") as f:
        return f.read().split(b"\0")


def test_only_the_emulator_measured_skips_its_splash(dos_node, caller_line):
    # Debian's dosbox 0.74-3 gets the splash skip, readable under its
    # confinement; it reaches its door and ends as it would without it.
    node = dos_node("FOSSIL.COM")
    c = caller_line(node, [*DOS, "doors/FOSSIL.COM", "/F"], env=tmp_env(node))
    c.read_until(b"Hello through FOSSIL")
    preloads = [entry for cmdline in emulators_of(node) for entry in environment_of(cmdline)
                if entry.startswith(b"LD_PRELOAD=")]
    assert [p.rsplit(b"/", 1)[-1] for p in preloads] == [b"dosbox-nosplash.so"]
    c.send(b"q")
    assert c.finish()[0] == 0
    assert c.out.endswith(b"Goodbye from FOSSIL\r\n")
    # Another emulator is started as it is.
    other = dos_node("FOSSIL.COM")
    env = fake_emulator(other, f'env > "{other.path("seen")}"\n')
    assert caller_line(other, [*DOS, "doors/FOSSIL.COM", "/F"], env=env).finish()[0] == 1
    assert b"LD_PRELOAD=" not in open(other.path("seen"), "rb").read()


def test_an_emulator_outside_the_systems_directories_runs_confined(dos_node, caller_line,
                                                                   tmp_path):
    # A dosbox of its own under /opt, say: its file is granted, read and run.
    node = dos_node("FOSSIL.COM")
    bindir = tmp_path / "opt" / "bin"
    bindir.mkdir(parents=True)
    shutil.copy(shutil.which("dosbox"), bindir / "dosbox")
    env = tmp_env(node, {"PATH": f"{bindir}:/usr/bin:/bin"})
    c = caller_line(node, [*DOS, "doors/FOSSIL.COM", "/F"], env=env)
    c.read_until(b"Hello through FOSSIL")
    assert any(str(bindir).encode() in open(cmdline, "rb").read()
               for cmdline in emulators_of(node))
    c.send(b"q")
    assert c.finish()[0] == 0


def test_the_door_ends_the_run_at_once(dos_node, caller_line):
    # The driver's /D waits for what the door sent, not for clock ticks.
    node = dos_node("FOSSIL.COM")
    c = caller_line(node, [*DOS, "doors/FOSSIL.COM", "/F"], env=tmp_env(node))
    c.read_until(b"Hello through FOSSIL")
    c.send(b"q")
    c.read_until(b"Goodbye from FOSSIL\r\n")
    sent = time.monotonic()
    assert c.finish()[0] == 0
    assert time.monotonic() - sent < 0.2


@pytest.mark.parametrize("batch,mode,shown,level", [
    (b"@ECHO OFF\r\nARGS.COM %1 %2 %5\r\n", "/R", b"tail: JOHN DOE 2\r\n", b"errorlevel=0"),
    (b"@ECHO OFF\r\nLEVEL7.COM\r\n", "/F", b"ending with errorlevel 7\r\n", b"errorlevel=7"),
    # The door's own EXIT ends the door, not the run: its last bytes arrive.
    (b"@ECHO OFF\r\nLEVEL7.COM\r\nEXIT\r\nECHO NEVER\r\n", "/F",
     b"ending with errorlevel 7\r\n", b"errorlevel=7"),
    (b"@ECHO OFF\r\nLEVEL7.COM\r\nIF ERRORLEVEL 7 exit\r\nARGS.COM\r\n", "/F",
     b"ending with errorlevel 7\r\n", b"errorlevel=7"),
    (b"@ECHO OFF\r\nLEVEL7.COM\r\nIF \"%1\" == \"\" EXIT\r\nARGS.COM\r\n", "/F",
     b"ending with errorlevel 7\r\n", b"errorlevel=7"),
    # ... wherever it stands: in a batch file the door CALLs, two deep, or
    # one it goes on to without CALL.
    (b"@ECHO OFF\r\nCALL SUB.BAT\r\nARGS.COM\r\n", "/F", b"ending with errorlevel 7\r\n",
     b"errorlevel=7"),
    (b"@ECHO OFF\r\ncall sub2\r\nARGS.COM\r\n", "/F", b"ending with errorlevel 7\r\n",
     b"errorlevel=7"),
    (b"@ECHO OFF\r\nSUB.BAT\r\n", "/F", b"ending with errorlevel 7\r\n", b"errorlevel=7"),
    # A CALLed batch that ends comes back to the door's.
    (b"@ECHO OFF\r\nCALL BACK.BAT\r\nLEVEL7.COM\r\n", "/F", b"ending with errorlevel 7\r\n",
     b"errorlevel=7"),
    # A program's errorlevel after another's, and the last one's 0.
    (b"@ECHO OFF\r\nLEVEL7.COM\r\nARGS.COM\r\nEXIT\r\n", "/F", b"end of environment",
     b"errorlevel=0"),
], ids=["parameters through it", "its errorlevel", "its EXIT", "its EXIT after IF",
        "its EXIT after IF with blanks", "EXIT in a CALLed batch",
        "EXIT two CALLs deep, in lower case", "EXIT in a batch it goes on to",
        "a CALLed batch comes back", "the last program's errorlevel"])
def test_a_batch_door_in_the_node_directory(dos_node, dos_doors, caller_line, batch, mode,
                                            shown, level):
    node = dos_node("ARGS.COM")
    shutil.copy(dos_doors["ARGS.COM"], node.path("ARGS.COM"))
    shutil.copy(dos_doors["LEVEL7.COM"], node.path("LEVEL7.COM"))
    node.write("door.bat", batch)  # found as DOOR.BAT, case-blind
    node.write("SUB.BAT", b"LEVEL7.COM\r\nif \"%1\" == \"\" exit\r\nECHO NEVER\r\n")
    node.write("SUB2.BAT", b"@echo off\r\nCALL SUB.BAT\r\nECHO NEVER\r\n")
    node.write("BACK.BAT", b"REM nothing but its end\r\n")
    c = caller_line(node, [*DOS, "--log", "-", "DOOR.BAT", mode], env=tmp_env(node))
    rc, err = c.finish()
    assert rc == 0, err
    assert shown in c.out
    assert b"outcome=ended " + level in err, c.out


@pytest.mark.parametrize("confined", [True, False], ids=["confined", "--dos-unconfined"])
def test_a_door_reaches_no_host_directory_but_its_drives(dos_node, caller_line, tmp_path,
                                                         confined):
    # The emulator's own MOUNT, from a door: a host folder of secrets, and
    # the system's /etc with its shadow file (whoever runs the launcher).
    secrets = tmp_path / "secrets"
    secrets.mkdir()
    (secrets / "SECRET.TXT").write_bytes(b"the sysop's secret\r\n")
    node = dos_node("BIOS.COM")
    node.write("door.bat", f'@ECHO OFF\r\nMOUNT F "{secrets}"\r\nMOUNT G /etc\r\n'
                           "COPY F:\\SECRET.TXT C:\\STOLEN.TXT\r\n"
                           "COPY G:\\PASSWD C:\\PASSWD.TXT\r\n"
                           "ECHO PWNED>F:\\PWNED.TXT\r\n".encode())
    option = "--dos" if confined else "--dos-unconfined"
    c = caller_line(node, [option, "--log", "-", "DOOR.BAT", "/F"], env=tmp_env(node))
    rc, err = c.finish()
    assert rc == 0, err
    reached = [name for name in ("STOLEN.TXT", "PASSWD.TXT")
               if os.path.exists(node.path(name)) and os.path.getsize(node.path(name)) > 0]
    reached += ["PWNED.TXT"] if os.path.exists(secrets / "PWNED.TXT") else []
    if confined:
        assert reached == []
    else:
        assert reached == ["STOLEN.TXT", "PASSWD.TXT", "PWNED.TXT"], "the row shows the fault"


def ignoring(number):
    return lambda: signal.signal(number, signal.SIG_IGN)


@pytest.mark.parametrize("ignored", [signal.SIGCHLD, signal.SIGHUP], ids=["SIGCHLD", "SIGHUP"])
def test_a_signal_ignored_at_the_start_changes_no_dos_run(dos_node, caller_line, ignored):
    # SIGCHLD ignored would hide the emulator's end; SIGHUP ignored (nohup)
    # is no hang-up.
    node = dos_node("BIOS.COM")
    c = caller_line(node, [*DOS, "--log", "-", "doors/BIOS.COM", "/F"], env=tmp_env(node),
                    preexec=ignoring(ignored))
    c.read_until(b"Hello from int 14h, JOHN DOE")
    if ignored == signal.SIGHUP:
        c.p.send_signal(signal.SIGHUP)
        time.sleep(0.3)
    c.send(b"x")
    c.read_until(b"key x\r\n")
    rc, err = c.finish()
    assert rc == 0 and b"outcome=ended errorlevel=0" in err, err
    assert_nothing_left(node)


CATALOGUE = ("[bios]\ncommand = doors/BIOS.COM\nmode = F\ndos = yes\ncaller-charset = utf8\n"
             "dos-settings = cpu.cycles=max dosbox.memsize=32\n"
             "[args]\ncommand = doors/ARGS.COM -n{node} /x\nmode = R\ndos = yes\n"
             "caller-charset = utf8\n")


def catalogued(node):
    node.write("doors.ini", CATALOGUE.encode())
    return ["--catalogue", "doors.ini", "--state-dir", os.path.join(node.dir, "..", "state")]


def test_a_catalogued_dos_door_is_single_node_unless_it_says_more(dos_node, caller_line):
    nodes = [dos_node("BIOS.COM", full_name=name, node_number=n)
             for name, n in (("ANN ONE", 0), ("BOB TWO", 1))]
    first = caller_line(nodes[0], [*catalogued(nodes[0]), "run", "bios"], env=tmp_env(nodes[0]))
    first.read_until(b"Hello from int 14h, ANN ONE")
    second = caller_line(nodes[1], [*catalogued(nodes[1]), "run", "bios"],
                         env=tmp_env(nodes[1]))
    rc, _ = second.finish()
    assert rc == 8
    assert second.out == b"\r\nbios is in use (ANN ONE on node 1). Please try again later.\r\n"
    first.send(b"1")
    first.read_until(b"key 1")
    assert first.finish()[0] == 0
    assert_nothing_left(nodes[0])


def test_a_catalogued_dos_door_gets_its_own_words_first(dos_node, caller_line):
    node = dos_node("ARGS.COM")
    c = caller_line(node, [*catalogued(node), "run", "args"], env=tmp_env(node))
    c.read_until(b"end of environment")
    assert b"tail: -n3 /x JOHN DOE 2400 SECRET 2 ON\r\n" in c.out
    assert c.finish()[0] == 0




def sockets_of_process(folder, tables):
    """The TCP and UDP sockets the process at its /proc folder holds that the
    tables of a network (a net folder of /proc) list, as (table, local
    address)."""
    held = set()
    for fd in glob.glob(os.path.join(folder, "fd", "*")):
        try:
            held.add(os.readlink(fd))
        except OSError:
            pass
    found = []
    for table in ("tcp", "tcp6", "udp", "udp6"):
        try:
            with open(os.path.join(tables, table)) as f:
                rows = f.readlines()[1:]
        except OSError:
            continue
        found += [(table, row.split()[1]) for row in rows
                  if f"socket:[{row.split()[9]}]" in held]
    return found


def sockets_of(node, tables_of):
    """The same for the node's emulators, each in the network that
    tables_of(its /proc folder) names."""
    found = []
    for cmdline in emulators_of(node):
        folder = os.path.dirname(cmdline)
        found += sockets_of_process(folder, tables_of(folder))
    return found


@pytest.mark.parametrize("as_user", [False, True], ids=["as root", "as the node's user"])
def test_a_door_reaches_no_network(dos_node, dos_doors, user_node, caller_line, as_user):
    """The emulator's own serial and IPX settings, changed by the door: a
    serial port that connects out to a listener on the host's loopback, one
    that listens, IPX's UDP to the host. None of it leaves the emulator."""
    if os.geteuid() != 0:
        pytest.skip("the row runs as root and drops to the node's user")
    tcp = socket.create_server(("127.0.0.1", 0))
    tcp.setblocking(False)
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", 0))
    udp.setblocking(False)
    probe = socket.create_server(("127.0.0.1", 0))
    serving = probe.getsockname()[1]
    probe.close()
    if as_user:
        node, preexec = user_node()
        for folder in ("doors", "tmp"):
            os.makedirs(node.path(folder), 0o777)
            os.chmod(node.path(folder), 0o777)
        shutil.copy(dos_doors["BIOS.COM"], node.path("doors/BIOS.COM"))
    else:
        node, preexec = dos_node("BIOS.COM"), None
    # IPXNET waits 5 s for an answer that never comes, and the run ends.
    node.write("door.bat", (
        "@ECHO OFF\r\n"
        'CONFIG -set "ipx ipx=true"\r\n'
        f'CONFIG -set "serial serial2=nullmodem server:127.0.0.1 port:{tcp.getsockname()[1]}"\r\n'
        f'CONFIG -set "serial serial3=nullmodem port:{serving}"\r\n'
        f"IPXNET CONNECT 127.0.0.1 {udp.getsockname()[1]}\r\n").encode())
    c = caller_line(node, [*DOS, "DOOR.BAT", "/F"], env=tmp_env(node), preexec=preexec)
    reached, ipx_up = set(), False
    deadline = time.monotonic() + 30
    while c.p.poll() is None and time.monotonic() < deadline:
        try:
            tcp.accept()[0].close()
            reached.add("connected out")
        except BlockingIOError:
            pass
        try:
            udp.recvfrom(100)
            reached.add("sent UDP")
        except BlockingIOError:
            pass
        try:
            socket.create_connection(("127.0.0.1", serving), timeout=1).close()
            reached.add("listened")
        except OSError:
            pass
        reached.update(sockets_of(node, lambda _: "/proc/net"))
        # In the emulator's own network: the door's IPX is up.
        ipx_up = ipx_up or any(table == "udp"
                               for table, _ in sockets_of(node, lambda p: p + "/net"))
        time.sleep(0.05)
    rc, err = c.finish()
    assert rc == 0, err
    assert ipx_up, "the door never set IPX up: the row shows nothing"
    assert reached == set()


# Where the run refuses a catalogued DOS door, check says so, and where it
# runs, check says ready: the node's path has a % (which DOS reads as a
# variable), or the system lets no network of the emulator's own be made
# (a namespace of the launcher's own with no room for one).
NO_OWN_NETWORK = ["unshare", "--user", "--map-root-user", "sh", "-c",
                  'echo 0 > /proc/sys/user/max_net_namespaces && exec "$@"', "-"]
REFUSALS = [
    ("ready", "node", [], [], 0, None),
    ("a % in the path", "50%node", [], [], 2, b"holds a %"),
    ("no network of its own", "node", NO_OWN_NETWORK, [], 2,
     b"cannot take the emulator off the network"),
    ("no network, unconfined", "node", NO_OWN_NETWORK, ["--dos-unconfined"], 0, None),
]


@pytest.mark.parametrize("folder,wrapper,options,status,said",
                         [row[1:] for row in REFUSALS], ids=[row[0] for row in REFUSALS])
def test_check_and_run_agree_on_a_dos_door(dos_node, tmp_path, folder, wrapper, options, status,
                                           said):
    if wrapper and subprocess.run(wrapper + ["true"], capture_output=True).returncode != 0:
        pytest.skip("no user namespace to take the emulator's network from")
    made = dos_node("ARGS.COM")
    node = tmp_path / folder
    shutil.copytree(made.dir, node)
    env = {"PATH": os.environ["PATH"], "COMSPEC": "/bin/sh", "TMPDIR": str(node / "tmp")}
    (node / "doors.ini").write_text(CATALOGUE)
    launcher = wrapper + [made.platform.quendal, *options, "--catalogue", "doors.ini",
                          "--state-dir", str(tmp_path / "state")]
    check = subprocess.run(launcher + ["check", "args"], cwd=node, env=env,
                           capture_output=True, timeout=30)
    # The caller stays on the line (a pipe held open) until the door ends.
    run = subprocess.Popen(launcher + ["--log", "-", "run", "args"], cwd=node, env=env,
                           stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE)
    err = run.stderr.read()
    assert run.wait(timeout=30) == status, err
    run.stdin.close()
    run.stderr.close()
    if said is None:
        assert check.returncode == 0, check.stderr
        assert check.stdout == b"args: ready\r\n"
    else:
        assert check.returncode == 1
        assert said in check.stdout + check.stderr
        assert said in err
