"""Finds and loads the native library.

Order: the file named by CORVANE_LIBRARY, then a library next to the package
(inside it or beside it), then the system loader's own search.
"""

import ctypes
import ctypes.util
import os
import sys
from pathlib import Path

ENVIRONMENT_VARIABLE = "CORVANE_LIBRARY"


class LibraryNotFoundError(OSError):
    """No candidate could be loaded; the message lists what was tried."""


def file_names(platform=sys.platform):
    """The library's file names on a platform, the preferred first."""
    if platform.startswith("win"):
        return ["Corvane.dll"]
    if platform == "darwin":
        return ["libcorvane.dylib", "libcorvane.0.dylib"]
    # A runtime-only install may carry the versioned name alone.
    return ["libcorvane.so", "libcorvane.so.0"]


def candidates(environ=os.environ, package_dir=Path(__file__).parent, platform=sys.platform):
    """Paths or names to try, in order. A set CORVANE_LIBRARY is the only candidate:
    a wrong path there must fail loudly rather than load another copy."""
    chosen = environ.get(ENVIRONMENT_VARIABLE)
    if chosen:
        return [chosen]
    names = file_names(platform)
    found = [
        str(folder / name)
        for folder in (package_dir, package_dir.parent)
        for name in names
        if (folder / name).is_file()
    ]
    system = ctypes.util.find_library("corvane") or ctypes.util.find_library("Corvane")
    return found + ([system] if system else []) + names


def loader_class(platform=sys.platform):
    """WinDLL on Windows, where the 32-bit exports are stdcall (64-bit has one convention)."""
    if platform.startswith("win"):
        return ctypes.WinDLL
    return ctypes.CDLL


def load():
    """The first candidate that loads, or LibraryNotFoundError naming every attempt."""
    errors = []
    load_one = loader_class()
    for candidate in candidates():
        try:
            return load_one(candidate)
        except OSError as error:
            errors.append(f"{candidate}: {error}")
    raise LibraryNotFoundError(
        "the Corvane library could not be loaded; set CORVANE_LIBRARY to its path. Tried:\n  "
        + "\n  ".join(errors)
    )
