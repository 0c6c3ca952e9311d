"""The S7 address notation of the corvane tool, read the same way in Python.

    parse_address("DB1.DBW0:INT")          # a signed word of data block 1
    parse_address("%MW20")                 # TIA's leading % is taken
    parse_address("DB1.DBX4.3:BOOL[10]")   # ten bits from DB1.DBX4.3 on, a list
    parse_address("VW10", cpu=CpuType.S7_200)

An address is read strictly from left to right: the area and location (DB10.DBW4,
MW20, I0.3, T5, C3; E and A stand for I and Q, Z for C; with cpu 200 also V,
VB/VW/VD, V10.3, AIW and AQW), then an optional ":TYPE" that must fit the
location's width, then an optional "[n]" that makes it an array of n values.
Case does not matter. A bad address raises AddressError, whose text names the
address and says what is wrong, as the tool's does ("bad address "DB1.DBW":
missing byte address").
"""

from typing import NamedTuple, Optional

from .constants import Area, CpuType

MAX_DB_NUMBER = 65535
BYTE_ADDRESS_END = 1 << 21  # a request addresses bytes by 24-bit bit addresses
ELEMENT_NUMBER_END = 1 << 24  # and timers and counters by 24-bit numbers
MAX_STRING_CAPACITY = 254  # an S7 STRING holds at most 254 characters
MAX_RAW_BYTES = 1024  # the largest raw block an item takes
MAX_ARRAY_COUNT = 65535
_NUMBER_CAP = 1 << 40  # digits beyond this are out of every range

BIT, BYTE, WORD, DWORD = "X", "B", "W", "D"  # the location's width letter

# Every type: its width on the PLC (the location it needs) and its size in bytes
# (None: the length in brackets decides). Short names map to the long ones.
TYPE_WIDTHS = {
    "BOOL": BIT,
    "BYTE": BYTE,
    "CHAR": BYTE,
    "SINT": BYTE,
    "USINT": BYTE,
    "STRING": BYTE,
    "BYTES": BYTE,
    "LREAL": DWORD,
    "DATE_AND_TIME": BYTE,
    "WORD": WORD,
    "INT": WORD,
    "UINT": WORD,
    "S5TIME": WORD,
    "DATE": WORD,
    "DWORD": DWORD,
    "DINT": DWORD,
    "UDINT": DWORD,
    "REAL": DWORD,
    "TIME": DWORD,
    "TIME_OF_DAY": DWORD,
}
TYPE_ALIASES = {"TOD": "TIME_OF_DAY", "DT": "DATE_AND_TIME"}
# Eight bytes have no width letter: LREAL takes a byte address as well.
_ALSO_ON_BYTES = {"LREAL"}
TYPE_SIZES = {
    "BOOL": 1,  # one bit, carried in one byte
    "BYTE": 1,
    "CHAR": 1,
    "SINT": 1,
    "USINT": 1,
    "LREAL": 8,
    "DATE_AND_TIME": 8,
    "WORD": 2,
    "INT": 2,
    "UINT": 2,
    "S5TIME": 2,
    "COUNTER": 2,
    "DATE": 2,
    "DWORD": 4,
    "DINT": 4,
    "UDINT": 4,
    "REAL": 4,
    "TIME": 4,
    "TIME_OF_DAY": 4,
}
_PLAIN_KINDS = {BIT: "BOOL", BYTE: "BYTE", WORD: "WORD", DWORD: "DWORD"}
_TYPE_LIST = (
    "BOOL, BYTE, CHAR, SINT, USINT, WORD, INT, UINT, DWORD, DINT, UDINT, REAL, LREAL, S5TIME, "
    "TIME, DATE, TIME_OF_DAY, DATE_AND_TIME, STRING[n], BYTES[n]"
)
_WIDTH_PLACES = {
    BIT: "a bit address (DBX, M10.0 ...)",
    BYTE: "a byte address (DBB, MB, IB, QB)",
    WORD: "a word address (DBW, MW, IW, QW)",
    DWORD: "a double word address (DBD, MD, ID, QD)",
}
_AREA_HINT = "DB, I, Q, M, T or C"
_AREA_HINT_200 = "V, I, Q, M, AIW, AQW, T, C or DB"
_HINT_200 = "V, AIW and AQW are S7-200 areas, taken with cpu 200"
_V_MEMORY_DB = 1  # an S7-200's V memory is data block 1


