"""A state that is a database: nodes on two machines (network namespaces,
each with a host name of its own) share one door's slots through a private
PostgreSQL server; who and stats see the runs of both; a lost database, a
killed launcher, a cut link and a restarted server each leave the slots
right; a password shows nowhere."""

import glob
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time

import pytest

import database
from harness import caller

WAITING = (b"#!/bin/sh\n"
           b": > STARTED\n"
           b"i=0; while [ ! -e ../GO ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n")
# Inside the door at most one run at a time: a second marks it.
ALONE = (b"#!/bin/sh\n"
         b"if mkdir ../INSIDE 2>/dev/null; then sleep 0.02; rmdir ../INSIDE;"
         b" else : > ../TWO; fi\n")
QUICK = b"#!/bin/sh\nexit 0\n"
ENTRY = "[lord]\ncommand = door.sh\nmax-nodes = 1\n"


@pytest.fixture(scope="module")
def server(posix_only_module):
    s = database.Server()
    yield s
    s.close()


@pytest.fixture(scope="module")
def posix_only_module(request):
    if request.config.getoption("wine"):
        pytest.skip("a database state is the Linux launcher's")


@pytest.fixture(scope="module")
def machines(server):
    m = database.Machines()
    yield m
    m.close()


@pytest.fixture
def bbs(server):
    server.reset()
    return server


def door_node(make_node, script, text=ENTRY, name="ann", number=0):
    node = make_node(record=caller(full_name=name, node_number=number))
    node.write("door.sh", script)
    os.chmod(node.path("door.sh"), 0o755)
    node.write("doors.ini", text.encode())
    return node


def command(node, args, uri, machines=None, machine=None, env=None):
    environment = {"QUENDAL_STATE": uri, "QUENDAL_CATALOGUE": "doors.ini",
                   "QUENDAL_LOG": "RUN.LOG"}
    environment.update(env or {})
    line, environment = node.command(list(args), environment)
    return (machines.prefix(machine) if machine else []) + line, environment


def run(node, *args, uri, machines=None, machine=None, env=None, timeout=60):
    line, environment = command(node, args, uri, machines, machine, env)
    p = subprocess.run(line, cwd=node.dir, env=environment, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=timeout, stdin=subprocess.DEVNULL)
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")


def start(node, *args, uri, machines=None, machine=None, env=None, **popen):
    line, environment = command(node, args, uri, machines, machine, env)
    popen.setdefault("stdout", subprocess.DEVNULL)
    popen.setdefault("stderr", subprocess.PIPE)
    popen.setdefault("stdin", subprocess.DEVNULL)
    return subprocess.Popen(line, cwd=node.dir, env=environment, **popen)


def wait_for(path, timeout=20):
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        assert time.monotonic() < deadline, path
        time.sleep(0.02)


def log_lines(node):
    with open(node.path("RUN.LOG"), "rb") as f:
        return [dict((k, v.strip('"')) for k, v in
                     re.findall(r'(\S+?)=("(?:[^"\\]|\\.)*"|\S*)', line))
                for line in f.read().decode("latin-1").splitlines()]


def release(node):
    open(os.path.join(node.dir, "..", "GO"), "w").close()


