"""Watching items: an iterator that yields each change of their values.

    for change in corvane.monitor(items, interval=0.2, seconds=60):
        print(change.time, change.name, change.value)

The link reads its cyclic items in the background; monitor looks at them every
interval seconds and yields a Change when an item's value, its stale mark or
its error differs from what it yielded last for that item. An item the PLC has
not answered yet yields nothing until it has a value (or fails). It ends after
seconds (None: never; stop iterating, e.g. with break, to end it).
"""

import datetime
import time
from typing import Any, NamedTuple, Optional

from .errors import CorvaneError


class Change(NamedTuple):
    """One change of an item. A list of them makes a pandas DataFrame as it is."""

    time: datetime.datetime  # when it was seen, local time with its UTC offset
    name: str
    value: Any  # None when there is no value (not read yet, or failed)
    stale: bool  # not the PLC's current answer: the link has no connection
    error: Optional[str] = None  # the failure's text when the item failed


_NOTHING_YET = (None, False, None)


def _named(items):
    """(name, item) pairs of a mapping or of items that carry a name."""
    if hasattr(items, "items") and callable(items.items):
        return list(items.items())
    pairs = []
    for item in items:
        name = getattr(item, "name", None)
        pairs.append((name if name else f"item {item.id}", item))
    return pairs


def _look(item):
    """(value, stale, error) of an item now."""
    try:
        reading = item.reading()
    except CorvaneError as error:
        return None, False, error.text
    except ValueError as error:  # bytes the type cannot stand for
        return None, False, str(error)
    return reading.value, reading.stale, None


def monitor(items, interval=0.1, seconds=None, clock=None):
    """Yields a Change for every change of the items' values (see the module).
    items: a mapping of names to items (Link.add_tags gives one), or items with
    a .name (Link.item's) or without (named "item <id>")."""
    if interval <= 0:
        raise ValueError(f"interval {interval} is not above 0 s")
    named = _named(items)
    now = clock or (lambda: datetime.datetime.now().astimezone())
    last = {name: repr(_NOTHING_YET) for name, _ in named}
    end = None if seconds is None else time.monotonic() + seconds
    while True:
        for name, item in named:
            seen = _look(item)
            key = repr(seen)  # repr: a NaN equals itself, lists compare by content
            if key != last[name]:
                last[name] = key
                yield Change(now(), name, *seen)
        if end is not None and time.monotonic() >= end:
            return
        pause = interval if end is None else max(0.0, min(interval, end - time.monotonic()))
        time.sleep(pause)
