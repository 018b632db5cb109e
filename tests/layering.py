"""Each folder of src/ includes only itself and the folders below it (those
its library links, as the build writes them in floors.txt), and no files
include each other in a loop."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main(src, floors_file):
    allowed = {}
    for line in open(floors_file):
        folder, _, below = line.partition(":")
        allowed[folder.strip()] = set(below.split()) | {folder.strip()}
    faults = []
    graph = {}
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        if folder not in allowed:
            faults.append(f"src/{folder}/ is on no floor of the build")
            continue
        for name in sorted(os.listdir(path)):
            if not name.endswith((".h", ".cpp")):
                continue
            unit = f"{folder}/{name}"
            text = open(os.path.join(path, name), encoding="latin-1").read()
            graph[unit] = []
            for included in INCLUDE.findall(text):
                up = included.split("/")[0]
                if "/" in included and up not in allowed[folder]:
                    faults.append(f"src/{unit} includes {included}: {up}/ is not below {folder}/")
                graph[unit].append(included)
    # Loops among the headers: a file reached again while it is being followed.
    state = {}

    def follow(unit, trail):
        state[unit] = "open"
        for included in graph.get(unit, []):
            if state.get(included) == "open":
                faults.append("an include loop: " + " -> ".join(trail + [unit, included]))
            elif included in graph and included not in state:
                follow(included, trail + [unit])
        state[unit] = "done"

    for unit in graph:
        if unit not in state:
            follow(unit, [])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
