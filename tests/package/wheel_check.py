"""The installed wheel as its user meets it: loadable_path() names the
library inside the venv, __version__ and the licence are the package's, load(conn) makes
regex() answer and only loads, and a Python without extension loading gets
a message rather than an AttributeError.

Usage: python wheel_check.py BUILT_LIBRARY VERSION
"""
import filecmp
import importlib.metadata
import pathlib
import sqlite3
import sys
import types

import sqlite3_regex_pcre8

path = pathlib.Path(sqlite3_regex_pcre8.loadable_path())
assert path.is_absolute() and path.is_relative_to(sys.prefix), path
assert filecmp.cmp(path, sys.argv[1], shallow=False), f"{path} is not the built library"
assert sqlite3_regex_pcre8.__version__ == sys.argv[2], sqlite3_regex_pcre8.__version__

# The licence: the metadata's expression, and the texts installed with it.
assert importlib.metadata.metadata("sqlite3_regex_pcre8")["License-Expression"] == "MIT"
installed = {file.name: file for file in importlib.metadata.files("sqlite3_regex_pcre8")}
for name in ("LICENSE", "PCRE-LICENCE", "THIRD-PARTY-NOTICES.md"):
    assert name in installed and installed[name].locate().is_file(), f"{name} is not installed"
assert "University of Cambridge" in installed["PCRE-LICENCE"].read_text()

conn = sqlite3.connect(":memory:")
conn.enable_load_extension(True)
sqlite3_regex_pcre8.load(conn)
assert conn.execute("SELECT regex(?, ?), regex(?, ?)", ("ÉTÉ", "été", "abc", "x")).fetchone() == (1, 0)
try:
    conn.execute("SELECT regex('abc', '(')")
    sys.exit("a faulty pattern did not fail the statement")
except sqlite3.OperationalError as error:
    assert str(error) == "regex error!! オフセット 1 で正規表現にエラーがあります: missing )", str(error)

# load() left loading as the caller set it: the next extension loads too
# (the library again, which registers the function once more).
conn.load_extension(str(path))
conn.enable_load_extension(False)
try:
    sqlite3_regex_pcre8.load(conn)
    sys.exit("load() enabled extension loading by itself")
except sqlite3.OperationalError as error:
    assert str(error) == "not authorized", str(error)

# A connection of a Python built without extension loading, which has no
# load_extension at all.
try:
    sqlite3_regex_pcre8.load(types.SimpleNamespace(execute=conn.execute))
    sys.exit("load() without extension loading did not fail")
except sqlite3.NotSupportedError as error:
    assert "built without extension loading" in str(error), str(error)
    assert "--enable-loadable-sqlite-extensions" in str(error), str(error)

# A second connection loads it too; the library is loaded once per process.
other = sqlite3.connect(":memory:")
other.enable_load_extension(True)
sqlite3_regex_pcre8.load(other)
assert other.execute("SELECT regex('Straße', 'STRAßE')").fetchone() == (1,)
