"""pcbsys preview shows exactly what quendal hands a door."""

import json
import os
import struct

import pytest

from harness import caller, make_record, ours

RECORDS = {
    "caller": caller(),
    "odd bytes": caller(full_name=b"o'brien \"q\" \xe9\xff", password=b"p\x01w\x7f"),
    "NUL in the name": caller(full_name=b"ab\0cd", first_name=b"\0x"),
    "blanks": caller(full_name="", password="   ", connect_speed=" "),
    "quotes": caller(full_name="a'b \"c\" `d`", password="'\"'"),
    "100-byte file": caller()[:100],
    "all zero": make_record(),
    "numbers off the tables": caller(comm_port=3, node_number=-56, ansi_flag=5,
                                     conference_area=-2),
}
MODES = ["/F", "/R", "/E:nm:cs:pw:cp:an:nn:ca:fn:lg"]


def shown(text):
    """A previewed string back to the bytes it stands for."""
    return text.encode("latin-1")


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("label", sorted(RECORDS))
def test_preview_equals_what_the_door_receives(platform, make_node, label, mode):
    if mode == "/R" and platform.windows:
        pytest.skip("the preview splits /R parameters as /bin/sh does; cmd.exe differs")
    node = make_node(record=RECORDS[label])
    p = node.pcbsys("preview", "--json", mode)
    assert (p.rc, p.err) == (0, b"")
    preview = json.loads(p.out.decode("ascii"))
    r = node.run(platform.door, mode)
    assert r.rc == 0
    if mode == "/F":
        assert shown(preview["remote-inf"]) == r.file("REMOTE.INF")
    elif mode == "/R":
        assert [shown(w) for w in preview["parameters"]] == \
            [a.encode("latin-1") for a in r.door_args()]
    else:
        assert [shown(e) for e in preview["environment"]] == ours(r.interpreter()[1])


def test_preview_values(node):
    r = node.pcbsys("preview", "/F")
    assert r.rc == 0
    assert r.out.split(b"\r\n") == [
        b"caller values, as quendal derives them:",
        b'  full name           "john doe                 "',
        b'  connect speed       "2400 "',
        b'  password            "secret      "',
        b"  comm port           2 (byte 50)",
        b"  ANSI mode           ON (byte 0)",
        b"  node number         3 (byte 2)",
        b'  conference area     "5"',
        b'  first name          "john           "',
        b'  language extension  ".fr "',
        b"/F: REMOTE.INF, its bytes exactly (no line end):",
        b'  "JOHN DOE,2400,SECRET,2,ON"',
        b"",
    ]
    r = node.pcbsys("preview", "/r")
    assert r.out.split(b"\r\n")[10:] == [
        b"/r: the door's parameters, as /bin/sh splits them:",
        b'  %1 "JOHN"', b'  %2 "DOE"', b'  %3 "2400"', b'  %4 "SECRET"', b'  %5 "2"',
        b'  %6 "ON"', b""]


@pytest.mark.parametrize("args, message", [
    (["preview"], b"pcbsys: preview needs one mode: /F, /R or /E:codes\r\n"),
    (["preview", "/F", "/R"], b"pcbsys: preview needs one mode: /F, /R or /E:codes\r\n"),
    (["preview", "/X"], b"pcbsys: '/X' is no mode: /F, /R or /E:codes\r\n"),
    (["preview", "--dos", "/F"], b"pcbsys: --dos goes with --door\r\n"),
    (["preview", "--file", "nothere.sys", "/F"],
     b"pcbsys: cannot read nothere.sys: No such file or directory\r\n"),
])
def test_preview_refusals(node, args, message):
    before = node.entries()
    r = node.pcbsys(*args)
    assert (r.rc, r.out, r.err) == (1, b"", message)
    assert node.entries() == before, "nothing written"


# (door path typed, record, mode): the preview's verdict must be the
# launcher's own, and its command line what the interpreter was given.
DOOR_CASES = [
    ("fits", "DOOR", caller(), "/R"),
    ("case-blind lookup", "DOOR-UPPER", caller(), "/F"),
    ("too long with the values", "d" * 90 + "DOOR", caller(full_name="a" * 25), "/R"),
    ("no such door", "missing.sh", caller(), "/F"),
    ("not executable", "plain.sh", caller(), "/F"),
    ("a #! line that ends in CR", "dos.sh", caller(), "/F"),
    ("a DOS program", "GAME.EXE", caller(), "/F"),
]


