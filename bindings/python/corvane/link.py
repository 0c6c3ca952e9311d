"""A link to one PLC: its settings, its items and the requests sent straight to it.

The library keeps its links in one process-wide table: create_links(n)
replaces every link there by n new ones, so a program makes all its links at
once. A Link is a handle on one entry of that table (0-based) until the next
create_links or tcp_link; used after that, it raises LinkReplacedError rather
than reach the new link at its index.
"""

import ctypes
import itertools
import threading
import time
from ctypes import byref, c_int16, c_int32

from . import _native
from ._table import TABLE
from .address import parse_address
from .constants import CpuType, ItemType, LinkKind, MaskOperation, Mode, Result
from .cpu import identity_of, mode_of
from .diagnostics import connection_failure, read_failure, read_journal
from .errors import CorvaneError, LinkConnectionError, error_text
from .item import Item
from .monitor import monitor
from .systemtime import from_system_time, to_system_time
from .tags import DEFAULT_REFRESH_MS, Tag
from .typed_item import TagItems, TypedItem, plan_parts

_POLL_SECONDS = 0.01
_DEFAULT_TIMEOUT_MS = 1000
_DEFAULT_RETRIES = 2
_DEFAULT_SCAN_INTERVAL_MS = 10
# Bus settings a TCP link ignores but the call still takes: 187.5 kbit/s, PLC at
# MPI address 2, ourselves at 0.
_BUS_SPEED = 2
_PLC_ADDRESS = 2
_LOCAL_ADDRESS = 0

# Item identifiers are global: item calls are offered to every link in turn.
_next_item_id = itertools.count(1)
_item_id_lock = threading.Lock()


def _lib():
    return _native.library()


def _new_item_id():
    with _item_id_lock:
        return next(_next_item_id)


def create_links(count):
    """Replaces every link of the process by count (0..256) new ones and returns them.
    The links made before are closed, their items dropped, and their Link objects
    raise LinkReplacedError from then on."""

    def replace_all():
        # The library keeps a table that already has the asked size as it is,
        # open links and items included: empty it first, so every link is new.
        _lib().LinkCount(0)
        return _lib().LinkCount(count)

    made, generation = TABLE.replace(replace_all)
    return [Link(index, generation) for index in range(made)]


def tcp_link(host, **settings):
    """The process's only link, set up for a PLC over TCP (see Link.configure_tcp).
    Replaces any links made before (see create_links)."""
    (link,) = create_links(1)
    link.configure_tcp(host, **settings)
    return link


def items_count():
    """Items registered on all links together."""
    return _lib().ItemsCount()


def current_page():
    return ctypes.c_int16(_lib().GetCurrentPage()).value  # a signed 16-bit value in a 32-bit carrier


def set_current_page(page):
    """Items of other pages (page 0 items always) are left alone until it comes back."""
    _lib().SetCurrentPage(page)


