"""pcbsys import: a record from any host's drop file, read back by the
launcher as the caller the file names; every format round-trips through
pcbsys dropfile; bad files are refused by line, and nothing is written."""

import json
import os
import stat

import pytest

from harness import caller
from test_dropfile import FORMATS, RECORDS

SETTINGS = ["--board", "Night Owl BBS", "--sysop", "Ada King", "--security", "50"]


def lines(*values):
    """A drop file of those lines, CR LF after each."""
    return b"".join(v.encode("latin-1") + b"\r\n" for v in values)


def readings(node, record="PCBOARD.SYS"):
    """The launcher's nine values of a record, and pcbsys show's fields."""
    preview = json.loads(node.pcbsys("preview", "--json", "--file", record, "/F").out)
    shown = json.loads(node.pcbsys("show", "--json", record).out)
    return preview["values"], shown


def launcher_text(value):
    """A value as a door gets it: line breaks blanked, trailing blanks gone."""
    if isinstance(value, dict):
        value = value["value"]
    return value.replace("\r", " ").replace("\n", " ").rstrip(" ")


# The launcher readings each format carries (DORINFOx.DEF: its node from the
# name). The speed: DOOR.SYS, DORINFO and TRIBBS name the connect speed; the
# others only the DTE rate, which the record keeps apart.
CARRIED = {
    "door.sys": ["full-name", "password", "connect-speed", "comm-port", "ansi-mode",
                 "node-number"],
    "dorinfo1.def": ["full-name", "connect-speed", "comm-port", "ansi-mode"],
    "door32.sys": ["full-name", "ansi-mode", "node-number"],
    "chain.txt": ["full-name", "comm-port", "ansi-mode"],
    "callinfo.bbs": ["full-name", "password", "comm-port", "ansi-mode", "node-number"],
    "sfdoors.dat": ["full-name", "password", "comm-port", "ansi-mode", "node-number"],
    "tribbs.sys": ["full-name", "password", "connect-speed", "comm-port", "ansi-mode",
                   "node-number"],
    "doorfile.sr": ["full-name", "comm-port", "ansi-mode"],
}


@pytest.mark.parametrize("fmt", sorted(FORMATS))
@pytest.mark.parametrize("label", sorted(RECORDS))
def test_every_format_round_trips(make_node, label, fmt):
    node = make_node(record=RECORDS[label])
    first = node.pcbsys("dropfile", *SETTINGS, fmt)
    assert first.rc == 0
    written = node.path(FORMATS[fmt])
    r = node.pcbsys("import", "--file", "B.SYS", FORMATS[fmt])
    assert r.rc == 0, r.err
    # The drop file made from the new record is the one it was read from:
    # every line's value came through.
    again = node.pcbsys("dropfile", *SETTINGS, "--file", "B.SYS", "--stdout", fmt)
    assert again.out == open(written, "rb").read()
    # And the launcher reads the same caller from both, in what F carries.
    before, _ = readings(node)
    after, _ = readings(node, "B.SYS")
    for key in CARRIED[fmt]:
        if key == "connect-speed" and not launcher_text(before[key]).isdigit():
            continue  # "Local" and the like: the file says 0, no speed
        if key == "connect-speed" and fmt == "tribbs.sys" and \
                open(written, "rb").read().split(b"\r\n")[12] == b"0":
            continue  # a local session's TRIBBS.SYS names no connect speed
        want, got = launcher_text(before[key]), launcher_text(after[key])
        if fmt == "dorinfo1.def" and key == "full-name":
            want, got = want.split(), got.split()  # a first and a last name, split at blanks
        assert got == want, key


