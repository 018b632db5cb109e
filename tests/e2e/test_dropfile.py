"""pcbsys dropfile: DOOR.SYS and DORINFO1.DEF, byte for byte, and as doors
read them."""

import os
import re
import stat
import struct

import pytest

from harness import NO_SPACE, caller, limit_file_size, make_record, ours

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
    """The maker's bytes holding what no host writes: each default applies."""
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
FORMATS = {"door.sys": "DOOR.SYS", "dorinfo1.def": "DORINFO1.DEF"}


def golden(label, name):
    with open(os.path.join(GOLDEN, f"{label}.{name.lower()}"), "rb") as f:
        return f.read()


@pytest.mark.parametrize("fmt", sorted(FORMATS))
@pytest.mark.parametrize("label", sorted(RECORDS))
def test_drop_file_bytes(platform, make_node, label, fmt):
    node = make_node(record=RECORDS[label])
    r = node.pcbsys("dropfile", fmt)
    assert (r.rc, r.out, r.err) == (0, b"", b"")
    assert r.file(FORMATS[fmt]) == golden(label, FORMATS[fmt])
    if not platform.windows:
        assert stat.S_IMODE(os.stat(node.path(FORMATS[fmt])).st_mode) == 0o600
    # --stdout gives the same bytes and writes nothing.
    other = make_node(record=RECORDS[label])
    r = other.pcbsys("dropfile", "--stdout", fmt)
    assert (r.rc, r.out) == (0, golden(label, FORMATS[fmt]))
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
    assert door["password"].upper() == password
    assert door["port"] == port
    if speed.isdigit():
        assert door["speed"] == speed
    if RECORDS[label][11:12] not in (b"Y", b"N", b"7"):
        assert door["ansi"] == (ansi == b"ON")
    r = node.run(platform.door, "/E:nn")
    assert ours(r.interpreter()[1])[-1] == b"NN=" + door["node"]


REFUSALS = [
    (["dropfile"], b"pcbsys: dropfile needs a format: door.sys or dorinfo1.def\r\n"),
    (["dropfile", "door.sys", "callinfo.bbs"],
     b"pcbsys: no drop file format 'CALLINFO.BBS' (door.sys, dorinfo1.def)\r\n"),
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
]


@pytest.mark.parametrize("args, message", REFUSALS, ids=[" ".join(a) for a, _ in REFUSALS])
def test_refusals_write_nothing(node, args, message):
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


def test_full_disk_leaves_no_partial_file(node, posix_only):
    # Writes past 100 bytes come up short: DOOR.SYS does not fit, and the
    # DOOR.SYS that stood there before stays whole.
    node.write("DOOR.SYS", b"PREVIOUS\r\n")
    before = node.entries()
    r = node.pcbsys("dropfile", "door.sys", preexec_fn=limit_file_size)
    assert (r.rc, r.err) == (1, b"pcbsys: cannot write DOOR.SYS: " + NO_SPACE + b"\r\n")
    assert node.entries() == before, "no temporary file left"
    assert r.file("DOOR.SYS") == b"PREVIOUS\r\n"