def test_a_single_node_door_lets_one_machine_in_and_names_it_to_the_other(
        make_node, bbs, machines):
    text = ENTRY + "[chat]\ncommand = chat.sh\n"
    first = door_node(make_node, WAITING, text)
    second = door_node(make_node, WAITING, text, name="bob", number=4)
    second.write("chat.sh", WAITING.replace(b"STARTED", b"CHATTING"))
    os.chmod(second.path("chat.sh"), 0o755)
    uri = {m: bbs.uri(host=machines.gateway[m], database="bbs") for m in "ab"}
    p = start(first, "run", "lord", uri=uri["a"], machines=machines, machine="a")
    chat = start(second, "run", "chat", uri=uri["b"], machines=machines, machine="b")
    try:
        wait_for(first.path("STARTED"))
        wait_for(second.path("CHATTING"))
        rc, out, err = run(second, "run", "lord", uri=uri["b"], machines=machines, machine="b")
        assert (rc, out) == (8, "\r\nlord is in use (ann on node 1 at machine-a)."
                                " Please try again later.\r\n"), err
        for m in "ab":  # either machine sees both runs, and where each is
            rc, out, _ = run(second, "who", "--json", uri=uri[m], machines=machines, machine=m)
            rows = sorted((r["machine"], r["node"], r["caller"], r["door"])
                          for r in json.loads(out))
            assert rows == [("machine-a", "1", "ann", "lord"), ("machine-b", "5", "bob", "chat")]
        release(first)
        assert p.wait(timeout=30) == 0 and chat.wait(timeout=30) == 0
    finally:
        release(first)
        p.wait(timeout=30)
        chat.wait(timeout=30)
    assert run(second, "who", uri=uri["b"], machines=machines, machine="b")[1] == \
        "nobody is in a door\r\n"
    assert run(second, "run", "lord", uri=uri["b"], machines=machines, machine="b")[0] == 0


def test_simultaneous_starts_from_both_machines_never_put_two_inside(make_node, bbs, machines):
    nodes = {m: door_node(make_node, ALONE, name=m) for m in "ab"}
    uri = {m: bbs.uri(host=machines.gateway[m], database="bbs") for m in "ab"}
    results = []

    def starts(machine):
        procs = [start(nodes[machine], "run", "lord", uri=uri[machine], machines=machines,
                       machine=machine) for _ in range(100)]
        for p in procs:
            results.append((p.wait(timeout=120), p.stderr.read().decode()))

    threads = [threading.Thread(target=starts, args=(m,)) for m in "ab"]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    statuses = [rc for rc, _ in results]
    assert len(statuses) == 200
    assert set(statuses) <= {0, 8}, [r for r in results if r[0] not in (0, 8)][:3]
    assert statuses.count(0) >= 1
    assert not os.path.exists(os.path.join(nodes["a"].dir, "..", "TWO")), "two were inside"
    counted = bbs.sql("SELECT count(*), count(*) FILTER (WHERE line LIKE '% outcome=busy %')"
                      " FROM quendal_runs", database="bbs")
    assert counted == [["200", str(statuses.count(8))]], "every run's end is in the table"


@pytest.mark.parametrize("relayed", [False, True], ids=["direct", "relayed"])
def test_a_killed_launcher_frees_its_slot_within_a_second(make_node, bbs, relayed):
    # Relayed, the door ends with the launcher; direct, its guardian ends it
    # (TERM), and the slot goes with the door.
    text = ENTRY + ("idle = 10\n" if relayed else "")
    first = door_node(make_node, WAITING, text)
    second = door_node(make_node, QUICK, text, name="bob", number=4)
    uri = bbs.uri(database="bbs")
    reader, writer = os.pipe()  # a caller's line that stays open
    p = start(first, "run", "lord", uri=uri, stdin=reader)
    os.close(reader)
    try:
        wait_for(first.path("STARTED"))
        assert run(second, "run", "lord", uri=uri)[0] == 8
        p.kill()
        p.wait()
        killed = time.monotonic()
        while run(second, "run", "lord", uri=uri)[0] == 8:
            assert time.monotonic() - killed < 1.0, "the slot outlived its launcher"
    finally:
        os.close(writer)
        release(first)
        p.wait()


def test_a_cut_link_frees_the_slot_within_ten_seconds(make_node, bbs, machines):
    first = door_node(make_node, WAITING)
    second = door_node(make_node, QUICK, name="bob", number=4)
    uri = {m: bbs.uri(host=machines.gateway[m], database="bbs") for m in "ab"}
    p = start(first, "run", "lord", uri=uri["a"], machines=machines, machine="a")
    try:
        wait_for(first.path("STARTED"))
        assert run(second, "run", "lord", uri=uri["b"], machines=machines, machine="b")[0] == 8
        machines.link("a", "down")
        cut = time.monotonic()
        while run(second, "run", "lord", uri=uri["b"], machines=machines, machine="b")[0] == 8:
            assert time.monotonic() - cut < 10, "the vanished machine still holds the slot"
            time.sleep(0.2)
    finally:
        machines.link("a", "up")
        release(first)
        p.wait(timeout=60)


