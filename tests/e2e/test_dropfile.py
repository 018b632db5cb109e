"""pcbsys dropfile: every format byte for byte, and as a door toolkit's
reader takes it in: line counts, buffers, numbers and the caller's values."""

import os
import re
import stat
import struct

import pytest

from harness import NO_SPACE, caller, limit_file_size, make_record, ours, winpath

GOLDEN = os.path.join(os.path.dirname(__file__), "golden")


def host_record():
    """A record as a PCBoard host writes it: the maker's other bytes filled."""
    record = bytearray(make_record(
        full_name="JOHN Q PUBLIC", first_name="JOHN", connect_speed="14400",
        password="SECRET", language_ext="", comm_port=ord("1"), ansi_flag=0,
        node_number=0, conference_area=7, user_record=1234, sysop_flag=ord(" ")))
    record[0:2] = b" 0"         # display flags
    record[2:4] = b"-1"
    record[9:11] = b"-1"        # error-free connection
    record[11:12] = b"Y"        # graphics
    record[13:18] = b"38400"    # DTE rate
    record[56:61] = b"14:05"    # login time
    struct.pack_into("<H", record, 109, 45)  # minutes left
    record[112:117] = b"03:30"  # next event
    return bytes(record)


def implausible_record():
    """The maker's bytes holding what no host writes: each default applies (the
    minutes left, past a day, are a day)."""
    record = bytearray(host_record())
    record[9:11] = b"-2"
    record[11:12] = b"X"
    record[13:18] = b"38 00"
    record[56:61] = b"12:60"
    struct.pack_into("<H", record, 109, 1441)
    record[112:117] = b"24:00"
    return bytes(record)


RECORDS = {
    "pcboard-host": host_record(),
    "implausible-host-bytes": implausible_record(),
    "minimal-host": caller(),
    "100-byte-file": caller()[:100],
    "odd-bytes": caller(full_name=b"j\xf6rg\0 m\xfcller", password="", connect_speed="Local",
                        comm_port=0, ansi_flag=1),
    "line-break-in-a-value": caller(full_name=b"x\r\n255\r\nY", password=b"a\nb"),
}
FORMATS = {"door.sys": "DOOR.SYS", "dorinfo1.def": "DORINFO1.DEF", "door32.sys": "DOOR32.SYS",
           "chain.txt": "CHAIN.TXT", "callinfo.bbs": "CALLINFO.BBS",
           "sfdoors.dat": "SFDOORS.DAT", "tribbs.sys": "TRIBBS.SYS",
           "doorfile.sr": "DOORFILE.SR"}


def node_directory(platform, node):
    """The node directory as the formats that name it write it: "." for a
    path longer than a door keeps (77 bytes)."""
    path = (winpath(node.dir) if platform.windows else node.dir).encode()
    return path if len(path) <= 77 else b"."


def golden(label, name, platform=None, node=None):
    """The expected bytes; a local caller's comm type and local flags differ
    on Windows, where the console is the local session (NAME.windows)."""
    path = os.path.join(GOLDEN, f"{label}.{name.lower()}")
    if platform is not None and platform.windows and os.path.exists(path + ".windows"):
        path += ".windows"
    with open(path, "rb") as f:
        data = f.read()
    return data.replace(b"<NODEDIR>", node_directory(platform, node)) if node else data


@pytest.mark.parametrize("fmt", sorted(FORMATS))
@pytest.mark.parametrize("label", sorted(RECORDS))
def test_drop_file_bytes(platform, make_node, label, fmt):
    node = make_node(record=RECORDS[label])
    r = node.pcbsys("dropfile", fmt)
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    assert r.file(FORMATS[fmt]) == golden(label, FORMATS[fmt], platform, node)
    if not platform.windows:
        assert stat.S_IMODE(os.stat(node.path(FORMATS[fmt])).st_mode) == 0o600
    # --stdout gives the same bytes and writes nothing.
    other = make_node(record=RECORDS[label])
    r = other.pcbsys("dropfile", "--stdout", fmt)
    assert (r.rc, r.out) == (0, golden(label, FORMATS[fmt], platform, other))
    assert not r.exists(FORMATS[fmt])


