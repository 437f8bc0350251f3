"""regex(subject, pattern) for Python's sqlite3 module: where the loadable
library is, and loading it into a connection."""
import importlib.metadata
import pathlib
import sqlite3
import sys

__all__ = ["__version__", "loadable_path", "load"]

__version__ = importlib.metadata.version(__name__)

_LIBRARY = "regex.dll" if sys.platform == "win32" else "regex.so"


def loadable_path() -> str:
    """The full path of the loadable library inside this package."""
    return str(pathlib.Path(__file__).with_name(_LIBRARY))


def load(conn: sqlite3.Connection) -> None:
    """Loads regex() into conn, and does nothing else: as with any extension,
    the caller enables extension loading first and disables it when done,
    so that loading another extension after this one works too.

    A Python whose sqlite3 module was built without extension loading has
    no load_extension(); this says so instead of an AttributeError."""
    try:
        load_extension = conn.load_extension
    except AttributeError:
        raise sqlite3.NotSupportedError(
            "this Python's sqlite3 module was built without extension loading, so it "
            "cannot load regex(): use a Python built with "
            "--enable-loadable-sqlite-extensions (Linux distributions' are; with pyenv, "
            "reinstall with PYTHON_CONFIGURE_OPTS=--enable-loadable-sqlite-extensions), "
            "or a binding that loads extensions, such as apsw") from None
    load_extension(loadable_path())
