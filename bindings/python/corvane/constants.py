"""Named values of the C interface, as IntEnums that pass straight to ctypes."""

from enum import IntEnum


class LinkKind(IntEnum):
    """How a link reaches its PLC."""

    MPI = 0  # serial MPI PC adapter
    PPI = 1  # serial PPI, S7-200
    ISO_TCP = 2  # ISO-on-TCP, TCP port 102
    IBH_MPI = 4  # IBH Link gateway to MPI, TCP port 1099
    IBH_PPI = 5  # IBH Link gateway to PPI, TCP port 1099


class CpuType(IntEnum):
    S7_200 = 1
    S7_300 = 2  # also every S7-400
    WORD_WRITES = 3  # an S7-300/400 that is written only in whole words


class CpuMode(IntEnum):
    """The CPU's operating mode (Link.cpu_mode()); the values are the CPU's own."""

    UNKNOWN = 0  # a mode the library does not name
    STOP = 4
    STARTUP = 5
    RUN = 8


class Area(IntEnum):
    """Memory areas; any other value 0..255 is sent as the S7 area code itself."""

    INPUTS = 0
    OUTPUTS = 1
    FLAGS = 2
    DB = 3
    COUNTERS = 4
    TIMERS = 5
    ANALOG_INPUTS_200 = 6
    ANALOG_OUTPUTS_200 = 7


class ItemType(IntEnum):
    BYTE = 1
    CHAR = 2
    WORD = 3
    INT = 4
    DWORD = 5
    DINT = 6
    REAL = 7
    S5TIME = 8
    COUNTER = 9
    STRING = 10  # length = capacity, 1..1022
    BIT = 11
    BLOCK = 12  # raw bytes, length 1..1024


class Mode(IntEnum):
    CYCLIC = 1  # read cyclically; writes return at once
    ON_DEMAND = 2  # reads and writes wait for their transfer
    CYCLIC_READ = 3  # read cyclically, never written
    ON_DEMAND_READ = 4  # reads wait for their transfer, never written


class ItemState(IntEnum):
    IDLE = 0  # nothing wanted; also an item that gave up
    READ = 1  # a read is wanted
    WRITE = 2  # a write is wanted or under way
    DONE = 3  # the last transfer succeeded


class MaskOperation(IntEnum):
    AND = 0
    OR = 1


class Result(IntEnum):
    """Result codes the library names; the PLC's own error words pass through as plain ints."""

    OK = 0
    BAD_LINK = -1
    ITEM_NO_PERIPHERAL = 1
    ITEM_NOT_AVAILABLE_200 = 3
    ITEM_ADDRESS_OUT_OF_RANGE = 5
    ITEM_MULTIPLE_BITS = 6
    ITEM_SIZE_MISMATCH = 7
    ITEM_NOT_AVAILABLE = 10
    NO_EXCHANGE = 1000
    NO_DATA = 1001
    UNEXPECTED_FUNCTION = 1002
    UNKNOWN_DATA_SIZE = 1003
    SHORT_PACKET = 1004
    TIMEOUT = 1005
    BAD_RECORD = 1006
    END_DELIMITER = 1007
    CHECKSUM = 1008
    PDU_SIZE = 0x8500


class Cause(IntEnum):
    """Why a link's connection attempt or request failed (Link.failure().cause)."""

    NONE = 0  # nothing failed since the link was opened
    OTHER = 1  # none of the below: the failure's text tells
    HOST_NOT_FOUND = 2
    REFUSED = 3  # nothing listens at that address and port
    UNREACHABLE = 4
    NO_TCP_ANSWER = 5
    NO_CONFIRM = 6  # the connection request got no confirm in time
    NO_SETUP_ANSWER = 7
    PLC_REFUSED = 8  # check rack and slot (or the TSAPs, when set)
    SETUP_REFUSED = 9
    GATEWAY_REFUSED = 10
    STATION_SILENT = 11
    ADAPTER_SILENT = 12
    PORT_MISSING = 13
    PORT_BUSY = 14
    PORT_DENIED = 15
    BAD_SETTING = 16  # a setting the platform cannot apply (baud rate)
    MODEM_NO_CARRIER = 17
    MODEM_BUSY = 18
    MODEM_NO_DIALTONE = 19
    MODEM_NO_ANSWER = 20
    NO_REPLY = 21  # a request of a connected link got no reply in time
    CONNECTION_LOST = 22  # the peer closed or reset the connection
    REQUEST_REFUSED = 23  # the PLC answered a request with an error: see the code
