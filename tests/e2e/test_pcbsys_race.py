"""pcbsys set loops on different fields of one record at once: each waits
its turn, so none is refused and no update that reported success is lost;
a program that keeps the record open is named as the cause."""

import subprocess
import threading
import time

ROUNDS = 300
FIELDS = {"full-name": (84, 25), "password": (40, 12), "first-name": (25, 15)}


def field(node, name):
    offset, width = FIELDS[name]
    with open(node.path("PCBOARD.SYS"), "rb") as f:
        return f.read()[offset:offset + width].rstrip(b" ")


def writer(node, name, tally):
    for i in range(ROUNDS):
        value = f"{i}"
        r = node.pcbsys("set", f"{name}={value}", timeout=30)
        if r.rc != 0:
            tally["refused"].append(r.err)
            continue
        tally["set"] += 1
        tally["last"] = value.encode()
        # No other loop sets this field: until the next set of this loop it
        # must hold the value just set.
        if field(node, name) != tally["last"]:
            tally["lost"] += 1


def test_concurrent_writers_wait_and_lose_nothing(node, posix_only, capsys):
    tallies = {name: {"set": 0, "refused": [], "lost": 0, "last": b""} for name in FIELDS}
    threads = [threading.Thread(target=writer, args=(node, name, tallies[name]))
               for name in FIELDS]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    with capsys.disabled():
        for name, t in tallies.items():
            print(f"\n{name}: {t['set']} sets, {len(t['refused'])} refused, {t['lost']} lost")
    for name, t in tallies.items():
        assert t["refused"] == [], name
        assert t["lost"] == 0, name
        assert field(node, name) == t["last"], f"{name}: the last set is in the file"


def test_a_reader_that_keeps_the_record_open_is_named(node, posix_only):
    with open(node.path("PCBOARD.SYS"), "rb") as held:
        reader = subprocess.Popen(["sleep", "5"], stdin=held)
    try:
        started = time.monotonic()
        r = node.pcbsys("set", "full-name=X", timeout=10)
        waited = time.monotonic() - started
    finally:
        reader.kill()
        reader.wait()
    assert (r.rc, r.out, r.err) == (
        1, b"", b"pcbsys: cannot update PCBOARD.SYS: another program has it open\r\n")
    assert 0.9 < waited < 5, "it waits about a second, not for the reader"
    assert field(node, "full-name") == b"john doe"
