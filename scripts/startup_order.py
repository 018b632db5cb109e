#!/usr/bin/env python3
"""The functions a plain door line runs, for the linker to place together.

Every door start pays a page fault for each 64 kB of code it touches. A plain
`quendal DOOR /F`, `/R` or `/E` runs a few hundred functions spread over the
whole program; the linker lays them side by side, in the order of
cmake/startup.order, so that they share a few pages. After them come the
functions of a relayed run (a CP437 door with a time limit), which every
node in a door keeps in memory. The list is found by running these under
callgrind.

    startup_order.py write BUILD_DIR   rewrite cmake/startup.order
    startup_order.py check BUILD_DIR   fail when a function of ours that
                                       these runs execute is not in the list

The check keeps the list honest as the code moves: it names what is missing
and the command that rewrites it.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ORDER = os.path.join(ROOT, "cmake", "startup.order")
# Each with COMSPEC set, and /F without it too: the shell found by itself.
RUNS = (["door.sh", "/F"], ["door.sh", "/R"], ["door.sh", "/E:nm:cs:pw"],
        ["--charset=cp437", "--caller-charset=utf8", "--time-limit=5", "art.sh", "/E:nn"],
        ["door.sh", "/F"])
LIBRARIES = ("platform", "util", "hostrec", "line", "dos", "dropfile", "launcher", "catalogue")


def executed(build):
    """The mangled names of the functions the runs execute, in first-run order."""
    names = []
    seen = set()
    with tempfile.TemporaryDirectory() as node:
        shutil.copy(os.path.join(build, "sample-node", "PCBOARD.SYS"), node)
        for name, body in (("door.sh", "exit 0\n"),
                           ("art.sh", "printf '\\033[1;37;44m\\311\\315\\273\\033[0m\\r\\n'\n")):
            door = os.path.join(node, name)
            with open(door, "w") as f:
                f.write("#!/bin/sh\n" + body)
            os.chmod(door, 0o755)
        for n, run in enumerate(RUNS):
            env = {"PATH": "/usr/bin:/bin"}
            if n < len(RUNS) - 1:
                env["COMSPEC"] = "/bin/sh"
            # A process a run forks (the door's guardian) writes a profile of
            # its own: the launcher's first, then the rest.
            out = os.path.join(node, "callgrind.out")
            p = subprocess.Popen(["valgrind", "--tool=callgrind", "--demangle=no",
                                  "--dump-instr=no", "--callgrind-out-file=" + out + ".%p",
                                  os.path.join(build, "quendal")] + run,
                                 cwd=node, env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
            if p.wait() != 0:
                raise SystemExit(f"quendal {' '.join(run)} ended with status {p.returncode}")
            profiles = sorted(glob.glob(out + ".*"), key=lambda f: f != f"{out}.{p.pid}")
            for profile in profiles:
                with open(profile) as f:
                    for line in f:
                        m = re.match(r"^c?fn=\(\d+\) (\S+)$", line.rstrip("\n"))
                        if not m:
                            continue
                        name = re.sub(r"'\d+$", "", m.group(1))
                        if name.startswith(("0x", "(")) or name in seen:
                            continue
                        seen.add(name)
                        names.append(name)
                os.remove(profile)
    return names


def with_variants(names, build):
    """Each of the C library's string functions in every variant the program
    holds: valgrind's processor picks one, the machine that runs the door may
    pick another."""
    out = subprocess.run(["nm", "-j", os.path.join(build, "quendal")], check=True,
                         capture_output=True, text=True).stdout.split()
    listed = []
    for name in names:
        listed.append(name)
        m = re.match(r"^(__\w+?)_(sse2|ssse3|sse4_1|sse4_2|avx2|avx512\w*|avx|evex\w*)", name)
        if m:
            listed += sorted(n for n in out if n.startswith(m.group(1) + "_") and n != name)
    seen = set()
    return [n for n in listed if not (n in seen or seen.add(n))]


def ours(build):
    """The functions defined in the project's own objects."""
    objects = [os.path.join(build, "lib" + name + ".a") for name in LIBRARIES]
    for folder, _, files in os.walk(os.path.join(build, "CMakeFiles", "quendal.dir")):
        objects += [os.path.join(folder, f) for f in files if f.endswith(".o")]
    out = subprocess.run(["nm", "--defined-only", "-j"] + objects, check=True,
                         capture_output=True, text=True).stdout
    return set(out.split())


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("write", "check"):
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[2])
    names = executed(build)
    if sys.argv[1] == "write":
        names = with_variants(names, build)
        with open(ORDER, "w") as f:
            f.write("".join(n + "\n" for n in names))
        print(f"{ORDER}: {len(names)} functions")
        return
    with open(ORDER) as f:
        listed = set(f.read().split())
    missing = [n for n in names if n in ours(build) and n not in listed]
    if missing:
        print("A door line runs functions that cmake/startup.order does not list:")
        for n in missing:
            print("  " + n)
        print(f"Rewrite it: python3 scripts/startup_order.py write {build}")
        sys.exit(1)
    print(f"cmake/startup.order lists every function of ours that the {len(RUNS)} runs execute")


if __name__ == "__main__":
    main()
