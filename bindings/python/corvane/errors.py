"""The one exception the library's failures raise, and the texts of its codes."""

import ctypes

from . import _native
from .constants import Result

# GetErrorString needs a link to ask (texts may differ between transports);
# without one, or for codes the library leaves to its caller, these stand in.
_BAD_LINK_TEXT = "no such link, or the link is closed"
_TEXT_SIZE = 64  # the library's texts fit 40 bytes


class CorvaneError(Exception):
    """A failure reported by the library: .code is its result code, .text its text."""

    def __init__(self, code, text, operation=""):
        self.code = int(code)
        self.text = text
        self.operation = operation
        where = f"{operation}: " if operation else ""
        super().__init__(f"{where}{text} (code {_code_name(self.code)})")

    def __reduce__(self):
        # Rebuilt from its fields, so it survives pickling (multiprocessing, logging queues).
        return (type(self), (self.code, self.text, self.operation))


class LinkConnectionError(CorvaneError):
    """A failure on a link that is open but has no connection to its PLC.

    .code and .text are the failed call's result, as for any CorvaneError;
    .failure is the link's last Failure (None when none is recorded), .cause
    its Cause and .cause_text its text, e.g. "connection refused (nothing
    listens on port 102 of 192.0.2.10)". An item's read that met no connection
    also carries .stale_value: the item's last value, or None."""

    def __init__(self, code, text, operation="", failure=None, stale_value=None):
        super().__init__(code, text, operation)
        self.failure = failure
        self.stale_value = stale_value
        if failure is not None:
            self.args = (f"{self.args[0]}: no connection: {failure.text}",)
        else:
            self.args = (f"{self.args[0]}: no connection",)

    @property
    def cause(self):
        return None if self.failure is None else self.failure.cause

    @property
    def cause_text(self):
        return "" if self.failure is None else self.failure.text

    def __reduce__(self):
        return (type(self), (self.code, self.text, self.operation, self.failure, self.stale_value))


class NotReadYet(CorvaneError):
    """An item's value was asked for before the PLC had answered its first read
    (the library holds zeros until then)."""

    def __init__(self, code=Result.NO_DATA, text="the PLC has not answered this item yet", operation=""):
        super().__init__(code, text, operation)


class LinkReplacedError(CorvaneError):
    """A Link (or one of its items) used after create_links or tcp_link replaced
    every link of the process: it would reach another link's entry."""

    def __init__(self, code=Result.BAD_LINK, text="the link was replaced by a later create_links or tcp_link",
                 operation=""):
        super().__init__(code, text, operation)


def _code_name(code):
    """'1005 TIMEOUT', or the hexadecimal error word of the PLC ('0xD209')."""
    try:
        return f"{code} {Result(code).name}"
    except ValueError:
        return f"0x{code:04X}" if code >= 0x8000 else str(code)


def error_text(code, link=0):
    """The library's text for a result code, asked of the given link."""
    if code == Result.BAD_LINK:
        return _BAD_LINK_TEXT
    buffer = ctypes.create_string_buffer(_TEXT_SIZE)
    if not _native.library().GetErrorString(link, code, buffer):
        return f"error {code}"  # no link to ask
    return buffer.value.decode("latin-1")