def test_both_formats_at_once_with_settings(make_node):
    node = make_node(record=host_record())
    r = node.pcbsys("dropfile", "--board", "Night Owl BBS", "--sysop", "Ada Lovelace King",
                    "--security", "100", "--minutes", "90", "DOOR.SYS", "Dorinfo1.Def")
    assert r.rc == 0
    door = r.file("DOOR.SYS").split(b"\r\n")
    assert (door[14], door[17], door[18], door[34]) == (b"100", b"5400", b"90",
                                                        b"Ada Lovelace King")
    assert r.file("DORINFO1.DEF").split(b"\r\n")[:3] == [b"Night Owl BBS", b"Ada",
                                                        b"Lovelace King"]
    assert r.file("DORINFO1.DEF").split(b"\r\n")[10:12] == [b"100", b"90"]


def door_sys_as_a_door_reads_it(data):
    """What a widely used door toolkit's reader demands of DOOR.SYS."""
    assert data.endswith(b"\r\n")
    lines = data[:-2].split(b"\r\n")
    assert len(lines) == 52
    assert re.fullmatch(rb"COM\d:", lines[0]), "COM + one digit + ':', or another layout"
    for number in (2, 3, 4, 5, 15, 16, 18, 19, 21, 26, 28, 29, 30, 31, 42, 46, 47, 48, 49, 51,
                   52):
        int(lines[number - 1])
    for number in (17, 25, 32, 43):
        assert re.fullmatch(rb"\d\d/\d\d/\d\d", lines[number - 1]), number
    assert b"," not in lines[23]
    assert lines[19][:1] in (b"G", b"N", b"7"), "ANSI only from line 20 starting with G"
    assert int(lines[17]) == 60 * int(lines[18])
    return {"name": lines[9], "password": lines[13], "port": lines[0][3:4], "node": lines[3],
            "speed": lines[1], "ansi": lines[19].startswith(b"G"), "minutes": int(lines[18])}


def dorinfo_as_a_door_reads_it(data):
    lines = data[:-2].split(b"\r\n")
    assert len(lines) >= 12
    speed = re.match(rb"\d+", lines[4])
    assert speed, "the speed is the leading number of line 5"
    return {"port": lines[3][3:4], "speed": speed.group(), "name": lines[6] + b" " + lines[7],
            "ansi": lines[9] == b"1", "minutes": int(lines[11])}


@pytest.mark.parametrize("label", sorted(RECORDS))
def test_a_door_sees_the_caller_quendal_delivers(platform, make_node, label):
    node = make_node(record=RECORDS[label])
    assert node.pcbsys("dropfile", "door.sys", "dorinfo1.def").rc == 0
    door = door_sys_as_a_door_reads_it(open(node.path("DOOR.SYS"), "rb").read())
    info = dorinfo_as_a_door_reads_it(open(node.path("DORINFO1.DEF"), "rb").read())
    assert (info["port"], info["speed"], info["ansi"], info["minutes"]) == (
        door["port"], door["speed"], door["ansi"], door["minutes"])
    assert info["name"].split() == door["name"].split()

    # The launcher's own values for the same record (REMOTE.INF's are
    # uppercased and in text mode; a drop file line holds no line break).
    r = node.run(platform.door, "/F")
    name, speed, password, port, ansi = [
        field.replace(b"\r\n", b"\n").replace(b"\r", b" ").replace(b"\n", b" ")
        for field in r.file("REMOTE.INF").split(b",")]
    assert door["name"].upper() == name
    # An all-blank password is an empty line; REMOTE.INF keeps one blank.
    assert door["password"].upper() == password.strip(b" ")
    assert door["port"] == port
    if speed.isdigit():
        assert door["speed"] == speed
    if RECORDS[label][11:12] not in (b"Y", b"N", b"7"):
        assert door["ansi"] == (ansi == b"ON")
    r = node.run(platform.door, "/E:nn")
    assert ours(r.interpreter()[1])[-1] == b"NN=" + door["node"]


FORMAT_LIST = (b"door.sys, dorinfo1.def, door32.sys, chain.txt, callinfo.bbs, sfdoors.dat, "
               b"tribbs.sys, doorfile.sr, dorinfo.def, all")
