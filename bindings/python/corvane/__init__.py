"""Corvane for Python: links to Siemens S7 PLCs through the Corvane library.

    import corvane
    from corvane import Area, ItemType

    plc = corvane.tcp_link("192.0.2.10", rack=0, slot=2)
    speed = plc.add_item(Area.DB, 10, 4, ItemType.WORD)   # DB10.DBW4, read cyclically
    with plc:                                             # items first, then open
        if speed.wait_updated(timeout=5):
            print(speed.value)
        print(plc.read_bytes(Area.FLAGS, 0, 20, 2))      # MB20..MB21, sent at once

Addresses in the corvane tool's notation, tag files and a monitor:

    temperature = plc.item("DB1.DBD4:REAL")               # before open(), as add_item
    tags = plc.add_tags(corvane.load_tags("plant.csv"))   # name -> TypedItem
    with plc:
        for change in plc.monitor(tags, seconds=60):
            print(change.time, change.name, change.value)

The native library (libcorvane.so, Corvane.dll) is found through the
CORVANE_LIBRARY environment variable, next to this package, or by the
system's loader; it is loaded on first use.
"""

from . import conversions, values
from ._loader import LibraryNotFoundError
from .address import Address, AddressError, parse_address
from .constants import Area, Cause, CpuMode, CpuType, ItemState, ItemType, LinkKind, MaskOperation, Mode, Result
from .cpu import CpuIdentity
from .diagnostics import Failure, JournalEntry
from .errors import CorvaneError, LinkConnectionError, LinkReplacedError, NotReadYet, error_text
from .item import Item, Reading
from .history import CsvLog, log_csv
from .link import Link, create_links, current_page, items_count, set_current_page, tcp_link
from .monitor import Change, monitor
from .tags import Tag, TagFileError, load_tags
from .typed_item import TagItems, TypedItem

__all__ = [
    "Address",
    "AddressError",
    "Area",
    "Cause",
    "Change",
    "CorvaneError",
    "CpuIdentity",
    "CpuMode",
    "CpuType",
    "CsvLog",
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
    "Tag",
    "TagFileError",
    "TagItems",
    "TypedItem",
    "conversions",
    "create_links",
    "current_page",
    "error_text",
    "items_count",
    "load_tags",
    "log_csv",
    "monitor",
    "parse_address",
    "set_current_page",
    "tcp_link",
    "values",
]
