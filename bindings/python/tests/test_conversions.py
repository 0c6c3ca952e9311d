"""The conversions against known PLC bytes: values, strings, S5TIME, BCD and dates."""

import datetime
import struct

import pytest

from corvane import conversions as cv

pytestmark = pytest.mark.usefixtures("native")


@pytest.mark.parametrize(
    "get, data, pos, expected",
    [
        (cv.get_byte, b"\x00\xab", 1, 0xAB),
        (cv.get_word, b"\x00\xfe\xdc", 1, 0xFEDC),  # unsigned, big-endian
        (cv.get_dword, b"\xde\xad\xbe\xef", 0, 0xDEADBEEF),
        (cv.get_integer, b"\xff\xff\xff\xfe", 0, -2),  # signed 32 bits
        (cv.get_float, struct.pack(">f", -1.5), 0, -1.5),
        (cv.get_seconds, b"\x21\x23", 0, 123.0),  # base 1 s, count 123
        (cv.get_seconds, b"\x00\x50", 0, 0.5),  # base 10 ms, count 50
        (cv.get_counter, b"\x09\x99", 0, 999),
        (cv.get_string, b"\xff\x0a\x05hello\x00\x00\x00\x00\x00", 1, "hello"),
        (cv.get_string, b"\x0a\x0bhello", 0, ""),  # actual length above the capacity
        (cv.get_string, b"\x0a\x05hello", 0, ""),  # capacity beyond the buffer
    ],
)
def test_getters_read_big_endian_plc_values(get, data, pos, expected):
    assert get(bytearray(data), pos) == expected
    assert get(data, pos) == expected  # any bytes-like object


@pytest.mark.parametrize(
    "set_, pos, value, expected",
    [
        (cv.set_byte, 1, 0x7F, "00 7f 00 00 00 00"),
        (cv.set_word, 1, 0xBEEF, "00 be ef 00 00 00"),
        (cv.set_word, 0, -2, "ff fe 00 00 00 00"),
        (cv.set_dword, 2, 0x01020304, "00 00 01 02 03 04"),
        (cv.set_integer, 0, -2, "ff ff ff fe 00 00"),
        (cv.set_float, 0, 1.5, "3f c0 00 00 00 00"),
    ],
)
def test_setters_write_exactly_their_bytes(set_, pos, value, expected):
    buffer = bytearray(6)
    set_(buffer, pos, value)
    assert buffer.hex(" ") == expected


def test_bits_change_only_their_own_bit():
    buffer = bytearray(b"\x00\xf0")
    cv.set_bit(buffer, 1, 2)
    assert buffer == b"\x00\xf4" and cv.get_bit(buffer, 1, 2)
    cv.set_bit(buffer, 1, 7, False)
    assert buffer == b"\x00\x74" and not cv.get_bit(buffer, 1, 7)
    assert cv.get_bit(buffer, 1, 4) and not cv.get_bit(buffer, 0, 4)


@pytest.mark.parametrize(
    "text, max_len, expected",
    [
        ("abc", 5, "05 03 61 62 63 00 00 ee"),
        ("abcdefg", 5, "05 05 61 62 63 64 65 ee"),  # cut to the capacity, the next byte untouched
        ("", 2, "02 00 00 00 ee ee ee ee"),
    ],
)
def test_set_string_writes_an_s7_string(text, max_len, expected):
    buffer = bytearray(b"\xee" * 8)
    cv.set_string(buffer, 0, text, max_len)
    assert buffer.hex(" ") == expected
    assert cv.get_string(buffer, 0) == text[:max_len]


@pytest.mark.parametrize(
    "call, args, error",
    [
        (cv.get_word, (b"\x01", 0), IndexError),
        (cv.get_dword, (b"\x01\x02\x03\x04", 1), IndexError),
        (cv.get_byte, (b"\x01", -1), IndexError),
        (cv.set_dword, (bytearray(3), 0, 1), IndexError),
        (cv.set_string, (bytearray(6), 0, "abc", 5), IndexError),  # 7 bytes do not fit
        (cv.set_word, (b"\x00\x00", 0, 1), TypeError),  # bytes cannot change
        (cv.get_bit, (b"\x01", 0, 8), ValueError),
        (cv.set_byte, (bytearray(1), 0, 256), ValueError),
        (cv.to_bcd, (100,), ValueError),
        (cv.plc_time_bytes, (datetime.datetime(2040, 1, 1),), ValueError),
        (cv.get_plc_time, (bytes.fromhex("50 01 01 00 00 00 00 01"),), ValueError),  # 2050
    ],
)
def test_bad_positions_and_values_raise_before_the_library_touches_memory(call, args, error):
    with pytest.raises(error):
        call(*args)


@pytest.mark.parametrize(
    "seconds, word",
    [
        (0.0, 0x0000),
        (0.5, 0x0050),  # 10 ms base
        (9.5, 0x0950),
        (10.0, 0x1100),  # 100 ms base
        (123.0, 0x2123),  # 1 s base
        (9990.0, 0x3999),  # 10 s base, the longest
    ],
)
def test_s5time_both_ways(seconds, word):
    assert cv.seconds_to_s5time(seconds) == word
    assert cv.s5time_to_seconds(word) == pytest.approx(seconds)


@pytest.mark.parametrize("seconds, word", [(-1.0, 0x0000), (10000.0, 0x3999), (float("nan"), 0x3999)])
def test_s5time_out_of_range(seconds, word):
    assert cv.seconds_to_s5time(seconds) == word


@pytest.mark.parametrize("value, bcd", [(0, 0x00), (7, 0x07), (42, 0x42), (99, 0x99)])
def test_bcd_both_ways(value, bcd):
    assert cv.to_bcd(value) == bcd
    assert cv.from_bcd(bcd) == value


@pytest.mark.parametrize(
    "moment, record",
    [
        # Friday: PLC weekday 6 (1 = Sunday); 250 ms as 25 and a zero nibble.
        (datetime.datetime(2024, 5, 17, 13, 45, 30, 250000), "24 05 17 13 45 30 25 06"),
        (datetime.datetime(1999, 12, 31, 23, 59, 59, 999000), "99 12 31 23 59 59 99 96"),
        (datetime.datetime(2000, 2, 29, 0, 0, 0, 7000), "00 02 29 00 00 00 00 73"),
    ],
)
def test_plc_date_and_time_both_ways(moment, record):
    assert cv.plc_time_bytes(moment).hex(" ") == record
    assert cv.get_plc_time(bytes.fromhex(record)) == moment


@pytest.mark.parametrize(
    "days, seconds",
    [(0, 0), (12555, 13 * 3600 + 45 * 60 + 30), (3000, 86400 + 1), (65535, 86399)],
)
def test_iec_date_time_counts_from_1990(days, seconds):
    expected = datetime.datetime(1990, 1, 1) + datetime.timedelta(days=days, seconds=seconds)
    assert cv.iec_date_time(days, seconds) == expected
