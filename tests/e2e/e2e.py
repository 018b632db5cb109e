#!/usr/bin/env python3
"""End-to-end tests: run the built launcher in a fresh node directory.

Each group is one CTest entry:  e2e.py --group NAME --quendal PATH --recorder PATH

The recorder stands in for the command interpreter (COMSPEC): it logs the
arguments and the environment it received to INTERP.LOG, then runs the
command, so every case can see exactly what the launcher handed over.
"""

import argparse
import os
import pty
import shutil
import struct
import subprocess
import sys
import tempfile
import tty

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
        self.wine = wine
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
        words = ['"%s"' % a if " " in a else a for a in args]
        lines.append('"%s" %s' % (winpath(program), " ".join(words)))
        node.write("RUN.BAT", "".join(line + "\r\n" for line in lines).encode("latin-1"))
        environment = dict(os.environ)
        environment["WINEDEBUG"] = "-all"
        return [self.wine, "cmd", "/c", "RUN.BAT"], environment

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
    """A fresh node directory with the door and, unless told otherwise, a caller."""

    def __init__(self, ctx, record=None, files=None):
        self.ctx = ctx
        self.dir = tempfile.mkdtemp(prefix="quendal-e2e-")
        ctx.platform.add_door(self, ctx.platform.door)
        if record is not None:
            self.write("PCBOARD.SYS", record)
        for name, content in (files or {}).items():
            self.write(name, content)

    def write(self, name, content):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(content)

    def run(self, *args, env=None, comspec=True, terminal=False, program=None):
        platform = self.ctx.platform
        environment = {"COMSPEC": platform.comspec if comspec else None}
        environment.update(env or {})
        command, environment = platform.command(self, program or platform.quendal, args,
                                                environment)
        if terminal:
            return self._run_on_terminal(command, environment)
        p = subprocess.run(command, cwd=self.dir, env=environment,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        return Result(self.dir, p.returncode, p.stdout, p.stderr, platform)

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
        return Result(self.dir, p.returncode, out, err, self.ctx.platform)

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class Context:
    def __init__(self, platform):
        self.platform = platform
        self.failures = []
        self.nodes = []

    def node(self, record=b"", **kw):
        node = Node(self, record=caller() if record == b"" else record, **kw)
        self.nodes.append(node)
        return node

    def check(self, name, actual, expected):
        if actual != expected:
            self.failures.append(f"{name}:\n    expected {expected!r}\n    actual   {actual!r}")


HINT = b"\r\nType QUENDAL ? for information on program.\r\n"
UNAVAILABLE = b"\r\nPCBOARD.SYS not available\r\n"
NO_FILE = b"Error:: No such file or directory\r\n"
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


# --- driver: argument count, record, usage and hint --------------------------
# The expectations of the shared groups are the same bytes on both platforms.

def group_driver(ctx):
    door = ctx.platform.door
    cases = [
        # (label, record or None for no PCBOARD.SYS, args, stdout, stderr, status)
        ("no arguments", None, [], HINT, b"", 1),
        ("usage", None, ["?"], USAGE, b"", 1),
        ("child alone, no record", None, [door], HINT, b"", 1),
        ("child and no option, no record", None, [door, "x"], UNAVAILABLE, NO_FILE, 1),
        ("child and no option", caller(), [door, "x"], HINT, b"", 1),
        ("? and no option", caller(), ["?", "x"], USAGE, b"", 1),
        ("? with no record", None, ["?", "x"], UNAVAILABLE, NO_FILE, 1),
        ("options need to stand alone", caller(), [door, "/F:1", "/RX"], HINT, b"", 1),
        ("option first", caller(), ["/R", door], not_found(b"/R"), b"", 1),
        ("missing record with a mode", None, [door, "/F"], UNAVAILABLE, NO_FILE, 1),
    ]
    for label, record, args, out, err, rc in cases:
        node = ctx.node(record=record)
        r = node.run(*args)
        ctx.check(f"driver/{label}: stdout", r.out, out)
        ctx.check(f"driver/{label}: stderr", r.err, err)
        ctx.check(f"driver/{label}: status", r.rc, rc)
        ctx.check(f"driver/{label}: nothing run", r.interpreter(), None)
        ctx.check(f"driver/{label}: no REMOTE.INF", r.exists("REMOTE.INF"), False)

    # A record that cannot be read (a directory of that name): POSIX opens it
    # and fails to read, Windows refuses the open.
    node = ctx.node(record=None)
    os.mkdir(os.path.join(node.dir, "PCBOARD.SYS"))
    r = node.run(door, "/F")
    expected = ((b"", b"Error:: Permission denied\r\n") if ctx.platform.windows
                else (b"\x07Could not read PCBOARD.SYS\r\n", b""))
    ctx.check("driver/unreadable record", (r.out, r.err, r.rc),
              (expected[0] + UNAVAILABLE, expected[1], 1))

    # A first argument too long to keep: a clear message, nothing written or run.
    node = ctx.node()
    r = node.run("d" * 120, "/F")
    ctx.check("driver/long child path", (r.rc, r.out, r.err, r.exists("REMOTE.INF")),
              (1, b"", b"quendal: the child program's path is too long "
                       b"(at most 119 characters)\r\n", False))
    node = ctx.node()
    name = "d" * (119 - len(ctx.platform.door_ext)) + ctx.platform.door_ext
    ctx.platform.add_door(node, name)
    r = node.run(name, "/F")
    ctx.check("driver/119-character child path runs", (r.rc, r.door_args()), (0, []))

    # Short and long record files: bytes a short file lacks read as zero.
    for size in (0, 100, 1000):
        record = (caller() + bytes(range(256)) * 4)[:size]
        r = ctx.node(record=record).run(door, "/F")
        ctx.check(f"driver/{size}-byte record: status", r.rc, 0)
    r = ctx.node(record=caller()[:100]).run(door, "/F")
    ctx.check("driver/100-byte record: REMOTE.INF", r.file("REMOTE.INF"),
              b"JOHN DOE,2400,SECRET,0,ON")

    # A lowercase record file name is found when it is the only candidate.
    node = ctx.node(record=None, files={"pcboard.sys": caller()})
    r = node.run(door, "/F")
    ctx.check("driver/lowercase pcboard.sys", (r.rc, r.file("REMOTE.INF")),
              (0, b"JOHN DOE,2400,SECRET,2,ON"))


# --- launch: existence test, interpreter, limits, message order -------------

def interpreter_command(ctx, words):
    """What the interpreter is asked to run: the door and these words."""
    if ctx.platform.windows:
        line = b'""' + ctx.platform.door.encode() + b'"' + b"".join(b" " + w for w in words)
        return [b'"' + ctx.platform.comspec.encode() + b'" /c ' + line + b'"']
    quoted = b"".join(b" '" + w + b"'" for w in words)
    return [ctx.platform.comspec.encode(), b"-c", b"'./" + ctx.platform.door.encode() + b"'" + quoted]


def group_launch(ctx):
    platform = ctx.platform
    for option in ("/F", "/R", "/E:NM"):
        r = ctx.node().run("missing.bat", option)
        ctx.check(f"launch/missing child {option}", (r.out, r.err, r.rc),
                  (not_found(b"MISSING.BAT"), b"", 1))
        ctx.check(f"launch/missing child {option}: nothing done",
                  (r.interpreter(), r.exists("REMOTE.INF")), (None, False))

    r = ctx.node().run(platform.door, "/F")
    ctx.check("launch/interpreter invocation", r.interpreter()[0], interpreter_command(ctx, []))

    # A path with a directory is passed as it is; its case is kept.
    node = ctx.node()
    os.mkdir(os.path.join(node.dir, "Doors"))
    sub = "Doors\\Door.bat" if platform.windows else "Doors/Door.sh"
    platform.add_door(node, sub.replace("\\", "/"))
    r = node.run(sub, "/R")
    ctx.check("launch/child in a folder", sub.encode() in r.interpreter()[0][-1], True)
    ctx.check("launch/child in a folder ran", r.door_args(),
              ["JOHN", "DOE", "2400", "SECRET", "2", "ON"])

    # A directory passes the existence test; the interpreter then fails on it.
    node = ctx.node()
    os.mkdir(os.path.join(node.dir, "adir"))
    r = node.run("adir", "/E")
    ctx.check("launch/directory as child", (r.rc, r.interpreter() is not None), (0, True))

    # An interpreter that cannot be started: nothing ran, status 1.
    r = ctx.node().run(platform.door, "/F", env={"COMSPEC": platform.bad_comspec})
    ctx.check("launch/bad COMSPEC", (r.rc, r.err),
              (1, b"quendal: cannot start the command interpreter " +
               platform.bad_comspec.encode() + b": No such file or directory\r\n"))
    ctx.check("launch/bad COMSPEC: messages before", r.out, CREATING + banner(b"JOHN DOE", b"2400"))

    # The logical command line may be 123 characters, not one more:
    # 25 + 5 + 12 + 1 + 3 characters of values and five blanks make 51.
    for path_length, rc in ((68, 0), (72, 0), (73, 1)):
        node = ctx.node(record=caller(full_name="n" * 25, connect_speed="28800",
                                      password="p" * 12, ansi_flag=1))
        path = "x" * (path_length - len(platform.door_ext)) + platform.door_ext
        platform.add_door(node, path)
        r = node.run(path, "/R")
        ctx.check(f"launch/command of {path_length + 51} characters: status", r.rc, rc)
        if rc:
            ctx.check("launch/overlong command", (r.err, r.interpreter()),
                      (b"quendal: cannot run the child: the command line is longer than "
                       b"123 characters\r\n", None))

    # The child's own exit status is not passed back.
    node = ctx.node()
    platform.add_door(node, "fail" + platform.door_ext, status=7)
    r = node.run("fail" + platform.door_ext, "/F")
    ctx.check("launch/child status not passed back", (r.rc, r.door_args()), (0, []))

    # Redirected, the launcher's messages follow the child's output.
    expected_messages = CREATING + banner(b"JOHN DOE", b"2400")
    r = ctx.node().run(platform.door, "/F")
    ctx.check("launch/redirected order", r.out, DOOR_OUTPUT + expected_messages)


def group_launch_posix(ctx):
    """What only the POSIX build can show."""
    door = ctx.platform.door
    # No COMSPEC: /bin/sh runs the child.
    r = ctx.node().run(door, "/R", comspec=False)
    ctx.check("launch_posix/no COMSPEC: door ran", (r.rc, r.door_args()),
              (0, ["JOHN", "DOE", "2400", "SECRET", "2", "ON"]))
    # On a terminal the messages come first.
    r = ctx.node().run(door, "/F", terminal=True)
    ctx.check("launch_posix/terminal order", r.out,
              CREATING + banner(b"JOHN DOE", b"2400") + DOOR_OUTPUT)


def group_launch_windows(ctx):
    """What only the Windows build can show."""
    # Without COMSPEC there is no interpreter to use.
    r = ctx.node().run(ctx.platform.door, "/F", comspec=False)
    ctx.check("launch_windows/no COMSPEC", (r.rc, r.err, r.door_args()),
              (1, b"quendal: cannot run the child: COMSPEC is not set\r\n", None))


# --- /F ---------------------------------------------------------------------

def group_remote_inf(ctx):
    door = ctx.platform.door
    cases = [
        ("JOHN DOE", caller(), b"JOHN DOE,2400,SECRET,2,ON"),
        ("port 1, ANSI off", caller(comm_port=ord("1"), ansi_flag=1),
         b"JOHN DOE,2400,SECRET,1,OFF"),
        ("blank password", caller(password=""), b"JOHN DOE,2400, ,2,ON"),
        ("comma in a value", caller(full_name="doe, john"), b"DOE, JOHN,2400,SECRET,2,ON"),
        ("all zero", make_record(), b" , , ,0,ON"),
        ("line feed in a value", caller(full_name="a\nb"), b"A\r\nB,2400,SECRET,2,ON"),
    ]
    for label, record, content in cases:
        node = ctx.node(record=record, files={"REMOTE.INF": b"OLD CONTENT THAT IS LONGER\r\n" * 9})
        r = node.run(door, "/f")
        ctx.check(f"remote_inf/{label}: file", r.file("REMOTE.INF"), content)
        ctx.check(f"remote_inf/{label}: status", r.rc, 0)
    r = ctx.node().run(door, "/F")
    ctx.check("remote_inf/stdout", r.out, DOOR_OUTPUT + CREATING + banner(b"JOHN DOE", b"2400"))
    ctx.check("remote_inf/child alone", r.interpreter()[0], interpreter_command(ctx, []))
    ctx.check("remote_inf/no parameters", r.door_args(), [])

    # REMOTE.INF cannot be created: a directory of that name.
    node = ctx.node()
    os.mkdir(os.path.join(node.dir, "REMOTE.INF"))
    r = node.run(door, "/F")
    ctx.check("remote_inf/cannot create", (r.out, r.rc, r.interpreter()),
              (CREATING + CREATE_FAILED, 1, None))


# --- /R ---------------------------------------------------------------------

# Values that would run a command if the interpreter took them as syntax.
SH_ATTACKS = ["X;touch PWNED", "$(touch PWNED)", "`touch PWNED`", "a|touch PWNED",
              "a&&touch PWNED", ">PWNED", "O'BRIEN;touch PWNED", "'';touch PWNED",
              "$HOME\\*?[a]~", "a\"b#c"]
CMD_ATTACKS = ["X&echo>PWNED", "a|echo>PWNED", "a&&echo>PWNED", ">PWNED", "(echo)>PWNED",
               "^&echo>PWNED", "a<nul>PWNED", "O'BRIEN&echo>PWNED", "%COMSPEC%>PWNED",
               "!PATH!^>PWNED"]
# Wine's cmd expands %NAME% and !NAME! inside a value where Windows' cmd does
# not (it strips the carets before it expands), so there only the canary counts.
WINE_EXPANDS = ("%", "!")


def group_parameters(ctx):
    door = ctx.platform.door
    cases = [
        ("two-word name", caller(), ["JOHN", "DOE", "2400", "SECRET", "2", "ON"]),
        ("one-word name", caller(full_name="cher"), ["CHER", "2400", "SECRET", "2", "ON"]),
        ("three-word name", caller(full_name="mary ann lee", ansi_flag=1),
         ["MARY", "ANN", "LEE", "2400", "SECRET", "2", "OFF"]),
        ("blank password", caller(password="   "), ["JOHN", "DOE", "2400", "2", "ON"]),
    ]
    for label, record, words in cases:
        r = ctx.node(record=record).run(door, "/R")
        ctx.check(f"parameters/{label}: door got", r.door_args(), words)
        ctx.check(f"parameters/{label}: status", r.rc, 0)

    r = ctx.node().run(door, "/R")
    ctx.check("parameters/interpreter command", r.interpreter()[0],
              interpreter_command(ctx, [b"JOHN", b"DOE", b"2400", b"SECRET", b"2", b"ON"]))
    ctx.check("parameters/stdout", r.out, DOOR_OUTPUT + banner(b"JOHN DOE", b"2400"))
    ctx.check("parameters/no REMOTE.INF", r.exists("REMOTE.INF"), False)

    # Values from the record never act as interpreter syntax.
    for attack in CMD_ATTACKS if ctx.platform.windows else SH_ATTACKS:
        record = caller(full_name=attack[:25], password=attack[:12])
        r = ctx.node(record=record).run(door, "/R")
        expected = (attack[:25].upper().split() + ["2400"] + attack[:12].upper().split() +
                    ["2", "ON"])
        if not (ctx.platform.windows and any(c in attack for c in WINE_EXPANDS)):
            ctx.check(f"parameters/injection {attack!r}: literal", r.door_args(), expected)
        ctx.check(f"parameters/injection {attack!r}: no file", r.exists("PWNED"), False)


# --- /E ---------------------------------------------------------------------

CODES = (b"*", b"NM", b"CS", b"PW", b"CP", b"AN", b"NN", b"CA", b"FN", b"LG", b"ZZ")


def ours(environment):
    """The entries a case controls, in their order (Wine adds many of its own)."""
    return [e for e in environment if e.split(b"=", 1)[0] in CODES or e.startswith(b"*=")]


def group_environment(ctx):
    door = ctx.platform.door
    name25 = b"JOHN DOE" + b" " * 17
    cases = [
        ("alone", "/E", [b"*=*"]),
        ("NM and CS", "/E:NM:CS", [b"*=*", b"NM=" + name25, b"CS=2400 "]),
        ("codes run together", "/enmcs", [b"*=*", b"NM=" + name25, b"CS=2400 "]),
        ("CANN", "/E:CANN", [b"*=*", b"AN=ON", b"NN=3", b"CA=5"]),
        ("repeated code", "/E:fn:FN", [b"*=*", b"FN=JOHN" + b" " * 11]),
        ("all", "/E:nm:cs:pw:cp:an:nn:ca:fn:lg",
         [b"*=*", b"NM=" + name25, b"CS=2400 ", b"PW=SECRET      ", b"CP=2", b"AN=ON",
          b"NN=3", b"CA=5", b"FN=JOHN" + b" " * 11, b"LG=.FR "]),
    ]
    for label, option, added in cases:
        r = ctx.node().run(door, option, env={"ZZ": "last"})
        _, environment = r.interpreter()
        # Inherited entries keep their order; the additions follow them.
        ctx.check(f"environment/{label}: entries", ours(environment), [b"ZZ=last"] + added)
        ctx.check(f"environment/{label}: status and output", (r.rc, r.out), (0, DOOR_OUTPUT))

    # An inherited NM keeps its place and takes the caller's value.
    r = ctx.node().run(door, "/E:NM", env={"NM": "old", "ZZ": "z"})
    _, environment = r.interpreter()
    ctx.check("environment/replaced NM", ours(environment), [b"NM=" + name25, b"ZZ=z", b"*=*"])

    # Values are uppercased whole and keep their full width; nothing is parsed.
    record = caller(first_name="m\xfcller;$(x)", password="")
    r = ctx.node(record=record).run(door, "/E:fn:pw")
    _, environment = r.interpreter()
    ctx.check("environment/uppercase, full width", ours(environment)[-2:],
              [b"PW=" + b" " * 12, b"FN=M\xfcLLER;$(X)" + b" " * 4])
    ctx.check("environment/child alone", r.interpreter()[0], interpreter_command(ctx, []))


def group_environment_posix(ctx):
    """On POSIX the whole environment is known: nothing else is added."""
    r = ctx.node().run(ctx.platform.door, "/E:NM", env={"ZZ": "last"})
    _, environment = r.interpreter()
    ctx.check("environment_posix/whole environment", environment,
              [b"PATH=" + os.environ.get("PATH", "/usr/bin:/bin").encode(),
               b"COMSPEC=" + ctx.platform.comspec.encode(), b"ZZ=last", b"*=*",
               b"NM=JOHN DOE" + b" " * 17])


# --- pcbsys ------------------------------------------------------------------

def pcbsys(ctx, node, *args):
    command, environment = ctx.platform.command(node, ctx.platform.pcbsys, args, {})
    p = subprocess.run(command, cwd=node.dir, env=environment, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=60)
    return Result(node.dir, p.returncode, p.stdout, p.stderr, ctx.platform)


def group_pcbsys(ctx):
    import json

    node = ctx.node(record=None)
    r = pcbsys(ctx, node, "new")
    ctx.check("pcbsys/new", (r.rc, r.file("PCBOARD.SYS")), (0, bytes(144)))
    node.write("PCBOARD.SYS", b"keep me")
    r = pcbsys(ctx, node, "new")
    ctx.check("pcbsys/new refuses to replace", (r.rc, r.file("PCBOARD.SYS")), (1, b"keep me"))
    ctx.check("pcbsys/new refusal message", r.err,
              b"pcbsys: PCBOARD.SYS exists already (--force replaces it)\r\n")
    r = pcbsys(ctx, node, "new", "--force")
    ctx.check("pcbsys/new --force", (r.rc, r.file("PCBOARD.SYS")), (0, bytes(144)))

    # Every field set, read back as JSON, then seen by the launcher.
    values = {"sysop-flag": "Y", "connect-speed": "14400", "user-record-number": "-2",
              "first-name": "mary", "password": "hunter2", "conference-byte": "-128",
              "conference-add-time": "32767", "language-ext": ".DE", "full-name": "mary lee",
              "node-number": "9", "comm-port": "'3'", "ansi-flag": "1",
              "exited-to-dos-flag": "127", "conference-area": "-32768"}
    tail = bytes(range(56))
    node.write("PCBOARD.SYS", bytes(144) + tail)
    r = pcbsys(ctx, node, "set", *[f"{k}={v}" for k, v in values.items()])
    ctx.check("pcbsys/set every field", (r.rc, r.err), (0, b""))
    ctx.check("pcbsys/set keeps the tail", r.file("PCBOARD.SYS")[144:], tail)
    r = pcbsys(ctx, node, "show", "--json")
    shown = json.loads(r.out.decode("latin-1"))
    expected = {"sysop-flag": {"char": "Y", "code": 89}, "connect-speed": "14400",
                "user-record-number": -2, "first-name": "mary".ljust(15),
                "password": "hunter2".ljust(12), "conference-byte": -128,
                "conference-add-time": 32767, "language-ext": ".DE ",
                "full-name": "mary lee".ljust(25), "node-number": 9, "comm-port": 51,
                "ansi-flag": 1, "exited-to-dos-flag": 127, "conference-area": -32768}
    ctx.check("pcbsys/show --json", shown, expected)
    r = node.run(ctx.platform.door, "/E:nm:cs:pw:cp:an:nn:ca:fn:lg")
    _, environment = r.interpreter()
    ctx.check("pcbsys/launcher sees the record", ours(environment)[-9:],
              [b"NM=MARY LEE" + b" " * 17, b"CS=14400", b"PW=HUNTER2     ", b"CP=3",
               b"AN=OFF", b"NN=10", b"CA=-32768", b"FN=MARY" + b" " * 11, b"LG=.DE "])
    r = pcbsys(ctx, node, "show")
    ctx.check("pcbsys/show text", r.out.split(b"\r\n")[:2],
              [b"sysop-flag          'Y' (89)", b'connect-speed       "14400" (5 characters)'])

    # Refusals name the field and write nothing.
    node_file = r.file("PCBOARD.SYS")
    refusals = [
        (["node-number=128"], b"node-number: '128' is not a number from -128 to 127"),
        (["conference-area=40000"], b"conference-area: '40000' is not a number"),
        (["comm-port=x"], b"comm-port: 'x' is not a number"),
        (["full-name=" + "x" * 26], b"full-name: 26 characters do not fit its width of 25"),
        (["sysop-flag=YN"], b"sysop-flag: takes exactly one character"),
        (["password=ok", "bogus=1"], b"no field named 'bogus'"),
        (["password=ok", "novalue"], b"'novalue' is not NAME=VALUE"),
    ]
    for args, message in refusals:
        r = pcbsys(ctx, node, "set", *args)
        ctx.check(f"pcbsys/refused {args}: status", r.rc, 1)
        ctx.check(f"pcbsys/refused {args}: message", message in r.err, True)
        ctx.check(f"pcbsys/refused {args}: nothing written", r.file("PCBOARD.SYS"), node_file)
    r = pcbsys(ctx, node, "set", "--truncate", "full-name=" + "abc" * 10)
    ctx.check("pcbsys/--truncate", (r.rc, r.file("PCBOARD.SYS")[84:109]), (0, b"abc" * 8 + b"a"))

    # Other files, and missing ones.
    before = r.file("PCBOARD.SYS")
    r = pcbsys(ctx, node, "show", "nothere.sys")
    ctx.check("pcbsys/show missing", (r.rc, r.err),
              (1, NO_FILE + b"pcbsys: cannot read nothere.sys\r\n"))
    r = pcbsys(ctx, node, "set", "--file", "nothere.sys", "node-number=1")
    ctx.check("pcbsys/set never creates", (r.rc, r.exists("nothere.sys")), (1, False))
    r = pcbsys(ctx, node, "new", "other.sys")
    r = pcbsys(ctx, node, "set", "--file", "other.sys", "node-number=4")
    ctx.check("pcbsys/--file", r.file("other.sys")[111], 4)
    ctx.check("pcbsys/--file leaves PCBOARD.SYS", r.file("PCBOARD.SYS"), before)
    for args, rc in ((["--version"], 0), (["--help"], 0), ([], 1), (["frob"], 1),
                     (["show", "--bogus"], 1)):
        ctx.check(f"pcbsys/{args} status", pcbsys(ctx, node, *args).rc, rc)


# --- load: many launchers at once -------------------------------------------

def group_load(ctx, count=100):
    """Every launcher, each in its own node, hands its child its own caller."""
    nodes, running = [], []
    for i in range(count):
        node = ctx.node(record=caller(full_name=f"caller {i}", password=f"pw{i}",
                                      node_number=i % 100))
        mode = ("/F", "/R", "/E:nm:nn")[i % 3]
        command, environment = ctx.platform.command(
            node, ctx.platform.quendal, [ctx.platform.door, mode],
            {"COMSPEC": ctx.platform.comspec})
        running.append(subprocess.Popen(command, cwd=node.dir, env=environment,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE))
        nodes.append((node, mode, i))
    for (node, mode, i), p in zip(nodes, running):
        out, err = p.communicate(timeout=120)
        r = Result(node.dir, p.returncode, out, err, ctx.platform)
        ctx.check(f"load/{i}: status", (r.rc, r.err), (0, b""))
        if mode == "/F":
            ctx.check(f"load/{i}: REMOTE.INF", r.file("REMOTE.INF"),
                      f"CALLER {i},2400,PW{i},2,ON".encode())
        elif mode == "/R":
            ctx.check(f"load/{i}: parameters", r.door_args(),
                      ["CALLER", str(i), "2400", f"PW{i}", "2", "ON"])
        else:
            ctx.check(f"load/{i}: environment", ours(r.interpreter()[1]),
                      [b"*=*", f"NM=CALLER {i}".ljust(28).encode(), f"NN={i % 100 + 1}".encode()])


GROUPS = {
    "driver": group_driver,
    "launch": group_launch,
    "remote_inf": group_remote_inf,
    "parameters": group_parameters,
    "environment": group_environment,
    "pcbsys": group_pcbsys,
    "load": group_load,
}
# Cases only one platform can show run with the shared group of that name.
PLATFORM_GROUPS = {
    ("launch", False): group_launch_posix,
    ("launch", True): group_launch_windows,
    ("environment", False): group_environment_posix,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quendal", required=True)
    parser.add_argument("--recorder", required=True)
    parser.add_argument("--pcbsys")
    parser.add_argument("--wine", help="run the Windows build with this Wine loader")
    parser.add_argument("--group", choices=sorted(GROUPS), action="append")
    options = parser.parse_args()
    paths = [os.path.abspath(p) if p else None
             for p in (options.quendal, options.recorder, options.pcbsys)]
    ctx = Context(Windows(*paths, options.wine) if options.wine else Posix(*paths))
    for name in options.group or sorted(GROUPS):
        GROUPS[name](ctx)
        extra = PLATFORM_GROUPS.get((name, ctx.platform.windows))
        if extra:
            extra(ctx)
    for node in ctx.nodes:
        node.cleanup()
    for failure in ctx.failures:
        print("FAIL", failure)
    print(f"{len(ctx.failures)} failed checks" if ctx.failures else "all checks passed")
    return 1 if ctx.failures else 0


if __name__ == "__main__":
    sys.exit(main())