class Link:
    """One link of the library's table. As a context manager it opens on entry
    (unless already open) and closes on exit."""

    def __init__(self, index, generation=None):
        self.index = index
        self._generation = TABLE.generation if generation is None else generation
        self.cpu = CpuType.S7_300  # as last configured: decides the notation item() takes

    def __repr__(self):
        return f"Link({self.index})"

    def __enter__(self):
        if not self.opened:
            self.open()
        return self

    def __exit__(self, *exc_info):
        self.close()
        return False

    # ---- Settings ------------------------------------------------------------

    def configure_tcp(
        self,
        host,
        *,
        port=None,
        rack=0,
        slot=2,
        cpu=CpuType.S7_300,
        kind=LinkKind.ISO_TCP,
        timeout_ms=_DEFAULT_TIMEOUT_MS,
        retries=_DEFAULT_RETRIES,
        scan_interval_ms=_DEFAULT_SCAN_INTERVAL_MS,
        watchdog=False,
        plc_address=_PLC_ADDRESS,
        local_address=_LOCAL_ADDRESS,
    ):
        """A PLC over ISO-on-TCP (port 102) or an IBH Link gateway (port 1099);
        host may carry ':port', or port gives another one. Taken at the next open."""
        address = host if port is None else f"{host}:{port}"
        with self._use("configure_tcp"):
            self._set(_lib().SetConnParamTCP(self.index, address.encode(), timeout_ms, int(watchdog)))
            self._set_link_param(
                kind, _BUS_SPEED, plc_address, local_address, rack, slot, cpu, retries, scan_interval_ms
            )

    def configure_serial(
        self,
        port_name,
        *,
        kind=LinkKind.MPI,
        baud=19200,
        bus_speed=_BUS_SPEED,
        plc_address=_PLC_ADDRESS,
        local_address=_LOCAL_ADDRESS,
        rack=0,
        slot=2,
        cpu=CpuType.S7_300,
        timeout_ms=_DEFAULT_TIMEOUT_MS,
        retries=_DEFAULT_RETRIES,
        scan_interval_ms=_DEFAULT_SCAN_INTERVAL_MS,
        phone_number="",
        connect_timeout_ms=60000,
        pulse_dial=False,
    ):
        """A PLC on a serial MPI adapter or PPI cable ("COM1", "ttyUSB0")."""
        with self._use("configure_serial"):
            self._set(
                _lib().SetConnParamCOM(
                    self.index,
                    port_name.encode(),
                    baud,
                    timeout_ms,
                    phone_number.encode(),
                    connect_timeout_ms,
                    int(pulse_dial),
                )
            )
            self._set_link_param(
                kind, bus_speed, plc_address, local_address, rack, slot, cpu, retries, scan_interval_ms
            )

    def _set_link_param(self, kind, bus_speed, plc_address, local_address, rack, slot, cpu, retries, scan_ms):
        self.cpu = cpu
        self._set(
            _lib().SetLinkParam(
                self.index, kind, bus_speed, plc_address, local_address, rack, slot, cpu, retries, scan_ms, b""
            )
        )

    def set_tsaps(self, local, remote):
        """Sends these TSAPs in the ISO-on-TCP connection request instead of the
        ones rack, slot and CPU type give, from the next connection on (open()
        on an open link reconnects): local as the calling TSAP, remote as the
        called one, e.g. 0x0100 and 0x0200 for a LOGO!, 0x4D57 and 0x4D57 for
        an S7-200 Ethernet module. set_tsaps(0, 0) returns to rack and slot."""
        for name, tsap in (("local", local), ("remote", remote)):
            if not 0 <= tsap <= 0xFFFF:
                raise ValueError(f"{name} TSAP {tsap} is not a 16-bit value")
        with self._use("set_tsaps"):
            result = _lib().SetLinkTsaps(self.index, local, remote)
        if result < 0:
            raise ValueError("set both TSAPs, or both to 0 to return to rack and slot")
        self._set(result)

    def _set(self, result):
        """Link calls answer 0 only for an index outside the table."""
        if not result:
            raise CorvaneError(Result.BAD_LINK, f"link {self.index} does not exist")

    def _use(self, operation=""):
        """The guard every call of the library on this link runs in."""
        return TABLE.use(self._generation, operation)

    def _answer(self, call, operation=""):
        with self._use(operation):
            return call(self.index)

    def _check(self, code, operation, failure_before):
        """Raises for a non-zero result of a direct request: LinkConnectionError,
        with the link's failure, when the open link has no connection."""
        if code == Result.OK:
            return
        text = error_text(code, self.index)
        if _lib().LinkOpened(self.index) and not _lib().IsConnected(self.index):
            failure = connection_failure(read_failure(self.index), failure_before)
            raise LinkConnectionError(code, text, operation, failure)
        raise CorvaneError(code, text, operation)

    def _request(self, operation, call, *args):
        with self._use(operation):
            before = None if _lib().IsConnected(self.index) else read_failure(self.index)
            self._check(call(self.index, *args), operation, before)

    # ---- Opening and state ---------------------------------------------------

    def open(self):
        """Starts connecting and exchanging in the background. On an open link it
        drops the connection and applies the current settings."""
        self._set(self._answer(_lib().OpenLink, "open"))

    def close(self):
        self._set(self._answer(_lib().CloseLink, "close"))

    @property
    def opened(self):
        return bool(self._answer(_lib().LinkOpened))

    @property
    def connected(self):
        return bool(self._answer(_lib().IsConnected))

    @property
    def online(self):
        """True only while the link is online and its connection is up."""
        return bool(self._answer(_lib().IsOnLine))

    @property
    def read_write_percent(self):
        return self._answer(_lib().ReadWritePercent)

    @property
    def pdu_size(self):
        """The PDU size the PLC granted to the current connection; 0 while the
        link is not connected."""
        size = self._answer(_lib().GetLinkPduSize)
        if size < 0:
            raise CorvaneError(Result.BAD_LINK, f"link {self.index} does not exist")
        return size

    @property
    def link_time_ms(self):
        """Milliseconds the last exchange step took."""
        return self._answer(_lib().LinkTime)

    def failure(self):
        """The link's last failed connection attempt or request since it was opened,
        as a Failure (cause, code, definite, count, time, text), or None."""
        with self._use("failure"):
            return read_failure(self.index)

    def journal(self, after=0):
        """The link's journal entries with a sequence number above after, oldest
        first, as JournalEntry records (sequence, kind, time, text). Pass the last
        sequence seen to get only what came since."""
        with self._use("journal"):
            return read_journal(self.index, after)

    def wait_connected(self, timeout=5.0):
        """Waits at most timeout seconds for the connection; True when it is up."""
        deadline = time.monotonic() + timeout
        while not self.connected:
            if time.monotonic() >= deadline:
                return False
            time.sleep(_POLL_SECONDS)
        return True

    def error_text(self, code):
        return error_text(code, self.index)

    # ---- Items ---------------------------------------------------------------

    def add_item(
        self,
        area,
        db,
        start,
        type,
        *,
        bit=0,
        length=0,
        mode=Mode.CYCLIC,
        scan_class=0,
        page=0,
        refresh_ms=100,
        id=None,
        first_text="",
        second_text="",
    ):
        """Registers an item and returns it. Add items before open(): item calls
        reach the items a link had when it was last opened, so an item added to
        an open link becomes reachable at the next open().

        start is a byte address (a timer's or counter's number on those areas);
        length is a STRING's capacity or a BLOCK's byte count. ValueError when the
        link refuses the item: an address one request cannot carry, or on timers
        and counters no whole two-byte element."""
        type = ItemType(type)
        if type in (ItemType.STRING, ItemType.BLOCK) and length < 1:
            raise ValueError(f"a {type.name} item needs a length")
        item_id = _new_item_id() if id is None else id
        with self._use("add_item"):
            added = _lib().AddItem(
                self.index, item_id, area, db, start, bit, first_text.encode(), type, length,
                mode, scan_class, page, refresh_ms, second_text.encode(),
            )
        if not added:
            raise ValueError(
                f"link {self.index} refused item {item_id} ({type.name} at area {area}, DB {db}, start {start})"
            )
        return Item(self, item_id, area, db, start, type, bit, length, mode)

    def item(
        self, address, *, mode=Mode.CYCLIC, scan_class=0, page=0, refresh_ms=DEFAULT_REFRESH_MS, name=None
    ):
        """Registers an address of the tool's notation ("DB1.DBW0:INT", "%MW20",
        "DB1.DBD4:REAL[10]", with cpu 200 also "VW10") and returns a TypedItem whose
        value is a Python value of the address's type (a list for an array).
        AddressError (a ValueError) for a bad address, before anything is added;
        add items before open(), as with add_item."""
        parsed = parse_address(address, self.cpu)
        parts = [
            self.add_item(
                parsed.area, parsed.db, start, item_type, bit=bit, length=length, mode=mode,
                scan_class=scan_class, page=page, refresh_ms=refresh_ms,
            )
            for start, bit, item_type, length in plan_parts(parsed)
        ]
        return TypedItem(parsed.text if name is None else name, parsed, parts, Mode(mode))

    def add_tags(self, tags):
        """Registers tags (corvane.load_tags' list, or Tag records) and returns
        their TypedItems by name (case-insensitive). Every address is checked
        before the first item is added."""
        tags = [tag if isinstance(tag, Tag) else Tag(*tag) for tag in tags]
        names = set()
        for tag in tags:
            parse_address(tag.address, self.cpu)
            if tag.name.casefold() in names:
                raise ValueError(f'name "{tag.name}" is taken already (names ignore case)')
            names.add(tag.name.casefold())
        return TagItems(
            self.item(
                tag.address, mode=tag.mode, scan_class=tag.scan_class, page=tag.page,
                refresh_ms=tag.refresh_ms, name=tag.name,
            )
            for tag in tags
        )

    def monitor(self, items, interval=0.1, seconds=None):
        """corvane.monitor over items of this link: yields a Change for every change."""
        return monitor(items, interval=interval, seconds=seconds)

    def clear_items(self):
        """Removes every item of this link; calls waiting for them give up."""
        self._set(self._answer(_lib().ClearItems, "clear_items"))

    # ---- Direct requests -----------------------------------------------------
    # Sent at once on the caller's thread; CorvaneError for any non-zero result,
    # LinkConnectionError when the open link has no connection.

    def read_bytes(self, area, db, start, count):
        buffer = ctypes.create_string_buffer(count)
        self._request("read_bytes", _lib().ReadBytes, area, db, start, count, buffer)
        return buffer.raw

    def write_bytes(self, area, db, start, data):
        data = bytes(data)
        self._request("write_bytes", _lib().WriteBytes, area, db, start, len(data), data)

    def read_bits(self, area, db, start_bit, count=1):
        """count bits from bit address start_bit (byte * 8 + bit), as bools."""
        buffer = ctypes.create_string_buffer(count)  # one byte per bit
        self._request("read_bits", _lib().ReadBits, area, db, start_bit, count, buffer)
        return [byte != 0 for byte in buffer.raw]

    def write_bits(self, area, db, start_bit, values):
        data = bytes(1 if value else 0 for value in values)
        self._request("write_bits", _lib().WriteBits, area, db, start_bit, len(data), data)

    def write_word_mask(self, area, db, start, operation, mask):
        """ANDs or ORs the word at start with mask in the PLC (read, change, write)."""
        operation = MaskOperation(operation)
        if not 0 <= mask <= 0xFFFF:
            raise ValueError(f"mask {mask} is not a 16-bit word")
        self._request("write_word_mask", _lib().WriteWordMask, area, db, start, operation, mask)

    def db_length(self, db):
        """The length in bytes of a data block of the PLC, 0..65535."""
        length = c_int16()
        self._request(f"db_length of DB{db}", _lib().ReadDBLength, byref(length), db)
        return length.value & 0xFFFF  # the library's int16 carries an unsigned length

    @property
    def plc_time(self):
        """The PLC's clock as a naive datetime (the PLC keeps no time zone)."""
        record = _native.CvSystemTime()
        self._request("read PLC time", _lib().ReadPLCTime, byref(record))
        return from_system_time(record)

    @plc_time.setter
    def plc_time(self, moment):
        record = to_system_time(moment)
        self._request("write PLC time", _lib().WritePLCTime, byref(record))

    def cpu_identity(self):
        """The CPU's identity, read from it at once: a CpuIdentity (order number,
        firmware, module type name, station and module names, serial number)."""
        record = _native.CvCpuIdentity()
        self._request("read CPU identity", _lib().ReadCpuIdentity, byref(record))
        return identity_of(record)

    def cpu_mode(self):
        """The CPU's operating mode, read from it at once: a CpuMode (RUN, STOP,
        STARTUP or UNKNOWN)."""
        mode = c_int32()
        self._request("read CPU mode", _lib().ReadCpuMode, byref(mode))
        return mode_of(mode.value)

