"""An item's value tells whether the PLC gave it: nothing before the first
answer, and a stale mark once the connection is gone."""

import pytest

import corvane
from corvane import Area, Cause, CorvaneError, ItemType, LinkConnectionError, NotReadYet, Reading, Result

from simulator import TEST_DB
from waiting import eventually

OTHER_PAGE = 7  # items of a page that is not current are never read

# type, bit, the PLC's bytes, the Python value; a BIT never read must not pass for False
NEVER_READ = [
    (ItemType.WORD, 0, b"\x12\x34", 0x1234),
    (ItemType.BIT, 1, b"\x02", True),
]


@pytest.fixture
def other_page_away():
    corvane.set_current_page(0)
    yield
    corvane.set_current_page(0)


@pytest.mark.parametrize("item_type, bit, plc_bytes, value", NEVER_READ, ids=[c[0].name for c in NEVER_READ])
def test_no_value_before_the_plc_answered(link, other_page_away, item_type, bit, plc_bytes, value):
    waiting = link.add_item(Area.DB, TEST_DB, 50, item_type, bit=bit, page=OTHER_PAGE, refresh_ms=20)
    running = link.add_item(Area.DB, TEST_DB, 60, ItemType.WORD, refresh_ms=20)
    link.open()
    assert running.wait_updated(), "the link did not read its current page"
    link.write_bytes(Area.DB, TEST_DB, 50, plc_bytes)
    assert waiting.reading() == Reading(None, False)
    with pytest.raises(NotReadYet) as raised:
        waiting.value
    assert isinstance(raised.value, CorvaneError) and raised.value.code == Result.NO_DATA
    corvane.set_current_page(OTHER_PAGE)
    assert waiting.wait_updated()
    assert waiting.value == value
    assert waiting.reading() == Reading(value, False)


def stop_simulator(link, plcsim):
    plcsim.stop()


def close_link(link, plcsim):
    link.close()


# how the connection ends, and whether the link records a failure for it
@pytest.mark.parametrize("end, has_failure", [(stop_simulator, True), (close_link, False)], ids=["lost", "closed"])
def test_value_after_the_connection_ended_is_stale(link, plcsim, end, has_failure):
    item = link.add_item(Area.DB, TEST_DB, 0, ItemType.WORD, refresh_ms=20)
    link.open()
    assert link.wait_connected()
    link.write_bytes(Area.DB, TEST_DB, 0, b"\x12\x34")
    assert eventually(lambda: item.reading() == Reading(0x1234, False)), item.reading()
    end(link, plcsim)
    assert eventually(lambda: not link.connected)
    assert item.reading() == Reading(0x1234, True)
    if has_failure:
        assert eventually(lambda: link.failure() is not None), "the lost connection was not recorded"
    with pytest.raises(LinkConnectionError) as raised:
        item.value
    assert raised.value.stale_value == 0x1234
    assert (raised.value.failure is not None) == has_failure


def test_item_of_a_link_that_never_connected(unreachable):
    item = unreachable.add_item(Area.DB, TEST_DB, 0, ItemType.WORD, refresh_ms=20)
    unreachable.open()
    assert eventually(lambda: unreachable.failure() is not None)
    assert item.reading() == Reading(None, False)
    with pytest.raises(LinkConnectionError) as raised:
        item.value
    assert raised.value.stale_value is None
    assert raised.value.cause == Cause.REFUSED
