"""Two pcbsys set loops on different fields of one record at once: no update
that reported success may be lost to the other writer."""

import threading


ROUNDS = 400
FIELDS = {"full-name": (84, 25), "password": (40, 12)}


def field(node, name):
    offset, width = FIELDS[name]
    with open(node.path("PCBOARD.SYS"), "rb") as f:
        return f.read()[offset:offset + width].rstrip(b" ")


def writer(node, name, tally):
    for i in range(ROUNDS):
        value = f"{i}"
        r = node.pcbsys("set", f"{name}={value}", timeout=30)
        if r.rc != 0:
            # A refusal says so (and changes nothing: the checks below).
            if not r.err.endswith(b"pcbsys: cannot update PCBOARD.SYS\r\n"):
                tally["odd"].append(r.err)
            tally["refused"] += 1
            continue
        tally["set"] += 1
        tally["last"] = value.encode()
        # The other loop never sets this field: until the next set of this
        # loop it must hold the value just set.
        if field(node, name) != tally["last"]:
            tally["lost"] += 1


def test_two_writers_lose_no_update(node, posix_only, capsys):
    tallies = {name: {"set": 0, "refused": 0, "lost": 0, "last": b"", "odd": []} for name in FIELDS}
    threads = [threading.Thread(target=writer, args=(node, name, tallies[name]))
               for name in FIELDS]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    with capsys.disabled():
        for name, t in tallies.items():
            print(f"\n{name}: {t['set']} sets, {t['refused']} refused, {t['lost']} lost")
    for name, t in tallies.items():
        assert t["odd"] == [], name
        assert t["lost"] == 0, name
        assert t["set"] > 0, name
        assert field(node, name) == t["last"], f"{name}: the last set is in the file"
