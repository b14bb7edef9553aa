"""The examples of the user guide and of the reference run and print what the pages show.

The convention of docs/guide.md and docs/reference.md: every ```python block is a complete program. It
runs in a fresh interpreter of its own, with this module on its path, in an empty working directory;
standard output and standard error are read together and unbuffered, as a terminal shows them. The ```text block that directly
follows a program (blank lines between them are allowed) is its output; a program without one prints
nothing. Lines are compared without their trailing blanks, and blank lines at the end do not count.

    python3 tests/python/test_guide.py        prints what every program of both pages prints now
"""

import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

import kalnevora

DOCS = Path(__file__).resolve().parents[2] / "docs"
GUIDE = DOCS / "guide.md"
REFERENCE = DOCS / "reference.md"
FENCE = re.compile(r"^```(\w*)\s*$")
TIMEOUT = 120


class Program:
    def __init__(self, section, number, line, source, shown, page="guide.md"):
        self.section, self.number, self.line = section, number, line
        self.source, self.shown, self.page = source, shown, page

    @property
    def name(self):
        slug = re.sub(r"[^a-z0-9]+", "-", self.section.lower()).strip("-")
        prefix = "" if self.page == "guide.md" else Path(self.page).stem + "-"
        return f"{prefix}{slug}-{self.number}"

    @property
    def where(self):
        return f"docs/{self.page}:{self.line}"


def read_guide(path=GUIDE):
    """The guide's programs with the output shown after each (None when it shows none)."""
    lines = path.read_text().splitlines()
    blocks = []  # (kind, first line number, text)
    headings = {}  # block index -> section heading
    section, index = "", 0
    while index < len(lines):
        if lines[index].startswith("## "):
            section = lines[index][3:].strip()
        opening = FENCE.match(lines[index])
        if not opening:
            index += 1
            continue
        end = index + 1
        while end < len(lines) and lines[end].rstrip() != "```":
            end += 1
        assert end < len(lines), f"{path.name}:{index + 1}: a code block is not closed"
        headings[len(blocks)] = section
        blocks.append((opening[1], index + 1, lines[index + 1:end], end))
        index = end + 1

    programs, counts = [], {}
    for position, (kind, line, body, end) in enumerate(blocks):
        if kind != "python":
            continue
        shown = None
        if position + 1 < len(blocks):
            next_kind, next_line, next_body, _ = blocks[position + 1]
            between = lines[end + 1:next_line - 1]
            if next_kind == "text" and all(not text.strip() for text in between):
                shown = "\n".join(next_body)
        section = headings[position]
        counts[section] = counts.get(section, 0) + 1
        programs.append(Program(section, counts[section], line, "\n".join(body) + "\n", shown, path.name))
    return programs


def normalised(text):
    return "\n".join(line.rstrip() for line in text.rstrip().splitlines())


def run(program):
    """What the program prints, standard output and standard error as one stream."""
    module_directory = os.path.dirname(kalnevora.__file__)
    environment = dict(os.environ, PYTHONUNBUFFERED="1", PYTHONDONTWRITEBYTECODE="1",
                       PYTHONPATH=os.pathsep.join(p for p in [module_directory, os.environ.get("PYTHONPATH")] if p))
    environment.pop("NevoraPath", None)
    with tempfile.TemporaryDirectory(prefix="guide_") as directory:
        script = Path(directory) / "example.py"
        script.write_text(program.source)
        finished = subprocess.run([sys.executable, str(script)], cwd=directory, env=environment,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=TIMEOUT)
    return finished.returncode, finished.stdout


GUIDE_PROGRAMS = read_guide()
PROGRAMS = GUIDE_PROGRAMS + read_guide(REFERENCE)


def test_the_guide_has_a_checked_program_in_every_room():
    checked = {program.section for program in GUIDE_PROGRAMS if program.shown is not None}
    for room in ("An environment lives until `env.end()`", "What a term's value is", "Tensors and canvases",
                 "Assignments", "Partitions, switch and interval conditions", "Sortings",
                 "Linear programs as terms", "Equation systems", "User-defined terms and vectors",
                 "Stochastic user terms", "Permutation options", "Floating-point mode and the 1e-8 zero rule"):
        assert room in checked, room


def test_every_topic_a_reader_models_from_the_guide_has_a_checked_program():
    checked = {program.section for program in PROGRAMS if program.shown is not None}
    for topic in ("How a search runs", "What the status means", "Operators on terms", "Categorical variables",
                  "Packings", "Freezing terms", "Multi-objective search", "Search parameters", "Move hints",
                  "Saving and loading a solution"):
        assert topic in checked, topic


@pytest.mark.parametrize("program", PROGRAMS, ids=[program.name for program in PROGRAMS])
def test_a_program_prints_what_its_page_shows(program):
    code, output = run(program)
    assert code == 0, f"{program.where}: the program ended with exit code {code}:\n{output}"
    assert normalised(output) == normalised(program.shown or ""), program.where


def test_the_reader_finds_what_a_shown_output_belongs_to(tmp_path):
    # The runner's own convention on a small guide: a text block counts only right after its program.
    guide = tmp_path / "guide.md"
    guide.write_text("## One\n\n```python\nprint(1)\n```\n\n```text\n1\n```\n\n"
                     "```python\npass\n```\nSome words.\n\n```text\nnot an output\n```\n"
                     "## Two\n```python\nprint(2)\n```\n```text\n2\n```\n")
    programs = read_guide(guide)
    assert [(p.name, p.line, p.source, p.shown) for p in programs] == [
        ("one-1", 3, "print(1)\n", "1"),
        ("one-2", 11, "pass\n", None),
        ("two-1", 20, "print(2)\n", "2"),
    ]


if __name__ == "__main__":
    for item in PROGRAMS:
        status, printed = run(item)
        print(f"==== {item.where} {item.name} (exit code {status})")
        print(printed, end="")
