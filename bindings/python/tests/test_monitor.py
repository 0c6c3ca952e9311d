"""Tags on a link, the monitor iterator's changes and the CSV history of them."""

import csv
import datetime
import io

import pytest

import corvane
from corvane import Area, Change, CsvLog, Tag, load_tags, log_csv
from corvane.history import value_text

from simulator import MISSING_DB, TEST_DB
from waiting import eventually

PLANT = """\
# tags of the tests' data block
name,address,type,refresh
speed,DB42.DBW0,INT,20
Running,%DB42.DBX2.0,,20
recipe,DB42.DBB4:STRING[8],,20
"""


def opened(link):
    link.open()
    assert link.wait_connected(timeout=5), "the link did not connect to the simulator"
    return link


@pytest.fixture
def plant(link, tmp_path):
    path = tmp_path / "plant.csv"
    path.write_text(PLANT)
    return link.add_tags(load_tags(path))


def test_tag_file_on_a_link(link, plant):
    assert list(plant) == ["speed", "Running", "recipe"]
    assert plant["SPEED"] is plant["speed"] and "running" in plant
    online = opened(link)
    online.write_bytes(Area.DB, TEST_DB, 0, b"\xff\x9c\x01")
    assert eventually(lambda: [plant["speed"].reading().value, plant["running"].reading().value] == [-100, True])
    plant["recipe"].value = "mix-7"  # cyclic: queued, returns at once
    assert eventually(lambda: online.read_bytes(Area.DB, TEST_DB, 4, 7) == b"\x08\x05mix-7")


def test_tag_names_stay_unique_on_a_link(link):
    with pytest.raises(ValueError, match='name "A" is taken already'):
        link.add_tags([Tag("a", "MW0"), Tag("A", "MW2")])
    assert corvane.items_count() == 0


def test_monitor_yields_first_values_then_changes_only(link, plant):
    opened(link)
    changes = link.monitor(plant, interval=0.02, seconds=10)  # the bound ends a test that hangs
    first = {change.name: change for change in (next(changes), next(changes), next(changes))}
    assert {name: (change.value, change.stale, change.error) for name, change in first.items()} == {
        "speed": (0, False, None),
        "Running": (False, False, None),
        "recipe": ("", False, None),
    }
    link.write_bytes(Area.DB, TEST_DB, 2, b"\x01")
    change = next(changes)
    assert (change.name, change.value) == ("Running", True)
    assert change.time.tzinfo is not None and change.time >= first["speed"].time
    link.write_bytes(Area.DB, TEST_DB, 0, b"\x00\x07")
    change = next(changes)
    assert (change.name, change.value) == ("speed", 7)
    changes.close()


def test_monitor_reports_a_failed_item_and_a_lost_connection(link, plcsim):
    good = link.item("DB42.DBW0:INT", refresh_ms=20)
    missing = link.item(f"DB{MISSING_DB}.DBW0", refresh_ms=20)
    opened(link)
    changes = corvane.monitor([good, missing], interval=0.02, seconds=10)
    seen = {change.name: change for change in (next(changes), next(changes))}
    assert seen["DB42.DBW0:INT"].value == 0
    assert seen["DB99.DBW0"].value is None and seen["DB99.DBW0"].error == "item not available"
    plcsim.stop()
    lost = next(change for change in changes if change.name == "DB42.DBW0:INT")
    assert (lost.value, lost.stale) == (0, True)
    changes.close()


def test_monitor_ends_after_its_seconds(link):
    item = link.item("DB42.DBW0", refresh_ms=20)
    opened(link)
    changes = list(corvane.monitor([item], interval=0.05, seconds=0.3))
    assert [change.value for change in changes] == [0]


MOMENT = datetime.datetime(2026, 12, 17, 23, 10, 0, 250000, tzinfo=datetime.timezone.utc)

# value, its text in the log
VALUE_TEXTS = [
    (None, ""),
    (True, "1"),
    (-3, "-3"),
    (0.1, "0.1"),
    ("a,b", "a,b"),
    (b"\x01\xab", "01ab"),
    (datetime.timedelta(seconds=1.5), "1.5"),
    (datetime.timedelta(milliseconds=-20), "-0.02"),
    (datetime.date(2026, 12, 17), "2026-12-17"),
    (datetime.time(8, 30, 0, 5000), "08:30:00.005"),
    (datetime.datetime(2011, 3, 5, 14, 51, 42, 123000), "2011-03-05T14:51:42.123"),
    ([1, -2], "[1, -2]"),
    ([False, True], "[0, 1]"),
    (["x", "y\""], '["x", "y\\""]'),
    ([datetime.date(1990, 1, 1)], '["1990-01-01"]'),
]


@pytest.mark.parametrize("value, text", VALUE_TEXTS, ids=[repr(case[0]) for case in VALUE_TEXTS])
def test_value_text_in_the_log(value, text):
    assert value_text(value) == text


def test_csv_log_reads_back_row_by_row():
    changes = [
        Change(MOMENT, "speed", -100, False),
        Change(MOMENT, "recipe", 'say "hi", twice', True),
        Change(MOMENT, "missing", None, False, "item not available"),
    ]
    out = io.StringIO(newline="")
    assert log_csv(changes, out) == 3
    rows = list(csv.reader(io.StringIO(out.getvalue(), newline="")))
    assert rows == [
        ["time", "name", "value", "stale", "error"],
        ["2026-12-17T23:10:00.250+00:00", "speed", "-100", "0", ""],
        ["2026-12-17T23:10:00.250+00:00", "recipe", 'say "hi", twice', "1", ""],
        ["2026-12-17T23:10:00.250+00:00", "missing", "", "0", "item not available"],
    ]


def test_monitor_into_a_csv_file(link, plant, tmp_path):
    opened(link)
    path = tmp_path / "log.csv"
    with open(path, "w", newline="") as out:
        log = CsvLog(out)
        for change in link.monitor(plant, interval=0.02, seconds=10):
            log.write(change)
            if log.rows == 3:
                link.write_bytes(Area.DB, TEST_DB, 0, b"\x00\x2a")
            if log.rows == 4:
                break
    with open(path, newline="") as log_file:
        rows = list(csv.DictReader(log_file))
    assert [(row["name"], row["value"]) for row in rows] == [
        ("speed", "0"),
        ("Running", "0"),
        ("recipe", ""),
        ("speed", "42"),
    ]
    assert all(datetime.datetime.fromisoformat(row["time"]).tzinfo for row in rows)
