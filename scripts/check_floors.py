#!/usr/bin/env python3
"""Fails when an #include of the production code points up a floor.

The folders are floors (docs/architecture.md): a file may include headers of
its own folder and of the floors below it, never of a floor above it nor of
another folder on its own floor. Every offending line is named as
FILE:LINE: the include and the two floors. Tests may include anything.

Usage: scripts/check_floors.py [ROOT]
"""
import os
import re
import sys

# Lowest first. Folders on one floor do not see each other.
FLOORS = [
    ["base"],
    ["platform"],
    ["media"],
    ["filetype", "carve"],
    ["model"],
    ["fat", "ntfs"],
    ["exfat"],
    ["recovery", "settings"],
    ["ui"],
    ["plugin"],
    ["tools"],
]
RANK = {folder: rank for rank, folders in enumerate(FLOORS) for folder in folders}
# Generated headers (string ids, version) are data every floor may read.
ANYWHERE = {"resources"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def problems(root):
    for folder in sorted(RANK):
        top = os.path.join(root, folder)
        for base, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".inc", ".c")):
                    continue
                path = os.path.join(base, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or "/" not in m.group(1):
                            continue
                        target = m.group(1).split("/", 1)[0]
                        if target == folder or target in ANYWHERE or target not in RANK:
                            continue
                        if RANK[target] >= RANK[folder]:
                            where = "above" if RANK[target] > RANK[folder] else "beside"
                            yield (f"{os.path.relpath(path, root)}:{number}: includes \"{m.group(1)}\": "
                                   f"{target} is {where} {folder}")


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    found = list(problems(root))
    for p in found:
        print(p)
    if found:
        print(f"{len(found)} include(s) point up or sideways between floors", file=sys.stderr)
        return 1
    print("floors: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
