"""What a link tells about itself beyond its state: the cause of its last
failure and its journal, as plain records."""

import datetime
from ctypes import byref
from typing import NamedTuple, Optional

from . import _native
from .constants import Cause, Result
from .errors import CorvaneError
from .systemtime import from_system_time

_JOURNAL_CHUNK = 256  # entries fetched per call; the journal keeps up to 10000


class Failure(NamedTuple):
    """The last failed connection attempt or request of a link since it was opened."""

    cause: Cause
    code: int  # the result code it ended with (see Result)
    definite: bool  # True when trying again at once will not help (refused, host not found ...)
    count: int  # failures since the link was opened, this one included
    time: Optional[datetime.datetime]  # local time, naive
    text: str  # what happened and what to check


class JournalEntry(NamedTuple):
    sequence: int  # 1, 2, 3 ... a gap shows entries dropped before they were read
    kind: int
    time: Optional[datetime.datetime]
    text: str


def _text(field):
    return bytes(field).split(b"\0", 1)[0].decode("utf-8", errors="replace")


def _time(record):
    """The record's moment, or None for one no calendar holds (never set)."""
    try:
        return from_system_time(record)
    except ValueError:
        return None


def _cause(value):
    try:
        return Cause(value)
    except ValueError:  # a cause newer than this package
        return value


def _raise_no_link(index):
    raise CorvaneError(Result.BAD_LINK, f"link {index} does not exist")


def read_failure(index):
    """The link's Failure, None when nothing failed."""
    record = _native.CvFailure()
    found = _native.library().GetLinkFailure(index, byref(record))
    if found < 0:
        _raise_no_link(index)
    if found == 0:
        return None
    return Failure(
        _cause(record.Cause), record.Code, bool(record.Definite), record.Count, _time(record.Time), _text(record.Text)
    )


def read_journal(index, after=0):
    """Every kept entry with a sequence number above after, oldest first."""
    entries = []
    chunk = (_native.CvJournalEntry * _JOURNAL_CHUNK)()
    while True:
        count = _native.library().ReadLinkJournal(index, after, chunk, _JOURNAL_CHUNK)
        if count < 0:
            _raise_no_link(index)
        for record in chunk[:count]:
            entries.append(JournalEntry(record.Sequence, record.Kind, _time(record.Time), _text(record.Text)))
        if count < _JOURNAL_CHUNK:
            return entries
        after = entries[-1].sequence


# The codes a request ends with when it finds no connection (the block length
# and clock requests answer BAD_LINK then).
_NO_CONNECTION_CODES = (Result.NO_EXCHANGE, Result.BAD_LINK)


def _says_only_no_connection(failure):
    return failure is not None and failure.cause == Cause.OTHER and failure.code in _NO_CONNECTION_CODES


def connection_failure(after, before):
    """The failure that tells why a link has no connection. A request that merely
    found none records a bare failure (Cause.OTHER, "no connection") over the
    cause of the connection attempt before it; then the failure read before the
    request tells more."""
    if _says_only_no_connection(after) and before is not None and not _says_only_no_connection(before):
        return before
    return after
