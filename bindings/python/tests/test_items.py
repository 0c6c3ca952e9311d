"""Items on a link against the simulator: the road of one read, typed values
both ways, writes that land, and the errors items raise."""

import struct

import pytest

import corvane
from corvane import Area, CorvaneError, ItemState, ItemType, Mode, Result

from simulator import MISSING_DB, TEST_DB
from waiting import eventually

VALUE_START = 100

# type, length, bit, the PLC's bytes, the Python value
TYPED_VALUES = [
    (ItemType.BYTE, 0, 0, b"\xab", 0xAB),
    (ItemType.CHAR, 0, 0, b"A", "A"),
    (ItemType.WORD, 0, 0, b"\xfe\xdc", 0xFEDC),
    (ItemType.INT, 0, 0, b"\xff\xfe", -2),
    (ItemType.DWORD, 0, 0, b"\xde\xad\xbe\xef", 0xDEADBEEF),
    (ItemType.DINT, 0, 0, b"\x80\x00\x00\x00", -(2**31)),
    (ItemType.REAL, 0, 0, struct.pack(">f", -1.5), -1.5),
    (ItemType.S5TIME, 0, 0, b"\x21\x23", 123.0),
    (ItemType.COUNTER, 0, 0, b"\x01\x23", 123),
    (ItemType.STRING, 10, 0, b"\x0a\x05hello" + bytes(5), "hello"),
    (ItemType.BIT, 0, 3, b"\x08", True),
    (ItemType.BLOCK, 4, 0, b"\x01\x02\x03\x04", b"\x01\x02\x03\x04"),
]


def opened(link):
    """Opens a link whose items are registered (item calls reach items from then on)."""
    link.open()
    assert link.wait_connected(timeout=5), "the link did not connect to the simulator"
    return link


def test_road_of_one_read(link):
    item = link.add_item(Area.DB, TEST_DB, 0, ItemType.WORD, refresh_ms=20)
    opened(link)
    assert item.wait_updated(timeout=5)
    assert item.value == 0
    link.write_bytes(Area.DB, TEST_DB, 0, b"\x12\x34")
    assert eventually(lambda: item.value == 0x1234), "the changed word did not arrive"
    assert item.status == ItemState.DONE
    assert (item.error_code, item.error_count) == (0, 0)
    assert link.online


@pytest.mark.parametrize("item_type, length, bit, plc_bytes, value", TYPED_VALUES, ids=[c[0].name for c in TYPED_VALUES])
def test_typed_value_is_read_from_plc_bytes(link, item_type, length, bit, plc_bytes, value):
    item = link.add_item(Area.DB, TEST_DB, VALUE_START, item_type, bit=bit, length=length, mode=Mode.ON_DEMAND_READ)
    opened(link).write_bytes(Area.DB, TEST_DB, VALUE_START, plc_bytes)
    read = item.value  # on demand: a read that starts after the call
    assert read == value and type(read) is type(value)


@pytest.mark.parametrize("item_type, length, bit, plc_bytes, value", TYPED_VALUES, ids=[c[0].name for c in TYPED_VALUES])
def test_typed_value_written_lands_as_plc_bytes(link, item_type, length, bit, plc_bytes, value):
    item = link.add_item(Area.DB, TEST_DB, VALUE_START, item_type, bit=bit, length=length, mode=Mode.ON_DEMAND)
    online = opened(link)
    item.value = value  # on demand: returns once the PLC took it
    assert online.read_bytes(Area.DB, TEST_DB, VALUE_START, len(plc_bytes)) == plc_bytes


@pytest.mark.parametrize(
    "item_type, value, plc_bytes",
    [
        (ItemType.WORD, -2, b"\xff\xfe"),  # an INT's pattern into a WORD
        (ItemType.DWORD, -1, b"\xff\xff\xff\xff"),
        (ItemType.CHAR, 0x42, b"B"),
        (ItemType.BIT, 1, b"\x08"),
        (ItemType.REAL, 3, struct.pack(">f", 3.0)),
    ],
)
def test_other_spellings_of_a_value_land_alike(link, item_type, value, plc_bytes):
    item = link.add_item(Area.DB, TEST_DB, VALUE_START, item_type, bit=3, mode=Mode.ON_DEMAND)
    online = opened(link)
    item.write(value)
    assert online.read_bytes(Area.DB, TEST_DB, VALUE_START, len(plc_bytes)) == plc_bytes


def test_cyclic_write_returns_at_once_and_lands(link):
    item = link.add_item(Area.DB, TEST_DB, 20, ItemType.DINT, mode=Mode.CYCLIC)
    online = opened(link)
    item.value = -123456
    expected = struct.pack(">i", -123456)
    assert eventually(lambda: online.read_bytes(Area.DB, TEST_DB, 20, 4) == expected)
    assert eventually(lambda: item.status == ItemState.DONE)
    assert item.value == -123456