# Hand-written files as hosts write them: (label, file name, bytes, the
# launcher's readings: full name, password, connect speed, comm port, ANSI,
# node; None for a value the record keeps as new makes it).
HOST_FILES = [
    ("DOOR.SYS of 52 lines", "DOOR.SYS",
     lines("COM1:", "19200", "8", "3", "38400", "Y", "N", "N", "N", "Ann Smith", "Leeds", "",
           "", "hunter2", "100", "12", "01/02/26", "2700", "45", "GR", "25", "N", "", "",
           "12/31/99", "77", "Z", "0", "0", "0", "999999", "01/01/80", "", "", "Ada King",
           "ann", "03:30", "Y", "Y", "Y", "7", "0", "01/01/26", "14:05", "13:00", "32768",
           "0", "0", "0", "", "0", "0"),
     ["Ann Smith", "hunter2", "19200", "1", "ON", "3"]),
    ("DOOR.SYS of 31 lines", "door.sys",
     lines("COM2:", "2400", "8", "1", "2400", "Y", "N", "N", "N", "BOB JONES", "", "", "",
           "pw", "10", "1", "01/01/26", "600", "10", "NG", "24", "N", "", "", "12/31/99", "5",
           "Z", "0", "0", "0", "9999"),
     ["BOB JONES", "pw", "2400", "2", "OFF", "1"]),
    ("DORINFO3.DEF, LF line ends", "DORINFO3.DEF",
     b"NIGHT OWL\nADA\nKING\nCOM1\n9600 BAUD,N,8,1\n0\nCARL\nDAY\nYORK\n1\n30\n20\n-1\n",
     ["CARL DAY", "", "9600", "1", "ON", "3"]),
    ("dorinfoA.def, no line end at the end", "dorinfoA.def",
     b"NIGHT OWL\r\nADA\r\nKING\r\nCOM0\r\n0 BAUD,N,8,1\r\n0\r\nDEE\r\n\r\n\r\n0\r\n30\r\n20",
     ["DEE", "", "0", "0", "OFF", "10"]),
    ("door32.sys from a telnet front end", "door32.sys",
     lines("2", "5", "115200", "Mystic 1.12", "42", "Eve Park", "eve", "20", "55", "1", "7"),
     ["Eve Park", "", None, "1", "ON", "7"]),
    ("TRIBBS.SYS of 19 lines (Synchronet)", "TRIBBS.SYS",
     lines("3", "Fay Lee", "pass", "20", "N", "Y", "40", "", "", "01/01/70", "4", "1", "14400",
           "38400", "Y", "Y", "Night Owl", "Ada King", "fay"),
     ["Fay Lee", "pass", "14400", "1", "ON", "4"]),
]


@pytest.mark.parametrize("label, name, data, expected", HOST_FILES,
                         ids=[c[0] for c in HOST_FILES])
def test_a_hosts_drop_file_becomes_the_caller(make_node, label, name, data, expected):
    node = make_node(record=None)
    node.write(name, data)
    r = node.pcbsys("import", name)
    assert r.rc == 0, r.err
    values, _ = readings(node)
    got = [launcher_text(values[k]) for k in ("full-name", "password", "connect-speed",
                                               "comm-port", "ansi-mode", "node-number")]
    want = [got[i] if v is None else v for i, v in enumerate(expected)]
    assert got == want


def test_what_the_record_cannot_hold_is_said(make_node):
    node = make_node(record=None)
    node.write("door32.sys", HOST_FILES[4][2])
    r = node.pcbsys("import", "door32.sys")
    assert r.rc == 0
    assert r.err == (
        b"pcbsys: door32.sys: the connect speed 115200 has more digits than the record's 5\r\n"
        b"pcbsys: door32.sys: the security level 20 has no place in the record (pcbsys dropfile "
        b"takes it as --security)\r\n"
        b"pcbsys: door32.sys: comm type 2, socket handle 5: the record has no place for a socket "
        b"(pcbsys dropfile takes it as --socket-handle)\r\n")


