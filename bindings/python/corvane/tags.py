"""Tag files: named addresses with their item settings, in CSV or JSON, the
same files the corvane tool reads.

CSV: a header row names the columns, in any order, of
    name,address,type,mode,scan_class,page,refresh,comment
(only name and address are required); fields may be quoted with double quotes
("" for a quote inside); lines starting with # are comments, blank lines are
skipped. JSON: a list of objects with those keys, or {"tags": [...]}.

    # plant.csv
    name,address,type,refresh,comment
    speed,DB1.DBW0,INT,500,"line speed, m/min"
    running,DB1.DBX2.0,,,

A type given in its own column is that of the address (DB1.DBW0 and INT make
DB1.DBW0:INT). Names are case-insensitive and unique. A bad row raises
TagFileError naming the file and the line, before anything is sent.
"""

import csv
import io
import json
import re
from typing import NamedTuple

from .address import AddressError, parse_address
from .constants import CpuType, Mode

COLUMNS = ("name", "address", "type", "mode", "scan_class", "page", "refresh", "comment")
REQUIRED = ("name", "address")
DEFAULT_REFRESH_MS = 100

_MODE_NAMES = {
    "cyclic": Mode.CYCLIC,
    "on_demand": Mode.ON_DEMAND,
    "cyclic_read": Mode.CYCLIC_READ,
    "on_demand_read": Mode.ON_DEMAND_READ,
}
_REFRESH = re.compile(r"^(\d+(?:\.\d+)?)\s*(ms|s)?$", re.IGNORECASE)
# A letter or _ first, then letters, digits, _ . and -: a name the tool's
# command line takes as NAME=... too.
_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_.-]*")
_MAX_NAME_LENGTH = 64


class TagFileError(ValueError):
    """A tag file that cannot be used; .path and .line (0: the file as a whole) say where."""

    def __init__(self, path, line, problem):
        self.path = str(path)
        self.line = line
        self.problem = problem
        where = f"{self.path}, line {line}" if line else self.path
        super().__init__(f"{where}: {problem}")


class Tag(NamedTuple):
    """One named address with the settings of its item (Link.add_tags)."""

    name: str
    address: str  # in canonical form, its type included
    mode: Mode = Mode.CYCLIC
    scan_class: int = 0
    page: int = 0
    refresh_ms: int = DEFAULT_REFRESH_MS
    comment: str = ""
    line: int = 0  # the line of the tag file it came from


def _text(value, key):
    if value is None:
        return ""
    if isinstance(value, bool) or not isinstance(value, (str, int, float)):
        raise ValueError(f"{key} takes a text or a number, not {type(value).__name__}")
    return str(value).strip()


def _whole(text, key, low, high):
    if not re.fullmatch(r"[+-]?\d+", text):
        raise ValueError(f'{key} "{text}" is not a whole number')
    number = int(text)
    if not low <= number <= high:
        raise ValueError(f"{key} {number} is not in {low}..{high}")
    return number


def parse_mode(text):
    """A mode as 1..4 or its name (cyclic, on demand, cyclic read, on-demand read)."""
    key = re.sub(r"[\s-]+", "_", text.strip().lower())
    if key in ("1", "2", "3", "4"):
        return Mode(int(key))
    if key in _MODE_NAMES:
        return _MODE_NAMES[key]
    raise ValueError(f'unknown mode "{text}" (cyclic, on demand, cyclic read, on-demand read, or 1..4)')


def parse_refresh(text):
    """A refresh time in milliseconds: "500", "500 ms" or "0.5 s"; 0..65535 ms."""
    found = _REFRESH.match(text.strip())
    if not found:
        raise ValueError(f'refresh "{text}" is not a time (500, 500 ms, 0.5 s)')
    number, unit = float(found.group(1)), (found.group(2) or "ms").lower()
    milliseconds = number * 1000 if unit == "s" else number
    if milliseconds != int(milliseconds):
        raise ValueError(f'refresh "{text}" is not a whole number of milliseconds')
    if not 0 <= milliseconds <= 0xFFFF:
        raise ValueError(f"refresh {int(milliseconds)} ms is not in 0..65535 ms")
    return int(milliseconds)


