"""Door outcomes: only a door that ran and ended by itself is a success."""

import os

import pytest

from harness import DOOR_OUTPUT

# Interpreters as COMSPEC: unset gives /bin/sh (dash on Debian), which waits
# for the door and reports its death as 128 + N; bash replaces itself with it.
INTERPRETERS = {"sh": None, "bash": "/bin/bash"}


def door(body, mode=0o755):
    return (b"#!/bin/sh\n" + body, mode)


# (label, file contents and mode, or a link target; status; the launcher's line)
OUTCOMES = [
    ("exit 0", door(b"printf 'DOOR OUTPUT\\r\\n'\nexit 0\n"), 0, None),
    ("exit 3", door(b"printf 'DOOR OUTPUT\\r\\n'\nexit 3\n"), 0, None),
    ("no execute bit", door(b"exit 0\n", 0o644), 1,
     b"quendal: the door outcome.sh did not run: the interpreter could not run it (status 126)"),
    ("bad #! interpreter", (b"#!/nonexistent/interpreter\nexit 0\n", 0o755), 1, None),
    ("dangling link", "nowhere.sh", 1,
     b"quendal: the door outcome.sh did not run: the interpreter did not find it (status 127)"),
    ("killed by SIGKILL", door(b"kill -9 $$\n"), 1,
     b"quendal: the door outcome.sh was ended by signal 9 (Killed)"),
    ("killed by SIGSEGV", door(b"kill -SEGV $$\n"), 1,
     b"quendal: the door outcome.sh was ended by signal 11 (Segmentation fault)"),
]


@pytest.mark.parametrize("interpreter", sorted(INTERPRETERS))
@pytest.mark.parametrize("label, content, rc, line", OUTCOMES, ids=[c[0] for c in OUTCOMES])
def test_door_outcome(node, posix_only, interpreter, label, content, rc, line):
    if isinstance(content, str):
        os.symlink(content, node.path("outcome.sh"))
    else:
        node.write("outcome.sh", content[0])
        os.chmod(node.path("outcome.sh"), content[1])
    comspec = INTERPRETERS[interpreter]
    r = node.run("outcome.sh", "/E", comspec=comspec is not None,
                 env={"COMSPEC": comspec} if comspec else None)
    assert r.rc == rc, r.err
    ours = [l.rstrip(b"\r") for l in r.err.split(b"\n") if l.startswith(b"quendal:")]
    if rc == 0:
        assert (r.out, ours) == (DOOR_OUTPUT, [])
    else:
        # One line of the launcher's, after whatever the interpreter said.
        assert len(ours) == 1 and r.err.endswith(ours[0] + b"\r\n"), r.err
        assert line is None or ours[0] == line
        assert ours[0].startswith(b"quendal: the door outcome.sh ")


def test_door_outcome_on_windows(platform, node, windows_only):
    # cmd.exe's "not recognised" status is no success either.
    node.write("NOTHERE.BAT", b"@nonexistent-command-of-quendal\r\n")
    r = node.run("NOTHERE.BAT", "/E")
    assert r.rc == 1
    assert r.err.endswith(b"quendal: the door NOTHERE.BAT did not run: "
                          b"the interpreter did not find it (status 9009)\r\n")
