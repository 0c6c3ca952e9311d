"""The tool's address notation read in Python: what each form means, its
canonical text, and the tool's complaint for each bad form (no library needed)."""

import pytest

from corvane import Address, AddressError, Area, CpuType, parse_address

# text, (area, db, start, bit, kind, length, count), canonical text
GOOD = [
    ("DB10.DBW4", (Area.DB, 10, 4, 0, "WORD", 0, None), "DB10.DBW4"),
    ("DB10.DBX4.1", (Area.DB, 10, 4, 1, "BOOL", 0, None), "DB10.DBX4.1"),
    ("db1.dbd8:real", (Area.DB, 1, 8, 0, "REAL", 0, None), "DB1.DBD8:REAL"),
    ("DB1.DBB10:STRING[20]", (Area.DB, 1, 10, 0, "STRING", 20, None), "DB1.DBB10:STRING[20]"),
    ("DB1.DBB10:STRING", (Area.DB, 1, 10, 0, "STRING", 254, None), "DB1.DBB10:STRING[254]"),
    ("DB1.DBB0:BYTES[4]", (Area.DB, 1, 0, 0, "BYTES", 4, None), "DB1.DBB0:BYTES[4]"),
    ("MW20", (Area.FLAGS, 0, 20, 0, "WORD", 0, None), "MW20"),
    ("%MW20", (Area.FLAGS, 0, 20, 0, "WORD", 0, None), "MW20"),
    ("%DB1.DBW0:INT", (Area.DB, 1, 0, 0, "INT", 0, None), "DB1.DBW0:INT"),
    ("M10.0", (Area.FLAGS, 0, 10, 0, "BOOL", 0, None), "M10.0"),
    ("IB0", (Area.INPUTS, 0, 0, 0, "BYTE", 0, None), "IB0"),
    ("E0.3", (Area.INPUTS, 0, 0, 3, "BOOL", 0, None), "I0.3"),
    ("AW2", (Area.OUTPUTS, 0, 2, 0, "WORD", 0, None), "QW2"),
    ("QD4:DINT", (Area.OUTPUTS, 0, 4, 0, "DINT", 0, None), "QD4:DINT"),
    ("MX1.2", (Area.FLAGS, 0, 1, 2, "BOOL", 0, None), "M1.2"),
    ("T5", (Area.TIMERS, 0, 5, 0, "S5TIME", 0, None), "T5"),
    ("Z3", (Area.COUNTERS, 0, 3, 0, "COUNTER", 0, None), "C3"),
    ("%C3", (Area.COUNTERS, 0, 3, 0, "COUNTER", 0, None), "C3"),
    # The types of issue 26 and their widths.
    ("DB1.DBB0:SINT", (Area.DB, 1, 0, 0, "SINT", 0, None), "DB1.DBB0:SINT"),
    ("DB1.DBB0:USINT", (Area.DB, 1, 0, 0, "USINT", 0, None), "DB1.DBB0:USINT"),
    ("DB1.DBW0:UINT", (Area.DB, 1, 0, 0, "UINT", 0, None), "DB1.DBW0:UINT"),
    ("DB1.DBD0:UDINT", (Area.DB, 1, 0, 0, "UDINT", 0, None), "DB1.DBD0:UDINT"),
    ("DB1.DBB0:LREAL", (Area.DB, 1, 0, 0, "LREAL", 0, None), "DB1.DBD0:LREAL"),
    ("DB1.DBD0:LREAL", (Area.DB, 1, 0, 0, "LREAL", 0, None), "DB1.DBD0:LREAL"),
    ("DB1.DBD0:TIME", (Area.DB, 1, 0, 0, "TIME", 0, None), "DB1.DBD0:TIME"),
    ("DB1.DBW0:DATE", (Area.DB, 1, 0, 0, "DATE", 0, None), "DB1.DBW0:DATE"),
    ("DB1.DBD0:TOD", (Area.DB, 1, 0, 0, "TIME_OF_DAY", 0, None), "DB1.DBD0:TIME_OF_DAY"),
    ("DB1.DBD0:TIME_OF_DAY", (Area.DB, 1, 0, 0, "TIME_OF_DAY", 0, None), "DB1.DBD0:TIME_OF_DAY"),
    ("DB1.DBB0:DT", (Area.DB, 1, 0, 0, "DATE_AND_TIME", 0, None), "DB1.DBB0:DATE_AND_TIME"),
    ("DB1.DBW0:S5TIME", (Area.DB, 1, 0, 0, "S5TIME", 0, None), "DB1.DBW0:S5TIME"),
    ("DB1.DBB3:CHAR", (Area.DB, 1, 3, 0, "CHAR", 0, None), "DB1.DBB3:CHAR"),
    # Arrays on any of them.
    ("DB1.DBW0:INT[10]", (Area.DB, 1, 0, 0, "INT", 0, 10), "DB1.DBW0:INT[10]"),
    ("DB1.DBW1:WORD[3]", (Area.DB, 1, 1, 0, "WORD", 0, 3), "DB1.DBW1:WORD[3]"),
    ("DB1.DBX4.6:BOOL[12]", (Area.DB, 1, 4, 6, "BOOL", 0, 12), "DB1.DBX4.6:BOOL[12]"),
    ("DB1.DBB10:STRING[8][3]", (Area.DB, 1, 10, 0, "STRING", 8, 3), "DB1.DBB10:STRING[8][3]"),
    ("DB1.DBB0:CHAR[5]", (Area.DB, 1, 0, 0, "CHAR", 0, 5), "DB1.DBB0:CHAR[5]"),
    ("%MD0:REAL[4]", (Area.FLAGS, 0, 0, 0, "REAL", 0, 4), "MD0:REAL[4]"),
]


