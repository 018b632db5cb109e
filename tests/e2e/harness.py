"""The end-to-end harness: the platforms the programs run on, caller records,
node directories and the fixed texts the launcher writes.

The recorder stands in for the command interpreter (COMSPEC): it logs the
arguments and the environment it received to INTERP.LOG, then runs the
command, so every case can see exactly what the launcher handed over.
"""

import os
import pty
import resource
import shutil
import signal
import socket
import struct
import subprocess
import tty

import pytest


# The door writes each parameter on a line of its own to DOOR.ARGS and one
# line to standard output, with the same bytes on both platforms.
DOOR_OUTPUT = b"DOOR OUTPUT\r\n"


class Posix:
    windows = False
    door = "door.sh"
    door_ext = ".sh"
    bad_comspec = "/nonexistent/sh"

    def __init__(self, quendal, recorder, pcbsys):
        self.quendal, self.recorder, self.pcbsys = quendal, recorder, pcbsys
        self.comspec = recorder

    def door_script(self, status=0):
        return (b"#!/bin/sh\n"
                b"for a in \"$@\"; do printf '%s\\n' \"$a\"; done > DOOR.ARGS\n"
                b"printf 'DOOR OUTPUT\\r\\n'\n"
                b"exit " + str(status).encode() + b"\n")

    def add_door(self, node, name, status=0):
        node.write(name, self.door_script(status))
        os.chmod(os.path.join(node.dir, name), 0o755)

    def command(self, node, program, args, env):
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        environment.update(env)
        return [program] + list(args), {k: v for k, v in environment.items() if v is not None}

    def parse_log(self, items):
        argc = int(items[0])
        return items[1:1 + argc], items[1 + argc:]


class Windows(Posix):
    """quendal.exe under Wine, started from a batch file that sets its environment
    (Wine itself would put its own ComSpec in place of an inherited one)."""
    windows = True
    door = "DOOR.BAT"
    door_ext = ".BAT"
    bad_comspec = "Z:\\nonexistent\\sh.exe"

    def __init__(self, quendal, recorder, pcbsys, wine):
        super().__init__(quendal, recorder, pcbsys)
        self.wine = list(wine)  # the loader, behind what runs it (setarch -R)
        self.comspec = winpath(recorder)

    def door_script(self, status=0):
        # %~1 goes in with delayed expansion off and out with it on, so that
        # no character of a parameter acts as batch syntax in the door itself.
        # Each line starts with "=": Wine's echo would take "ON" for "echo on".
        lines = ["@echo off", "setlocal DisableDelayedExpansion", "type nul > DOOR.ARGS",
                 ":next", 'set "arg=%~1"', "if not defined arg goto done",
                 "setlocal EnableDelayedExpansion", ">>DOOR.ARGS echo.=!arg!", "endlocal",
                 "shift", "goto next", ":done", "echo DOOR OUTPUT", "exit /b %d" % status]
        return "".join(line + "\r\n" for line in lines).encode()

    def add_door(self, node, name, status=0):
        node.write(name, self.door_script(status))

    def command(self, node, program, args, env):
        lines = ["@echo off"]
        for name, value in env.items():
            lines.append('set "%s=%s"' % (name, "" if value is None else value))
        words = ['"%s"' % a if " " in a or "\t" in a else a for a in args]
        lines.append('"%s" %s' % (winpath(program), " ".join(words)))
        node.write("RUN.BAT", "".join(line + "\r\n" for line in lines).encode("latin-1"))
        environment = dict(os.environ)
        environment["WINEDEBUG"] = "-all"
        return self.wine + ["cmd", "/c", "RUN.BAT"], environment

    def parse_log(self, items):
        return items[1:2], items[2:]


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")

TEXT_FIELDS = {  # name: (offset, width)
    "connect_speed": (18, 5),
    "first_name": (25, 15),
    "password": (40, 12),
    "language_ext": (80, 4),
    "full_name": (84, 25),
}
BYTE_FIELDS = {"sysop_flag": 8, "conference_byte": 65, "node_number": 111,
               "comm_port": 125, "ansi_flag": 128, "exited_to_dos": 139}
WORD_FIELDS = {"user_record": 23, "add_time": 76, "conference_area": 142}

