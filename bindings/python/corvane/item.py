"""An item registered on a link: one PLC value the link reads (and writes) for you."""

import time
from ctypes import byref, c_int32, c_uint8, c_uint16

from . import _native
from ._item_values import CODECS
from .constants import ItemState, ItemType, Mode, Result
from .errors import CorvaneError, error_text

_POLL_SECONDS = 0.01
# Item calls find the items a link had when it was last opened.
_NOT_REACHABLE = "item {} is not on any link, or was added after its link was last opened"


def _lib():
    return _native.library()


class Item:
    """A value of the PLC that its link keeps current. Made by Link.add_item.

    value reads the item (for on-demand modes: waits for a fresh read of the
    PLC) and, assigned to, writes it (on-demand: waits until the PLC took it).
    Values are typed by the item's type: int for BYTE, WORD, INT, DWORD, DINT
    and COUNTER, float for REAL and S5TIME (seconds), bool for BIT, a one-
    character str for CHAR, str for STRING and bytes for BLOCK.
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
        """The item's value; CorvaneError when the read failed or timed out."""
        reader, _ = CODECS[self.type]
        ok, value = reader(self)
        if not ok:
            self._raise_failure("read")
        return value

    def write(self, value):
        """Writes a value. A value the type cannot hold raises before anything is sent;
        CorvaneError when the library refused or gave up the write."""
        if self.mode in (Mode.CYCLIC_READ, Mode.ON_DEMAND_READ):
            raise ValueError(f"item {self.id} is read-only ({self.mode.name})")
        _, writer = CODECS[self.type]
        if not writer(self, value):
            self._raise_failure("write")

    # ---- Status --------------------------------------------------------------

    @property
    def status(self):
        """The item's ItemState; assigning READ asks for a read, IDLE stops asking."""
        return ItemState(self._query(_lib().GetStatus, c_int32))

    @status.setter
    def status(self, state):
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
        """True once the link has read the item (since the last page change)."""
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
        if not call(self.id, byref(out)):
            raise LookupError(_NOT_REACHABLE.format(self.id))
        return out.value

    def _raise_failure(self, operation):
        """The error of a failed item call: the item's own code, or a time-out when
        the call ended without one (the on-demand wait passed the link's time-out)."""
        code = self.error_code  # LookupError for an item that was removed
        if code == Result.OK:
            code = Result.TIMEOUT
        raise CorvaneError(code, error_text(code, self.link.index), f"{operation} of item {self.id}")
