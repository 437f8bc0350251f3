"""Python's sqlite3 module loads the library and answers a few queries; a
faulty pattern raises OperationalError with the library's message.

Usage: python3 python_host_test.py LIBRARY
"""
import sqlite3
import sys


def main(library):
    db = sqlite3.connect(":memory:")
    db.enable_load_extension(True)
    db.load_extension(library)
    db.enable_load_extension(False)

    failures = []
    for subject, pattern, expected in [
        ("Hello World", "world", 1),
        ("Grüße", "GRÜSSE", 0),
        ("Émile", "^é", 1),
        (None, "(", 0),
        ("", "a", 0),
        (12345, "3", 1),
        ("line\u2028", "e$", 1),
    ]:
        answer = db.execute("SELECT regex(?, ?)", (subject, pattern)).fetchone()[0]
        if answer != expected or type(answer) is not int:
            failures.append(
                f"regex({subject!r}, {pattern!r}) gave {answer!r}, expected {expected}")

    try:
        db.execute("SELECT regex('abc', '(')").fetchone()
        failures.append("a faulty pattern did not fail the statement")
    except sqlite3.OperationalError as error:
        expected = "regex error!! オフセット 1 で正規表現にエラーがあります: missing )"
        if str(error) != expected:
            failures.append(f"error message {str(error)!r}, expected {expected!r}")

    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
