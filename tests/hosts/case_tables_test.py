"""The SQL case tables of tests/sql through the hosts of the system this runs
on: Python's sqlite3 module, and the sqlite3 shell, each loading the library.
Every line of cases.tsv is run as a single call and as a constant call over
40 rows; every line of jit_regressions.tsv over 20 rows, so that its pattern
reaches PCRE's JIT. It needs nothing but Python 3.9's standard library: it
also runs inside the older systems' roots (scripts/roots).

Usage: python3 case_tables_test.py SQLITE3_SHELL LIBRARY
"""
import os
import sqlite3
import subprocess
import sys

TABLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sql")


def read_cases(name):
    """(line, subject, pattern, expected) of each case; the format is
    tests/support/case_file.h's."""
    with open(os.path.join(TABLES, name), encoding="utf-8", newline="") as table:
        for number, text in enumerate(table, 1):
            text = text.rstrip("\r\n")
            if not text or text.startswith("#"):
                continue
            fields = text.split("\t")
            if len(fields) != 3:
                raise ValueError(f"{name}:{number}: not three tab-separated fields")
            yield (number, *fields)


def over_rows(rows, subject, pattern):
    return (f"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
            f"WHERE i < {rows}) SELECT regex({subject}, {pattern}) FROM n")


def statements():
    """(where, sql, expected outcomes) of every statement the tables make."""
    for line, subject, pattern, expected in read_cases("cases.tsv"):
        where = f"cases.tsv:{line}"
        error = expected not in ("0", "1")
        yield where, f"SELECT regex({subject}, {pattern})", [expected]
        yield where, over_rows(40, subject, pattern), [expected] if error else [expected] * 40
    for line, subject, pattern, expected in read_cases("jit_regressions.tsv"):
        yield f"jit_regressions.tsv:{line}", over_rows(20, subject, pattern), [expected] * 20


def python_outcomes(library):
    db = sqlite3.connect(":memory:")
    db.enable_load_extension(True)
    db.load_extension(library)

    def outcomes(sql):
        seen = []
        try:
            for (answer,) in db.execute(sql):
                seen.append(str(answer))
        except sqlite3.OperationalError as error:
            seen.append(str(error))
        return seen

    return outcomes


def shell_outcomes(shell, library):
    def outcomes(sql):
        # The shell's own words before the library's message differ from one
        # SQLite release to the next; the message is compared from its start.
        run = subprocess.run([shell, "-batch", "-cmd", f".load {library}", ":memory:"],
                             input=sql + ";\n", capture_output=True, encoding="utf-8")
        errors = [line[line.find("regex error!! "):] if "regex error!! " in line else line
                  for line in run.stderr.splitlines()]
        return run.stdout.splitlines() + errors

    return outcomes


def main(shell, library):
    # Loaded as users write it, without the suffix: SQLite then reports the
    # loader's error for the file itself (a missing symbol version, say),
    # not for the name with a second suffix added.
    library = library[:-len(".so")] if library.endswith(".so") else library
    hosts = {"python3": python_outcomes(library), shell: shell_outcomes(shell, library)}
    failures = 0
    count = 0
    for where, sql, expected in statements():
        count += 1
        for host, outcomes in hosts.items():
            seen = outcomes(sql)
            if seen != expected:
                failures += 1
                print(f"{where}: {host}: {sql}\n  gave     {seen[:3]}"
                      f"{' ...' if len(seen) > 3 else ''}\n  expected {expected[:3]}", file=sys.stderr)
    print(f"case tables: {count} statements in {len(hosts)} hosts, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