def test_a_restarted_server_leaves_the_slot_with_its_holder(make_node, bbs):
    # The second node's door marks a second caller inside.
    first = door_node(make_node, WAITING)
    second = door_node(make_node, b"#!/bin/sh\n[ -e ../STARTED-A ] && : > ../TWO\nexit 0\n",
                       name="bob", number=4)
    first.write("door.sh", b"#!/bin/sh\n: > ../STARTED-A\n" + WAITING[10:] +
                b"rm -f ../STARTED-A\n")
    uri = bbs.uri(database="bbs")
    p = start(first, "run", "lord", uri=uri)
    tries = []
    stop = threading.Event()

    def keep_trying():
        while not stop.is_set():
            tries.append(run(second, "run", "lord", uri=uri)[0])
            time.sleep(0.05)

    trier = threading.Thread(target=keep_trying)
    try:
        wait_for(os.path.join(first.dir, "..", "STARTED-A"))
        trier.start()
        bbs.pg_ctl("restart")
        time.sleep(1.5)  # after the restart, past the holder's taking it back
        stop.set()
        trier.join()
        release(first)
        assert p.wait(timeout=60) == 0
    finally:
        stop.set()
        release(first)
        p.wait(timeout=60)
    assert not os.path.exists(os.path.join(first.dir, "..", "TWO")), "two were inside"
    lost = [line for line in log_lines(first) if line.get("event") == "slot-lost"]
    assert lost or 0 not in tries, "the slot went to another while its holder kept it"
    assert set(tries) <= {1, 8}, tries
    assert tries.count(8) >= 1


def test_a_run_that_ends_while_the_server_is_down_logs_its_slot_and_end_lost(make_node, bbs):
    node = door_node(make_node, WAITING)
    p = start(node, "run", "lord", uri=bbs.uri(database="bbs"))
    try:
        wait_for(node.path("STARTED"))
        bbs.pg_ctl("stop")
        release(node)
        assert p.wait(timeout=60) == 0, "the caller stays in the door to its end"
    finally:
        release(node)
        p.wait(timeout=60)
        bbs.pg_ctl("start")
    (*_, lost, end) = log_lines(node)
    assert (lost["event"], end["event"], end["stats"]) == ("slot-lost", "end", "lost")
    assert "not taken back before the run ended" in lost["text"]