class AddressError(ValueError):
    """An address the notation does not allow; the text says why."""


class Address(NamedTuple):
    """An address resolved for the C interface (Link.add_item's arguments)."""

    area: int  # Area (or an S7 area code)
    db: int  # data blocks only; V memory is DB 1
    start: int  # byte address; the number of a timer or counter
    bit: int  # bit addresses only
    kind: str  # BOOL, BYTE, ..., STRING, BYTES, S5TIME, COUNTER
    length: int  # STRING: capacity; BYTES: count; else 0
    count: Optional[int]  # an array's length, None for one value
    text: str  # the address written back in one canonical form

    @property
    def element_size(self):
        """Bytes one value takes on the PLC (a string: capacity + 2)."""
        if self.kind == "STRING":
            return self.length + 2
        if self.kind == "BYTES":
            return self.length
        return TYPE_SIZES[self.kind]

    @property
    def size(self):
        """Bytes the whole address covers on the PLC."""
        if self.kind == "BOOL":
            return (self.bit + (self.count or 1) + 7) // 8
        return self.element_size * (self.count or 1)

    @property
    def type_name(self):
        """The type as written after the colon: INT, STRING[20], REAL[4] ..."""
        name = self.kind
        if self.kind in ("STRING", "BYTES"):
            name += f"[{self.length}]"
        if self.count is not None:
            name += f"[{self.count}]"
        return name


class _Scanner:
    """Reads an address from left to right, matching it upper-cased; what it
    quotes back in a complaint is the text as written."""

    def __init__(self, text):
        self.original = text
        self.text = text.upper()
        self.pos = 0

    def at_end(self):
        return self.pos >= len(self.text)

    def peek(self):
        return "" if self.at_end() else self.text[self.pos]

    def rest(self):
        return self.original[self.pos :]

    def take(self, word):
        if self.text.startswith(word, self.pos):
            self.pos += len(word)
            return True
        return False

    def number(self):
        """Decimal digits as a number (capped), or None when no digit follows."""
        first = self.pos
        value = 0
        while self.peek().isdigit() and self.peek().isascii():
            value = min(_NUMBER_CAP, value * 10 + int(self.peek()))
            self.pos += 1
        return value if self.pos > first else None

    def word(self, digits=False):
        """A run of letters (with digits=True also digits and _), upper-cased."""
        first = self.pos
        while self.peek().isascii() and (
            self.peek().isalpha() or (digits and (self.peek().isdigit() or self.peek() == "_"))
        ):
            self.pos += 1
        return self.text[first : self.pos]


class _Parsed:
    def __init__(self):
        self.area = Area.DB
        self.db = 0
        self.start = 0
        self.bit = 0
        self.width = BYTE
        self.kind = None
        self.length = 0
        self.count = None
        self.family = "DB"  # how to write it back: DB, I, Q, M, T, C, V, AIW, AQW


def _width(scan):
    for letter in (BIT, BYTE, WORD, DWORD):
        if scan.take(letter):
            return letter
    return None


def _byte_and_bit(scan, parsed):
    start = scan.number()
    if start is None:
        return "missing byte address"
    parsed.start = min(start, BYTE_ADDRESS_END)
    if parsed.width != BIT:
        if scan.peek() == ".":
            return "a bit number belongs on a bit address only (DBX, M10.0 ...)"
        return None
    if not scan.take("."):
        return "missing bit number (a bit address ends in .0 to .7)"
    bit = scan.number()
    if bit is None:
        return "missing bit number after '.'"
    if bit > 7:
        return f"bit {bit} is not in 0..7"
    parsed.bit = bit
    return None


