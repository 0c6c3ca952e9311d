"""Requests sent straight to the PLC: bytes, bits, the masked word, a block's
length, the clock, and the errors they raise."""

import datetime

import pytest

import corvane
from corvane import Area, CorvaneError, MaskOperation, Result

from simulator import DATA_BLOCKS, MISSING_DB, TEST_DB


def test_bytes_written_are_read_back(online):
    online.write_bytes(Area.DB, TEST_DB, 10, b"\xde\xad\xbe\xef")
    assert online.read_bytes(Area.DB, TEST_DB, 10, 4) == b"\xde\xad\xbe\xef"
    assert online.read_bytes(Area.DB, TEST_DB, 9, 6) == b"\x00\xde\xad\xbe\xef\x00"  # neighbours untouched
    online.write_bytes(Area.FLAGS, 0, 20, bytearray([0x81]))
    assert online.read_bytes(Area.FLAGS, 0, 20, 1) == b"\x81"


def test_bits_address_one_bit_of_a_byte(online):
    online.write_bytes(Area.DB, TEST_DB, 5, b"\x80")
    online.write_bits(Area.DB, TEST_DB, 5 * 8 + 2, [True])  # DBX5.2
    assert online.read_bytes(Area.DB, TEST_DB, 5, 1) == b"\x84"
    assert online.read_bits(Area.DB, TEST_DB, 5 * 8 + 2) == [True]
    assert online.read_bits(Area.DB, TEST_DB, 5 * 8 + 1) == [False]
    online.write_bits(Area.DB, TEST_DB, 5 * 8 + 7, [False])
    assert online.read_bytes(Area.DB, TEST_DB, 5, 1) == b"\x04"


@pytest.mark.parametrize(
    "operation, mask, after",
    [
        (MaskOperation.OR, 0x0001, b"\x12\x35"),
        (MaskOperation.AND, 0x00F0, b"\x00\x30"),
    ],
)
def test_word_mask_changes_the_word_in_the_plc(online, operation, mask, after):
    online.write_bytes(Area.DB, TEST_DB, 40, b"\x12\x34")
    online.write_word_mask(Area.DB, TEST_DB, 40, operation, mask)
    assert online.read_bytes(Area.DB, TEST_DB, 40, 2) == after


@pytest.mark.parametrize("db, length", [(number, length) for number, length in DATA_BLOCKS])
def test_data_block_lengths_are_unsigned(online, db, length):
    assert online.db_length(db) == length


def test_clock_is_set_and_read_as_datetime(online):
    moment = datetime.datetime(2023, 12, 31, 23, 59, 58, 120000)
    online.plc_time = moment
    # The simulator's clock runs on from the time set.
    assert moment <= online.plc_time < moment + datetime.timedelta(seconds=30)


@pytest.mark.parametrize(
    "request_, code, text",
    [
        (lambda link: link.read_bytes(Area.DB, MISSING_DB, 0, 4), Result.ITEM_NOT_AVAILABLE, "item not available"),
        (lambda link: link.write_bytes(Area.DB, MISSING_DB, 0, b"\x01"), Result.ITEM_NOT_AVAILABLE, "item not available"),
        (lambda link: link.db_length(MISSING_DB), 0xD209, "block does not exist"),
        (lambda link: link.read_bytes(Area.DB, TEST_DB, 0, 1000), Result.PDU_SIZE, "incorrect PDU size"),
        (lambda link: link.read_bytes(Area.DB, TEST_DB, -1, 2), Result.ITEM_ADDRESS_OUT_OF_RANGE, "address out of range"),
        (lambda link: link.read_bytes(Area.TIMERS, 0, 0, 3), Result.PDU_SIZE, "incorrect PDU size"),  # half a timer
    ],
)
def test_failed_requests_raise_the_library_code_and_text(online, request_, code, text):
    with pytest.raises(CorvaneError) as raised:
        request_(online)
    assert (raised.value.code, raised.value.text) == (code, text)
    assert raised.value.text == online.error_text(code)  # the library's own text
    assert online.connected  # a refused request leaves the connection up


def test_requests_on_a_closed_link_fail_without_reconnecting(online):
    online.close()
    with pytest.raises(CorvaneError) as raised:
        online.read_bytes(Area.DB, TEST_DB, 0, 4)
    assert raised.value.code == Result.NO_EXCHANGE
    assert raised.value.text == online.error_text(Result.NO_EXCHANGE)
    with pytest.raises(CorvaneError) as raised:
        online.db_length(TEST_DB)
    assert raised.value.code == Result.BAD_LINK
    assert not online.connected


def test_a_link_outside_the_table_raises(link):
    ghost = corvane.Link(5)
    with pytest.raises(CorvaneError) as raised:
        ghost.read_bytes(Area.DB, TEST_DB, 0, 1)
    assert raised.value.code == Result.BAD_LINK
    with pytest.raises(CorvaneError):
        ghost.configure_tcp("127.0.0.1")
    for ask in (ghost.failure, ghost.journal):
        with pytest.raises(CorvaneError) as raised:
            ask()
        assert raised.value.code == Result.BAD_LINK
