#!/usr/bin/env python3
"""Holds docs/internals.md's map of the code to the tree, and the docs to paths
that mean something on a reader's machine.

usage: check_internals.py SOURCE_DIR

The map is the first ``` block under "## Modules": a line that begins with
src/FOLDER/ opens that folder, and every name of a source file on it and on
the lines after it (NAME.EXT, or NAME.* for all of NAME's files) belongs to
it. Every file under src/ must be named so, and every name must match a file.

No document may hold an absolute path of the machine it was written on: a
path from the filesystem's root is allowed only under the places a system's
packages and services use (/usr, /etc, /var, /srv, /dev, /proc, /opt).
"""

import pathlib
import re
import sys

FOLDER = re.compile(r"^(src/[\w/]+/)\s")
NAME = re.compile(r"(?<![\w./])([A-Za-z_][\w]*)\.(\*|cpp|h|c|map)(?![\w])")
ABSOLUTE = re.compile(r"(?<![\w.$}:~/-])/([A-Za-z][\w.-]*)/")
SYSTEM_ROOTS = {"usr", "etc", "var", "srv", "dev", "proc", "opt"}


def module_block(text):
    lines = text.splitlines()
    start = lines.index("## Modules")
    opened = next(i for i in range(start, len(lines)) if lines[i].startswith("```"))
    closed = next(i for i in range(opened + 1, len(lines)) if lines[i].startswith("```"))
    return lines[opened + 1 : closed]


def named_in_map(block):
    named, folder = [], None
    for line in block:
        opened = FOLDER.match(line)
        if opened:
            folder = opened.group(1)
        if folder is None:
            continue
        for stem, ext in NAME.findall(line):
            named.append((folder, stem, ext))
    return named


def map_faults(root):
    text = (root / "docs" / "internals.md").read_text(encoding="utf-8")
    files = {p.relative_to(root).as_posix() for p in (root / "src").rglob("*") if p.is_file()}
    covered, faults = set(), []
    for folder, stem, ext in named_in_map(module_block(text)):
        matching = {f for f in files if f.startswith(folder) and "/" not in f[len(folder) :]}
        if ext == "*":
            found = {f for f in matching if pathlib.PurePosixPath(f).stem == stem}
        else:
            found = {f for f in matching if f == f"{folder}{stem}.{ext}"}
        if not found:
            faults.append(f"docs/internals.md names {folder}{stem}.{ext}, which is no file")
        covered |= found
    faults += [f"docs/internals.md does not name {f}" for f in sorted(files - covered)]
    return faults


def path_faults(root):
    docs = sorted((root / "docs").glob("*.md")) + sorted(root.glob("*/README.md"))
    docs.append(root / "README.md")
    faults = []
    for doc in docs:
        for number, line in enumerate(doc.read_text(encoding="utf-8").splitlines(), start=1):
            for found in ABSOLUTE.finditer(line):
                if found.group(1) not in SYSTEM_ROOTS:
                    where = doc.relative_to(root).as_posix()
                    faults.append(f"{where}:{number}: a machine's own path: {found.group(0)}")
    return faults


def main():
    root = pathlib.Path(sys.argv[1])
    faults = map_faults(root) + path_faults(root)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
