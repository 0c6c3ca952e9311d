"""What a link tells about its failures: the cause of the last one, its
journal, and the connection errors that carry that cause."""

import datetime

import pytest

from corvane import Area, Cause, ItemType, LinkConnectionError, Mode, Result

from simulator import TEST_DB
from waiting import eventually


def refused_once(link):
    """Opens a link aimed at nothing and waits (bounded) for its first refused attempt."""
    link.open()
    assert eventually(lambda: link.failure() is not None), "no failed connection attempt was recorded"
    return link


def test_nothing_failed_on_a_good_connection(online):
    assert online.failure() is None


def test_refused_connection_is_recorded_with_its_cause(unreachable):
    failure = refused_once(unreachable).failure()
    assert failure.cause == Cause.REFUSED and failure.definite
    assert str(unreachable.port) in failure.text
    assert failure.count >= 1 and failure.code != Result.OK
    assert abs(failure.time - datetime.datetime.now()) < datetime.timedelta(minutes=5)  # local time


def _direct(request):
    return lambda link: (lambda: request(link))


def _on_demand_item(action):
    def prepare(link):  # items before opening
        item = link.add_item(Area.DB, TEST_DB, 0, ItemType.WORD, mode=Mode.ON_DEMAND)
        return lambda: action(item)

    return prepare


# How a call meets a link without a connection: prepared before the link opens.
WITHOUT_CONNECTION = {
    "read_bytes": _direct(lambda link: link.read_bytes(Area.DB, TEST_DB, 0, 2)),
    "write_bytes": _direct(lambda link: link.write_bytes(Area.DB, TEST_DB, 0, b"\x01")),
    "write_bits": _direct(lambda link: link.write_bits(Area.DB, TEST_DB, 0, [True])),
    "db_length": _direct(lambda link: link.db_length(TEST_DB)),  # the library answers BAD_LINK here
    "plc_time": _direct(lambda link: link.plc_time),
    "item read": _on_demand_item(lambda item: item.read()),
    "item write": _on_demand_item(lambda item: item.write(1)),
}


@pytest.mark.parametrize("prepare", WITHOUT_CONNECTION.values(), ids=WITHOUT_CONNECTION.keys())
def test_calls_without_a_connection_carry_its_cause(unreachable, prepare):
    act = prepare(unreachable)
    refused_once(unreachable)
    with pytest.raises(LinkConnectionError) as raised:
        act()
    error = raised.value
    assert error.code != Result.OK and error.text
    assert error.cause == Cause.REFUSED, error.failure
    assert str(unreachable.port) in error.cause_text
    assert error.cause_text in str(error)


def test_journal_hands_out_its_entries_by_sequence(online):
    entries = online.journal()
    assert entries, "a link that connected journals it"
    assert [entry.sequence for entry in entries] == list(range(1, len(entries) + 1))
    assert all(entry.text and entry.time is not None for entry in entries)
    newer = online.journal(after=entries[0].sequence)
    assert newer[: len(entries) - 1] == entries[1:]
    assert all(entry.sequence > entries[-1].sequence for entry in online.journal(after=entries[-1].sequence))


def test_journal_longer_than_one_fetch_comes_whole(unreachable):
    # Each close of the link leaves an entry: enough of them to need several
    # fetches of the journal.
    refused_once(unreachable)
    for _ in range(600):
        unreachable.close()
    sequences = [entry.sequence for entry in unreachable.journal()]
    assert len(sequences) >= 600
    assert sequences == list(range(sequences[0], sequences[0] + len(sequences)))
    tail = unreachable.journal(after=sequences[-300])
    assert [entry.sequence for entry in tail][:299] == sequences[-299:]
