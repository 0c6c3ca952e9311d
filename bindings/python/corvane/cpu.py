"""What a CPU tells about itself: its identity (order number, firmware, names,
serial number) and its operating mode."""

from typing import NamedTuple, Optional, Tuple

from . import _native
from .constants import CpuMode


class CpuIdentity(NamedTuple):
    """The CPU's module and component identification; a text the CPU does not
    give is empty, a firmware version it does not give is None."""

    order_number: str  # e.g. "6ES7 315-2EH14-0AB0"
    firmware: Optional[Tuple[int, int, int]]  # (major, minor, patch), e.g. (3, 3, 12)
    module_type_name: str  # e.g. "CPU 315-2 PN/DP"
    station_name: str
    module_name: str
    serial_number: str

    @property
    def firmware_text(self):
        """The firmware version as the CPU's tools show it ("V3.3.12"), or ""."""
        return "" if self.firmware is None else "V{}.{}.{}".format(*self.firmware)


def _text(field):
    return bytes(field).split(b"\0", 1)[0].decode("latin-1")


def identity_of(record: _native.CvCpuIdentity) -> CpuIdentity:
    version = (record.FirmwareMajor, record.FirmwareMinor, record.FirmwarePatch)
    return CpuIdentity(
        order_number=_text(record.OrderNumber),
        firmware=None if version == (0, 0, 0) else version,
        module_type_name=_text(record.ModuleTypeName),
        station_name=_text(record.StationName),
        module_name=_text(record.ModuleName),
        serial_number=_text(record.SerialNumber),
    )


def mode_of(value):
    """A CpuMode; a value newer than this package stays a plain int."""
    try:
        return CpuMode(value)
    except ValueError:
        return value