def _check_name(name, cpu):
    """A name that reads as an address is refused, so that neither hides the other."""
    if len(name) > _MAX_NAME_LENGTH:
        raise ValueError(f'name "{name[:20]}..." is longer than {_MAX_NAME_LENGTH} characters')
    if not _NAME.fullmatch(name):
        raise ValueError(
            f'bad name "{name}": a name starts with a letter or _ and holds letters, digits, _ . and -'
        )
    try:
        address = parse_address(name, cpu)
    except AddressError:
        return
    raise ValueError(f'name "{name}" reads as the address {address.text}; give the tag another name')


def _typed_address(address, type_name, cpu):
    """The address with the type column folded in, in canonical form."""
    parsed = parse_address(address, cpu)
    if not type_name:
        return parsed.text
    written_type = parsed.text.partition(":")[2]
    typed = parse_address(f"{address.split(':')[0]}:{type_name}", cpu)
    if written_type and typed.text != parsed.text:
        raise ValueError(f"type {type_name} differs from the type in the address {address}")
    return typed.text


def make_tag(fields, line=0, cpu=CpuType.S7_300):
    """A Tag of one row's fields (a mapping of the column names); ValueError with
    what is wrong."""
    unknown = [key for key in fields if key not in COLUMNS]
    if unknown:
        raise ValueError(f"unknown key {unknown[0]} (the keys are {', '.join(COLUMNS)})")
    text = {key: _text(fields.get(key), key) for key in COLUMNS}
    name = text["name"]
    if not name:
        raise ValueError("no name")
    _check_name(name, cpu)
    if not text["address"]:
        raise ValueError(f"{name}: no address")
    try:
        address = _typed_address(text["address"], text["type"], cpu)
    except AddressError as error:
        raise ValueError(f"{name}: {error}") from None
    return Tag(
        name=name,
        address=address,
        mode=parse_mode(text["mode"]) if text["mode"] else Mode.CYCLIC,
        scan_class=_whole(text["scan_class"], "scan_class", 0, 255) if text["scan_class"] else 0,
        page=_whole(text["page"], "page", -0x8000, 0x7FFF) if text["page"] else 0,
        refresh_ms=parse_refresh(text["refresh"]) if text["refresh"] else DEFAULT_REFRESH_MS,
        comment=text["comment"],
        line=line,
    )


# ---- CSV -----------------------------------------------------------------------


def _csv_rows(text):
    """(line, fields) of every row, comments and blank lines left out; the line
    is where the row starts."""
    starts = []  # the file's line number of each line handed to the reader

    def lines():
        for number, line in enumerate(io.StringIO(text), start=1):
            if line.strip() and not line.lstrip().startswith("#"):
                starts.append(number)
                yield line

    # ';' separates the fields when the header row has it and no ',' (as
    # spreadsheets of many locales write).
    header = next((line for line in io.StringIO(text) if line.strip() and not line.lstrip().startswith("#")), "")
    delimiter = ";" if ";" in header and "," not in header else ","
    reader = csv.reader(lines(), delimiter=delimiter, skipinitialspace=True, strict=True)
    while True:
        consumed = reader.line_num
        try:
            row = next(reader)
        except StopIteration:
            return
        except csv.Error as error:
            line = starts[consumed] if consumed < len(starts) else (starts[-1] if starts else 0)
            raise _RowError(line, str(error)) from None
        yield starts[consumed], [field.strip() for field in row]


class _RowError(Exception):
    def __init__(self, line, problem):
        super().__init__(problem)
        self.line = line
        self.problem = problem


def _header(line, row):
    columns = [field.lower() for field in row]
    for column in columns:
        if column not in COLUMNS:
            raise _RowError(line, f"unknown column {column!r} (the columns are {', '.join(COLUMNS)})")
    for column in REQUIRED:
        if column not in columns:
            raise _RowError(line, f"the header row names no {column} column")
    if len(set(columns)) != len(columns):
        raise _RowError(line, "a column is named twice in the header row")
    return columns