def test_a_value_longer_than_its_field_is_cut_with_a_warning(make_node):
    node = make_node(record=None)
    name = "Bartholomew Fitzgerald-Montgomery III"  # 37 characters into 25
    node.write("DOOR.SYS", HOST_FILES[1][2].replace(b"BOB JONES", name.encode()))
    r = node.pcbsys("import", "DOOR.SYS")
    assert r.rc == 0
    assert r.err.startswith(b'pcbsys: DOOR.SYS: the full name "' + name.encode() +
                            b"\" is cut to the record's 25 characters\r\n")
    values, _ = readings(node)
    assert values["full-name"] == name[:25]
    # --quiet: the same record, no notice; an error is still said.
    os.remove(node.path("PCBOARD.SYS"))
    r = node.pcbsys("import", "--quiet", "DOOR.SYS")
    assert (r.rc, r.err) == (0, b"")
    assert readings(node)[0]["full-name"] == name[:25]
    r = node.pcbsys("import", "--quiet", "DOOR.SYS")
    assert r.rc == 1 and b"exists already" in r.err


DOOR32 = [b"1", b"0", b"38400", b"x", b"1", b"Ann", b"Ann", b"10", b"30", b"1", b"2"]


def door32(**changes):
    out = list(DOOR32)
    for index, value in changes.items():
        out[int(index[1:]) - 1] = value
    return b"".join(line + b"\r\n" for line in out)


# (label, file name, bytes, standard error)
MALFORMED = [
    ("too few lines", "door32.sys", b"".join(line + b"\r\n" for line in DOOR32[:9]),
     b"pcbsys: door32.sys line 10: missing: DOOR32.SYS has at least 11 lines"),
    ("empty", "chain.txt", b"", b"pcbsys: chain.txt line 1: missing: CHAIN.TXT has at least 30 "
                                b"lines"),
    ("not a number", "door32.sys", door32(l9=b"lots"),
     b"pcbsys: door32.sys line 9: the minutes left is not a number from 0 to 1440"),
    ("out of range", "door32.sys", door32(l11=b"300"),
     b"pcbsys: door32.sys line 11: the node is not a number from 0 to 128"),
    ("a line longer than its reader takes", "door32.sys", door32(l6=b"A" * 40),
     b"pcbsys: door32.sys line 6: 40 characters, more than the 32 its readers take"),
    ("a NUL byte", "door32.sys", door32(l6=b"An\0n"),
     b"pcbsys: door32.sys line 6: a NUL byte, which a DOS text file cannot hold"),
    ("a NUL byte past the lines read", "door32.sys", door32() + b"\0",
     b"pcbsys: door32.sys line 12: a NUL byte, which a DOS text file cannot hold"),
    ("a bad port", "DOOR.SYS", HOST_FILES[1][2].replace(b"COM2:", b"LPT1:"),
     b"pcbsys: DOOR.SYS line 1: the port is not COM0 to COM9:"),
    ("a bad graphics mode", "DOOR.SYS", HOST_FILES[1][2].replace(b"\r\nNG\r\n", b"\r\nRIP\r\n"),
     b"pcbsys: DOOR.SYS line 20: the graphics mode is not GR, NG or 7E"),
    ("no such format", "notes.txt", b"x\r\n",
     b"pcbsys: cannot tell the format of notes.txt from its name (--format names it)"),
]


@pytest.mark.parametrize("label, name, data, err", MALFORMED, ids=[c[0] for c in MALFORMED])
def test_a_bad_file_is_refused_by_line_and_nothing_is_written(make_node, label, name, data, err):
    node = make_node(record=None)
    node.write(name, data)
    before = node.entries()
    r = node.pcbsys("import", name)
    assert (r.rc, r.out, r.err) == (1, b"", err + b"\r\n")
    assert node.entries() == before


SECRET = b"VeryLongSecretPassw0rd"
DOOR_SYS_31 = HOST_FILES[1][2]
TRIBBS = HOST_FILES[5][2]

