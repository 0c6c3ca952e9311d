"""Items by address (Link.item): every type both ways against the simulator,
the value checked in the simulator's memory, arrays at odd addresses, across a
request's size and across several block items, and the S7-200 notation."""

import datetime
import math
import struct

import pytest

import corvane
from corvane import AddressError, Area, CpuType, ItemState, Mode, Reading

from simulator import DATA_BLOCKS, TEST_DB, PlcSim, program_path
from waiting import eventually

D = datetime
# address (in DB 42 unless it names another area), the Python value, the PLC's bytes there
TYPED = [
    ("DB42.DBX1.3", True, b"\x08"),
    ("DB42.DBB1", 0xAB, b"\xab"),
    ("DB42.DBB1:SINT", -5, b"\xfb"),
    ("DB42.DBB1:USINT", 200, b"\xc8"),
    ("DB42.DBB1:CHAR", "\u00e9", b"\xe9"),
    ("DB42.DBW1", 0xBEEF, b"\xbe\xef"),
    ("DB42.DBW1:INT", -1234, b"\xfb\x2e"),
    ("DB42.DBW1:UINT", 65535, b"\xff\xff"),
    ("DB42.DBD1", 0xDEADBEEF, b"\xde\xad\xbe\xef"),
    ("DB42.DBD1:DINT", -2, b"\xff\xff\xff\xfe"),
    ("DB42.DBD1:UDINT", 4294967294, b"\xff\xff\xff\xfe"),
    ("DB42.DBD1:REAL", -2.5, b"\xc0\x20\x00\x00"),
    ("DB42.DBB1:LREAL", 1.0 / 3.0, struct.pack(">d", 1.0 / 3.0)),
    ("DB42.DBW1:S5TIME", D.timedelta(seconds=12.3), b"\x11\x23"),
    ("DB42.DBD1:TIME", D.timedelta(seconds=-1.5), b"\xff\xff\xfa\x24"),
    ("DB42.DBD1:TIME", D.timedelta(days=24, hours=20, minutes=31, seconds=23, milliseconds=647), b"\x7f\xff\xff\xff"),
    ("DB42.DBW1:DATE", D.date(2026, 12, 17), (D.date(2026, 12, 17) - D.date(1990, 1, 1)).days.to_bytes(2, "big")),
    ("DB42.DBW1:DATE", D.date(1990, 1, 1), b"\x00\x00"),
    ("DB42.DBD1:TOD", D.time(23, 59, 59, 999000), (86399999).to_bytes(4, "big")),
    ("DB42.DBB1:DT", D.datetime(2011, 3, 5, 14, 51, 42, 123000), bytes.fromhex("1103051451421237")),
    ("DB42.DBB1:DT", D.datetime(1999, 12, 31, 23, 59, 59, 999000), bytes.fromhex("9912312359599996")),
    ("DB42.DBB1:STRING[6]", "ab\x00c", b"\x06\x04ab\x00c\x00\x00"),  # a zero inside counts
    ("DB42.DBB1:BYTES[3]", b"\x01\x02\x03", b"\x01\x02\x03"),
    ("T5", D.timedelta(seconds=12.3), b"\x11\x23"),
    ("C3", 42, b"\x00\x42"),
    ("%MW20:INT", -3, b"\xff\xfd"),
    # Arrays, at odd addresses.
    ("DB42.DBW1:INT[3]", [1, -2, 3], b"\x00\x01\xff\xfe\x00\x03"),
    ("DB42.DBB1:USINT[3]", [1, 2, 255], b"\x01\x02\xff"),
    ("DB42.DBB1:CHAR[3]", ["a", "b", "c"], b"abc"),
    ("DB42.DBD3:REAL[2]", [1.0, -2.5], b"\x3f\x80\x00\x00\xc0\x20\x00\x00"),
    ("DB42.DBB3:LREAL[2]", [0.5, -1.0], struct.pack(">dd", 0.5, -1.0)),
    ("DB42.DBD1:TIME[2]", [D.timedelta(0), D.timedelta(milliseconds=1)], bytes(7) + b"\x01"),
    ("DB42.DBW1:DATE[2]", [D.date(1990, 1, 2), D.date(1990, 1, 3)], b"\x00\x01\x00\x02"),
    ("DB42.DBD1:TOD[2]", [D.time(0), D.time(0, 0, 1)], bytes(4) + b"\x00\x00\x03\xe8"),
    ("DB42.DBB1:DT[2]", [D.datetime(2000, 1, 1), D.datetime(2037, 12, 31, 23, 59, 59)],
     bytes.fromhex("0001010000000007") + bytes.fromhex("3712312359590005")),
    ("DB42.DBB3:STRING[4][2]", ["ab", "wxyz"], b"\x04\x02ab\x00\x00\x04\x04wxyz"),
    ("DB42.DBW1:S5TIME[2]", [D.timedelta(seconds=1), D.timedelta(seconds=9990)], b"\x01\x00\x39\x99"),
    ("DB42.DBX1.6:BOOL[4]", [True, False, True, True], b"\x40\x03"),
]


