"""regex(subject, pattern) for Python's sqlite3 module: where the loadable
library is, and loading it into a connection."""
import pathlib
import sqlite3

__all__ = ["loadable_path", "load"]


def loadable_path() -> str:
    """The full path of the loadable library inside this package."""
    return str(pathlib.Path(__file__).with_name("regex.so"))


def load(conn: sqlite3.Connection) -> None:
    """Loads regex() into conn. Extension loading is enabled for the load
    alone and disabled again, even when the load fails, so that SQL run on
    the connection later cannot load libraries through load_extension()."""
    conn.enable_load_extension(True)
    try:
        conn.load_extension(loadable_path())
    finally:
        conn.enable_load_extension(False)
