#!/usr/bin/env python3
"""Checks that every quoted include of our C/C++ sources points down the layer order.

Usage: check-layers.py [ROOT]   (ROOT defaults to the checkout holding this script)

The order is read from the fenced "layers" block of ROOT/README.md. Each line
is a chain of groups joined by "<-" (or the arrow character); a group is one
or more folders joined by ",". A folder may include its own files and those of
every folder to its left in any chain, and of everything those may include;
folders of one group stand side by side and may not include each other.

Files under tests/<folder>/ stand at <folder>'s place; the test helpers they
share with each other are not checked. bench/ and tests/platform/ (the
stand-ins' tests, which load them through the program's bindings) stand above
everything. A file's
folder is the longest folder of the order its path starts with; a source in a
folder the order does not name fails the check, so a new folder is placed
before it gets code.

An include is resolved against the including file's folder first and the
root second; one that names no folder of ours (a generated header of another
build, a system header in quotes) is not checked. Every refused include is
printed as "path:line: ..." and the exit status is 1.
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
ARROW = re.compile(r"\s*(?:<-|\u2190)\s*")
TESTS = "tests"
# Benchmarks compare layers with each other and with outside peers; the
# stand-ins' tests drive them through the program's bindings.
TOP = ("bench/", "tests/platform/")


class LayerError(Exception):
    pass


def read_order(readme):
    """The fenced block that follows a line "```layers" in the README, as lines."""
    try:
        with open(readme, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise LayerError(f"{readme}: {e.strerror}")
    try:
        start = lines.index("```layers") + 1
        end = lines.index("```", start)
    except ValueError:
        raise LayerError(f'{readme}: no "```layers" block')
    return [line for line in lines[start:end] if line.strip()]


def parse_order(lines):
    """{folder: set of folders it may include directly}, from the chains."""
    below = {}
    for line in lines:
        groups = [[name.strip().strip("/") for name in group.split(",")] for group in ARROW.split(line.strip())]
        seen = []
        for group in groups:
            if not all(group):
                raise LayerError(f"layer order: empty folder name in {line!r}")
            for name in group:
                below.setdefault(name, set()).update(seen)
            seen = seen + group
    return below


def allowed_closure(below):
    """{folder: every folder it may include, itself included}."""
    closure = {}

    def visit(name, path):
        if name in closure:
            return closure[name]
        if name in path:
            raise LayerError("layer order: a cycle through " + " <- ".join(path + [name]))
        result = {name}
        for lower in below.get(name, ()):
            result |= visit(lower, path + [name])
        closure[name] = result
        return result

    for name in below:
        visit(name, [])
    return closure


def folder_of(path, folders):
    """(folder, is_test) of a root-relative path; (None, ...) when no folder of the order holds it."""
    parts = path.split("/")
    is_test = parts[0] == TESTS
    if is_test:
        parts = parts[1:]
    best = None
    for name in folders:
        depth = name.count("/") + 1
        if parts[:depth] == name.split("/") and len(parts) > depth:
            if best is None or depth > best.count("/") + 1:
                best = name
    return best, is_test


def sources(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def resolve(root, source, target):
    """The root-relative path an include names: beside the source if it is there, else from the root."""
    beside = os.path.normpath(os.path.join(os.path.dirname(source), target)).replace(os.sep, "/")
    if not beside.startswith("../") and os.path.exists(os.path.join(root, beside)):
        return beside
    return os.path.normpath(target).replace(os.sep, "/")


def check(root):
    """The refusals, one "path:line: reason" text each."""
    below = parse_order(read_order(os.path.join(root, "README.md")))
    allowed = allowed_closure(below)
    folders = sorted(allowed)
    problems = []
    for source in sources(root):
        if source.startswith(TOP):
            continue
        if source.startswith(TESTS + "/") and source.count("/") == 1:
            home, home_test = "base", True  # the shared test main
        else:
            home, home_test = folder_of(source, folders)
        if home is None:
            problems.append(f"{source}:1: its folder is not in the layer order of README.md")
            continue
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(root, source, match.group(1))
                if target.startswith(TESTS + "/"):
                    if not home_test:
                        problems.append(f'{source}:{number}: includes "{match.group(1)}": '
                                        f"{home}/ may not use the tests")
                    continue
                folder, _ = folder_of(target, folders)
                if folder is not None and folder not in allowed[home]:
                    problems.append(f'{source}:{number}: includes "{match.group(1)}": '
                                    f"{home}/ may not include {folder}/ (layer order in README.md)")
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    try:
        problems = check(root)
    except LayerError as e:
        print(f"check-layers: {e}", file=sys.stderr)
        return 1
    for problem in problems:
        print(problem)
    if problems:
        print(f"check-layers: {len(problems)} include(s) against the layer order")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
