#!/usr/bin/env python3
"""Draws which rooms of the source tree include which, bottom to top.

    python3 scripts/include-graph.py            # from anywhere in the repository
    python3 scripts/include-graph.py --counts   # with the number of include lines per pair

Each line shows a room and the rooms its files include; every arrow points down the stack, and the
script exits non-zero when one does not. The C++ test tests/cpp/layers/test_include_direction.cpp enforces the direction.
"""
import collections
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
# Bottom to top; the term rooms share one level.
LEVELS = [["core"], ["terms", "conditions", "stochastic", "submodels", "containers"], ["builders"], ["search"],
          ["api"], ["python"]]
ROOMS = [room for level in LEVELS for room in level]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z_]+)/')
SOURCES = {".cpp", ".hpp", ".h"}


def includes_of(room):
    counts = collections.Counter()
    folder = ROOT / room
    if folder.is_dir():
        for path in sorted(folder.rglob("*")):
            if path.suffix not in SOURCES:
                continue
            for line in path.read_text(errors="replace").splitlines():
                match = INCLUDE.match(line)
                if match and match.group(1) in ROOMS and match.group(1) != room:
                    counts[match.group(1)] += 1
    return counts


def main():
    show_counts = "--counts" in sys.argv[1:]
    level_of = {room: i for i, level in enumerate(LEVELS) for room in level}
    width = max(len(room) for room in ROOMS) + 1
    wrong = 0
    for level in reversed(LEVELS):
        for room in level:
            counts = includes_of(room)
            targets = sorted(counts, key=lambda r: (-level_of[r], ROOMS.index(r)))
            shown = ", ".join(f"{t}/ ({counts[t]})" if show_counts else f"{t}/" for t in targets) or "-"
            wrong += sum(1 for t in targets if level_of[t] >= level_of[room])
            print(f"{room + '/':<{width}} -> {shown}")
        if level is not LEVELS[0]:
            print(f"{'':<{width}}    |")
    if wrong:
        print(f"{wrong} room pair(s) point sideways or up")
    return 1 if wrong else 0


if __name__ == "__main__":
    raise SystemExit(main())
