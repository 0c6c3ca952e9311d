"""What a CorvaneError tells its reader, and the library's texts behind it."""

import pickle

import pytest

import corvane
from corvane import Cause, CorvaneError, Failure, LinkConnectionError, Result


@pytest.mark.parametrize(
    "code, text, operation, message",
    [
        (Result.TIMEOUT, "timeout", "read of item 7", "read of item 7: timeout (code 1005 TIMEOUT)"),
        (0xD209, "block does not exist", "", "block does not exist (code 0xD209)"),
        (-1, "no such link", "read_bytes", "read_bytes: no such link (code -1 BAD_LINK)"),
    ],
)
def test_message_names_operation_text_and_code(code, text, operation, message):
    error = CorvaneError(code, text, operation)
    assert str(error) == message
    copy = pickle.loads(pickle.dumps(error))
    assert (copy.code, copy.text, str(copy)) == (code, text, message)


@pytest.mark.parametrize(
    "code, text",
    [
        (Result.OK, "ok"),
        (Result.ITEM_ADDRESS_OUT_OF_RANGE, "address out of range"),
        (Result.TIMEOUT, "timeout"),
        (Result.PDU_SIZE, "incorrect PDU size"),
        (0xD209, "block does not exist"),
        (12345, "undefined message"),
    ],
)
def test_texts_come_from_the_library(native, code, text):
    corvane.create_links(1)
    try:
        assert corvane.error_text(code) == text
    finally:
        corvane.create_links(0)


REFUSED = Failure(
    Cause.REFUSED, Result.NO_EXCHANGE, True, 3, None, "connection refused (nothing listens on port 102)"
)
TIMED_OUT = "read_bytes: timeout (code 1005 TIMEOUT)"


@pytest.mark.parametrize(
    "failure, stale_value, message",
    [
        (REFUSED, None, f"{TIMED_OUT}: no connection: {REFUSED.text}"),
        (None, 7, f"{TIMED_OUT}: no connection"),
    ],
)
def test_connection_error_tells_its_cause(failure, stale_value, message):
    error = LinkConnectionError(Result.TIMEOUT, "timeout", "read_bytes", failure, stale_value)
    assert str(error) == message
    assert (error.cause, error.cause_text) == ((failure.cause, failure.text) if failure else (None, ""))
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), str(copy), copy.failure, copy.stale_value) == (type(error), message, failure, stale_value)
