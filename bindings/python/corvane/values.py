"""The PLC's bytes of one value of each type, both ways, as Python values.

    decode("INT", b"\\xfb\\x2e")               -> -1234
    encode("TIME", timedelta(seconds=-1.5))  -> b"\\xff\\xff\\xfa\\x24"

Python types: int for the whole numbers and COUNTER, float for REAL and LREAL,
bool for BOOL, a one-character str for CHAR, str for STRING (Latin-1, its whole
current length), bytes for BYTES, datetime.timedelta for S5TIME and TIME,
datetime.date for DATE, datetime.time for TIME_OF_DAY and a naive
datetime.datetime for DATE_AND_TIME. A value the type cannot hold raises
TypeError or ValueError before anything is sent, with the range in its text.
S5TIME is written and DATE_AND_TIME read and written through the library's own
conversions, so Python writes the bytes that the tool and every application of
the library write; an S5TIME is read by the library's rule in whole
milliseconds (no single-precision rounding).
"""

import datetime
import math
import struct

from . import conversions

ENCODING = "latin-1"  # S7 strings and chars are single-byte text
IEC_EPOCH = datetime.date(1990, 1, 1)  # DATE counts days from here
_MS_PER_DAY = 86_400_000
_LONGEST_S5TIME = datetime.timedelta(seconds=9990)
_LARGEST_SINGLE = 3.4028234663852886e38
_S5TIME_BASE_MS = (10, 100, 1000, 10000)

# Whole numbers: struct format and range.
_WHOLE = {
    "BYTE": (">B", 0, 0xFF),
    "USINT": (">B", 0, 0xFF),
    "SINT": (">b", -0x80, 0x7F),
    "WORD": (">H", 0, 0xFFFF),
    "UINT": (">H", 0, 0xFFFF),
    "INT": (">h", -0x8000, 0x7FFF),
    "DWORD": (">I", 0, 0xFFFFFFFF),
    "UDINT": (">I", 0, 0xFFFFFFFF),
    "DINT": (">i", -0x80000000, 0x7FFFFFFF),
}
_SIGNED_OF = {"WORD": "INT", "DWORD": "DINT", "BYTE": "SINT", "UINT": "INT", "UDINT": "DINT", "USINT": "SINT"}


