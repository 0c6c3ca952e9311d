"""A history of changes as CSV, one row per change, that a spreadsheet and
pandas read as they are (standard library only).

    with open("log.csv", "w", newline="") as out:
        log = corvane.CsvLog(out)
        for change in corvane.monitor(items, seconds=60):
            log.write(change)

The columns are time,name,value,stale,error: the time in ISO 8601 with
milliseconds and the UTC offset, the value as text (below), stale 1 or 0, and
the failure's text when the item failed. pandas:
pandas.read_csv("log.csv", parse_dates=["time"]) gives one row per change;
.pivot(index="time", columns="name", values="value") one column per tag.

Values as text: numbers as Python writes them, BOOL 1 or 0, durations in
seconds (S5TIME, TIME: "1.5"), dates and times in ISO 8601, bytes in hex,
strings as they are, arrays as a JSON list of their elements so written.
"""

import csv
import datetime
import json

COLUMNS = ("time", "name", "value", "stale", "error")


def _element(value):
    """A value as JSON-ready data: numbers stay numbers, the rest becomes text."""
    if isinstance(value, bool):
        return int(value)
    if isinstance(value, (int, float)):
        return value
    if isinstance(value, datetime.timedelta):
        return value.total_seconds()
    if isinstance(value, datetime.datetime):
        return value.isoformat(timespec="milliseconds")
    if isinstance(value, datetime.time):
        return value.isoformat(timespec="milliseconds")
    if isinstance(value, datetime.date):
        return value.isoformat()
    if isinstance(value, (bytes, bytearray)):
        return bytes(value).hex()
    if isinstance(value, (list, tuple)):
        return [_element(element) for element in value]
    return str(value)


def value_text(value):
    """A value as it stands in the log's value column; "" for None."""
    if value is None:
        return ""
    data = _element(value)
    if isinstance(data, list):
        return json.dumps(data, ensure_ascii=False)
    return data if isinstance(data, str) else repr(data) if isinstance(data, float) else str(data)


def change_row(change):
    """The CSV fields of one Change."""
    return [
        change.time.isoformat(timespec="milliseconds"),
        change.name,
        value_text(change.value),
        "1" if change.stale else "0",
        change.error or "",
    ]


class CsvLog:
    """Writes changes to an open text file (opened with newline=""), the header
    row first; flush after every row (flush=False leaves it to the file)."""

    def __init__(self, file, header=True, flush=True):
        self._file = file
        self._writer = csv.writer(file)
        self._flush = flush
        self.rows = 0
        if header:
            self._writer.writerow(COLUMNS)
            self._flushed()

    def write(self, change):
        self._writer.writerow(change_row(change))
        self.rows += 1
        self._flushed()

    def _flushed(self):
        if self._flush:
            self._file.flush()


def log_csv(changes, file, header=True):
    """Writes every change of an iterable (corvane.monitor's) to file as CSV;
    returns the number of rows written."""
    log = CsvLog(file, header=header)
    for change in changes:
        log.write(change)
    return log.rows