def test_bits_written_leave_their_neighbours(link):
    item = link.add_item(Area.DB, TEST_DB, 30, ItemType.BIT, bit=4, mode=Mode.ON_DEMAND)
    online = opened(link)
    online.write_bytes(Area.DB, TEST_DB, 30, b"\x81")
    item.value = True
    assert online.read_bytes(Area.DB, TEST_DB, 30, 1) == b"\x91"
    item.value = False
    assert online.read_bytes(Area.DB, TEST_DB, 30, 1) == b"\x81"


def test_on_demand_read_of_a_missing_block_raises_its_code(link):
    item = link.add_item(Area.DB, MISSING_DB, 0, ItemType.WORD, mode=Mode.ON_DEMAND_READ)
    opened(link)
    with pytest.raises(CorvaneError) as raised:
        item.read()
    assert (raised.value.code, raised.value.text) == (Result.ITEM_NOT_AVAILABLE, "item not available")
    assert item.error_code == Result.ITEM_NOT_AVAILABLE
    assert item.error_text == "item not available"
    assert item.error_count >= 1


def test_cyclic_item_of_a_missing_block_raises_once_it_failed(link):
    good = link.add_item(Area.DB, TEST_DB, 0, ItemType.WORD, refresh_ms=20)
    bad = link.add_item(Area.DB, MISSING_DB, 0, ItemType.WORD, refresh_ms=20)
    opened(link)
    assert eventually(lambda: bad.error_code != 0)
    with pytest.raises(CorvaneError) as raised:
        bad.value
    assert raised.value.code == Result.ITEM_NOT_AVAILABLE
    assert good.wait_updated() and good.error_code == 0  # judged by its own return code


@pytest.mark.parametrize(
    "item_type, length, value, error",
    [
        (ItemType.BYTE, 0, 256, ValueError),
        (ItemType.BYTE, 0, -1, ValueError),
        (ItemType.INT, 0, 0x8000, ValueError),
        (ItemType.WORD, 0, "1", TypeError),
        (ItemType.WORD, 0, 1.0, TypeError),
        (ItemType.DWORD, 0, 2**32, ValueError),
        (ItemType.COUNTER, 0, 1000, ValueError),
        (ItemType.S5TIME, 0, 10000.0, ValueError),
        (ItemType.S5TIME, 0, -0.5, ValueError),
        (ItemType.REAL, 0, "1.5", TypeError),
        (ItemType.CHAR, 0, "ab", ValueError),
        (ItemType.BIT, 0, 2, ValueError),
        (ItemType.STRING, 5, "toolong", ValueError),
        (ItemType.STRING, 5, "\u20ac", ValueError),  # no Latin-1 character
        (ItemType.BLOCK, 4, b"\x01", ValueError),
    ],
)
def test_bad_values_are_refused_before_anything_is_queued(link, item_type, length, value, error):
    item = link.add_item(Area.DB, TEST_DB, 0, item_type, length=length, mode=Mode.CYCLIC)
    link.open()
    with pytest.raises(error):
        item.value = value
    assert item.status != ItemState.WRITE


@pytest.mark.parametrize("mode", [Mode.CYCLIC_READ, Mode.ON_DEMAND_READ])
def test_read_only_items_refuse_writes(link, mode):
    item = link.add_item(Area.DB, TEST_DB, 0, ItemType.WORD, mode=mode)
    with pytest.raises(ValueError, match="read-only"):
        item.value = 1


@pytest.mark.parametrize(
    "area, db, start, item_type, length",
    [
        (Area.DB, TEST_DB, -1, ItemType.WORD, 0),  # negative start
        (Area.DB, 70000, 0, ItemType.WORD, 0),  # DB number beyond 16 bits
        (Area.DB, TEST_DB, 2**21, ItemType.WORD, 0),  # beyond what a request addresses
        (Area.TIMERS, 0, 0, ItemType.BYTE, 0),  # half a timer
        (Area.DB, TEST_DB, 0, ItemType.STRING, 0),  # a string without capacity
    ],
)
def test_items_the_link_cannot_carry_are_refused(link, area, db, start, item_type, length):
    with pytest.raises(ValueError):
        link.add_item(area, db, start, item_type, length=length)
    assert corvane.items_count() == 0


def test_cleared_items_are_gone(link):
    item = link.add_item(Area.DB, TEST_DB, 0, ItemType.WORD)
    link.add_item(Area.DB, TEST_DB, 2, ItemType.WORD)
    link.open()
    assert corvane.items_count() == 2
    assert item.status in (ItemState.READ, ItemState.DONE)
    link.clear_items()
    assert corvane.items_count() == 0
    with pytest.raises(LookupError):
        item.status
    with pytest.raises(LookupError):
        item.value


def test_link_as_context_manager_opens_and_closes(link):
    with link as opened:
        assert opened is link and link.opened
        assert link.wait_connected(timeout=5)
    assert not link.opened
    assert not link.connected


def test_current_page_keeps_its_sign(native):
    try:
        corvane.set_current_page(-2)  # travels back in a 32-bit carrier
        assert corvane.current_page() == -2
    finally:
        corvane.set_current_page(0)
    assert corvane.current_page() == 0
