"""The installed wheel as its user meets it: loadable_path() names the
library inside the venv, load(conn) makes regex() answer and leaves extension
loading disabled.

Usage: python wheel_check.py BUILT_LIBRARY
"""
import filecmp
import pathlib
import sqlite3
import sys

import sqlite3_regex_pcre8

path = pathlib.Path(sqlite3_regex_pcre8.loadable_path())
assert path.is_absolute() and path.is_relative_to(sys.prefix), path
assert filecmp.cmp(path, sys.argv[1], shallow=False), f"{path} is not the built library"

conn = sqlite3.connect(":memory:")
sqlite3_regex_pcre8.load(conn)
assert conn.execute("SELECT regex(?, ?), regex(?, ?)", ("ÉTÉ", "été", "abc", "x")).fetchone() == (1, 0)
try:
    conn.execute("SELECT regex('abc', '(')")
    sys.exit("a faulty pattern did not fail the statement")
except sqlite3.OperationalError as error:
    assert str(error) == "regex error!! オフセット 1 で正規表現にエラーがあります: missing )", str(error)

# load() turned extension loading off again: SQL cannot load a library now.
try:
    conn.execute("SELECT load_extension(?)", (str(path),))
    sys.exit("extension loading was left enabled")
except sqlite3.OperationalError as error:
    assert str(error) == "not authorized", str(error)

# A second connection loads it too; the library is loaded once per process.
other = sqlite3.connect(":memory:")
sqlite3_regex_pcre8.load(other)
assert other.execute("SELECT regex('Straße', 'STRAßE')").fetchone() == (1,)