def where(address):
    """Area, DB, start and byte count of the PLC's bytes behind an address."""
    parsed = corvane.parse_address(address)
    return parsed.area, parsed.db, parsed.start, parsed.size


DIRECT_CHUNK = 200  # bytes a direct request of the simulator's PDU carries


def read_memory(link, area, db, start, size):
    """The simulator's bytes, in as many direct requests as they take."""
    return b"".join(
        link.read_bytes(area, db, start + at, min(DIRECT_CHUNK, size - at)) for at in range(0, size, DIRECT_CHUNK)
    )


def write_memory(link, area, db, start, data):
    for at in range(0, len(data), DIRECT_CHUNK):
        link.write_bytes(area, db, start + at, data[at : at + DIRECT_CHUNK])


def opened(link):
    link.open()
    assert link.wait_connected(timeout=5), "the link did not connect to the simulator"
    return link


def same(left, right):
    if isinstance(left, float):
        return math.isclose(left, right, rel_tol=1e-15) and type(left) is type(right)
    if isinstance(left, list):
        return len(left) == len(right) and all(same(a, b) for a, b in zip(left, right))
    return left == right and type(left) is type(right)


@pytest.mark.parametrize("address, value, plc_bytes", TYPED, ids=[case[0] for case in TYPED])
def test_value_is_read_from_the_plc_bytes(link, address, value, plc_bytes):
    item = link.item(address, mode=Mode.ON_DEMAND_READ)
    area, db, start, size = where(address)
    assert size == len(plc_bytes)
    opened(link).write_bytes(area, db, start, plc_bytes)
    read = item.value  # on demand: a read that starts after the call
    assert same(read, value), (read, value)


@pytest.mark.parametrize("address, value, plc_bytes", TYPED, ids=[case[0] for case in TYPED])
def test_value_written_lands_as_the_plc_bytes(link, address, value, plc_bytes):
    item = link.item(address, mode=Mode.ON_DEMAND)
    area, db, start, size = where(address)
    online = opened(link)
    if area == Area.DB:
        online.write_bytes(area, db, start - 1, b"\x5a" + bytes(size) + b"\xa5")  # its neighbours
    item.value = value  # on demand: returns once the PLC took it
    assert online.read_bytes(area, db, start, size) == plc_bytes
    if area == Area.DB:
        assert online.read_bytes(area, db, start - 1, 1) == b"\x5a"
        assert online.read_bytes(area, db, start + size, 1) == b"\xa5"


def test_bool_array_leaves_the_other_bits_of_its_bytes(link):
    item = link.item("DB42.DBX10.6:BOOL[4]", mode=Mode.ON_DEMAND)
    online = opened(link)
    online.write_bytes(Area.DB, TEST_DB, 10, b"\x3f\xfc")  # every bit around them set
    item.value = [False, True, False, False]
    assert online.read_bytes(Area.DB, TEST_DB, 10, 2) == b"\xbf\xfc"
    assert item.value == [False, True, False, False]


