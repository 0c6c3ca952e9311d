"""The named values of constants.py are those of corvane.h's enums.

Each enum CvX of the header is the IntEnum X of the package; its constants
lose their common prefix there (CV_LINK_ISO_TCP is LinkKind.ISO_TCP), and the
error codes their ERR_ too (CV_ERR_TIMEOUT is Result.TIMEOUT). A value that
differs, a constant on one side only or an enum on one side only fails.
"""

import inspect
import re
from enum import IntEnum

import pytest

from header import HEADER, header_text

from corvane import constants


_ENUM = re.compile(r"enum\s+(?P<name>\w+)\s*\{(?P<body>.*?)\}\s*;", re.S)
_CONSTANT = re.compile(r"^\s*(?P<name>\w+)\s*(?:=\s*(?P<value>-?\s*(?:0[xX][0-9A-Fa-f]+|\d+)))?\s*$")


def header_enums():
    """enum name -> {constant: value} of every enum of the header, values as C gives them."""
    text = header_text()
    enums = {}
    for found in _ENUM.finditer(text):
        values, following = {}, 0
        for entry in filter(str.strip, found.group("body").split(",")):
            constant = _CONSTANT.match(entry)
            if constant is None:
                raise AssertionError(f"the test cannot read {entry.strip()!r} of {found.group('name')}")
            if constant.group("value") is not None:
                following = int(constant.group("value").replace(" ", ""), 0)
            values[constant.group("name")] = following
            following += 1
        enums[found.group("name")] = values
    return enums


def package_enums():
    """class name -> {member: value} of every IntEnum of constants.py, aliases included."""
    return {
        name: {member: int(value) for member, value in cls.__members__.items()}
        for name, cls in inspect.getmembers(constants, inspect.isclass)
        if issubclass(cls, IntEnum) and cls is not IntEnum
    }


def common_prefix(names):
    """The underscore-ended start that every name shares (CV_LINK_ for CV_LINK_MPI, CV_LINK_PPI)."""
    parts = [name.split("_") for name in names]
    shared = []
    for words in zip(*parts):
        if len(set(words)) != 1:
            break
        shared.append(words[0])
    return "_".join(shared) + "_"


def mirrored(enum_values):
    """{package member name: value} that the header's enum should appear as."""
    prefix = common_prefix(enum_values)
    members = {}
    for constant, value in enum_values.items():
        member = constant[len(prefix):]
        if member.startswith("ERR_"):
            member = member[len("ERR_"):]
        members[member] = value
    return members


def test_header_parses_to_the_known_enums():
    # Guards the parser: an expression that found nothing would pass everything below.
    enums = header_enums()
    assert len(enums) >= 9
    assert enums["CvResult"]["CV_ERR_PDU_SIZE"] == 0x8500
    assert enums["CvResult"]["CV_BAD_LINK"] == -1
    assert mirrored(enums["CvLinkKind"])["ISO_TCP"] == 2


def test_every_enum_of_the_header_is_a_class_and_nothing_else():
    header = {name[len("Cv"):] for name in header_enums()}
    package = set(package_enums())
    assert sorted(header - package) == [], "enums of corvane.h without a class in constants.py"
    assert sorted(package - header) == [], "classes of constants.py without an enum in corvane.h"


@pytest.mark.parametrize("enum", sorted(re.findall(r"enum\s+(Cv\w+)", HEADER.read_text()) if HEADER.is_file() else []))
def test_class_has_the_header_values(enum):
    expected = mirrored(header_enums()[enum])
    found = package_enums().get(enum[len("Cv"):], {})
    assert sorted(set(expected) - set(found)) == [], f"{enum}: constants missing in constants.py"
    assert sorted(set(found) - set(expected)) == [], f"{enum}: names in constants.py the header lacks"
    assert found == expected, f"{enum}: values"
