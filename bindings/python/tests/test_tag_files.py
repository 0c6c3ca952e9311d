"""Tag files in CSV and JSON, read as the tool reads them; every bad row named
by its file and line (no library needed)."""

import json
from pathlib import Path

import pytest

from corvane import CpuType, Mode, Tag, TagFileError, load_tags

PLANT_CSV = '''\
# The filling line's tags
name,address,type,mode,scan_class,page,refresh,comment

speed,DB1.DBW0,INT,cyclic read,0,0,500,"line speed, m/min"
"Level",%DB1.DBD2:REAL,,on demand,1,2,1 s,tank level
  running , DB1.DBX6.0 , , , , , ,
phase,DB1.DBB8,STRING[16],3,,,250 ms,"the batch's ""phase"""
setpoints,DB2.DBW0:INT[4],,on-demand read,,-1,0,
'''


def write(tmp_path, name, text):
    path = tmp_path / name
    path.write_text(text, encoding="utf-8")
    return path


def test_csv_tag_file(tmp_path):
    tags = load_tags(write(tmp_path, "plant.csv", PLANT_CSV))
    assert tags == [
        Tag("speed", "DB1.DBW0:INT", Mode.CYCLIC_READ, 0, 0, 500, "line speed, m/min", 4),
        Tag("Level", "DB1.DBD2:REAL", Mode.ON_DEMAND, 1, 2, 1000, "tank level", 5),
        Tag("running", "DB1.DBX6.0", Mode.CYCLIC, 0, 0, 100, "", 6),
        Tag("phase", "DB1.DBB8:STRING[16]", Mode.CYCLIC_READ, 0, 0, 250, 'the batch\'s "phase"', 7),
        Tag("setpoints", "DB2.DBW0:INT[4]", Mode.ON_DEMAND_READ, 0, -1, 0, "", 8),
    ]


def test_csv_columns_in_any_order_and_only_name_and_address(tmp_path):
    text = "ADDRESS,Name\nMW20,uptime\nT5,timer\n"
    tags = load_tags(write(tmp_path, "short.csv", text))
    assert [(tag.name, tag.address, tag.line) for tag in tags] == [("uptime", "MW20", 2), ("timer", "T5", 3)]


def test_quoted_field_over_two_lines_keeps_the_next_rows_lines(tmp_path):
    text = 'name,address,comment\na,MW0,"two\nlines"\nb,MW2,\n'
    tags = load_tags(write(tmp_path, "multi.csv", text))
    assert [(tag.name, tag.comment, tag.line) for tag in tags] == [("a", "two\nlines", 2), ("b", "", 4)]


def test_json_tag_file_as_a_list_and_as_an_object(tmp_path):
    entries = [
        {"name": "speed", "address": "DB1.DBW0", "type": "INT", "refresh": 500, "comment": "line speed"},
        {"name": "level", "address": "DB1.DBD2:REAL", "mode": "cyclic read", "scan_class": 1, "page": 2},
        {"name": "mode", "address": "DB1.DBW4", "mode": 2, "refresh": "2 s"},
    ]
    expected = [
        Tag("speed", "DB1.DBW0:INT", Mode.CYCLIC, 0, 0, 500, "line speed", 2),
        Tag("level", "DB1.DBD2:REAL", Mode.CYCLIC_READ, 1, 2, 100, "", 3),
        Tag("mode", "DB1.DBW4", Mode.ON_DEMAND, 0, 0, 2000, "", 4),
    ]
    listed = "[\n" + ",\n".join(json.dumps(entry) for entry in entries) + "\n]\n"
    assert load_tags(write(tmp_path, "plant.json", listed)) == expected
    wrapped = '{"version": 1,\n "tags": [\n' + ",\n".join(json.dumps(entry) for entry in entries) + "]}"
    assert [tag._replace(line=0) for tag in load_tags(write(tmp_path, "wrapped.json", wrapped))] == [
        tag._replace(line=0) for tag in expected
    ]
    lines = [tag.line for tag in load_tags(write(tmp_path, "wrapped.json", wrapped))]
    assert lines == [3, 4, 5]


def test_cpu_200_notation_in_a_tag_file(tmp_path):
    path = write(tmp_path, "s7200.csv", "name,address\nlevel,VW10:INT\nanalog,AIW0\n")
    tags = load_tags(path, cpu=CpuType.S7_200)
    assert [tag.address for tag in tags] == ["VW10:INT", "AIW0"]
    with pytest.raises(TagFileError, match=r"line 2: level: bad address \"VW10:INT\": unknown area VW"):
        load_tags(path)


