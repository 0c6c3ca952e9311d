"""Corvane for Python: links to Siemens S7 PLCs through the Corvane library.

    import corvane
    from corvane import Area, ItemType

    plc = corvane.tcp_link("192.0.2.10", rack=0, slot=2)
    speed = plc.add_item(Area.DB, 10, 4, ItemType.WORD)   # DB10.DBW4, read cyclically
    with plc:                                             # items first, then open
        if speed.wait_updated(timeout=5):
            print(speed.value)
        print(plc.read_bytes(Area.FLAGS, 0, 20, 2))      # MB20..MB21, sent at once

The native library (libcorvane.so, Corvane.dll) is found through the
CORVANE_LIBRARY environment variable, next to this package, or by the
system's loader; it is loaded on first use.
"""

from . import conversions
from ._loader import LibraryNotFoundError
from .constants import Area, Cause, CpuType, ItemState, ItemType, LinkKind, MaskOperation, Mode, Result
from .diagnostics import Failure, JournalEntry
from .errors import CorvaneError, LinkConnectionError, LinkReplacedError, NotReadYet, error_text
from .item import Item, Reading
from .link import Link, create_links, current_page, items_count, set_current_page, tcp_link

__all__ = [
    "Area",
    "Cause",
    "CorvaneError",
    "CpuType",
    "Failure",
    "Item",
    "ItemState",
    "ItemType",
    "JournalEntry",
    "LibraryNotFoundError",
    "Link",
    "LinkConnectionError",
    "LinkKind",
    "LinkReplacedError",
    "MaskOperation",
    "Mode",
    "NotReadYet",
    "Reading",
    "Result",
    "conversions",
    "create_links",
    "current_page",
    "error_text",
    "items_count",
    "set_current_page",
    "tcp_link",
]