REFUSALS = [
    (["dropfile"], b"pcbsys: dropfile needs a format: " + FORMAT_LIST + b"\r\n"),
    (["dropfile", "door.sys", "exitinfo.bbs"],
     b"pcbsys: no drop file format 'EXITINFO.BBS' (" + FORMAT_LIST + b")\r\n"),
    (["dropfile", "--board", "B" * 40, "door.sys"],
     b"pcbsys: --board: at most 39 characters (what doors keep); nothing written\r\n"),
    (["dropfile", "--sysop", "Ada\tKing", "all"],
     b"pcbsys: --sysop: no control characters; nothing written\r\n"),
    (["dropfile", "--sysop", "Ada\x1bKing", "chain.txt"],
     b"pcbsys: --sysop: no control characters; nothing written\r\n"),
    (["dropfile", "--socket-handle", "0", "door32.sys"],
     b"pcbsys: --socket-handle: '0' is not a number from 1 to 999999\r\n"),
    (["dropfile", "--security", "x", "door.sys"],
     b"pcbsys: --security: 'x' is not a number from 0 to 32767\r\n"),
    (["dropfile", "--security", "40000", "door.sys"],
     b"pcbsys: --security: '40000' is not a number from 0 to 32767\r\n"),
    (["dropfile", "--minutes", "0", "door.sys"],
     b"pcbsys: --minutes: '0' is not a number from 1 to 1440\r\n"),
    (["dropfile", "--minutes", "1441", "door.sys"],
     b"pcbsys: --minutes: '1441' is not a number from 1 to 1440\r\n"),
    (["dropfile", "--minutes", "-5", "door.sys"],
     b"pcbsys: --minutes: '-5' is not a number from 1 to 1440\r\n"),
    (["dropfile", "--minutes"], b"pcbsys: --minutes needs a value\r\n"),
    (["dropfile", "--file", "nothere.sys", "door.sys"],
     b"pcbsys: cannot read nothere.sys: No such file or directory\r\n"),
    (["dropfile", "--dir", "", "door.sys"], b"pcbsys: --dir needs a directory\r\n"),
]


@pytest.mark.parametrize("args, message", REFUSALS, ids=[" ".join(a) for a, _ in REFUSALS])
def test_refusals_write_nothing(node, args, message):
    if node.platform.windows and "" in args:
        pytest.skip("the batch file that starts a Windows run drops an empty argument")
    before = node.entries()
    r = node.pcbsys(*args)
    assert (r.rc, r.out, r.err) == (1, b"", message)
    assert node.entries() == before


def test_door_script_writes_door_sys_then_runs(platform, node, posix_only):
    # As the README shows it: the door script makes DOOR.SYS, then the door
    # (here a line of sh) reads it; quendal runs the script.
    node.write("tw.sh", b"#!/bin/sh\n" + platform.pcbsys.encode() +
               b" dropfile door.sys || exit 1\nsed -n 10p DOOR.SYS > NAME.SEEN\n")
    os.chmod(node.path("tw.sh"), 0o755)
    r = node.run("tw.sh", "/E")
    assert (r.rc, r.err) == (0, b"")
    assert r.file("NAME.SEEN") == b"john doe\r\n"


def test_two_nodes_start_the_readme_door32_door_at_once(platform, make_node, tmp_path,
                                                         posix_only):
    # The README's start.sh: door32.sys in the node's own directory, the door
    # told where. Each door reads its file a moment after the other node has
    # written its own: a shared drop file would give it the other caller.
    doors = tmp_path / "lord"
    doors.mkdir()
    (doors / "start.sh").write_bytes(
        b"#!/bin/sh\n" + platform.pcbsys.encode() + b" dropfile --board 'Night Owl BBS' "
        b"--sysop 'Ada King' --lower door32.sys || exit 1\nnode=$PWD\n"
        b"cd " + str(doors).encode() + b" || exit 1\nTASK=$NN exec ./lord -d \"$node\"\n")
    (doors / "lord").write_bytes(b"#!/bin/sh\nsleep 0.5\nsed -n 6p \"$2/door32.sys\" > "
                                 b"\"$2/NAME.SEEN\"\n")
    for name in ("start.sh", "lord"):
        os.chmod(doors / name, 0o755)
    nodes = [make_node(record=caller(full_name=name, node_number=number))
             for name, number in (("ann one", 1), ("bob two", 2))]
    started = [n.start(str(doors / "start.sh"), "/E:nn", env={"COMSPEC": "/bin/sh"})
               for n in nodes]
    for p in started:
        assert p.wait(timeout=20) == 0, p.stderr.read()
        p.stdout.close()
        p.stderr.close()
    seen = [open(n.path("NAME.SEEN"), "rb").read() for n in nodes]
    assert seen == [b"ann one\r\n", b"bob two\r\n"]


