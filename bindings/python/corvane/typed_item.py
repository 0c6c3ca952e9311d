"""An address of the tool's notation registered on a link: one value (or an
array of values) of any type, read and written as Python values.

Link.item("DB1.DBW0:INT") makes one. The value travels through the library's
items: a BOOL as a bit item (so a write changes that bit only), an array of
BOOL as one bit item per element, every other type as a raw block item of its
bytes, decoded here (corvane.values); an array of more bytes than one block
item takes (1024) is carried by several, each a whole number of elements.
"""

import time
from collections.abc import Mapping

from . import values
from .address import MAX_RAW_BYTES
from .constants import ItemType
from .item import Reading

_POLL_SECONDS = 0.01


def plan_parts(address):
    """The items that carry an address, as (start, bit, type, length) tuples
    for Link.add_item."""
    if address.kind == "BOOL":
        first = address.start * 8 + address.bit
        return [(bit // 8, bit % 8, ItemType.BIT, 0) for bit in range(first, first + (address.count or 1))]
    size = address.element_size
    count = address.count or 1
    per_part = max(1, MAX_RAW_BYTES // size)
    parts = []
    for first in range(0, count, per_part):
        elements = min(per_part, count - first)
        # A timer's or counter's start is its number; those take no arrays.
        parts.append((address.start + first * size, 0, ItemType.BLOCK, elements * size))
    return parts


class TypedItem:
    """A value of the PLC at an address, typed by the address. Made by Link.item
    or Link.add_tags.

    value reads (on-demand modes wait for a fresh read) and, assigned to, writes;
    reading() gives Reading(value, stale) as Item.reading does. Arrays are lists;
    a write of an array takes a list (or tuple) of exactly its length. A value
    the type cannot hold raises TypeError or ValueError before anything is sent.
    """

    def __init__(self, name, address, items, mode):
        self.name = name
        self.address = address
        self.items = tuple(items)  # the library's items that carry the value
        self.mode = mode

    def __repr__(self):
        return f"TypedItem({self.name!r}, {self.address.text!r}, {self.mode.name})"

    # ---- Value ---------------------------------------------------------------

    @property
    def value(self):
        return self.read()

    @value.setter
    def value(self, value):
        self.write(value)

    def read(self):
        """The PLC's value; raises as Item.read does (NotReadYet, LinkConnectionError,
        CorvaneError), and ValueError for bytes the type cannot stand for (a
        TIME_OF_DAY past the end of a day, a DATE_AND_TIME year 2038..2083)."""
        return self._decode([item.read() for item in self.items])

    def reading(self):
        """Reading(value, stale): value None until the PLC has answered every part,
        stale when any part is not the PLC's current answer."""
        readings = [item.reading() for item in self.items]
        stale = any(reading.stale for reading in readings)
        if any(reading.value is None for reading in readings):
            return Reading(None, stale)
        return Reading(self._decode([reading.value for reading in readings]), stale)

    def write(self, value):
        """Writes a value (a list for an array). Checked whole before anything is sent;
        an on-demand item waits for each of its items."""
        for item, raw in zip(self.items, self._encode(value)):
            item.write(raw)

    # ---- State ---------------------------------------------------------------

    @property
    def updated(self):
        """True once the PLC has answered every item that carries the value."""
        return all(item.updated for item in self.items)

    def wait_updated(self, timeout=5.0):
        deadline = time.monotonic() + timeout
        while not self.updated:
            if time.monotonic() >= deadline:
                return False
            time.sleep(_POLL_SECONDS)
        return True

    @property
    def error_code(self):
        """The first non-zero error code of its items, else 0."""
        for item in self.items:
            code = item.error_code
            if code:
                return code
        return 0

    @property
    def error_text(self):
        for item in self.items:
            if item.error_code:
                return item.error_text
        return self.items[0].error_text

    # ---- Bytes and values ------------------------------------------------------

    def _decode(self, raws):
        address = self.address
        if address.kind == "BOOL":
            elements = [bool(raw) for raw in raws]
        else:
            data = b"".join(raws)
            size = address.element_size
            elements = [
                values.decode(address.kind, data[at : at + size], address.length) for at in range(0, len(data), size)
            ]
        return elements if address.count is not None else elements[0]

    def _encode(self, value):
        """What each item is written with: bools for bit items, bytes for blocks."""
        address = self.address
        if address.count is None:
            elements = [value]
        else:
            if isinstance(value, (str, bytes)) or not isinstance(value, (list, tuple)):
                raise TypeError(f"{address.text} takes a list of {address.count}, not {type(value).__name__}")
            if len(value) != address.count:
                raise ValueError(f"{address.text} takes {address.count} values, not {len(value)}")
            elements = list(value)
        if address.kind == "BOOL":
            return [values.check_bool(element) for element in elements]
        data = b"".join(values.encode(address.kind, element, address.length) for element in elements)
        cuts, at = [], 0
        for item in self.items:
            cuts.append(data[at : at + item.length])
            at += item.length
        return cuts


class TagItems(Mapping):
    """Typed items by name, in the order they were added; a name is found
    whatever its case (Link.add_tags returns one)."""

    def __init__(self, items=()):
        self._items = {}
        for item in items:
            key = item.name.casefold()
            if key in self._items:
                raise ValueError(f'name "{item.name}" is taken already (names ignore case)')
            self._items[key] = item

    def __getitem__(self, name):
        return self._items[name.casefold()]

    def __contains__(self, name):
        return isinstance(name, str) and name.casefold() in self._items

    def __iter__(self):
        return (item.name for item in self._items.values())

    def __len__(self):
        return len(self._items)

    def __repr__(self):
        return f"TagItems({list(self._items.values())!r})"