def test_who_and_stats_see_the_runs_of_both_machines(make_node, bbs, machines):
    text = ("[lord]\ncommand = door.sh\n[fails]\ncommand = nothere.sh\n"
            "[busy]\ncommand = door.sh\nmax-nodes = 1\n")
    nodes = {m: door_node(make_node, QUICK, text, name=f"caller {m}") for m in "ab"}
    uri = {m: bbs.uri(host=machines.gateway[m], database="bbs") for m in "ab"}
    expected = {"lord": {"ended": 0}, "fails": {"did-not-run": 0}}
    for i in range(6):
        m = "ab"[i % 2]
        for door, outcome in (("lord", "ended"), ("fails", "did-not-run")):
            run(nodes[m], "run", door, uri=uri[m], machines=machines, machine=m)
            expected[door][outcome] += 1
    for m in "ab":
        rc, out, err = run(nodes[m], "stats", "--json", uri=uri[m], machines=machines, machine=m)
        assert rc == 0, err
        figures = {row["door"]: row for row in json.loads(out)}
        assert {d: f["outcomes"] for d, f in figures.items()} == expected
        assert figures["lord"]["runs"] == 6 and figures["lord"]["callers"] == 2
        # The same figures as the log's, which has one machine's half.
        local = run(nodes[m], "stats", "--json", "RUN.LOG", uri=uri[m])[1]
        assert {r["door"]: r["outcomes"] for r in json.loads(local)} == \
            {d: {o: n // 2 for o, n in c.items()} for d, c in expected.items()}
    rc, out, _ = run(nodes["a"], "stats", "--door", "LORD", "--since", "2999-01-01",
                     uri=uri["a"])
    assert (rc, out) == (0, f"no runs in {uri['a']} since 2999-01-01"
                            " of the door LORD\r\n")
    table = run(nodes["a"], "stats", "--door", "lord", uri=uri["a"])[1].splitlines()
    assert table[1].split()[:5] == ["lord", "6", "0", "0.0", "2"]


# (the entry's fallback, what it is told, the caller's line, the status)
UNREACHABLE = [
    ("", None, "\r\nThat door is not available right now. Please try again later.\r\n", 1),
    ("state-fallback = local\n", "the slot is taken in", None, 0),
]


@pytest.mark.parametrize("key, told, out, status", UNREACHABLE, ids=["refused", "local"])
def test_a_database_out_of_reach(make_node, bbs, tmp_path, key, told, out, status):
    node = door_node(make_node, QUICK, ENTRY + key)
    uri = bbs.uri(database="bbs").replace(str(bbs.port), str(database.free_port()))
    local = str(tmp_path / "local-state")
    rc, said, err = run(node, "run", "lord", uri=uri, env={"QUENDAL_LOCAL_STATE": local})
    assert rc == status and (out is None or said == out), err
    assert len(err.splitlines()) == 1 and "Connection refused" in err, err
    (*notes, end) = [n for n in log_lines(node) if n.get("event") != "said"]
    assert end["stats"] == "lost", "the run's end is not in the runs table"
    if told:
        assert told in err and os.path.isdir(os.path.join(local, "doors"))
        assert [n["event"] for n in notes] == ["state-fallback", "start"]
        assert end["outcome"] == "ended"
    else:
        assert end["outcome"] == "did-not-run" and "Connection refused" in end["reason"]


def test_a_password_shows_nowhere(make_node, bbs, tmp_path):
    secret = "Sw0rdf1sh"
    node = door_node(make_node, WAITING)
    pgpass = tmp_path / "pgpass"
    pgpass.write_text(f"*:*:*:{database.PASSWORD_USER}:{secret}\n")
    pgpass.chmod(0o600)
    user = database.PASSWORD_USER
    cases = {  # each URI's run, and what it shows
        "uri": bbs.uri(user=user, password=secret, database="bbs"),
        "parameter": bbs.uri(user=user, database="bbs") + f"?password={secret}",
        "pgpass": bbs.uri(user=user, database="bbs"),
        "wrong": bbs.uri(user=user, password=secret[::-1], database="bbs"),
        "broken": bbs.uri(user=user, password="%zz" + secret, database="bbs"),
    }
    env = {"PGPASSFILE": str(pgpass)}
    seen = []
    for name, uri in cases.items():
        if name in ("uri", "parameter", "pgpass"):
            for path in (os.path.join(node.dir, "..", "GO"), node.path("STARTED")):
                if os.path.exists(path):
                    os.remove(path)
            p = start(node, "run", "lord", uri=uri, env=env)
            wait_for(node.path("STARTED"))
            rc, out, err = run(node, "who", uri=uri, env=env)
            assert rc == 0 and "ann" in out, (name, err)
            seen += [out, err]
            release(node)  # and the runs below end at once
            assert p.wait(timeout=30) == 0
            seen.append(p.stderr.read().decode())
        for args in (("run", "lord"), ("check", "lord"), ("who",), ("stats",)):
            rc, out, err = run(node, *args, uri=uri, env=env if name != "wrong" else {})
            seen += [out, err]
            if name in ("wrong", "broken"):
                assert rc == 1 and err, (name, args)
    with open(node.path("RUN.LOG")) as f:
        seen.append(f.read())
    seen += [r[0] for r in bbs.sql("SELECT line FROM quendal_runs", database="bbs")]
    everything = "\n".join(seen)
    assert "password authentication failed" in everything
    assert "***" in everything, "libpq's echo of the broken URI, masked"
    for text in (secret, secret[::-1]):
        assert text not in everything


def test_check_names_what_the_database_lacks(make_node, bbs):
    node = door_node(make_node, QUICK)
    # No tables yet, and a user who may not make them.
    rc, out, err = run(node, "check", "lord", uri=bbs.uri(user="norights", database="bbs"))
    assert rc == 1 and "may not make them" in err, err
    rc, out, err = run(node, "check", "lord", uri=bbs.uri(database="bbs"))
    assert rc == 0 and "tables made on first use" in out and "lord: ready" in out, err
    assert run(node, "run", "lord", uri=bbs.uri(database="bbs"))[0] == 0  # makes them
    assert "tables ready" in run(node, "check", "lord", uri=bbs.uri(database="bbs"))[1]
    rc, out, err = run(node, "check", "lord", uri=bbs.uri(user="norights", database="bbs"))
    assert rc == 1 and "may not select, insert, update and delete in quendal_present" in err, err
    rc, out, err = run(node, "check", "lord", uri=bbs.uri(database="nosuchdb"))
    assert rc == 1 and 'database "nosuchdb" does not exist' in err, err


def pgstate_processes():
    """The running quendal-pgstate processes: pid -> (parent, its words)."""
    found = {}
    for folder in glob.glob("/proc/[0-9]*"):
        try:
            with open(folder + "/cmdline", "rb") as f:
                words = f.read().split(b"\0")
            with open(folder + "/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        if words[0].endswith(b"quendal-pgstate"):
            found[int(os.path.basename(folder))] = (parent, words[1:])
    return found


def keeper_of(uid, uri, timeout=10):
    """The pid and name of uid's keeper for uri, once the first run has left
    it: the process that holds the listening socket of the name it was
    given, in the environment of the run that left it (other suites' servers
    have keepers of their own)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open("/proc/net/unix") as f:
            listening = {row.split()[6]: row.split()[7][1:] for row in f.readlines()[1:]
                         if len(row.split()) == 8 and row.split()[7].startswith("@quendal-pgstate.")
                         and row.split()[5] == "01"}
        for pid, (_, words) in pgstate_processes().items():
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    ours = b"QUENDAL_STATE=" + uri.encode() in f.read().split(b"\0")
                owner = os.stat(f"/proc/{pid}").st_uid
            except OSError:
                continue
            if words[:1] != [b"--keep"] or owner != uid or not ours:
                continue
            for fd in glob.glob(f"/proc/{pid}/fd/*"):
                try:
                    target = os.readlink(fd)
                except OSError:
                    continue
                inode = target[len("socket:["):-1] if target.startswith("socket:[") else None
                if inode in listening and listening[inode] == words[1].decode():
                    return pid, words[1]
        time.sleep(0.02)
    raise AssertionError("no keeper was left behind")


def test_later_runs_take_the_keepers_connection(make_node, bbs):
    node = door_node(make_node, WAITING)
    uri = bbs.uri(database="bbs")
    release(node)
    assert run(node, "run", "lord", uri=uri)[0] == 0
    keeper, _ = keeper_of(os.geteuid(), uri)
    for left in (os.path.join(node.dir, "..", "GO"), node.path("STARTED")):
        os.remove(left)
    p = start(node, "run", "lord", uri=uri)
    try:
        wait_for(node.path("STARTED"))
        # The run's companion is one the keeper forked (with the spares made
        # ahead beside it), not a program of its own.
        processes = pgstate_processes()
        assert [pid for pid, (parent, _) in processes.items() if parent == p.pid] == []
        assert len([pid for pid, (parent, _) in processes.items() if parent == keeper]) == 3
        assert run(make_node_like(make_node, node), "run", "lord", uri=uri)[0] == 8
        p.kill()  # and a killed launcher's slot goes with its companion
        p.wait()
        killed = time.monotonic()
        while run(make_node_like(make_node, node), "run", "lord", uri=uri)[0] == 8:
            assert time.monotonic() - killed < 1.0, "the slot outlived its launcher"
    finally:
        release(node)
        p.wait()
    assert keeper in pgstate_processes(), "the keeper stays for the next run"


def make_node_like(make_node, node):
    return door_node(make_node, QUICK, name="bob", number=4)


def test_a_keepers_name_another_user_holds_is_not_spoken_to(make_node, bbs):
    """Anyone may bind an abstract socket's name: a run asks only a keeper
    of its own user's, and tells no other the URI."""
    if os.geteuid() != 0:
        pytest.skip("the other user needs root to be taken on")
    node = door_node(make_node, QUICK)
    uri = bbs.uri(database="bbs")
    assert run(node, "run", "lord", uri=uri)[0] == 0
    keeper, name = keeper_of(0, uri)
    os.kill(keeper, signal.SIGKILL)
    squatter = subprocess.Popen(
        [sys.executable, "-c",
         "import os, socket, sys\n"
         "os.setgid(65534); os.setuid(65534)\n"
         "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
         "s.bind(b'\\0' + sys.argv[1].encode()); s.listen(8)\n"
         "print('ready', flush=True)\n"
         "c, _ = s.accept(); c.settimeout(5)\n"
         "try:\n"
         "    print(repr(c.recv(4096)), flush=True)\n"
         "except OSError as e:\n"
         "    print(repr(e), flush=True)\n",
         name.decode()], stdout=subprocess.PIPE)
    try:
        assert squatter.stdout.readline() == b"ready\n"
        rc, _, err = run(node, "run", "lord", uri=uri)
        assert rc == 0, err
        assert squatter.stdout.readline() == b"b''\n", "the squatter heard the run"
    finally:
        squatter.kill()
        squatter.wait()


def test_a_keeper_outlives_a_restart_of_the_server(make_node, bbs):
    node = door_node(make_node, QUICK)
    uri = bbs.uri(database="bbs")
    assert run(node, "run", "lord", uri=uri)[0] == 0
    keeper_of(os.geteuid(), uri)
    bbs.pg_ctl("restart")
    rc, _, err = run(node, "run", "lord", uri=uri)
    assert rc == 0, err
    assert [line["outcome"] for line in log_lines(node) if line.get("event") == "end"] == \
        ["ended", "ended"]


def test_a_node_already_in_a_door_is_warned_of_and_a_crashed_runs_row_is_not(make_node, bbs):
    """A record copied from another node: the second door's run names the
    first; a killed run's row names nothing once its lock is gone."""
    text = ENTRY + "[chat]\ncommand = chat.sh\n"
    node = door_node(make_node, WAITING, text)
    node.write("chat.sh", QUICK)
    os.chmod(node.path("chat.sh"), 0o755)
    uri = bbs.uri(database="bbs")
    for attempt in ("first run", "from the keeper"):
        p = start(node, "run", "lord", uri=uri)
        try:
            wait_for(node.path("STARTED"))
            rc, _, err = run(node, "run", "chat", uri=uri)
            assert rc == 0, err
            assert "node 1 is in the door lord already (pid " in err, (attempt, err)
        finally:
            release(node)
            p.wait(timeout=30)
        for left in (os.path.join(node.dir, "..", "GO"), node.path("STARTED")):
            os.remove(left)
    bbs.sql("INSERT INTO quendal_present (lock_key, door, slot, machine, node, caller, since,"
            " pid, backend, server_start) VALUES (7, 'lord', 1, 'vm', '1', 'x', 'now', '1', 1,"
            " pg_postmaster_start_time())", database="bbs")
    rc, _, err = run(node, "run", "chat", uri=uri)
    assert rc == 0 and "already" not in err, err
