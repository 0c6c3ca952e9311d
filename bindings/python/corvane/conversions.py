"""The library's value conversions over Python buffers (big-endian PLC data).

The C functions trust their caller with the buffer's size, so every position
is checked here first: a position outside the buffer raises IndexError instead
of touching foreign memory. Getters take any bytes-like object; setters change
a bytearray in place. S7 strings are single-byte text, read as Latin-1.
"""

import ctypes

from . import _native
from .systemtime import from_system_time, to_system_time

PLC_TIME_SIZE = 8
_MAX_BUFFER_SIZE = 0xFFFF  # the string and clock calls take 16-bit sizes
_ENCODING = "latin-1"


def _lib():
    return _native.library()


def _check_span(buffer, pos, size):
    if pos < 0 or pos + size > len(buffer):
        raise IndexError(f"{size} byte(s) at {pos} do not lie inside a buffer of {len(buffer)}")


def _readable(buffer, pos, size):
    """A ctypes copy of the buffer after checking that size bytes at pos exist."""
    _check_span(buffer, pos, size)
    return (ctypes.c_char * len(buffer)).from_buffer_copy(bytes(buffer))


def _writable(buffer, pos, size):
    """A ctypes view of a bytearray's own memory, so the library writes in place."""
    if not isinstance(buffer, bytearray):
        raise TypeError("setters change a bytearray in place")
    _check_span(buffer, pos, size)
    return (ctypes.c_char * len(buffer)).from_buffer(buffer)


def _check_bit(bit):
    if not 0 <= bit <= 7:
        raise ValueError(f"bit {bit} is not 0..7")


def _check_range(value, low, high, what):
    if not low <= value <= high:
        raise ValueError(f"{what} {value} is not {low}..{high}")


# ---- Getters ---------------------------------------------------------------


def get_byte(buffer, pos=0):
    return _lib().GetByte(pos, _readable(buffer, pos, 1))


def get_word(buffer, pos=0):
    """Unsigned 16 bits."""
    return _lib().GetWord(pos, _readable(buffer, pos, 2))


def get_dword(buffer, pos=0):
    """Unsigned 32 bits."""
    return _lib().GetDWord(pos, _readable(buffer, pos, 4))


def get_integer(buffer, pos=0):
    """Signed 32 bits (DINT)."""
    return _lib().GetInteger(pos, _readable(buffer, pos, 4))


def get_float(buffer, pos=0):
    return _lib().GetFloat(pos, _readable(buffer, pos, 4))


def get_bit(buffer, pos, bit):
    _check_bit(bit)
    return bool(_lib().GetBit(pos, _readable(buffer, pos, 1), bit))


def get_string(buffer, pos=0):
    """The S7 string at pos; empty for one that does not lie wholly inside the buffer."""
    _check_span(buffer, pos, 0)
    size = min(len(buffer), _MAX_BUFFER_SIZE)
    text = ctypes.create_string_buffer(size + 1)
    _lib().GetString(text, len(text), pos, _readable(buffer, pos, 0), size)
    return text.value.decode(_ENCODING)


def get_seconds(buffer, pos=0):
    """The S5TIME word at pos, in seconds."""
    return _lib().GetSeconds(pos, _readable(buffer, pos, 2))


def get_counter(buffer, pos=0):
    """The three-digit BCD counter word at pos."""
    return _lib().GetCounter(pos, _readable(buffer, pos, 2))


def get_plc_time(buffer, pos=0):
    """The eight-byte PLC date and time at pos as a naive datetime; ValueError for a
    year outside 1984..2037."""
    _check_span(buffer, pos, PLC_TIME_SIZE)
    record = _native.CvSystemTime()
    if not _lib().PLCTimeToSystemTime(ctypes.byref(record), bytes(buffer[pos : pos + PLC_TIME_SIZE]), PLC_TIME_SIZE):
        raise ValueError(f"no PLC date and time at {pos}: {bytes(buffer[pos:pos + PLC_TIME_SIZE]).hex()}")
    return from_system_time(record)


# ---- Setters ---------------------------------------------------------------


def set_byte(buffer, pos, value):
    _check_range(value, 0, 0xFF, "byte")
    _lib().SetByte(value, pos, _writable(buffer, pos, 1))


def set_word(buffer, pos, value):
    """Unsigned 16 bits; a negative INT is taken as its two's complement."""
    _check_range(value, -0x8000, 0xFFFF, "word")
    _lib().SetWord(value & 0xFFFF, pos, _writable(buffer, pos, 2))


def set_dword(buffer, pos, value):
    _check_range(value, 0, 0xFFFFFFFF, "double word")
    _lib().SetDWord(value, pos, _writable(buffer, pos, 4))


def set_integer(buffer, pos, value):
    """Signed 32 bits (DINT)."""
    _check_range(value, -0x80000000, 0x7FFFFFFF, "integer")
    _lib().SetInteger(value, pos, _writable(buffer, pos, 4))


def set_float(buffer, pos, value):
    _lib().SetFloat(value, pos, _writable(buffer, pos, 4))


def set_bit(buffer, pos, bit, value=True):
    """Sets (or with value False clears) one bit; the others stay."""
    _check_bit(bit)
    call = _lib().SetBit if value else _lib().ResetBit
    call(bit, pos, _writable(buffer, pos, 1))


def set_string(buffer, pos, text, max_len):
    """Writes text as an S7 string of capacity max_len (cut to it) at pos; the
    whole area of max_len + 2 bytes must lie inside the buffer."""
    _check_range(max_len, 1, 254, "string capacity")
    encoded = text.encode(_ENCODING) if isinstance(text, str) else bytes(text)
    view = _writable(buffer, pos, max_len + 2)
    _lib().SetString(encoded, len(encoded), max_len, pos, view, min(len(buffer), _MAX_BUFFER_SIZE))


def plc_time_bytes(moment):
    """The eight-byte PLC date and time of a datetime; ValueError for a year
    outside 1984..2037."""
    record = to_system_time(moment)
    out = ctypes.create_string_buffer(PLC_TIME_SIZE)
    if not _lib().SystemTimeToPLCTime(ctypes.byref(record), out, PLC_TIME_SIZE):
        raise ValueError(f"{moment.year} is outside the PLC's years 1984..2037")
    return out.raw


# ---- Numbers ---------------------------------------------------------------


def s5time_to_seconds(s5time):
    _check_range(s5time, 0, 0xFFFF, "S5TIME word")
    return _lib().S5TimeToSeconds(s5time)


def seconds_to_s5time(seconds):
    """The S5TIME word of a duration: the finest time base that holds it; a negative
    duration gives 0, one too long (or not a number) the largest, 0x3999."""
    return _lib().SecondsToS5Time(seconds)


def to_bcd(value):
    _check_range(value, 0, 99, "BCD byte value")
    return _lib().ByteToBCD(value)


def from_bcd(value):
    _check_range(value, 0, 0xFF, "BCD byte")
    return _lib().ByteFromBCD(value)


def iec_date_time(days, seconds):
    """1 January 1990 plus days and seconds, as a naive datetime."""
    _check_range(days, 0, 0xFFFF, "days")
    _check_range(seconds, 0, 0xFFFFFFFF, "seconds")
    record = _native.CvSystemTime()
    _lib().IECDateTimeToSystemTime(days, seconds, ctypes.byref(record))
    return from_system_time(record)
