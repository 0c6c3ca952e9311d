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


def check(code, link, operation):
    """Raises CorvaneError for a non-zero result of a direct request."""
    if code != Result.OK:
        raise CorvaneError(code, error_text(code, link), operation)
