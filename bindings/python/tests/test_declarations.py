"""Every export of corvane.h is declared with the header's exact types.

The header is parsed independently of the package's table, so a missing
export, a wrong argument count or a mistyped argument or result shows here.
"""

import ctypes
import re
from ctypes import POINTER, c_char_p, c_float, c_int16, c_int32, c_uint8, c_uint16, c_uint32, c_void_p

import pytest

from header import header_text

from corvane._native import DECLARATIONS, CvCpuIdentity, CvFailure, CvJournalEntry, CvSystemTime


_EXPORT = re.compile(r"CV_API\s+(?P<result>[\w\s\*]+?)\s*CV_CALL\s+(?P<name>\w+)\s*\((?P<args>[^)]*)\)\s*;")

# C type spelling -> ctypes type; the 32-bit result carriers are unsigned 32-bit.
C_TYPES = {
    "void": None,
    "int16_t": c_int16,
    "int32_t": c_int32,
    "uint8_t": c_uint8,
    "uint16_t": c_uint16,
    "uint32_t": c_uint32,
    "float": c_float,
    "CvBool": c_uint32,
    "CvU8": c_uint32,
    "CvU16": c_uint32,
    "CvI16": c_uint32,
    "char*": c_char_p,
    "const char*": c_char_p,
    "void*": c_void_p,
    "const void*": c_void_p,
    "uint8_t*": POINTER(c_uint8),
    "int16_t*": POINTER(c_int16),
    "uint16_t*": POINTER(c_uint16),
    "int32_t*": POINTER(c_int32),
    "float*": POINTER(c_float),
    "CvSystemTime*": POINTER(CvSystemTime),
    "const CvSystemTime*": POINTER(CvSystemTime),
    "CvFailure*": POINTER(CvFailure),
    "CvJournalEntry*": POINTER(CvJournalEntry),
    "CvCpuIdentity*": POINTER(CvCpuIdentity),
}


def _type_of(declaration):
    """'const char* host' -> c_char_p; the parameter's name is dropped."""
    spelled = re.sub(r"\s*\*\s*", "* ", declaration.strip()).split()
    if len(spelled) > 1 and not spelled[-1].endswith("*"):
        spelled = spelled[:-1]  # the parameter's name
    text = " ".join(spelled).replace("* ", "*").strip()
    if text not in C_TYPES:
        raise AssertionError(f"the test does not know the C type {text!r}")
    return C_TYPES[text]


def header_exports():
    """name -> (result type, argument types) of every CV_API function of the header."""
    text = header_text()
    exports = {}
    for found in _EXPORT.finditer(text):
        args = [a for a in found.group("args").split(",") if a.strip() not in ("", "void")]
        exports[found.group("name")] = (_type_of(found.group("result")), [_type_of(a) for a in args])
    return exports


def test_header_parses_to_the_known_exports():
    # Guards the parser itself: a regular expression that found nothing would pass everything below.
    exports = header_exports()
    assert len(exports) >= 72
    assert exports["AddItem"][1][5] is c_uint8  # bit
    assert exports["GetCurrentPage"] == (c_uint32, [])


def test_every_export_is_declared_and_nothing_else():
    exports = header_exports()
    assert sorted(set(exports) - set(DECLARATIONS)) == [], "exports of the header without a declaration"
    assert sorted(set(DECLARATIONS) - set(exports)) == [], "declarations of no export of the header"


@pytest.mark.parametrize("name", sorted(DECLARATIONS))
def test_declaration_has_the_header_types(name):
    exports = header_exports()
    if name not in exports:
        pytest.fail(f"{name} is not in the header")
    result, args = exports[name]
    declared_result, declared_args = DECLARATIONS[name]
    assert len(declared_args) == len(args), f"{name}: argument count"
    assert declared_args == args, f"{name}: argument types"
    assert declared_result is result, f"{name}: result type"


def test_loaded_library_carries_every_declaration(native):
    for name, (result, args) in DECLARATIONS.items():
        function = getattr(native, name)
        assert function.restype is result, name
        assert list(function.argtypes) == args, name


_STRUCT = re.compile(r"typedef\s+struct\s+(?P<name>\w+)\s*\{(?P<body>.*?)\}\s*(?P=name)\s*;", re.S)
_FIELD = re.compile(r"(?P<type>\w+)\s+(?P<name>\w+)\s*(?:\[(?P<count>\d+)\])?\s*;")
_RECORDS = {
    "CvSystemTime": CvSystemTime,
    "CvFailure": CvFailure,
    "CvJournalEntry": CvJournalEntry,
    "CvCpuIdentity": CvCpuIdentity,
}
_FIELD_TYPES = {"int32_t": c_int32, "uint32_t": c_uint32, "uint16_t": c_uint16, "char": ctypes.c_char, **_RECORDS}


def header_records():
    """name -> [(field, ctypes type)] of every record of the header."""
    text = header_text()
    records = {}
    for found in _STRUCT.finditer(text):
        fields = []
        for field in _FIELD.finditer(found.group("body")):
            ctype = _FIELD_TYPES[field.group("type")]
            if field.group("count"):
                ctype = ctype * int(field.group("count"))
            fields.append((field.group("name"), ctype))
        records[found.group("name")] = fields
    return records


def _same_type(declared, header):
    if issubclass(header, ctypes.Array):
        return issubclass(declared, ctypes.Array) and (declared._type_, declared._length_) == (
            header._type_,
            header._length_,
        )
    return declared is header


@pytest.mark.parametrize("name", sorted(_RECORDS))
def test_record_has_the_header_fields(name):
    header = header_records()[name]
    declared = _RECORDS[name]._fields_
    assert [field for field, _ in declared] == [field for field, _ in header], f"{name}: field names"
    for (field, declared_type), (_, header_type) in zip(declared, header):
        assert _same_type(declared_type, header_type), f"{name}.{field}"