@pytest.mark.parametrize("label, door, record, mode", DOOR_CASES, ids=[c[0] for c in DOOR_CASES])
def test_preview_with_a_door_says_what_the_launcher_does(platform, make_node, label, door,
                                                         record, mode):
    node = make_node(record=record)
    if door.endswith("DOOR"):
        door = door[:-4] + platform.door
        if door != platform.door:
            platform.add_door(node, door)
    elif door == "DOOR-UPPER":
        door = platform.door.upper() if not platform.windows else platform.door.lower()
    elif door in ("plain.sh", "dos.sh"):
        if platform.windows:
            pytest.skip("Windows runs a batch file by its name")
        node.write(door, b"#!/bin/sh\r\necho hi\r\n")
        os.chmod(node.path(door), 0o644 if door == "plain.sh" else 0o755)
    elif door == "GAME.EXE":
        if platform.windows:
            pytest.skip("Windows runs a DOS program itself")
        node.write(door, b"MZ\x90\x00")
        os.chmod(node.path(door), 0o755)
    preview = json.loads(node.pcbsys("preview", "--json", "--door", door, mode,
                                     env={"COMSPEC": platform.comspec}).out)["door"]
    r = node.run(door, mode)
    assert (preview["refused"] is None) == (r.rc == 0), (preview, r.err)
    if preview["refused"] is None:
        # What the recording interpreter received is what preview showed.
        received = r.interpreter()[0][-1].decode("latin-1")
        assert received.endswith(preview["interpreter-gets"])
        assert preview["length"] <= preview["limit"] == 123
    elif "longer" in preview["refused"]:
        assert preview["length"] > 123 and b"longer than 123 characters" in r.err
    elif "does not run" in preview["refused"]:
        assert b"quendal: the door " + door.encode() + b" did not run" in r.err
    else:
        assert preview["found"] is None and b"Could not find the file" in r.out


def test_preview_points_out_a_value_that_splits(node):
    node.write("PCBOARD.SYS", caller(full_name="mary ann lee"))
    r = node.pcbsys("preview", "--door", node.platform.door, "/R")
    assert (b"  note: the full name \"MARY ANN LEE\" holds blanks: the door gets 7 parameters "
            b"for 6 fields\r\n") in r.out


# (label, door, record, mode, what preview says: the batch line or the refusal)
DOS_CASES = [
    ("a program", "LORD.EXE", caller(), "/R", "D:\\LORD.EXE JOHN DOE 2400 SECRET 2 ON"),
    ("a batch door, in a shell of its own", "DOOR.BAT", caller(), "/F", "CALL D:\\DOOR.BAT"),
    ("a device's name", "CON.COM", caller(), "/F",
     "--dos: CON.COM: DOS takes CON for a device, not a file"),
    ("a % in a SET value", "LORD.EXE", caller(password="100%"), "/E:PW",
     "--dos: the value of PW holds '%', which DOS cannot take in SET"),
]


@pytest.mark.parametrize("label, door, record, mode, said", DOS_CASES,
                         ids=[c[0] for c in DOS_CASES])
def test_preview_of_a_dos_door_goes_by_the_launchers_checks(make_node, posix_only, label, door,
                                                           record, mode, said):
    node = make_node(record=record)
    node.write(door, b"@ECHO OFF\r\nEXIT\r\n" if door.endswith(".BAT") else b"MZ\x90\x00")
    preview = json.loads(node.pcbsys("preview", "--json", "--dos", "--door", door, mode).out)
    shown = preview["door"]["emulator-runs"] or preview["door"]["refused"]
    assert shown == said
    if preview["door"]["refused"]:
        # The launcher refuses it with the same words, before any emulator.
        r = node.run("--dos", door, mode)
        assert r.rc == 1
        assert b"quendal: " + said.encode() + b"\r\n" in r.err or b"needs dosbox" in r.err


def test_preview_shows_the_line_the_launcher_would_stand_on(make_node, posix_only):
    record = bytearray(caller())
    struct.pack_into("<H", record, 109, 45)  # the caller's minutes left
    node = make_node(record=bytes(record))
    r = node.pcbsys("preview", "--time-limit=auto", "--idle=10", "--charset=cp437",
                    "--caller-charset=utf8", "/F")
    assert r.rc == 0
    assert (b"the caller's line: time limit 45 minutes, idle 10 minutes, stall 2 minutes, the "
            b"door's CP437 as UTF-8 for the caller\r\n") in r.out
    line = json.loads(node.pcbsys("preview", "--json", "--stall=1", "/F").out)["line"]
    assert line == {"time-limit": None, "idle": None, "stall": 1, "cp437-to-utf8": False}
    # What auto decides is the caller's to say, at the start of the call.
    asked = node.pcbsys("preview", "--charset=cp437", "/F")
    assert b"the door's CP437 as the caller's terminal shows it" in asked.out
    line = json.loads(node.pcbsys("preview", "--json", "--charset=cp437", "/F").out)["line"]
    assert line["cp437-to-utf8"] == "ask"


def test_preview_refuses_a_line_option_with_the_launchers_words(node, posix_only):
    preview = node.pcbsys("preview", "--idle=0", "/F")
    run = node.run("--idle=0", node.platform.door, "/F")
    assert (preview.rc, run.rc) == (1, 1)
    assert preview.err == b"pcbsys: --idle: '0' is not 1 to 1440 minutes\r\n"
    assert run.err == b"quendal: --idle: '0' is not 1 to 1440 minutes\r\n"