@pytest.mark.parametrize("text, fields, canonical", GOOD, ids=[case[0] for case in GOOD])
def test_address_means_what_the_tool_reads(text, fields, canonical):
    address = parse_address(text)
    assert tuple(address[:7]) == fields
    assert address.text == canonical
    assert parse_address(canonical) == address  # the canonical text reads back the same


# text under cpu 200, (area, db, start, bit, kind), canonical text
GOOD_200 = [
    ("VW10", (Area.DB, 1, 10, 0, "WORD"), "VW10"),
    ("VB3", (Area.DB, 1, 3, 0, "BYTE"), "VB3"),
    ("VD4:REAL", (Area.DB, 1, 4, 0, "REAL"), "VD4:REAL"),
    ("V10.3", (Area.DB, 1, 10, 3, "BOOL"), "V10.3"),
    ("%VW0:INT[4]", (Area.DB, 1, 0, 0, "INT"), "VW0:INT[4]"),
    ("AIW4", (Area.ANALOG_INPUTS_200, 0, 4, 0, "WORD"), "AIW4"),
    ("AQW2:INT", (Area.ANALOG_OUTPUTS_200, 0, 2, 0, "INT"), "AQW2:INT"),
    ("I0.1", (Area.INPUTS, 0, 0, 1, "BOOL"), "I0.1"),
    ("QB0", (Area.OUTPUTS, 0, 0, 0, "BYTE"), "QB0"),
    ("MW2", (Area.FLAGS, 0, 2, 0, "WORD"), "MW2"),
    ("T37", (Area.TIMERS, 0, 37, 0, "S5TIME"), "T37"),
    ("C1", (Area.COUNTERS, 0, 1, 0, "COUNTER"), "C1"),
    ("DB1.DBW10", (Area.DB, 1, 10, 0, "WORD"), "DB1.DBW10"),  # V memory as the library sees it
]


@pytest.mark.parametrize("text, fields, canonical", GOOD_200, ids=[case[0] for case in GOOD_200])
def test_s7_200_notation_with_cpu_200(text, fields, canonical):
    address = parse_address(text, cpu=CpuType.S7_200)
    assert tuple(address[:5]) == fields
    assert address.text == canonical