# An S7 PDU of the simulator holds 240 bytes: 300 bytes take two requests, and
# 2400 bytes three block items of at most 1024 bytes.
@pytest.mark.parametrize(
    "address, fmt, values",
    [
        ("DB2.DBW1:INT[150]", ">150h", [i * 211 - 15000 for i in range(150)]),
        ("DB2.DBD3:REAL[600]", ">600f", [float(i) - 299.5 for i in range(600)]),
        ("DB2.DBB5:LREAL[200]", ">200d", [i / 7 for i in range(200)]),
    ],
    ids=["300 bytes", "2400 bytes", "1600 bytes of LREAL"],
)
def test_array_across_requests_and_block_items(link, address, fmt, values):
    writer = link.item(address, mode=Mode.ON_DEMAND)
    reader = link.item(address, mode=Mode.ON_DEMAND_READ)
    area, db, start, size = where(address)
    assert all(part.length <= 1024 for part in writer.items)
    online = opened(link)
    writer.value = values
    assert struct.unpack(fmt, read_memory(online, area, db, start, size)) == tuple(values)
    backwards = values[::-1]
    write_memory(online, area, db, start, struct.pack(fmt, *backwards))
    assert reader.value == backwards


def test_cyclic_array_and_its_reading(link):
    item = link.item("DB42.DBW1:INT[2]", refresh_ms=20)
    online = opened(link)
    assert item.wait_updated(timeout=5)
    online.write_bytes(Area.DB, TEST_DB, 1, b"\x00\x07\xff\xff")
    assert eventually(lambda: item.reading() == Reading([7, -1], False)), item.reading()
    item.value = [8, 9]  # cyclic: queued, returns at once
    assert eventually(lambda: online.read_bytes(Area.DB, TEST_DB, 1, 4) == b"\x00\x08\x00\x09")


# address, a value it cannot hold, the error
BAD_VALUES = [
    ("DB42.DBW0:INT", 40000, ValueError),
    ("DB42.DBW0", -1, ValueError),  # a WORD is unsigned: points to :INT
    ("DB42.DBB0:SINT", 128, ValueError),
    ("DB42.DBD0:UDINT", 2**32, ValueError),
    ("DB42.DBW0:UINT", 1.0, TypeError),
    ("DB42.DBD0:REAL", 1e39, ValueError),
    ("DB42.DBD0:REAL", "1", TypeError),
    ("DB42.DBD0:TIME", 1.5, TypeError),
    ("DB42.DBD0:TIME", D.timedelta(microseconds=1500), ValueError),
    ("DB42.DBD0:TIME", D.timedelta(days=25), ValueError),
    ("DB42.DBW0:S5TIME", D.timedelta(seconds=9991), ValueError),
    ("DB42.DBW0:S5TIME", D.timedelta(seconds=-1), ValueError),
    ("DB42.DBW0:DATE", D.datetime(2020, 1, 1), TypeError),
    ("DB42.DBW0:DATE", D.date(1989, 12, 31), ValueError),
    ("DB42.DBD0:TOD", D.time(1, 2, 3, 500), ValueError),
    ("DB42.DBB0:DT", D.datetime(2038, 1, 1), ValueError),
    ("DB42.DBB0:DT", D.date(2020, 1, 1), TypeError),
    ("DB42.DBB0:CHAR", "ab", ValueError),
    ("DB42.DBB0:STRING[3]", "abcd", ValueError),
    ("DB42.DBB0:STRING[3]", "\u20ac", ValueError),
    ("DB42.DBB0:BYTES[2]", b"\x01", ValueError),
    ("DB42.DBX0.0", 2, ValueError),
    ("DB42.DBW0:INT[2]", [1], ValueError),
    ("DB42.DBW0:INT[2]", [1, 40000], ValueError),
    ("DB42.DBW0:INT[2]", 1, TypeError),
    ("DB42.DBB0:CHAR[2]", "ab", TypeError),
    ("C3", 1000, ValueError),
]


