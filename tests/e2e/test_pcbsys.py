"""pcbsys: new, set and show, and the launcher reading what they wrote."""

import fcntl
import json
import os

import pytest

from harness import NO_SPACE, limit_file_size, ours


def test_new(make_node):
    node = make_node(record=None)
    r = node.pcbsys("new")
    assert (r.rc, r.file("PCBOARD.SYS")) == (0, bytes(144))
    node.write("PCBOARD.SYS", b"keep me")
    r = node.pcbsys("new")
    assert (r.rc, r.file("PCBOARD.SYS")) == (1, b"keep me"), "new refuses to replace"
    assert r.err == b"pcbsys: PCBOARD.SYS exists already (--force replaces it)\r\n"
    r = node.pcbsys("new", "--force")
    assert (r.rc, r.file("PCBOARD.SYS")) == (0, bytes(144))


@pytest.mark.parametrize("args", [["new"], ["new", "--force"]])
def test_new_on_a_full_disk_leaves_no_file(make_node, posix_only, args):
    node = make_node(record=None)
    r = node.pcbsys(*args, preexec_fn=limit_file_size)
    assert (r.rc, r.err) == (1, b"pcbsys: cannot create PCBOARD.SYS: " + NO_SPACE + b"\r\n")
    assert node.entries() == [node.platform.door], "no partial or temporary file"


def test_new_force_on_a_full_disk_keeps_the_old_record(node, posix_only):
    before = node.pcbsys("show").out
    r = node.pcbsys("new", "--force", preexec_fn=limit_file_size)
    assert r.rc == 1
    assert node.pcbsys("show").out == before


# Every field set, read back as JSON, then seen by the launcher.
VALUES = {"sysop-flag": "Y", "connect-speed": "14400", "user-record-number": "-2",
          "first-name": "mary", "password": "hunter2", "conference-byte": "-128",
          "conference-add-time": "32767", "language-ext": ".DE", "full-name": "mary lee",
          "node-number": "9", "comm-port": "'3'", "ansi-flag": "1",
          "exited-to-dos-flag": "127", "conference-area": "-32768"}
SHOWN = {"sysop-flag": {"char": "Y", "code": 89}, "connect-speed": "14400",
         "user-record-number": -2, "first-name": "mary".ljust(15),
         "password": "hunter2".ljust(12), "conference-byte": -128,
         "conference-add-time": 32767, "language-ext": ".DE ",
         "full-name": "mary lee".ljust(25), "node-number": 9, "comm-port": 51,
         "ansi-flag": 1, "exited-to-dos-flag": 127, "conference-area": -32768,
         "launcher-reads": {"ansi": "OFF", "node": 10},
         # set leaves the host's other bytes as they were: zero here.
         "read-by-dropfile-only": {"error-free-flag": "\0" * 2, "graphics-byte": "\0",
                                   "dte-rate": "\0" * 5, "login-time": "\0" * 5,
                                   "minutes-left": 0, "event-time": "\0" * 5}}
TAIL = bytes(range(56))


@pytest.fixture
def every_field_set(make_node):
    node = make_node(record=bytes(144) + TAIL)
    r = node.pcbsys("set", *[f"{k}={v}" for k, v in VALUES.items()])
    assert (r.rc, r.err) == (0, b"")
    return node


def test_set_every_field(every_field_set):
    node = every_field_set
    assert open(node.path("PCBOARD.SYS"), "rb").read()[144:] == TAIL, "the tail is kept"
    assert json.loads(node.pcbsys("show", "--json").out.decode("latin-1")) == SHOWN
    r = node.pcbsys("show")
    assert r.out.split(b"\r\n")[:2] == [b"sysop-flag          'Y' (89)",
                                        b'connect-speed       "14400" (5 characters)']


def test_launcher_sees_what_set_wrote(platform, every_field_set):
    r = every_field_set.run(platform.door, "/E:nm:cs:pw:cp:an:nn:ca:fn:lg")
    _, environment = r.interpreter()
    assert ours(environment)[-9:] == [
        b"NM=MARY LEE" + b" " * 17, b"CS=14400", b"PW=HUNTER2     ", b"CP=3", b"AN=OFF",
        b"NN=10", b"CA=-32768", b"FN=MARY" + b" " * 11, b"LG=.DE "]


# Refusals name the field and write nothing.
REFUSALS = [
    (["node-number=128"], b"node-number: '128' is not a number from -128 to 127"),
    (["conference-area=40000"], b"conference-area: '40000' is not a number"),
    (["comm-port=x"], b"comm-port: 'x' is not a number"),
    (["full-name=" + "x" * 26], b"full-name: 26 characters do not fit its width of 25"),
    (["sysop-flag=YN"], b"sysop-flag: takes exactly one character"),
    (["password=ok", "bogus=1"], b"no field named 'bogus'\r\n"),
    (["ful-name=x"], b"no field named 'ful-name' (did you mean full-name?)"),
    (["nod=3"], b"no field named 'nod' (did you mean node?)"),
    (["ansi=yes"], b"ansi: 'yes' is not on or off; nothing written"),
    (["node=0"], b"node: '0' is not a number from 1 to 128"),
    (["ansi=on", "node=129"], b"node: '129' is not a number from 1 to 128"),
    (["password=ok", "novalue"], b"'novalue' is not NAME=VALUE"),
]


