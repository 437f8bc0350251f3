"""The Python recipe: the standard sqlite3 module, loading enabled only for
the load; the message comes as the library wrote it, in OperationalError.

Usage: python3 python.py LIBRARY
"""
import sqlite3
import sys

db = sqlite3.connect(":memory:")
db.enable_load_extension(True)
db.load_extension(sys.argv[1].removesuffix(".so"))
db.enable_load_extension(False)

assert db.execute("SELECT regex(?, ?), regex(?, ?)", ("ÉTÉ", "été", "abc", "x")).fetchone() == (1, 0)
try:
    db.execute("SELECT regex('abc', '(')")
    sys.exit("a faulty pattern did not fail the statement")
except sqlite3.OperationalError as error:
    assert str(error) == "regex error!! オフセット 1 で正規表現にエラーがあります: missing )", str(error)
