"""pcbsys preview shows exactly what quendal hands a door."""

import json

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
    (["preview", "--file", "nothere.sys", "/F"],
     b"pcbsys: cannot read nothere.sys: No such file or directory\r\n"),
])
def test_preview_refusals(node, args, message):
    before = node.entries()
    r = node.pcbsys(*args)
    assert (r.rc, r.out, r.err) == (1, b"", message)
    assert node.entries() == before, "nothing written"
