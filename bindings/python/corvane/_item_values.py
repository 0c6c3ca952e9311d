"""How each item type's value travels through the typed item calls.

A reader returns (ok, value); a writer checks the value, raising TypeError or
ValueError before anything is sent, and returns the call's ok.
"""

import ctypes
import math
from ctypes import byref, c_float, c_int16, c_int32, c_uint8

from . import _native
from .constants import ItemType

_ENCODING = "latin-1"  # S7 strings and chars are single-byte text
_LONGEST_S5TIME_SECONDS = 9990.0
_LARGEST_SINGLE = 3.4028234663852886e38


def _lib():
    return _native.library()


def check_range(value, low, high, what):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{what} takes an int, not {type(value).__name__}")
    if not low <= value <= high:
        raise ValueError(f"{what} value {value} is not {low}..{high}")


def _signed(value, bits):
    """The two's complement reading of an unsigned value of the given width."""
    value &= (1 << bits) - 1
    return value - (1 << bits) if value >> (bits - 1) else value


def _scalar_reader(call_name, ctype, convert):
    def read(item):
        out = ctype()
        ok = getattr(_lib(), call_name)(item.id, byref(out))
        return ok, convert(out.value)

    return read


def _scalar_writer(call_name, check, convert=lambda value: value):
    def write(item, value):
        check(value)
        return getattr(_lib(), call_name)(item.id, convert(value))

    return write


def _check_char(value):
    if isinstance(value, int) and not isinstance(value, bool):
        return check_range(value, 0, 0xFF, "CHAR")
    if not isinstance(value, str) or len(value) != 1 or ord(value) > 0xFF:
        raise ValueError(f"CHAR takes one Latin-1 character, not {value!r}")


def _char_code(value):
    return value if isinstance(value, int) else ord(value)


def _check_real(value):
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"REAL takes a number, not {type(value).__name__}")
    if math.isfinite(value) and abs(value) > _LARGEST_SINGLE:
        raise ValueError(f"REAL value {value} does not fit a single float")


def _check_seconds(value):
    _check_real(value)
    if not 0 <= value <= _LONGEST_S5TIME_SECONDS:
        raise ValueError(f"S5TIME value {value} s is not 0..{_LONGEST_S5TIME_SECONDS:g}")


def _check_bool(value):
    if not isinstance(value, (bool, int)) or value not in (0, 1):
        raise ValueError(f"BIT takes True or False, not {value!r}")


def _read_string(item):
    text = ctypes.create_string_buffer(item.length + 2)  # zero-filled: ReadString writes no zero
    ok = _lib().ReadString(item.id, text)
    return ok, text.value.decode(_ENCODING)


def _write_string(item, value):
    if not isinstance(value, str):
        raise TypeError(f"STRING takes a str, not {type(value).__name__}")
    encoded = value.encode(_ENCODING)  # UnicodeEncodeError (a ValueError) for other text
    if len(encoded) > item.length or b"\0" in encoded:
        raise ValueError(f"{value!r} does not fit a STRING of capacity {item.length} (or holds a zero)")
    return _lib().WriteString(item.id, encoded)


def _read_block(item):
    buffer = ctypes.create_string_buffer(item.length)
    ok = _lib().ReadAny(item.id, buffer, item.length)
    return ok, buffer.raw


def _write_block(item, value):
    data = bytes(value)
    if len(data) != item.length:
        raise ValueError(f"a BLOCK of {item.length} bytes takes exactly that many, not {len(data)}")
    return _lib().WriteAny(item.id, data, len(data))


def _word_bits(value):
    return _signed(value, 16)


def _dword_bits(value):
    return _signed(value, 32)


CODECS = {
    ItemType.BYTE: (
        _scalar_reader("ReadByte", c_uint8, int),
        _scalar_writer("WriteByte", lambda v: check_range(v, 0, 0xFF, "BYTE")),
    ),
    ItemType.CHAR: (
        _scalar_reader("ReadByte", c_uint8, chr),
        _scalar_writer("WriteByte", _check_char, _char_code),
    ),
    ItemType.WORD: (
        _scalar_reader("ReadWord", c_int16, lambda v: v & 0xFFFF),
        _scalar_writer("WriteWord", lambda v: check_range(v, -0x8000, 0xFFFF, "WORD"), _word_bits),
    ),
    ItemType.INT: (
        _scalar_reader("ReadWord", c_int16, int),
        _scalar_writer("WriteWord", lambda v: check_range(v, -0x8000, 0x7FFF, "INT")),
    ),
    ItemType.DWORD: (
        _scalar_reader("ReadDWord", c_int32, lambda v: v & 0xFFFFFFFF),
        _scalar_writer("WriteDWord", lambda v: check_range(v, -0x80000000, 0xFFFFFFFF, "DWORD"), _dword_bits),
    ),
    ItemType.DINT: (
        _scalar_reader("ReadDWord", c_int32, int),
        _scalar_writer("WriteDWord", lambda v: check_range(v, -0x80000000, 0x7FFFFFFF, "DINT")),
    ),
    ItemType.REAL: (
        _scalar_reader("ReadReal", c_float, float),
        _scalar_writer("WriteReal", _check_real),
    ),
    ItemType.S5TIME: (
        _scalar_reader("ReadTimer", c_float, float),
        _scalar_writer("WriteTimer", _check_seconds),
    ),
    ItemType.COUNTER: (
        _scalar_reader("ReadCounter", c_int16, int),
        _scalar_writer("WriteCounter", lambda v: check_range(v, 0, 999, "COUNTER")),
    ),
    ItemType.STRING: (_read_string, _write_string),
    ItemType.BIT: (
        _scalar_reader("ReadBool", c_uint8, bool),
        _scalar_writer("WriteBool", _check_bool, int),
    ),
    ItemType.BLOCK: (_read_block, _write_block),
}