def _data_block(scan, parsed):
    parsed.area, parsed.family = Area.DB, "DB"
    number = scan.number()
    if number is None:
        return "missing data block number after DB"
    if not 1 <= number <= MAX_DB_NUMBER:
        return f"data block number {number} is not in 1..{MAX_DB_NUMBER}"
    parsed.db = number
    width = _width(scan) if scan.take(".DB") else None
    if width is None:
        return f"expected .DBX, .DBB, .DBW or .DBD after DB{number}"
    parsed.width = width
    return _byte_and_bit(scan, parsed)


def _process_area(scan, parsed, area, family):
    """I, Q, M (and V): then B, W, D (or X) and the byte address; a bare letter is a bit."""
    parsed.area, parsed.family = area, family
    parsed.width = _width(scan) or BIT
    return _byte_and_bit(scan, parsed)


def _element(scan, parsed, timer):
    """T<n> or C<n>: a timer or counter by its number."""
    parsed.area = Area.TIMERS if timer else Area.COUNTERS
    parsed.family = "T" if timer else "C"
    parsed.kind = "S5TIME" if timer else "COUNTER"
    parsed.width = WORD
    number = scan.number()
    if number is None:
        return "missing timer number" if timer else "missing counter number"
    if number >= ELEMENT_NUMBER_END:
        what = "timer" if timer else "counter"
        return f"{what} number beyond what one request can carry (at most {ELEMENT_NUMBER_END - 1})"
    parsed.start = number
    return None


def _analog_200(scan, parsed, area, family):
    """AIW<n>, AQW<n>: an S7-200's analog inputs and outputs, words at byte addresses."""
    parsed.area, parsed.family, parsed.width = area, family, WORD
    if not scan.take("W"):
        return f"{family[:2]} takes words only ({family}0, {family}2 ...)"
    return _byte_and_bit(scan, parsed)


def _location_200(scan, parsed):
    """The S7-200's own areas; None when the text starts with none of them."""
    if scan.take("AI"):
        return _analog_200(scan, parsed, Area.ANALOG_INPUTS_200, "AIW")
    if scan.take("AQ"):
        return _analog_200(scan, parsed, Area.ANALOG_OUTPUTS_200, "AQW")
    for word in ("SM", "HC", "AC", "S", "L"):
        if scan.take(word):
            return f"the library reaches no {word} area of an S7-200 (only {_AREA_HINT_200})"
    if scan.take("V"):
        parsed.db = _V_MEMORY_DB
        return _process_area(scan, parsed, Area.DB, "V")
    return None


def _location(scan, parsed, s7_200):
    if scan.take("DB"):
        return _data_block(scan, parsed)
    if s7_200:
        problem = _location_200(scan, parsed)
        if problem is not None or parsed.family != "DB":  # an S7-200 area, read or refused
            return problem
    hint = _AREA_HINT_200 if s7_200 else _AREA_HINT
    if not s7_200:
        for word in ("AIW", "AQW", "SM", "HC"):
            if scan.text.startswith(word, scan.pos):
                return f"unknown area {word} ({hint}; {_HINT_200})"
    letter = scan.peek()
    if not letter or letter not in "IEQAMTCZ":
        word = scan.word()
        if not word:
            return f"an address begins with its area: {hint}"
        if not s7_200 and word.startswith("V"):
            hint += f"; {_HINT_200}"
        return f"unknown area {word} ({hint})"
    scan.take(letter)
    if letter in "IE":
        return _process_area(scan, parsed, Area.INPUTS, "I")
    if letter in "QA":
        return _process_area(scan, parsed, Area.OUTPUTS, "Q")
    if letter == "M":
        return _process_area(scan, parsed, Area.FLAGS, "M")
    return _element(scan, parsed, timer=letter == "T")


def _bracket(scan, name, low, high, what):
    """'[n]' with n in low..high; (n, None) or (None, problem)."""
    length = scan.number()
    if length is None:
        return None, f"missing {what} in {name}[...]"
    if not scan.take("]"):
        return None, f"missing ']' after {name}[{length}"
    if not low <= length <= high:
        return None, f"{name} {what} {length} is not in {low}..{high}"
    return length, None