# file name, text, line, the problem
BAD_FILES = [
    ("a.csv", "name,address\nspeed,DB1.DBW\n", 2, 'speed: bad address "DB1.DBW": missing byte address'),
    ("b.csv", "# head\n\nname,address\nx,MW0\n\nX,MW2\n", 6, 'name "X" is taken already (line 4; names ignore case)'),
    ("c.csv", "name,address,colour\n", 1, "unknown column 'colour'"),
    ("d.csv", "name,type\n", 1, "the header row names no address column"),
    ("e.csv", "name,address\nx,MW0,extra\n", 2, "3 fields, but the header names 2 columns"),
    ("f.csv", "name,address\n,MW0\n", 2, "no name"),
    ("g.csv", "name,address\nx,\n", 2, "x: no address"),
    ("h.csv", "name,address,mode\nx,MW0,sometimes\n", 2, 'unknown mode "sometimes"'),
    ("i.csv", "name,address,scan_class\nx,MW0,256\n", 2, "scan_class 256 is not in 0..255"),
    ("j.csv", "name,address,page\nx,MW0,one\n", 2, 'page "one" is not a whole number'),
    ("k.csv", "name,address,refresh\nx,MW0,70000\n", 2, "refresh 70000 ms is not in 0..65535 ms"),
    ("l.csv", "name,address,refresh\nx,MW0,soon\n", 2, 'refresh "soon" is not a time'),
    ("m.csv", "name,address,type\nx,MW0:INT,REAL\n", 2, "x: bad address \"MW0:REAL\": REAL needs a double word"),
    ("n.csv", "name,address,type\nx,MW0:INT,UINT\n", 2, "type UINT differs from the type in the address MW0:INT"),
    ("o.csv", 'name,address\nx,"MW0\n', 2, "unexpected end of data"),
    ("p.csv", "name,address\na=b,MW0\n", 2, 'bad name "a=b": a name starts with a letter or _'),
    ("r.csv", "name,address\nMW10,MW0\n", 2, 'name "MW10" reads as the address MW10'),
    ("s.csv", "name,address\nTank 1,MW0\n", 2, 'bad name "Tank 1"'),
    ("q.csv", "# nothing but a comment\n", 0, "no header row"),
    ("a.json", '[\n{"name": "x", "address": "MW0"},\n{"name": "y", "address": "MW"}\n]', 3,
     'y: bad address "MW": missing byte address'),
    ("b.json", '[\n{"name": "x", "address": "MW0"},\n\n  {"name": "X", "address": "MW2"}]', 4,
     'name "X" is taken already (line 2; names ignore case)'),
    ("c.json", '[\n{"name": "x", "adress": "MW0"}\n]', 2, "unknown key adress"),
    ("d.json", '[\n{"name": "x",\n "address": "MW0",,}\n]', 3, "not JSON: Expecting property name"),
    ("e.json", '{"items": []}', 1, 'no "tags" list'),
    ("f.json", '[\n"MW0"\n]', 2, "a tag is an object with name and address, not str"),
    ("g.json", '[\n{"name": "x", "address": "MW0", "page": true}\n]', 2, "page takes a text or a number, not bool"),
]


@pytest.mark.parametrize("name, text, line, problem", BAD_FILES, ids=[case[0] for case in BAD_FILES])
def test_bad_row_is_named_by_file_and_line(tmp_path, name, text, line, problem):
    path = write(tmp_path, name, text)
    with pytest.raises(TagFileError) as raised:
        load_tags(path)
    assert raised.value.line == line
    assert raised.value.path == str(path)
    assert problem in str(raised.value)
    where = f"{path}, line {line}: " if line else f"{path}: "
    assert str(raised.value).startswith(where)


def test_missing_file(tmp_path):
    with pytest.raises(TagFileError, match="cannot be read"):
        load_tags(tmp_path / "none.csv")


def test_format_named_by_the_caller(tmp_path):
    path = write(tmp_path, "tags.txt", '[{"name": "x", "address": "MW0"}]')
    assert [tag.name for tag in load_tags(path, format="json")] == ["x"]


# The tag files in tests/tags are read by the tool's tests too: both must make
# the tags of plant.expected of them.
SHARED_TAGS = Path(__file__).resolve().parents[3] / "tests" / "tags"


@pytest.mark.parametrize("name", ["plant.csv", "plant.json"])
def test_shared_tag_files_give_the_same_tags_as_the_tool(name):
    expected = [
        line
        for line in (SHARED_TAGS / "plant.expected").read_text(encoding="utf-8").splitlines()
        if line and not line.startswith("#")
    ]
    tags = load_tags(SHARED_TAGS / name)
    got = [
        f"{t.name}|{t.address}|{int(t.mode)}|{t.scan_class}|{t.page}|{t.refresh_ms}|{t.comment}"
        for t in tags
    ]
    assert got == expected


def test_semicolons_separate_when_the_header_has_no_comma(tmp_path):
    text = "name;address;refresh\nspeed;DB1.DBW0:INT;500\n"
    tags = load_tags(write(tmp_path, "semi.csv", text))
    assert [(t.name, t.address, t.refresh_ms) for t in tags] == [("speed", "DB1.DBW0:INT", 500)]
