"""An item registered on a link: one PLC value the link reads (and writes) for you."""

import time
from ctypes import byref, c_int32, c_uint8, c_uint16
from typing import Any, NamedTuple

from . import _native
from ._item_values import CODECS
from .constants import ItemState, ItemType, Mode, Result
from .diagnostics import read_failure
from .errors import CorvaneError, LinkConnectionError, NotReadYet, error_text

_POLL_SECONDS = 0.01
# Item calls find the items a link had when it was last opened.
_NOT_REACHABLE = "item {} is not on any link, or was added after its link was last opened"


def _lib():
    return _native.library()


class Reading(NamedTuple):
    """An item's value with what is known about it (Item.reading)."""

    value: Any  # None until the PLC has answered the item
    stale: bool  # True when value is not the PLC's current answer (see Item.reading)


class _Take(NamedTuple):
    """One look at an item: the call's ok and value, and the state around it."""

    ok: bool
    value: Any
    updated: bool
    connected: bool


class Item:
    """A value of the PLC that its link keeps current. Made by Link.add_item.

    value reads the item (for on-demand modes: waits for a fresh read of the
    PLC) and, assigned to, writes it (on-demand: waits until the PLC took it).
    Values are typed by the item's type: int for BYTE, WORD, INT, DWORD, DINT
    and COUNTER, float for REAL and S5TIME (seconds), bool for BIT, a one-
    character str for CHAR, str for STRING and bytes for BLOCK.

    value hands out only the PLC's answer over a live connection: NotReadYet
    before the first answer, LinkConnectionError (its .stale_value holding the
    last value) while the link has no connection. reading() hands out the last
    value with a stale flag instead.
    """

    def __init__(self, link, item_id, area, db, start, type, bit, length, mode):
        self.link = link
        self.id = item_id
        self.area = area
        self.db = db
        self.start = start
        self.type = ItemType(type)
        self.bit = bit
        self.length = length
        self.mode = Mode(mode)
        self._last = None  # the last value the PLC gave, shown as stale once the connection is gone

    def __repr__(self):
        return (
            f"Item(id={self.id}, {self.type.name}, area={self.area}, db={self.db}, "
            f"start={self.start}, bit={self.bit}, length={self.length}, {self.mode.name})"
        )

    # ---- Value ---------------------------------------------------------------

    @property
    def value(self):
        return self.read()

    @value.setter
    def value(self, value):
        self.write(value)

    def read(self):
        """The PLC's value of the item. NotReadYet until the PLC has answered it;
        LinkConnectionError while the link has no connection (.stale_value is the
        last value); CorvaneError when the item's read failed or timed out."""
        with self.link._use("read"):
            take = self._take()
            if not take.connected:
                stale = take.value if take.ok and take.updated else self._last
                self._raise_failure("read", Result.NO_EXCHANGE if take.ok else None, stale, connected=False)
            if not take.ok:
                self._raise_failure("read")
            if not take.updated:
                raise NotReadYet(operation=f"read of item {self.id}")
            self._last = take.value
            return take.value

    def reading(self):
        """The item's last value as Reading(value, stale), for showing a value that
        may be old rather than failing. value is None until the PLC has answered.
        stale is True when value is not the PLC's current answer: the link had no
        connection (lost, not yet made, or closed), or the item waits for its first
        read since its page came back. CorvaneError only for a failure of the item
        itself on a connected link (a refused address, a time-out)."""
        with self.link._use("reading"):
            take = self._take()
            if take.ok and take.updated:
                self._last = take.value
                return Reading(take.value, not take.connected)
            if take.ok or not take.connected:
                return Reading(self._last, self._last is not None)
            self._raise_failure("read")

    def write(self, value):
        """Writes a value. A value the type cannot hold raises before anything is sent;
        CorvaneError when the library refused or gave up the write (LinkConnectionError
        when the link had no connection)."""
        if self.mode in (Mode.CYCLIC_READ, Mode.ON_DEMAND_READ):
            raise ValueError(f"item {self.id} is read-only ({self.mode.name})")
        _, writer = CODECS[self.type]
        with self.link._use("write"):
            if not writer(self, value):
                self._raise_failure("write")

    # ---- Status --------------------------------------------------------------

    @property
    def status(self):
        """The item's ItemState; assigning READ asks for a read, IDLE stops asking."""
        return ItemState(self._query(_lib().GetStatus, c_int32))

    @status.setter
    def status(self, state):
        with self.link._use("status"):
            if not _lib().SetStatus(self.id, int(state)):
                raise LookupError(_NOT_REACHABLE.format(self.id))

    @property
    def error_count(self):
        return self._query(_lib().GetErrorCount, c_uint16)

    @property
    def error_code(self):
        return self._query(_lib().GetErrorCode, c_int32)

    @property
    def error_text(self):
        return error_text(self.error_code, self.link.index)

    @property
    def updated(self):
        """True once the PLC has answered the item (since its page last came back)."""
        return bool(self._query(_lib().GetUpdated, c_uint8))

    def wait_updated(self, timeout=5.0):
        """Waits at most timeout seconds for the first read; True when it came."""
        deadline = time.monotonic() + timeout
        while not self.updated:
            if time.monotonic() >= deadline:
                return False
            time.sleep(_POLL_SECONDS)
        return True

    # ---- Helpers -------------------------------------------------------------

    def _query(self, call, ctype):
        out = ctype()
        with self.link._use():
            if not call(self.id, byref(out)):
                raise LookupError(_NOT_REACHABLE.format(self.id))
        return out.value

    def _take(self):
        """Reads the item with the state around the call: updated is asked first,
        so a value that came after it is never taken for a zero never read, and
        the connection on both sides, so a value from before a reconnection
        counts as stale."""
        index = self.link.index
        updated = self.updated
        connected = _lib().IsConnected(index)
        reader, _ = CODECS[self.type]
        ok, value = reader(self)
        connected = bool(connected and _lib().IsConnected(index))
        return _Take(bool(ok), value, updated, connected)

    def _raise_failure(self, operation, code=None, stale_value=None, connected=None):
        """The error of a failed item call: the item's own code, or a time-out when
        the call ended without one (the on-demand wait passed the link's time-out);
        LinkConnectionError, with the link's failure, when the link has no connection."""
        if code is None:
            code = self.error_code  # LookupError for an item that was removed
        if code == Result.OK:
            code = Result.TIMEOUT
        index = self.link.index
        text = error_text(code, index)
        where = f"{operation} of item {self.id}"
        if connected is None:
            connected = _lib().IsConnected(index)
        if not connected:
            raise LinkConnectionError(code, text, where, read_failure(index), stale_value)
        raise CorvaneError(code, text, where)
