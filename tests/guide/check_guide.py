#!/usr/bin/env python3
"""Runs every example of the user's guide through the sqlite3 shell.

usage: check_guide.py GUIDE.md LIBRARY SQLITE3

An example is a line of a ```sql block in the form

    SQL; -- RESULT

RESULT is what the shell prints in its default list mode (columns joined with
'|', NULL shown as NULL), or `error: MESSAGE` for a statement that fails with
MESSAGE. Any other non-blank line in a ```sql block fails the check, so that no
SQL can stand in the guide without its result being tested.

Each example runs in a fresh shell on an in-memory database with the library
loaded, with the usual 8 MiB stack: the guide's examples on stack limits state
the answers for that size.
"""

import re
import resource
import subprocess
import sys
from dataclasses import dataclass

EXAMPLE = re.compile(r"^(?P<sql>.*;)\s*-- (?P<expected>.*)$")
# How the shell introduces an error: "Runtime error near line 1: ...",
# "Parse error near line 1: ..." (followed by lines that point at the fault).
SHELL_ERROR = re.compile(r"^(?:Runtime |Parse )?[Ee]rror(?: near line \d+)?: (?P<message>.*)$")
STACK_BYTES = 8 * 1024 * 1024
TIME_LIMIT_SECONDS = 120


@dataclass
class Example:
    line: int
    sql: str
    expected: str


def read_examples(guide_path):
    examples, faults = [], []
    in_sql = False
    with open(guide_path, encoding="utf-8") as guide:
        for number, line in enumerate(guide, start=1):
            text = line.rstrip("\n")
            if text.startswith("```"):
                in_sql = not in_sql and text.strip() == "```sql"
                continue
            if not in_sql or not text.strip():
                continue
            match = EXAMPLE.match(text)
            if match:
                examples.append(Example(number, match["sql"].strip(), match["expected"].strip()))
            else:
                faults.append(f"{guide_path}:{number}: not in the form 'SQL; -- RESULT': {text}")
    return examples, faults


def usual_stack():
    _, hard = resource.getrlimit(resource.RLIMIT_STACK)
    limit = STACK_BYTES if hard == resource.RLIM_INFINITY else min(STACK_BYTES, hard)
    resource.setrlimit(resource.RLIMIT_STACK, (limit, hard))


def run_example(example, library, shell):
    """The example's outcome in the guide's notation."""
    completed = subprocess.run(
        [shell, "-batch", "-cmd", f'.load "{library}"', "-cmd", ".nullvalue NULL", ":memory:"],
        input=example.sql + "\n",
        capture_output=True,
        text=True,
        encoding="utf-8",
        errors="backslashreplace",
        preexec_fn=usual_stack,
        timeout=TIME_LIMIT_SECONDS,
    )
    output = completed.stdout.rstrip("\n")
    errors = completed.stderr.strip()
    if errors:
        first = errors.splitlines()[0]
        shell_error = SHELL_ERROR.match(first)
        outcome = "error: " + (shell_error["message"] if shell_error else first)
        return outcome if not output else f"{output} then {outcome}"
    return output


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    guide_path, library, shell = argv[1:]
    examples, faults = read_examples(guide_path)
    for fault in faults:
        print(fault)
    if not examples:
        print(f"{guide_path}: no examples found")
        return 1

    failed = len(faults)
    for example in examples:
        actual = run_example(example, library, shell)
        if actual != example.expected:
            failed += 1
            print(f"{guide_path}:{example.line}: {example.sql}\n"
                  f"    guide says: {example.expected}\n"
                  f"    shell says: {actual}")
    passed = len(examples) + len(faults) - failed
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
