"""corvane.h as the header tests read it: its text without comments."""

import re
from pathlib import Path

import pytest

HEADER = Path(__file__).resolve().parents[3] / "include" / "corvane.h"


def header_text():
    """The header without its /* */ comments; skips the test where there is no header."""
    if not HEADER.is_file():
        pytest.skip(f"no header at {HEADER}")
    return re.sub(r"/\*.*?\*/", " ", HEADER.read_text(), flags=re.S)
