"""ctypes declarations of every export of corvane.h (the extensions too), and the loaded library.

Results narrower than 32 bits (CvBool, CvU8, CvU16, CvI16) travel as 32-bit
unsigned carriers, so they are declared as c_uint32 here; the Pythonic layer
narrows them (GetCurrentPage's CvI16 is a signed 16-bit value).
"""

import ctypes
import threading
from ctypes import POINTER, c_char_p, c_float, c_int16, c_int32, c_uint8, c_uint16, c_uint32, c_void_p

from . import _loader


class CvSystemTime(ctypes.Structure):
    """The Windows SYSTEMTIME layout: eight unsigned 16-bit fields."""

    _fields_ = [
        ("wYear", c_uint16),
        ("wMonth", c_uint16),
        ("wDayOfWeek", c_uint16),  # 0 = Sunday .. 6 = Saturday
        ("wDay", c_uint16),
        ("wHour", c_uint16),
        ("wMinute", c_uint16),
        ("wSecond", c_uint16),
        ("wMilliseconds", c_uint16),
    ]


# The 32-bit result carriers, named as the header names them.
CvBool = c_uint32
CvU8 = c_uint32
CvU16 = c_uint32
CvI16 = c_uint32

_TIME = POINTER(CvSystemTime)
_TEXT_LENGTH = 256  # the zero-terminated texts of the records below


class CvFailure(ctypes.Structure):
    """A link's last failure (GetLinkFailure)."""

    _fields_ = [
        ("Cause", c_int32),  # Cause
        ("Code", c_int32),  # the result code the attempt or request ended with
        ("Definite", c_int32),  # 1: trying again at once will not help
        ("Count", c_uint32),  # failures since the link was opened
        ("Time", CvSystemTime),  # local time
        ("Text", ctypes.c_char * _TEXT_LENGTH),
    ]


class CvJournalEntry(ctypes.Structure):
    """One entry of a link's journal (ReadLinkJournal)."""

    _fields_ = [
        ("Sequence", c_uint32),
        ("Kind", c_int32),
        ("Time", CvSystemTime),
        ("Text", ctypes.c_char * _TEXT_LENGTH),
    ]


class CvCpuIdentity(ctypes.Structure):
    """The CPU's identity (ReadCpuIdentity); texts zero-terminated."""

    _fields_ = [
        ("FirmwareMajor", c_int32),
        ("FirmwareMinor", c_int32),
        ("FirmwarePatch", c_int32),
        ("OrderNumber", ctypes.c_char * 24),
        ("ModuleTypeName", ctypes.c_char * 36),
        ("StationName", ctypes.c_char * 36),
        ("ModuleName", ctypes.c_char * 36),
        ("SerialNumber", ctypes.c_char * 36),
    ]