def _csv_fields(text):
    rows = _csv_rows(text)
    columns = None
    for line, row in rows:
        if columns is None:
            columns = _header(line, row)
            continue
        if len(row) > len(columns):
            raise _RowError(line, f"{len(row)} fields, but the header names {len(columns)} columns")
        yield line, dict(zip(columns, row))
    if columns is None:
        raise _RowError(0, "no header row (name,address,...)")


# ---- JSON ----------------------------------------------------------------------


def _skip_space(text, at):
    while at < len(text) and text[at] in " \t\r\n":
        at += 1
    return at


def _line_at(text, at):
    return text.count("\n", 0, at) + 1


def _json_array_start(text):
    """Where the list of tags begins: the document itself, or its "tags" member."""
    decoder = json.JSONDecoder()
    at = _skip_space(text, 0)
    if text.startswith("[", at):
        return at
    if not text.startswith("{", at):
        raise _RowError(_line_at(text, at), 'expected a list of tags or {"tags": [...]}')
    at = _skip_space(text, at + 1)
    while at < len(text) and text[at] != "}":
        key, at = decoder.raw_decode(text, at)
        at = _skip_space(text, at)
        if not text.startswith(":", at):
            raise _RowError(_line_at(text, at), "expected ':' after a key")
        at = _skip_space(text, at + 1)
        if key == "tags":
            if not text.startswith("[", at):
                raise _RowError(_line_at(text, at), '"tags" must be a list')
            return at
        _, at = decoder.raw_decode(text, at)
        at = _skip_space(text, at)
        if text.startswith(",", at):
            at = _skip_space(text, at + 1)
    raise _RowError(_line_at(text, at), 'no "tags" list')


def _json_fields(text):
    try:
        json.loads(text)  # the whole document first, for the decoder's own message
    except json.JSONDecodeError as error:
        raise _RowError(error.lineno, f"not JSON: {error.msg} (column {error.colno})") from None
    decoder = json.JSONDecoder()
    at = _skip_space(text, _json_array_start(text) + 1)
    while not text.startswith("]", at):
        line = _line_at(text, at)
        entry, at = decoder.raw_decode(text, at)
        if not isinstance(entry, dict):
            raise _RowError(line, f"a tag is an object with name and address, not {type(entry).__name__}")
        yield line, entry
        at = _skip_space(text, at)
        if text.startswith(",", at):
            at = _skip_space(text, at + 1)


# ---- Loading -------------------------------------------------------------------


def tags_of(path, rows, cpu=CpuType.S7_300):
    """Tags of (line, fields) rows, names unique regardless of case."""
    tags, seen = [], {}
    try:
        for line, fields in rows:
            try:
                tag = make_tag(fields, line, cpu)
            except ValueError as error:
                raise _RowError(line, str(error)) from None
            key = tag.name.casefold()
            if key in seen:
                raise _RowError(line, f'name "{tag.name}" is taken already (line {seen[key]}; names ignore case)')
            seen[key] = line
            tags.append(tag)
    except _RowError as error:
        raise TagFileError(path, error.line, error.problem) from None
    return tags


def load_tags(path, cpu=CpuType.S7_300, format=None):
    """The tags of a CSV or JSON tag file, as a list of Tag in file order.
    format "csv" or "json"; by default the file's suffix decides (.json is
    JSON, anything else CSV). cpu=CpuType.S7_200 takes the S7-200's notation
    (VW10, AIW0). TagFileError for a file that cannot be used."""
    path = str(path)
    try:
        with open(path, encoding="utf-8-sig", newline="") as file:
            text = file.read()
    except (OSError, UnicodeDecodeError) as error:
        raise TagFileError(path, 0, f"cannot be read: {error}") from None
    if format is None:
        format = "json" if path.lower().endswith(".json") else "csv"
    if format not in ("csv", "json"):
        raise ValueError(f'format "{format}" is neither "csv" nor "json"')
    return tags_of(path, _json_fields(text) if format == "json" else _csv_fields(text), cpu)