@pytest.mark.parametrize("address, value, error", BAD_VALUES, ids=[f"{c[0]}={c[1]!r}" for c in BAD_VALUES])
def test_value_the_type_cannot_hold_is_refused_before_anything_is_queued(link, address, value, error):
    item = link.item(address, mode=Mode.CYCLIC)
    link.open()
    with pytest.raises(error):
        item.value = value
    assert all(part.status != ItemState.WRITE for part in item.items)


def test_plc_bytes_no_time_of_day_stands_for_raise_on_read(link):
    item = link.item("DB42.DBD0:TOD", mode=Mode.ON_DEMAND_READ)
    opened(link).write_bytes(Area.DB, TEST_DB, 0, (86400000).to_bytes(4, "big"))
    with pytest.raises(ValueError, match="past the end of a day"):
        item.value


def test_bad_address_is_refused_before_any_item_is_added(link):
    with pytest.raises(AddressError, match='bad address "DB42.DBW0:REAL": REAL needs a double word'):
        link.item("DB42.DBW0:REAL")
    assert corvane.items_count() == 0


def test_item_named_by_its_canonical_address(link):
    item = link.item("%db42.dbd4:real[2]")
    assert item.name == "DB42.DBD4:REAL[2]"
    assert link.item("MW0", name="uptime").name == "uptime"


def test_s5time_read_as_the_library_reads_it(native):
    for word in range(0, 0x10000, 13):  # every base, digits above 9 and bits 14-15 among them
        duration = corvane.values.decode("S5TIME", word.to_bytes(2, "big"))
        assert math.isclose(duration.total_seconds(), corvane.conversions.s5time_to_seconds(word), rel_tol=1e-6)


@pytest.fixture
def s7_200():
    """A simulated S7-200 (V memory is DB 1) and a link to it with cpu 200."""
    program = program_path()
    if program is None:
        pytest.skip("CORVANE_PLCSIM does not name the simulator programme")
    sim = PlcSim(program, DATA_BLOCKS, cpu=200).start()
    try:
        yield corvane.tcp_link(sim.address, cpu=CpuType.S7_200, timeout_ms=1000, retries=1)
    finally:
        corvane.create_links(0)
        sim.stop()


@pytest.mark.parametrize(
    "address, value, area, start, plc_bytes",
    [
        ("VW10:INT", -2, Area.DB, 10, b"\xff\xfe"),
        ("VD12:REAL", 1.0, Area.DB, 12, b"\x3f\x80\x00\x00"),
        ("V16.2", True, Area.DB, 16, b"\x04"),
        ("VB17:STRING[3]", "abc", Area.DB, 17, b"\x03\x03abc"),
        ("AQW2", 0x1234, Area.ANALOG_OUTPUTS_200, 2, b"\x12\x34"),
        ("AIW4:INT[2]", [-1, 1], Area.ANALOG_INPUTS_200, 4, b"\xff\xff\x00\x01"),
        ("MW2", 7, Area.FLAGS, 2, b"\x00\x07"),
    ],
)
def test_s7_200_notation_both_ways(native, s7_200, address, value, area, start, plc_bytes):
    writer = s7_200.item(address, mode=Mode.ON_DEMAND)
    reader = s7_200.item(address, mode=Mode.ON_DEMAND_READ)
    online = opened(s7_200)
    writer.value = value
    assert online.read_bytes(area, 1 if area == Area.DB else 0, start, len(plc_bytes)) == plc_bytes
    online.write_bytes(area, 1 if area == Area.DB else 0, start, bytes(len(plc_bytes)))
    assert reader.value in (0, 0.0, False, "", [0, 0])
    online.write_bytes(area, 1 if area == Area.DB else 0, start, plc_bytes)
    assert reader.value == value
