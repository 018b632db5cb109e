"""Many launchers at once, each in its own node."""

import subprocess

from harness import Result, caller, ours

COUNT = 100


def test_every_launcher_hands_its_child_its_own_caller(platform, make_node):
    runs = []
    for i in range(COUNT):
        node = make_node(record=caller(full_name=f"caller {i}", password=f"pw{i}",
                                       node_number=i % 100))
        mode = ("/F", "/R", "/E:nm:nn")[i % 3]
        command, environment = platform.command(node, platform.quendal, [platform.door, mode],
                                                {"COMSPEC": platform.comspec})
        runs.append((node, mode, i, subprocess.Popen(
            command, cwd=node.dir, env=environment, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE)))
    for node, mode, i, p in runs:
        out, err = p.communicate(timeout=120)
        r = Result(node.dir, p.returncode, out, err, platform)
        assert (r.rc, r.err) == (0, b""), i
        if mode == "/F":
            assert r.file("REMOTE.INF") == f"CALLER {i},2400,PW{i},2,ON".encode()
        elif mode == "/R":
            assert r.door_args() == ["CALLER", str(i), "2400", f"PW{i}", "2", "ON"]
        else:
            assert ours(r.interpreter()[1]) == [
                b"*=*", f"NM=CALLER {i}".ljust(28).encode(), f"NN={i % 100 + 1}".encode()]
