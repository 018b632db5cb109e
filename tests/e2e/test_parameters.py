"""The /R mode: the caller's values as the door's parameters."""

import pytest

from harness import CALLER_WORDS, DOOR_OUTPUT, banner, caller, interpreter_command

PARAMETER_CASES = [
    ("two-word name", caller(), CALLER_WORDS),
    ("one-word name", caller(full_name="cher"), ["CHER", "2400", "SECRET", "2", "ON"]),
    ("three-word name", caller(full_name="mary ann lee", ansi_flag=1),
     ["MARY", "ANN", "LEE", "2400", "SECRET", "2", "OFF"]),
    ("blank password", caller(password="   "), ["JOHN", "DOE", "2400", "2", "ON"]),
]


@pytest.mark.parametrize("label, record, words", PARAMETER_CASES,
                         ids=[c[0] for c in PARAMETER_CASES])
def test_parameters(platform, make_node, label, record, words):
    r = make_node(record=record).run(platform.door, "/R")
    assert (r.door_args(), r.rc) == (words, 0)


def test_parameter_run(platform, node):
    r = node.run(platform.door, "/R")
    assert r.interpreter()[0] == interpreter_command(platform, [w.encode() for w in CALLER_WORDS])
    assert r.out == banner(b"JOHN DOE", b"2400") + DOOR_OUTPUT
    assert not r.exists("REMOTE.INF")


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


@pytest.mark.parametrize("index", range(len(SH_ATTACKS)))
def test_values_are_never_interpreter_syntax(platform, make_node, index):
    attack = (CMD_ATTACKS if platform.windows else SH_ATTACKS)[index]
    r = make_node(record=caller(full_name=attack[:25], password=attack[:12])).run(
        platform.door, "/R")
    expected = attack[:25].upper().split() + ["2400"] + attack[:12].upper().split() + ["2", "ON"]
    if not (platform.windows and any(c in attack for c in WINE_EXPANDS)):
        assert r.door_args() == expected, attack
    assert not r.exists("PWNED"), attack