@pytest.mark.parametrize("args, message", REFUSALS, ids=[m.decode() for _, m in REFUSALS])
def test_set_refusals(every_field_set, args, message):
    node = every_field_set
    before = open(node.path("PCBOARD.SYS"), "rb").read()
    r = node.pcbsys("set", *args)
    assert r.rc == 1
    assert message in r.err
    assert r.file("PCBOARD.SYS") == before, "nothing written"


def test_set_truncate(node):
    r = node.pcbsys("set", "--truncate", "full-name=" + "abc" * 10)
    assert (r.rc, r.file("PCBOARD.SYS")[84:109]) == (0, b"abc" * 8 + b"a")


def test_other_and_missing_files(node):
    before = open(node.path("PCBOARD.SYS"), "rb").read()
    r = node.pcbsys("show", "nothere.sys")
    assert (r.rc, r.err) == (1, b"pcbsys: cannot read nothere.sys: No such file or directory\r\n")
    r = node.pcbsys("set", "--file", "nothere.sys", "node-number=1")
    assert (r.rc, r.exists("nothere.sys")) == (1, False), "set never creates"
    node.pcbsys("new", "other.sys")
    r = node.pcbsys("set", "--file", "other.sys", "node-number=4")
    assert r.file("other.sys")[111] == 4
    assert r.file("PCBOARD.SYS") == before


@pytest.mark.parametrize("args, rc", [(["--version"], 0), (["--help"], 0), ([], 1),
                                      (["frob"], 1), (["show", "--bogus"], 1)])
def test_command_line_status(node, args, rc):
    assert node.pcbsys(*args).rc == rc


# Each command takes its own options alone: another command's is refused in
# one line, and nothing is read or written.
@pytest.mark.parametrize("args, line", [
    (["show", "--lower"], b"pcbsys: show takes no option --lower\r\n"),
    (["new", "--json"], b"pcbsys: new takes no option --json\r\n"),
    (["set", "--dry-run", "node=2"], b"pcbsys: set takes no option --dry-run\r\n"),
    (["dropfile", "--door", "x", "all"], b"pcbsys: dropfile takes no option --door\r\n"),
    (["import", "--stdout", "DOOR.SYS"], b"pcbsys: import takes no option --stdout\r\n"),
    (["preview", "--truncate", "/F"], b"pcbsys: preview takes no option --truncate\r\n"),
    (["show", "--json=yes"], b"pcbsys: --json takes no value\r\n"),
])
def test_an_option_of_another_command_is_refused(node, args, line):
    entries, before = node.entries(), open(node.path("PCBOARD.SYS"), "rb").read()
    r = node.pcbsys(*args)
    assert (r.rc, r.out, r.err) == (1, b"", line)
    assert (node.entries(), r.file("PCBOARD.SYS")) == (entries, before)


def test_set_by_a_user_who_does_not_own_the_file(user_node, posix_only):
    # The record is root's and world-writable. Such a user may take no lease,
    # so the lock stands in: the set goes through when nobody holds the file,
    # and is refused while a cooperating process holds a lock on it.
    node, preexec = user_node()
    if preexec is None:
        pytest.skip("needs root to make a file that the test's user does not own")
    os.chmod(node.path("PCBOARD.SYS"), 0o666)
    r = node.pcbsys("set", "full-name=free", preexec_fn=preexec)
    assert (r.rc, r.err) == (0, b"")
    assert r.file("PCBOARD.SYS")[84:88] == b"free"
    with open(node.path("PCBOARD.SYS"), "rb+") as held:
        fcntl.lockf(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        r = node.pcbsys("set", "full-name=held", preexec_fn=preexec)
        assert (r.rc, r.err) == (1, b"pcbsys: cannot update PCBOARD.SYS: "
                                    b"another program has it open\r\n")
    assert r.file("PCBOARD.SYS")[84:88] == b"free", "nothing written while held"


@pytest.mark.parametrize("args, an, nn, stored", [
    (["ansi=on", "node=3"], b"AN=ON", b"NN=3", (0, 2)),
    (["ansi=OFF", "node=1"], b"AN=OFF", b"NN=1", (1, 0)),
    (["node=128", "ansi=On"], b"AN=ON", b"NN=128", (0, 127)),
], ids=["on, node 3", "off, node 1", "on, node 128"])
def test_set_in_the_launchers_terms(platform, node, args, an, nn, stored):
    # Written as the launcher reads them, whatever the bytes mean on disk.
    r = node.pcbsys("set", *args)
    assert (r.rc, r.err) == (0, b"")
    record = r.file("PCBOARD.SYS")
    assert (record[128], record[111]) == stored
    shown = node.pcbsys("show").out
    assert b"(the launcher reads ANSI " + an[3:] + b")" in shown
    assert b"(the launcher reads node " + nn[3:] + b")" in shown
    assert ours(node.run(platform.door, "/E:an:nn").interpreter()[1])[-2:] == [an, nn]