def _is_whole(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _require(value, kinds, type_name, wanted):
    if isinstance(value, bool) or not isinstance(value, kinds):
        raise TypeError(f"{type_name} takes {wanted}, not {type(value).__name__}")


def _check_whole(value, low, high, type_name):
    if not _is_whole(value):
        raise TypeError(f"{type_name} takes an int, not {type(value).__name__}")
    if not low <= value <= high:
        hint = ""
        if value < 0 and type_name in _SIGNED_OF:
            hint = f"; for a signed value use :{_SIGNED_OF[type_name]}"
        raise ValueError(f"{type_name} value {value} is not in {low}..{high}{hint}")


def _whole_milliseconds(duration, type_name):
    """A timedelta as whole milliseconds; ValueError when it holds a finer part."""
    _require(duration, datetime.timedelta, type_name, "a datetime.timedelta")
    microseconds = (duration.days * 86400 + duration.seconds) * 1_000_000 + duration.microseconds
    if microseconds % 1000:
        raise ValueError(f"{type_name} holds whole milliseconds, not {duration}")
    return microseconds // 1000


# ---- Per type ----------------------------------------------------------------


def _decode_char(data):
    return data[:1].decode(ENCODING)


def _encode_char(value):
    if _is_whole(value):
        _check_whole(value, 0, 0xFF, "CHAR")
        return bytes([value])
    if not isinstance(value, str) or len(value) != 1 or ord(value) > 0xFF:
        raise ValueError(f"CHAR takes one Latin-1 character, not {value!r}")
    return value.encode(ENCODING)


def _decode_real(fmt):
    return lambda data: struct.unpack(fmt, data)[0]


def _encode_real(fmt, type_name, largest):
    def encode(value):
        _require(value, (int, float), type_name, "a number")
        if math.isfinite(value) and abs(value) > largest:
            raise ValueError(f"{type_name} value {value} is beyond the range of a {type_name}")
        return struct.pack(fmt, value)

    return encode


def _decode_s5time(data):
    """S5TimeToSeconds' rule in whole milliseconds: three BCD digits times the
    base of bits 12-13 (bits 14-15 ignored, digits not checked)."""
    word = int.from_bytes(data[:2], "big")
    count = (word & 0xF) + 10 * ((word >> 4) & 0xF) + 100 * ((word >> 8) & 0xF)
    return datetime.timedelta(milliseconds=count * _S5TIME_BASE_MS[(word >> 12) & 0x3])


def _encode_s5time(value):
    _require(value, datetime.timedelta, "S5TIME", "a datetime.timedelta")
    if not datetime.timedelta(0) <= value <= _LONGEST_S5TIME:
        raise ValueError(f"S5TIME value {value} is not in 0:00:00..{_LONGEST_S5TIME}")
    # The library's SecondsToS5Time: the finest time base that holds it, truncated.
    return conversions.seconds_to_s5time(value.total_seconds()).to_bytes(2, "big")


def _decode_counter(data):
    """GetCounter's rule: three BCD digits, the top nibble ignored."""
    word = int.from_bytes(data[:2], "big")
    return (word & 0xF) + 10 * ((word >> 4) & 0xF) + 100 * ((word >> 8) & 0xF)


def _encode_counter(value):
    _check_whole(value, 0, 999, "COUNTER")
    return int(f"{value:03d}", 16).to_bytes(2, "big")


def _decode_time(data):
    return datetime.timedelta(milliseconds=struct.unpack(">i", data)[0])


def _encode_time(value):
    milliseconds = _whole_milliseconds(value, "TIME")
    if not -0x80000000 <= milliseconds <= 0x7FFFFFFF:
        raise ValueError(f"TIME value {value} is not in -24d20:31:23.648..24d20:31:23.647")
    return struct.pack(">i", milliseconds)


def _decode_date(data):
    return IEC_EPOCH + datetime.timedelta(days=struct.unpack(">H", data)[0])


def _encode_date(value):
    if isinstance(value, datetime.datetime) or not isinstance(value, datetime.date):
        raise TypeError(f"DATE takes a datetime.date, not {type(value).__name__}")
    days = (value - IEC_EPOCH).days
    if not 0 <= days <= 0xFFFF:
        last = IEC_EPOCH + datetime.timedelta(days=0xFFFF)
        raise ValueError(f"DATE value {value} is not in {IEC_EPOCH}..{last}")
    return struct.pack(">H", days)


def _decode_time_of_day(data):
    milliseconds = struct.unpack(">I", data)[0]
    if milliseconds >= _MS_PER_DAY:
        raise ValueError(f"TIME_OF_DAY of {milliseconds} ms is past the end of a day")
    seconds, millisecond = divmod(milliseconds, 1000)
    minutes, second = divmod(seconds, 60)
    hour, minute = divmod(minutes, 60)
    return datetime.time(hour, minute, second, millisecond * 1000)


def _encode_time_of_day(value):
    _require(value, datetime.time, "TIME_OF_DAY", "a datetime.time")
    if value.microsecond % 1000:
        raise ValueError(f"TIME_OF_DAY holds whole milliseconds, not {value}")
    milliseconds = ((value.hour * 60 + value.minute) * 60 + value.second) * 1000 + value.microsecond // 1000
    return struct.pack(">I", milliseconds)


def _decode_date_and_time(data):
    return conversions.get_plc_time(data)  # the library's PLCTimeToSystemTime


def _encode_date_and_time(value):
    _require(value, datetime.datetime, "DATE_AND_TIME", "a datetime.datetime")
    if value.microsecond % 1000:
        raise ValueError(f"DATE_AND_TIME holds whole milliseconds, not {value}")
    return conversions.plc_time_bytes(value)  # the library's SystemTimeToPLCTime


_CODECS = {
    "CHAR": (_decode_char, _encode_char),
    "REAL": (_decode_real(">f"), _encode_real(">f", "REAL", _LARGEST_SINGLE)),
    "LREAL": (_decode_real(">d"), _encode_real(">d", "LREAL", math.inf)),
    "S5TIME": (_decode_s5time, _encode_s5time),
    "COUNTER": (_decode_counter, _encode_counter),
    "TIME": (_decode_time, _encode_time),
    "DATE": (_decode_date, _encode_date),
    "TIME_OF_DAY": (_decode_time_of_day, _encode_time_of_day),
    "DATE_AND_TIME": (_decode_date_and_time, _encode_date_and_time),
}


def _whole_codec(kind):
    fmt, low, high = _WHOLE[kind]

    def encode(value):
        _check_whole(value, low, high, kind)
        return struct.pack(fmt, value)

    return (lambda data: struct.unpack(fmt, data)[0]), encode


for _kind in _WHOLE:
    _CODECS[_kind] = _whole_codec(_kind)


# ---- Sized types and the entry points ------------------------------------------


def decode_string(data, capacity):
    """The characters of an S7 string: its whole current length, zero bytes
    included, cut to the capacity."""
    current = min(data[1], capacity)
    return bytes(data[2 : 2 + current]).decode(ENCODING)


def encode_string(value, capacity):
    """An S7 string of the capacity: maximum length, current length, characters,
    zeros to the end."""
    _require(value, str, f"STRING[{capacity}]", "a str")
    try:
        raw = value.encode(ENCODING)
    except UnicodeEncodeError:
        raise ValueError(f"{value!r} holds characters beyond Latin-1") from None
    if len(raw) > capacity:
        raise ValueError(f"{len(raw)} characters do not fit STRING[{capacity}]")
    return bytes([capacity, len(raw)]) + raw + bytes(capacity - len(raw))


def encode_bytes(value, count):
    if isinstance(value, str) or not isinstance(value, (bytes, bytearray, memoryview)):
        raise TypeError(f"BYTES[{count}] takes bytes, not {type(value).__name__}")
    data = bytes(value)
    if len(data) != count:
        raise ValueError(f"BYTES[{count}] takes {count} bytes, not {len(data)}")
    return data


def check_bool(value):
    if not isinstance(value, (bool, int)) or value not in (0, 1):
        raise ValueError(f"BOOL takes True or False, not {value!r}")
    return bool(value)


def decode(kind, data, length=0):
    """The Python value of one element's bytes (length: a STRING's capacity)."""
    if kind == "STRING":
        return decode_string(data, length)
    if kind == "BYTES":
        return bytes(data)
    if kind == "BOOL":
        return data[0] != 0
    return _CODECS[kind][0](bytes(data))


def encode(kind, value, length=0):
    """The PLC's bytes of one element; TypeError or ValueError for a value the
    type cannot hold."""
    if kind == "STRING":
        return encode_string(value, length)
    if kind == "BYTES":
        return encode_bytes(value, length)
    if kind == "BOOL":
        return bytes([check_bool(value)])
    return _CODECS[kind][1](value)