def test_full_disk_leaves_no_partial_file(node, posix_only):
    # Writes past 100 bytes come up short: DOOR.SYS does not fit, and the
    # DOOR.SYS that stood there before stays whole.
    node.write("DOOR.SYS", b"PREVIOUS\r\n")
    before = node.entries()
    r = node.pcbsys("dropfile", "door.sys", preexec_fn=limit_file_size)
    assert (r.rc, r.err) == (1, b"pcbsys: cannot write DOOR.SYS: " + NO_SPACE + b"\r\n")
    assert node.entries() == before, "no temporary file left"
    assert r.file("DOOR.SYS") == b"PREVIOUS\r\n"


# What the door toolkit's reader takes from each format: the lines it needs,
# the lines it reads as numbers, the buffers it reads lines into (a longer
# line's tail would move every later value) and where it finds the caller's
# name, security level, minutes left and node (None: not in the file).
# Line numbers count from 1.
READERS = {
    "DOOR32.SYS": dict(lines=11, numbers=[1, 2, 3, 5, 8, 9, 10, 11],
                       buffers={3: 80, 6: 35, 7: 35}, name=6, security=8, minutes=9, node=11),
    "CHAIN.TXT": dict(lines=30, numbers=[1, 5, 7, 9, 10, 11, 14, 15, 16, 21, 24, 25, 26, 27,
                                         28, 29],
                      # Line 23, the sysop, is read into 15 bytes: a longer one
                      # moves only lines 24 to 30, which the reader ignores.
                      buffers={2: 35, 3: 35, 4: 12, 5: 80, 7: 80, 17: 80, 18: 80, 19: 80,
                               22: 80},
                      name=3, security=11, minutes=16, node=None),
    "CALLINFO.BBS": dict(lines=36, numbers=[2, 4, 5, 8, 23, 31, 35], buffers={}, name=1,
                         security=4, minutes=5, node=35),
    "SFDOORS.DAT": dict(lines=32, numbers=[1, 5, 6, 7, 8, 11, 12, 13, 14, 15, 22, 23, 24, 28,
                                           29, 30],
                        buffers={4: 80, 8: 80, 9: 80, 14: 80, 15: 80, 16: 80, 18: 80, 19: 80,
                                 20: 80, 25: 80, 26: 80, 27: 80},
                        name=2, security=11, minutes=7, node=24),
    "TRIBBS.SYS": dict(lines=20, numbers=[1, 4, 7, 11, 12, 13, 14],
                       buffers={2: 35, 3: 15, 19: 35}, name=2, security=4, minutes=7, node=11),
    "DOORFILE.SR": dict(lines=8, numbers=[2, 3, 4, 5, 6, 7], buffers={}, name=1, security=None,
                        minutes=7, node=None),
    "DORINFO1.DEF": dict(lines=12, numbers=[6, 10, 11, 12], buffers={5: 80, 6: 80}, name=7,
                         security=11, minutes=12, node=None),
}


def read_as_a_door(name, data):
    """The lines as the reader takes them, after checking what it demands."""
    reader = READERS[name]
    assert data.endswith(b"\r\n"), "CR LF after the last line too"
    lines = data[:-2].split(b"\r\n")
    assert len(lines) >= reader["lines"], f"{name}: {len(lines)} lines"
    for line in lines:
        assert b"\r" not in line and b"\n" not in line
        assert len(line) + 2 <= 255 - 1
    for number, size in reader["buffers"].items():
        assert len(lines[number - 1]) + 2 <= size - 1, (name, number, lines[number - 1])
    for number in reader["numbers"]:
        assert re.fullmatch(rb"-?\d+", lines[number - 1]), (name, number, lines[number - 1])
    return lines


@pytest.mark.parametrize("fmt", sorted(set(FORMATS) - {"door.sys"}))
@pytest.mark.parametrize("label", sorted(RECORDS))
def test_every_format_as_a_door_reads_it(make_node, label, fmt):
    node = make_node(record=RECORDS[label])
    r = node.pcbsys("dropfile", "--security", "55", "--minutes", "77", "--board", "B" * 39,
                    "--sysop", "Ada Lovelace Byron King", "--stdout", fmt)
    assert r.rc == 0
    name = FORMATS[fmt]
    lines = read_as_a_door(name, r.out)
    reader = READERS[name]
    # The launcher's own readings of the same record.
    node_number = ours(node.run(node.platform.door, "/E:nm:nn").interpreter()[1])
    full = [e for e in node_number if e.startswith(b"NM=")][-1][3:].rstrip(b" ")
    full = full.replace(b"\r", b" ").replace(b"\n", b" ")
    nn = [e for e in node_number if e.startswith(b"NN=")][-1][3:]
    if name == "DORINFO1.DEF":
        assert (lines[6] + b" " + lines[7]).upper().split() == full.upper().split()
    else:
        assert lines[reader["name"] - 1].upper() == (full.upper() if full.strip() else b"")
    if reader["security"]:
        assert lines[reader["security"] - 1] == b"55"
    minutes = int(lines[reader["minutes"] - 1])
    assert minutes == (77 * 60 if name == "CHAIN.TXT" else 77)
    if reader["node"]:
        assert lines[reader["node"] - 1] == nn