def _type(scan, parsed):
    """':TYPE' after the location; the type must fit the location's width."""
    if parsed.area in (Area.TIMERS, Area.COUNTERS):
        return "timers and counters take no type"
    name = scan.word(digits=True)
    if not name:
        return "missing type after ':'"
    kind = TYPE_ALIASES.get(name, name)
    if kind not in TYPE_WIDTHS:
        return f"unknown type {name} ({_TYPE_LIST})"
    on_bytes = kind in _ALSO_ON_BYTES and parsed.width == BYTE
    if TYPE_WIDTHS[kind] != parsed.width and not on_bytes:
        return f"{name} needs {_WIDTH_PLACES[TYPE_WIDTHS[kind]]}"
    parsed.width = TYPE_WIDTHS[kind]  # written back with its own width letter
    parsed.kind = kind
    if kind == "STRING":
        if not scan.take("["):
            parsed.length = MAX_STRING_CAPACITY  # a bare STRING holds 254
            return None
        parsed.length, problem = _bracket(scan, name, 1, MAX_STRING_CAPACITY, "length")
        return problem
    if kind == "BYTES":
        if not scan.take("["):
            return "BYTES needs its count, as in BYTES[4]"
        parsed.length, problem = _bracket(scan, name, 1, MAX_RAW_BYTES, "length")
        return problem
    return None


def _array(scan, parsed):
    """'[n]' after the type: an array of n values."""
    parsed.count, problem = _bracket(scan, parsed.kind, 1, MAX_ARRAY_COUNT, "array length")
    return problem


def _location_text(parsed):
    family = parsed.family
    if family in ("T", "C"):
        return f"{family}{parsed.start}"
    if family == "DB":
        text = f"DB{parsed.db}.DB{parsed.width}{parsed.start}"
    elif family in ("AIW", "AQW"):
        return f"{family}{parsed.start}"
    else:
        text = family + ("" if parsed.width == BIT else parsed.width) + str(parsed.start)
    if parsed.width == BIT:
        text += f".{parsed.bit}"
    return text


def _check_reach(address):
    if address.area in (Area.TIMERS, Area.COUNTERS):
        return None
    if address.start + address.size > BYTE_ADDRESS_END:
        return f"beyond what one request can carry (byte addresses end at {BYTE_ADDRESS_END - 1})"
    return None


def _parse(text, s7_200):
    if not text:
        return None, "empty"
    scan = _Scanner(text)
    parsed = _Parsed()
    problem = _location(scan, parsed, s7_200)
    if problem is None:
        if parsed.kind is None:
            parsed.kind = _PLAIN_KINDS[parsed.width]
        if scan.take(":"):
            problem = _type(scan, parsed)
            if problem is None and scan.take("["):
                problem = _array(scan, parsed)
    if problem is None and not scan.at_end():
        problem = f'unexpected "{scan.rest()}" at the end'
    if problem is not None:
        return None, problem
    location = _location_text(parsed)
    typed = parsed.count is not None or parsed.kind != _PLAIN_KINDS.get(parsed.width)
    address = Address(
        parsed.area, parsed.db, parsed.start, parsed.bit, parsed.kind, parsed.length, parsed.count, location
    )
    if typed and parsed.family not in ("T", "C"):
        address = address._replace(text=f"{location}:{address.type_name}")
    return address, _check_reach(address)


def parse_address(text, cpu=CpuType.S7_300):
    """The Address of a text in the tool's notation; AddressError when it is bad.
    With cpu=CpuType.S7_200 the S7-200's notation is taken too (V memory as DB 1)."""
    if not isinstance(text, str):
        raise TypeError(f"an address is a str, not {type(text).__name__}")
    bare = text[1:] if text.startswith("%") else text  # newer STEP 7 writes "%MW20"
    address, problem = _parse(bare, int(cpu) == CpuType.S7_200)
    if problem is not None:
        raise AddressError(f'bad address "{text}": {problem}')
    return address