# (label, file name, bytes with the password somewhere): no message shows it.
SECRET_PLACES = [
    ("a password longer than the record's", "door.sys",
     DOOR_SYS_31.replace(b"\r\npw\r\n", b"\r\n" + SECRET + b"\r\n")),
    ("a shifted DOOR.SYS: the password on the security line", "door.sys",
     DOOR_SYS_31.replace(b"\r\npw\r\n", b"\r\n\r\n" + SECRET + b"\r\n")),
    ("a CR-only TRIBBS.SYS read as one line", "TRIBBS.SYS",
     TRIBBS.replace(b"pass", SECRET).replace(b"\r\n", b"\r")),
]


@pytest.mark.parametrize("label, name, data", SECRET_PLACES, ids=[c[0] for c in SECRET_PLACES])
def test_no_message_shows_the_password(make_node, label, name, data):
    node = make_node(record=None)
    node.write(name, data)
    r = node.pcbsys("import", name)
    assert r.err, "something is said"
    assert SECRET not in r.err and SECRET[:12] not in r.err
    assert b"\r" not in r.err.replace(b"\r\n", b""), "no raw control bytes"


@pytest.mark.parametrize("name, data", [
    ("door.sys", DOOR_SYS_31.replace(b"\r\n600\r\n10\r\n", b"\r\n0\r\n0\r\n")),
    ("door32.sys", door32(l9=b"0")),
], ids=["DOOR.SYS", "DOOR32.SYS"])
def test_a_caller_with_less_than_a_minute_is_refused(make_node, name, data):
    # The record cannot tell 0 from no value, which the launcher reads as an
    # hour: the caller would be given time the host did not give.
    node = make_node(record=None)
    node.write(name, data)
    before = node.entries()
    r = node.pcbsys("import", name)
    assert (r.rc, r.err) == (1, b"pcbsys: " + name.encode() + b": the caller has less than a "
                                b"minute left, which the record cannot hold; nothing written\r\n")
    assert node.entries() == before


def test_an_existing_record_needs_force_and_keeps_its_mode(make_node, posix_only):
    node = make_node()
    os.chmod(node.path("PCBOARD.SYS"), 0o640)
    node.write("door32.sys", door32())
    r = node.pcbsys("import", "door32.sys")
    assert (r.rc, r.err) == (1, b"pcbsys: PCBOARD.SYS exists already (--force replaces it)\r\n")
    assert r.file("PCBOARD.SYS") == caller()
    r = node.pcbsys("import", "--force", "door32.sys")
    assert r.rc == 0
    assert stat.S_IMODE(os.stat(node.path("PCBOARD.SYS")).st_mode) == 0o640
    values, _ = readings(node)
    assert launcher_text(values["full-name"]) == "Ann"


def test_standard_input_with_format_and_a_node_for_formats_without_one(make_node):
    node = make_node(record=None)
    src = make_node()
    chain = src.pcbsys("dropfile", "--stdout", "chain.txt").out
    r = node.pcbsys("import", "-", input=chain)
    assert (r.rc, r.err) == (1, b"pcbsys: standard input needs --format\r\n")
    r = node.pcbsys("import", "--format", "CHAIN.TXT", "--node", "9", "-", input=chain)
    assert r.rc == 0, r.err
    values, _ = readings(node)
    assert (launcher_text(values["full-name"]), values["node-number"]["value"]) == ("john doe",
                                                                                   "9")


def test_dry_run_shows_the_record_and_writes_nothing(make_node):
    node = make_node(record=None)
    node.write("door32.sys", door32())
    before = node.entries()
    r = node.pcbsys("import", "--dry-run", "door32.sys")
    assert r.rc == 0
    assert b'full-name           "Ann                      " (25 characters)\r\n' in r.out
    assert b"(the launcher reads node 2)" in r.out
    assert b'REMOTE.INF, its bytes exactly (no line end):\r\n  "ANN,38400, ,1,ON"\r\n' in r.out
    r = node.pcbsys("import", "--dry-run", "--json", "door32.sys")
    shown = json.loads(r.out)
    assert shown["record"]["launcher-reads"] == {"ansi": "ON", "node": 2}
    assert shown["launcher-reads"]["remote-inf"] == "ANN,38400, ,1,ON"
    assert node.entries() == before