# A host's "unlimited" caller: more than a day left is a day in every drop
# file (CHAIN.TXT and DOOR.SYS line 18 in seconds), never the hour of "no value".
@pytest.mark.parametrize("stored", [1441, 9999, 65535])
def test_more_than_a_day_left_is_a_day(make_node, stored):
    record = bytearray(host_record())
    struct.pack_into("<H", record, 109, stored)
    node = make_node(record=bytes(record))
    for fmt, name in sorted(FORMATS.items()):
        r = node.pcbsys("dropfile", "--stdout", fmt)
        assert r.rc == 0, r.err
        if name == "DOOR.SYS":
            lines = r.out.split(b"\r\n")
            assert (lines[17], lines[18]) == (b"86400", b"1440")
            continue
        lines = read_as_a_door(name, r.out)
        minutes = int(lines[READERS[name]["minutes"] - 1])
        assert minutes == (1440 * 60 if name == "CHAIN.TXT" else 1440), name


@pytest.mark.parametrize("node_byte, name", [(0, "DORINFO1.DEF"), (2, "DORINFO3.DEF"),
                                             (9, "DORINFOA.DEF"), (34, "DORINFOZ.DEF"),
                                             (35, "DORINFO1.DEF")],
                         ids=["node 1", "node 3", "node 10", "node 35", "node 36"])
@pytest.mark.parametrize("lower", [False, True], ids=["", "lower"])
def test_dorinfo_is_named_by_the_node(make_node, node_byte, name, lower):
    node = make_node(record=caller(node_number=node_byte))
    r = node.pcbsys("dropfile", *(["--lower"] if lower else []), "dorinfo.def")
    assert (r.rc, r.err) == (0, b"")
    if lower:  # the node's letter stays a capital, as doors look for it
        name = name[:7].lower() + name[7] + name[8:].lower()
    assert name in node.entries()
    assert r.file(name) == golden("minimal-host", "DORINFO1.DEF")


def test_all_formats_into_a_directory_in_lower_case(platform, make_node):
    node = make_node(record=host_record())
    os.mkdir(node.path("doors"))
    r = node.pcbsys("dropfile", "--dir", "doors", "--lower", "all")
    assert (r.rc, r.err) == (0, b"")
    written = sorted(os.listdir(node.path("doors")))
    assert written == sorted(["door.sys", "dorinfo1.def", "door32.sys", "chain.txt",
                              "callinfo.bbs", "sfdoors.dat", "tribbs.sys", "doorfile.sr"])
    for name in written:
        if not platform.windows:
            assert stat.S_IMODE(os.stat(os.path.join(node.dir, "doors", name)).st_mode) == 0o600
        data = open(os.path.join(node.dir, "doors", name), "rb").read()
        assert data == golden("pcboard-host", name, platform, node)


def test_without_lower_an_existing_case_variant_is_replaced(platform, make_node, posix_only):
    node = make_node()
    os.mkdir(node.path("doors"))
    node.write("doors/door32.sys", b"OLD\r\n")
    r = node.pcbsys("dropfile", "--dir", "doors", "door32.sys")
    assert r.rc == 0
    assert os.listdir(node.path("doors")) == ["door32.sys"]
    assert open(node.path("doors/door32.sys"), "rb").read() != b"OLD\r\n"


@pytest.mark.parametrize("kind", ["fifo", "plain file"])
def test_a_dir_that_is_no_directory(make_node, posix_only, kind):
    node = make_node()
    if kind == "fifo":
        os.mkfifo(node.path("doors"))
    else:
        node.write("doors", b"")
    before = node.entries()
    r = node.pcbsys("dropfile", "--dir", "doors", "door.sys")
    assert (r.rc, r.out, r.err) == (
        1, b"", b"pcbsys: cannot write doors/DOOR.SYS: Not a directory\r\n")
    assert node.entries() == before