# text, the complaint after 'bad address "<text>": ' (the tool's own texts)
BAD = [
    ("", "empty"),
    ("X1", "unknown area X (DB, I, Q, M, T or C)"),
    ("1", "an address begins with its area: DB, I, Q, M, T or C"),
    ("DB", "missing data block number after DB"),
    ("DB0.DBW0", "data block number 0 is not in 1..65535"),
    ("DB65536.DBW0", "data block number 65536 is not in 1..65535"),
    ("DB1.DBQ0", "expected .DBX, .DBB, .DBW or .DBD after DB1"),
    ("DB1.DBW", "missing byte address"),
    ("DB1.DBX0", "missing bit number (a bit address ends in .0 to .7)"),
    ("DB1.DBX0.", "missing bit number after '.'"),
    ("DB1.DBX0.8", "bit 8 is not in 0..7"),
    ("MW0.1", "a bit number belongs on a bit address only (DBX, M10.0 ...)"),
    ("T", "missing timer number"),
    ("C", "missing counter number"),
    ("T16777216", "timer number beyond what one request can carry (at most 16777215)"),
    ("T5:INT", "timers and counters take no type"),
    ("MW0:", "missing type after ':'"),
    ("MW0:REAL", "REAL needs a double word address (DBD, MD, ID, QD)"),
    ("MD0:INT", "INT needs a word address (DBW, MW, IW, QW)"),
    ("MB0:LREAL[2]x", 'unexpected "x" at the end'),
    ("MW0:TIME", "TIME needs a double word address (DBD, MD, ID, QD)"),
    ("MD0:DATE", "DATE needs a word address (DBW, MW, IW, QW)"),
    ("MD0:DT", "DT needs a byte address (DBB, MB, IB, QB)"),
    ("M0.0:INT", "INT needs a word address (DBW, MW, IW, QW)"),
    ("MW0:BOOL", "BOOL needs a bit address (DBX, M10.0 ...)"),
    ("MB0:BYTES", "BYTES needs its count, as in BYTES[4]"),
    ("MB0:BYTES[0]", "BYTES length 0 is not in 1..1024"),
    ("MB0:STRING[255]", "STRING length 255 is not in 1..254"),
    ("MB0:STRING[", "missing length in STRING[...]"),
    ("MB0:STRING[4", "missing ']' after STRING[4"),
    ("MW0:INT[0]", "INT array length 0 is not in 1..65535"),
    ("MW0:INT[", "missing array length in INT[...]"),
    ("MW0 ", 'unexpected " " at the end'),
    ("MB2097152", "beyond what one request can carry (byte addresses end at 2097151)"),
    ("MW2097151", "beyond what one request can carry (byte addresses end at 2097151)"),
    ("MW2097000:INT[100]", "beyond what one request can carry (byte addresses end at 2097151)"),
    ("VW10", "unknown area VW (DB, I, Q, M, T or C; V, AIW and AQW are S7-200 areas, taken with cpu 200)"),
    ("AIW0", "unknown area AIW (DB, I, Q, M, T or C; V, AIW and AQW are S7-200 areas, taken with cpu 200)"),
]


@pytest.mark.parametrize("text, problem", BAD, ids=[case[0] or "empty" for case in BAD])
def test_bad_address_says_what_is_wrong(text, problem):
    with pytest.raises(AddressError) as raised:
        parse_address(text)
    assert str(raised.value) == f'bad address "{text}": {problem}'
    assert isinstance(raised.value, ValueError)


BAD_200 = [
    ("SM0.0", "the library reaches no SM area of an S7-200 (only V, I, Q, M, AIW, AQW, T, C or DB)"),
    ("HC0", "the library reaches no HC area of an S7-200 (only V, I, Q, M, AIW, AQW, T, C or DB)"),
    ("AI0", "AI takes words only (AIW0, AIW2 ...)"),
    ("V10", "missing bit number (a bit address ends in .0 to .7)"),
    ("VW0:REAL", "REAL needs a double word address (DBD, MD, ID, QD)"),
    ("X0", "unknown area X (V, I, Q, M, AIW, AQW, T, C or DB)"),
]


@pytest.mark.parametrize("text, problem", BAD_200, ids=[case[0] for case in BAD_200])
def test_bad_s7_200_address_says_what_is_wrong(text, problem):
    with pytest.raises(AddressError) as raised:
        parse_address(text, cpu=CpuType.S7_200)
    assert str(raised.value) == f'bad address "{text}": {problem}'


def test_sizes_of_what_an_address_covers():
    assert parse_address("DB1.DBB0:LREAL[3]").size == 24
    assert parse_address("DB1.DBB0:STRING[10][2]").size == 24
    assert parse_address("DB1.DBX0.7:BOOL[2]").size == 2  # bits 0.7 and 1.0
    assert parse_address("DB1.DBX0.0:BOOL[8]").size == 1
    assert parse_address("DB1.DBB0:DT").size == 8
    assert isinstance(parse_address("T1"), Address)


def test_an_address_is_text():
    with pytest.raises(TypeError):
        parse_address(20)