CALLER = dict(full_name="john doe", first_name="john", connect_speed="2400",
              password="secret", language_ext=".fr", comm_port=ord("2"),
              ansi_flag=0, node_number=2, conference_area=5)


def make_record(**fields):
    """A PCBOARD.SYS image: text blank-filled, bytes signed, words little-endian."""
    record = bytearray(144)
    for name, value in fields.items():
        if name in TEXT_FIELDS:
            offset, width = TEXT_FIELDS[name]
            data = value.encode("latin-1") if isinstance(value, str) else value
            record[offset:offset + width] = data[:width].ljust(width, b" ")
        elif name in BYTE_FIELDS:
            record[BYTE_FIELDS[name]] = value & 0xFF
        elif name in WORD_FIELDS:
            struct.pack_into("<h", record, WORD_FIELDS[name], value)
        else:
            raise KeyError(name)
    return bytes(record)


def caller(**changes):
    fields = dict(CALLER)
    fields.update(changes)
    return make_record(**fields)


class Result:
    def __init__(self, node, rc, out, err, platform=None):
        self.node, self.rc, self.out, self.err = node, rc, out, err
        self.platform = platform

    def file(self, name):
        path = os.path.join(self.node, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.lexists(os.path.join(self.node, name))

    def interpreter(self):
        """(argv, environment entries) the interpreter got, or None if none ran.
        On Windows argv is the one command line."""
        log = self.file("INTERP.LOG")
        if log is None:
            return None
        return self.platform.parse_log(log.split(b"\0")[:-1])

    def door_args(self):
        args = self.file("DOOR.ARGS")
        if args is None:
            return None
        lines = args.decode("latin-1").splitlines()
        return [line[1:] for line in lines] if self.platform.windows else lines



class Node:
    """A node directory with the door and, unless told otherwise, a caller."""

    def __init__(self, platform, directory, record=None, files=None):
        self.platform = platform
        self.dir = str(directory)
        os.makedirs(self.dir)
        platform.add_door(self, platform.door)
        if record is not None:
            self.write("PCBOARD.SYS", record)
        for name, content in (files or {}).items():
            self.write(name, content)

    def path(self, name):
        return os.path.join(self.dir, name)

    def entries(self):
        """The node's entries, sorted, but for the Windows harness's RUN.BAT."""
        return sorted(e for e in os.listdir(self.dir) if e != "RUN.BAT")

    def write(self, name, content):
        with open(self.path(name), "wb") as f:
            f.write(content)

    def command(self, args, env=None, comspec=True, program=None):
        """The command line and environment that run quendal (or program) here."""
        platform = self.platform
        environment = {"COMSPEC": platform.comspec if comspec else None}
        environment.update(env or {})
        return platform.command(self, program or platform.quendal, args, environment)

    def run(self, *args, env=None, comspec=True, terminal=False, program=None, timeout=60,
            wrap=(), **popen):
        """Runs quendal (or program) in the node, behind the wrap command (a
        tracer) if given; a run that outlives timeout fails."""
        command, environment = self.command(args, env, comspec, program)
        command = list(wrap) + command
        if terminal:
            return self._run_on_terminal(command, environment)
        p = subprocess.run(command, cwd=self.dir, env=environment, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=timeout, **popen)
        return Result(self.dir, p.returncode, p.stdout, p.stderr, self.platform)

    def start(self, *args, env=None, comspec=True, **popen):
        """Starts quendal in the node and returns its Popen, output piped
        unless popen says otherwise."""
        command, environment = self.command(args, env, comspec)
        popen.setdefault("stdout", subprocess.PIPE)
        popen.setdefault("stderr", subprocess.PIPE)
        return subprocess.Popen(command, cwd=self.dir, env=environment, **popen)

    def pcbsys(self, *args, **kw):
        return self.run(*args, program=self.platform.pcbsys, comspec=False, **kw)

    def _run_on_terminal(self, command, environment):
        master, slave = pty.openpty()
        tty.setraw(slave)  # the terminal adds no line-end mapping of its own
        p = subprocess.Popen(command, cwd=self.dir, env=environment,
                             stdout=slave, stderr=subprocess.PIPE)
        os.close(slave)
        out = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # EIO once the last writer is gone
                break
            if not chunk:
                break
            out += chunk
        err = p.stderr.read()
        p.wait(timeout=30)
        os.close(master)
        return Result(self.dir, p.returncode, out, err, self.platform)


HINT = b"\r\nType QUENDAL ? for information on program.\r\n"
UNAVAILABLE = b"\r\nPCBOARD.SYS not available\r\n"
NO_FILE = b"Error:: No such file or directory\r\n"
NO_SPACE = b"no space for it (a full disk, a quota or the file-size limit)"
READ_FAILED = b"\x07Could not read PCBOARD.SYS\r\n"
CREATING = b"\r\n\r\nCREATING REMOTE.INF FILE\r\n\r\n"
CREATE_FAILED = b"\r\n\r\n*** ERROR ENCOUNTERED TRYING TO CREATE REMOTE.INF FILE!!! ***\r\n\r\n"
SET_FAILED = b"\r\nError encountered trying to set environment!  Aborting program..."


def banner(name, speed):
    return (b"\r\n\r\n(Ver 1.2) Type QUENDAL ? for information on program \r\n\r\n\r\n"
            b" Current USER Full Name: " + name + b"   \r\nOperating at " + speed + b" Baud rate")


def not_found(path):
    return b"\r\n\r\nCould not find the file " + path + b"!!!\r\n\r\n" + HINT


USAGE = b"".join(line + b"\r\n" for line in [
    b"", b"",
    b"QUENDAL Ver 1.2 - door launcher for bulletin-board nodes",
    b"",
    b"  Usage: QUENDAL filename /E:[xx][:xx:...] /F /R ",
    b"   NOTE: /E must be accompanied with parameters (e.g., /E:nn:an:fn)",
    b" /E .. Sets the following parameters in the (child) environment:",
    b"    NM - Full Name           CS - Connect Speed   ",
    b"    PW - Password            CP - Comm Port       ",
    b"    AN - Ansi                NN - Node Number     ",
    b"    FN - First Name          CA - Conference Area ",
    b"    LG - Language extension  ",
    b" /F .. Run 'filename' and create a REMOTE.INF file as follows:",
    b"    NAME, BAUD, PASSWORD, COMM PORT, ANSI MODE   (comma delimited)",
    b" /R .. Parameters will be supplied to filename in the following order:",
    b"    %1 - FIRST NAME ",
    b"    %2 - LAST NAME",
    b"    %3 - BAUD ",
    b"    %4 - PASSWORD ",
    b"    %5 - COMM PORT ",
    b"    %6 - ANSI MODE ",
])

CALLER_WORDS = ["JOHN", "DOE", "2400", "SECRET", "2", "ON"]


def interpreter_command(platform, words):
    """What the interpreter is asked to run: the door and these words."""
    if platform.windows:
        line = b'""' + platform.door.encode() + b'"' + b"".join(b" " + w for w in words)
        return [b'"' + platform.comspec.encode() + b'" /c ' + line + b'"']
    quoted = b"".join(b" '" + w + b"'" for w in words)
    return [platform.comspec.encode(), b"-c", b"'./" + platform.door.encode() + b"'" + quoted]


CODES = (b"*", b"NM", b"CS", b"PW", b"CP", b"AN", b"NN", b"CA", b"FN", b"LG", b"ZZ")


def ours(environment):
    """The entries a case controls, in their order (Wine adds many of its own)."""
    return [e for e in environment if e.split(b"=", 1)[0] in CODES or e.startswith(b"*=")]


NOBODY = 65534


def run_as_nobody():
    """A preexec_fn: the rest runs as uid and gid 65534, to whom modes apply."""
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def limit_file_size():
    """A full disk without root, as a preexec_fn: writes past 100 bytes come
    up short (SIGXFSZ ignored, so the write fails instead)."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (100, 100))


def require(program, package):
    """The program's path; skips without it, but fails where every suite
    must run (CI)."""
    path = shutil.which(program)
    if path is None:
        why = f"{program} is not installed (apt-get install {package})"
        if os.environ.get("QUENDAL_REQUIRE_ALL"):
            pytest.fail(why)
        pytest.skip(why)
    return path


def require_no_system_log():
    """Skips a case about a missing system log where a daemon listens."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as probe:
        try:
            probe.connect("/dev/log")
        except OSError:
            return
    pytest.skip("a system log daemon listens on this machine")