# name: (result type, argument types), in the header's order.
DECLARATIONS = {
    # Registry
    "LinkCount": (c_int32, [c_int32]),
    "ItemsCount": (c_int32, []),
    "GetCurrentPage": (CvI16, []),
    "SetCurrentPage": (None, [c_int16]),
    "AboutBox": (None, []),
    # Link settings, opening and status
    "SetConnParamTCP": (c_int32, [c_int32, c_char_p, c_int32, c_uint8]),
    "SetConnParamCOM": (c_int32, [c_int32, c_char_p, c_int32, c_int32, c_char_p, c_int32, c_uint8]),
    "SetLinkParam": (
        c_int32,
        [c_int32, c_int32, c_int32, c_int32, c_int32, c_int32, c_int32, c_int32, c_int32, c_int32, c_char_p],
    ),
    "OpenLink": (c_int32, [c_int32]),
    "CloseLink": (c_int32, [c_int32]),
    "LinkOpened": (c_int32, [c_int32]),
    "IsConnected": (CvBool, [c_int32]),
    "IsOnLine": (CvBool, [c_int32]),
    "ReadWritePercent": (c_int32, [c_int32]),
    "LinkTime": (c_int32, [c_int32]),
    "AddItem": (
        CvBool,
        [
            c_int32,  # link
            c_uint32,  # id
            c_int32,  # area
            c_int32,  # dbNumber
            c_int32,  # start
            c_uint8,  # bit
            c_char_p,  # firstText
            c_int32,  # type
            c_uint16,  # length
            c_int32,  # mode
            c_uint8,  # scanClass
            c_int16,  # page
            c_uint16,  # refreshMs
            c_char_p,  # secondText
        ],
    ),
    "ClearItems": (c_int32, [c_int32]),
    "GetErrorString": (c_int32, [c_int32, c_int32, c_char_p]),
    # Item calls
    "WriteByte": (CvBool, [c_uint32, c_uint8]),
    "ReadByte": (CvBool, [c_uint32, POINTER(c_uint8)]),
    "WriteWord": (CvBool, [c_uint32, c_int16]),
    "ReadWord": (CvBool, [c_uint32, POINTER(c_int16)]),
    "WriteDWord": (CvBool, [c_uint32, c_int32]),
    "ReadDWord": (CvBool, [c_uint32, POINTER(c_int32)]),
    "WriteBool": (CvBool, [c_uint32, c_uint8]),
    "ReadBool": (CvBool, [c_uint32, POINTER(c_uint8)]),
    "WriteReal": (CvBool, [c_uint32, c_float]),
    "ReadReal": (CvBool, [c_uint32, POINTER(c_float)]),
    "WriteTimer": (CvBool, [c_uint32, c_float]),
    "ReadTimer": (CvBool, [c_uint32, POINTER(c_float)]),
    "WriteCounter": (CvBool, [c_uint32, c_int16]),
    "ReadCounter": (CvBool, [c_uint32, POINTER(c_int16)]),
    "WriteString": (CvBool, [c_uint32, c_char_p]),
    "ReadString": (CvBool, [c_uint32, c_char_p]),
    "WriteAny": (CvBool, [c_uint32, c_void_p, c_uint16]),
    "ReadAny": (CvBool, [c_uint32, c_void_p, c_uint16]),
    "GetStatus": (CvBool, [c_uint32, POINTER(c_int32)]),
    "SetStatus": (CvBool, [c_uint32, c_int32]),
    "GetErrorCount": (CvBool, [c_uint32, POINTER(c_uint16)]),
    "GetErrorCode": (CvBool, [c_uint32, POINTER(c_int32)]),
    "GetUpdated": (CvBool, [c_uint32, POINTER(c_uint8)]),
    # Direct requests
    "ReadBytes": (c_int32, [c_int32, c_int32, c_int32, c_int32, c_int32, c_void_p]),
    "ReadBits": (c_int32, [c_int32, c_int32, c_int32, c_int32, c_int32, c_void_p]),
    "WriteBytes": (c_int32, [c_int32, c_int32, c_int32, c_int32, c_int32, c_void_p]),
    "WriteBits": (c_int32, [c_int32, c_int32, c_int32, c_int32, c_int32, c_void_p]),
    "WriteWordMask": (c_int32, [c_int32, c_int32, c_int32, c_int32, c_int32, c_uint16]),
    "ReadDBLength": (c_int32, [c_int32, POINTER(c_int16), c_int32]),
    "ReadPLCTime": (c_int32, [c_int32, _TIME]),
    "WritePLCTime": (c_int32, [c_int32, _TIME]),
    # Value conversions
    "GetByte": (CvU8, [c_int32, c_void_p]),
    "GetWord": (CvU16, [c_int32, c_void_p]),
    "GetDWord": (c_uint32, [c_int32, c_void_p]),
    "GetInteger": (c_int32, [c_int32, c_void_p]),
    "GetFloat": (c_float, [c_int32, c_void_p]),
    "GetBit": (CvBool, [c_int32, c_void_p, c_uint8]),
    "GetString": (None, [c_char_p, c_int32, c_int32, c_void_p, c_uint16]),
    "SetByte": (None, [c_uint8, c_int32, c_void_p]),
    "SetWord": (None, [c_uint16, c_int32, c_void_p]),
    "SetDWord": (None, [c_uint32, c_int32, c_void_p]),
    "SetInteger": (None, [c_int32, c_int32, c_void_p]),
    "SetFloat": (None, [c_float, c_int32, c_void_p]),
    "SetBit": (None, [c_uint8, c_int32, c_void_p]),
    "ResetBit": (None, [c_uint8, c_int32, c_void_p]),
    "SetString": (None, [c_char_p, c_int32, c_uint16, c_int32, c_void_p, c_uint16]),
    # Time, counter and BCD conversions
    "GetSeconds": (c_float, [c_int32, c_void_p]),
    "GetCounter": (c_int32, [c_int32, c_void_p]),
    "S5TimeToSeconds": (c_float, [c_uint16]),
    "SecondsToS5Time": (CvU16, [c_float]),
    "ByteToBCD": (CvU8, [c_uint8]),
    "ByteFromBCD": (CvU8, [c_uint8]),
    "SystemTimeToPLCTime": (CvBool, [_TIME, c_void_p, c_uint16]),
    "PLCTimeToSystemTime": (CvBool, [_TIME, c_void_p, c_uint16]),
    "IECDateTimeToSystemTime": (None, [c_uint16, c_uint32, _TIME]),
    # Extensions: a link's last failure and its journal
    "GetLinkFailure": (c_int32, [c_int32, POINTER(CvFailure)]),
    "ReadLinkJournal": (c_int32, [c_int32, c_uint32, POINTER(CvJournalEntry), c_int32]),
    # Extensions: TSAPs, the granted PDU size, the CPU's identity and mode
    "SetLinkTsaps": (c_int32, [c_int32, c_uint16, c_uint16]),
    "GetLinkPduSize": (c_int32, [c_int32]),
    "ReadCpuIdentity": (c_int32, [c_int32, POINTER(CvCpuIdentity)]),
    "ReadCpuMode": (c_int32, [c_int32, POINTER(c_int32)]),
}

_library = None
_library_lock = threading.Lock()


def declare(library):
    """Gives every export of the table its argument and result types."""
    for name, (restype, argtypes) in DECLARATIONS.items():
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes
    return library


def library():
    """The loaded, declared library; loaded on first use so that importing the
    package never fails on a machine without it."""
    global _library
    with _library_lock:
        if _library is None:
            _library = declare(_loader.load())
        return _library