@pytest.mark.parametrize("typed, variants", [
    ("door32.sys", ["Door32.Sys", "door32.sys"]),
    ("door.sys", ["Door.Sys", "door.sys"]),
])
def test_several_case_variants_are_named_and_none_is_written(make_node, posix_only, typed,
                                                            variants):
    node = make_node()
    for name in variants:
        node.write(name, b"OLD\r\n")
    before = node.entries()
    r = node.pcbsys("dropfile", typed)
    upper = typed.upper()
    assert (r.rc, r.out, r.err) == (
        1, b"", f"pcbsys: cannot write {upper}: several files differ from it only in case: "
                f"{', '.join(sorted(variants))}\r\n".encode())
    assert node.entries() == before
    assert all(open(node.path(n), "rb").read() == b"OLD\r\n" for n in variants)


# (options, the record's port, DOOR32.SYS lines 1 and 2 on Linux, on Windows)
COMM_TYPES = [
    ([], ord("2"), [b"1", b"0"], [b"1", b"0"]),
    ([], 0, [b"1", b"0"], [b"0", b"0"]),
    (["--comm-type", "local"], 0, [b"0", b"0"], [b"0", b"0"]),
    (["--comm-type", "local"], ord("2"), [b"0", b"0"], [b"0", b"0"]),
    (["--comm-type", "stdio"], 0, [b"1", b"0"], [b"1", b"0"]),
    (["--socket-handle", "7"], ord("2"), [b"2", b"7"], [b"2", b"7"]),
    (["--comm-type", "socket", "--socket-handle", "7"], 0, [b"2", b"7"], [b"2", b"7"]),
]


@pytest.mark.parametrize("args, port, linux, windows", COMM_TYPES,
                         ids=[" ".join(c[0]) + f" port {c[1]}" for c in COMM_TYPES])
def test_door32_comm_type(platform, make_node, args, port, linux, windows):
    node = make_node(record=caller(comm_port=port))
    r = node.pcbsys("dropfile", "--stdout", *args, "door32.sys")
    assert r.out.split(b"\r\n")[:2] == (windows if platform.windows else linux)


# The other formats' local flags: (format, line, as a local session, as remote)
LOCAL_FLAGS = [("chain.txt", 15, b"0", b"1"), ("chain.txt", 20, b"KB", b"2400"),
               ("sfdoors.dat", 5, b"0", b"2400"), ("callinfo.bbs", 2, b"5", b"0"),
               ("callinfo.bbs", 28, b"LOCAL", b"REMOTE"), ("tribbs.sys", 13, b"0", b"2400")]


@pytest.mark.parametrize("comm_type", ["default", "local"])
def test_a_local_caller_on_linux_gets_a_remote_session_unless_told(platform, make_node,
                                                                    comm_type):
    # A door started on the caller's terminal on Linux talks over standard
    # I/O: read as local, it shows the caller a blank screen.
    node = make_node(record=caller(comm_port=0))
    local = comm_type == "local" or platform.windows
    args = ["--comm-type", "local"] if comm_type == "local" else []
    for fmt, line, as_local, as_remote in LOCAL_FLAGS:
        r = node.pcbsys("dropfile", "--stdout", *args, fmt)
        assert r.out.split(b"\r\n")[line - 1] == (as_local if local else as_remote), (fmt, line)


@pytest.mark.parametrize("args, message", [
    (["--comm-type", "serial"], b"pcbsys: --comm-type: 'serial' is not local, stdio or socket"),
    (["--comm-type", "socket"], b"pcbsys: --comm-type socket needs --socket-handle"),
    (["--comm-type", "local", "--socket-handle", "7"],
     b"pcbsys: --socket-handle goes with --comm-type socket"),
])
def test_comm_type_refusals(node, args, message):
    r = node.pcbsys("dropfile", *args, "door32.sys")
    assert (r.rc, r.out, r.err) == (1, b"", message + b"\r\n")
    assert not r.exists("DOOR32.SYS")


@pytest.mark.parametrize("user_record, written", [(-1, b"0"), (-32768, b"0"), (32767, b"32767"),
                                                  (0, b"0")])
def test_a_user_record_number_doors_can_read(make_node, user_record, written):
    node = make_node(record=caller(user_record=user_record))
    for fmt, line in (("door32.sys", 5), ("chain.txt", 1), ("tribbs.sys", 1), ("door.sys", 26)):
        r = node.pcbsys("dropfile", "--stdout", fmt)
        assert r.out.split(b"\r\n")[line - 1] == written, fmt
