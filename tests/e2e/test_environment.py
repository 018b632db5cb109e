"""The /E mode: caller values as environment entries."""

import os
import sys

import pytest

from harness import DOOR_OUTPUT, caller, interpreter_command, ours

NAME25 = b"JOHN DOE" + b" " * 17
ENVIRONMENT_CASES = [
    ("alone", "/E", [b"*=*"]),
    ("NM and CS", "/E:NM:CS", [b"*=*", b"NM=" + NAME25, b"CS=2400 "]),
    ("codes run together", "/enmcs", [b"*=*", b"NM=" + NAME25, b"CS=2400 "]),
    ("CANN", "/E:CANN", [b"*=*", b"AN=ON", b"NN=3", b"CA=5"]),
    ("repeated code", "/E:fn:FN", [b"*=*", b"FN=JOHN" + b" " * 11]),
    ("all", "/E:nm:cs:pw:cp:an:nn:ca:fn:lg",
     [b"*=*", b"NM=" + NAME25, b"CS=2400 ", b"PW=SECRET      ", b"CP=2", b"AN=ON",
      b"NN=3", b"CA=5", b"FN=JOHN" + b" " * 11, b"LG=.FR "]),
]


@pytest.mark.parametrize("label, option, added", ENVIRONMENT_CASES,
                         ids=[c[0] for c in ENVIRONMENT_CASES])
def test_environment(platform, node, label, option, added):
    r = node.run(platform.door, option, env={"ZZ": "last"})
    _, environment = r.interpreter()
    # Inherited entries keep their order; the additions follow them.
    assert ours(environment) == [b"ZZ=last"] + added
    assert (r.rc, r.out) == (0, DOOR_OUTPUT)


def test_inherited_entry_is_replaced_in_its_place(platform, node):
    r = node.run(platform.door, "/E:NM", env={"NM": "old", "ZZ": "z"})
    _, environment = r.interpreter()
    assert ours(environment) == [b"NM=" + NAME25, b"ZZ=z", b"*=*"]


def test_values_uppercased_whole_at_full_width(platform, make_node):
    # Nothing is parsed.
    r = make_node(record=caller(first_name="m\xfcller;$(x)", password="")).run(
        platform.door, "/E:fn:pw")
    argv, environment = r.interpreter()
    assert ours(environment)[-2:] == [b"PW=" + b" " * 12, b"FN=M\xfcLLER;$(X)" + b" " * 4]
    assert argv == interpreter_command(platform, []), "the child runs alone"


def test_whole_environment(platform, node, posix_only):
    # On POSIX the whole environment is known: nothing else is added.
    r = node.run(platform.door, "/E:NM", env={"ZZ": "last"})
    _, environment = r.interpreter()
    assert environment == [b"PATH=" + os.environ.get("PATH", "/usr/bin:/bin").encode(),
                           b"COMSPEC=" + platform.comspec.encode(), b"ZZ=last", b"*=*",
                           b"NM=" + NAME25]


# Starts argv[1:] with exactly the environment entries in EXEC_ENV, separated
# by newlines: a mapping cannot hold the same name twice.
EXEC_WITH_RAW_ENVIRONMENT = r"""
import ctypes, os, sys
entries = os.environb[b"EXEC_ENV"].split(b"\n")
args = [a.encode() for a in sys.argv[1:]]
argv = (ctypes.c_char_p * (len(args) + 1))(*args, None)
envp = (ctypes.c_char_p * (len(entries) + 1))(*entries, None)
ctypes.CDLL(None, use_errno=True).execve(args[0], argv, envp)
sys.exit("execve failed")
"""


def test_duplicate_inherited_entries_leave_one(platform, node, posix_only):
    # The first NM takes the caller's value in its place, the later ones go.
    raw = [b"PATH=/usr/bin:/bin", b"NM=a", b"COMSPEC=" + platform.comspec.encode(), b"NM=b",
           b"ZZ=z", b"NM=c"]
    r = node.run("-c", EXEC_WITH_RAW_ENVIRONMENT, platform.quendal, platform.door, "/E:nm",
                 program=sys.executable, env={"EXEC_ENV": b"\n".join(raw).decode()})
    _, environment = r.interpreter()
    assert environment == [b"PATH=/usr/bin:/bin", b"NM=" + NAME25,
                           b"COMSPEC=" + platform.comspec.encode(), b"ZZ=z", b"*=*"]
    assert r.rc == 0
