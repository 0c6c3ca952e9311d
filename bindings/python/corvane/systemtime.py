"""datetime to and from the library's SYSTEMTIME record. A PLC clock keeps no
time zone, so the wall-clock fields travel as they are and come back naive."""

import datetime

from ._native import CvSystemTime


def to_system_time(moment):
    """A CvSystemTime holding a datetime's fields (milliseconds truncated)."""
    return CvSystemTime(
        wYear=moment.year,
        wMonth=moment.month,
        wDayOfWeek=(moment.weekday() + 1) % 7,  # Python counts from Monday, the record from Sunday
        wDay=moment.day,
        wHour=moment.hour,
        wMinute=moment.minute,
        wSecond=moment.second,
        wMilliseconds=moment.microsecond // 1000,
    )


def from_system_time(record):
    """A naive datetime of a record; ValueError for a record no calendar holds."""
    return datetime.datetime(
        record.wYear,
        record.wMonth,
        record.wDay,
        record.wHour,
        record.wMinute,
        record.wSecond,
        record.wMilliseconds * 1000,
    )
