#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/) in
each harness's input layout, from the wire bytes the unit tests use."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def tpkt(payload):
    return bytes([3, 0]) + struct.pack(">H", len(payload) + 4) + payload


def data_frame(pdu):
    return tpkt(bytes([0x02, 0xF0, 0x80]) + pdu)


def ack_data(params, data, error=0):
    return bytes([0x32, 0x03, 0, 0, 0, 0]) + struct.pack(">HHH", len(params), len(data), error) + params + data


def userdata(params, data):
    return bytes([0x32, 0x07, 0, 0, 0, 0]) + struct.pack(">HH", len(params), len(data)) + params + data


def job(params, data=b""):
    return bytes([0x32, 0x01, 0, 0, 0, 1]) + struct.pack(">HH", len(params), len(data)) + params + data


SETUP_REPLY = ack_data(bytes([0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0]), b"")
CONFIRM = tpkt(bytes([0x11, 0xD0]) + bytes(16))
READ_REPLY_4 = ack_data(bytes([0x04, 0x01]), bytes([0xFF, 0x04, 0x00, 0x20, 0xDE, 0xAD, 0xBE, 0xEF]))
READ_REPLY_64 = ack_data(bytes([0x04, 0x01]), bytes([0xFF, 0x04, 0x02, 0x00]) + bytes(range(64)))
READ_REPLY_BIT = ack_data(bytes([0x04, 0x01]), bytes([0xFF, 0x03, 0x00, 0x01, 0x01]))
READ_NOT_AVAILABLE = ack_data(bytes([0x04, 0x01]), bytes([0x05, 0x00, 0x00, 0x00]))
WRITE_OK = ack_data(bytes([0x05, 0x01]), bytes([0xFF]))
WRITE_SIZE_MISMATCH = ack_data(bytes([0x05, 0x01]), bytes([0x07]))
USERDATA_PARAMS = bytes([0x00, 0x01, 0x12, 0x08, 0x12, 0x83, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00])
CLOCK_REPLY = userdata(USERDATA_PARAMS, bytes([0xFF, 0x09, 0x00, 0x0A, 0x00, 0x19,
                                               0x24, 0x03, 0x15, 0x10, 0x30, 0x45, 0x12, 0x35]))
CLOCK_SET = userdata(USERDATA_PARAMS, bytes([0x0A, 0x00, 0x00, 0x00]))
BLOCK_RECORD = bytes(12) + bytes([0x00, 0x05]) + bytes(26) + bytes([0x00, 0x40]) + bytes(36)
BLOCK_INFO_REPLY = userdata(USERDATA_PARAMS, bytes([0xFF, 0x09, 0x00, 0x4E]) + BLOCK_RECORD)
HEADER_ERROR = ack_data(b"", b"", 0x8104)


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as seed:
        seed.write(data)


# ---- iso_tcp: plan byte, then wire chunks (kind, length, bytes) -----------------------
def chunk(frame, echo=True):
    return bytes([1 if echo else 0, len(frame)]) + frame


HANDSHAKE = chunk(CONFIRM, False) + chunk(data_frame(SETUP_REPLY))
write("iso_tcp", "read-db", bytes([0x00]) + HANDSHAKE + chunk(data_frame(READ_REPLY_64)))
write("iso_tcp", "write-bit", bytes([0x01]) + HANDSHAKE + chunk(data_frame(WRITE_OK)))
write("iso_tcp", "read-clock", bytes([0x02]) + HANDSHAKE + chunk(data_frame(CLOCK_REPLY)))
write("iso_tcp", "modify-word", bytes([0x03]) + HANDSHAKE + chunk(data_frame(READ_REPLY_4)) +
      chunk(data_frame(WRITE_OK)))
reply = data_frame(READ_REPLY_64)
write("iso_tcp", "segmented", bytes([0x00]) + HANDSHAKE + chunk(reply[:13]) + chunk(reply[13:40], False) +
      chunk(reply[40:], False))
write("iso_tcp", "empty-data-first", bytes([0x00]) + HANDSHAKE + chunk(tpkt(bytes([0x02, 0xF0, 0x80])), False) +
      chunk(reply))
write("iso_tcp", "stale-then-answer", bytes([0x00]) + HANDSHAKE + chunk(reply, False) + chunk(reply))
write("iso_tcp", "reset-and-reconnect", bytes([0x00]) + HANDSHAKE + bytes([2]) + HANDSHAKE + chunk(reply))
write("iso_tcp", "silent", bytes([0x00]) + HANDSHAKE + bytes([3]) + chunk(reply))



# ---- ibh_link: plan byte (bit 0: PPI, then two bits per service), then wire chunks ---------
def ibh_packet(number, send_flags, receive_flags, body):
    return bytes([0xFF, 0x07, len(body), number]) + struct.pack("<HH", send_flags, receive_flags) + body


def mpi_data(pdu, message=1, function=0xF1):
    return ibh_packet(0, 0, 0x02C2, bytes([0x14, 0x32, 0x02, 0x00, len(pdu) + 2, 0x00, 0x00, function,
                                           message]) + pdu)


def mpi_plain(function, number=0, send_flags=0, pdu=b""):
    return ibh_packet(number, send_flags, 0x0082, bytes([0x02, 0x14, 0x00, 0x00, len(pdu) + 2, function, 0x05]) +
                      pdu)


def ppi_reply(pdu):
    return ibh_packet(2, 0x0082, 0, bytes([0xFF, 0xFF, 0x00, 0x02, 0x00, len(pdu)]) + pdu)


def step1(busy=False):
    return bytes([0xFF, 0x07, 0x02, 0x01, 0x97, 0, 0, 0, 0x14, 1 if busy else 0])


STEP2 = bytes([0xFF, 0x07, 0x13, 0, 0, 0, 0xC2, 0x02, 0x14, 0x31, 0x02, 0x00, 0x00, 0x22, 0x0C, 0xD0, 0x04,
               0x00, 0x80, 0x00, 0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00])
STEP3 = bytes([0xFF, 0x07, 0x09, 0, 0, 0, 0xC2, 0x02, 0x14, 0x32, 0x02, 0x00, 0x00, 0x22, 0x02, 0x05, 0x01])
MPI_CONNECT = chunk(step1(), False) + chunk(STEP2, False) + chunk(STEP3, False) + chunk(mpi_data(SETUP_REPLY))
PPI_ACK_REQUEST = chunk(ibh_packet(1, 0x0082, 0, bytes(4)), False)
PPI_CONNECT = chunk(ppi_reply(SETUP_REPLY))


def services(first, second=0, third=0, ppi=False):
    return bytes([(1 if ppi else 0) | first << 1 | second << 3 | third << 5])


write("ibh_link", "mpi-read", services(0) + MPI_CONNECT + chunk(mpi_data(READ_REPLY_64)))
write("ibh_link", "mpi-search", services(0) + chunk(step1(True), False) + chunk(step1(True), False) +
      MPI_CONNECT + chunk(mpi_data(READ_REPLY_64)))
write("ibh_link", "mpi-bus-traffic", services(1) + MPI_CONNECT + chunk(mpi_plain(0xB0), False) +
      chunk(mpi_plain(0xE0, 3, 0x0082), False) + chunk(mpi_plain(0xF1, 0, 0, job(bytes([0x04, 0x00]))), False) +
      chunk(mpi_data(b"", 2, 0xE0), False) + chunk(mpi_data(WRITE_OK)))
write("ibh_link", "mpi-clock-and-modify", services(2, 3) + MPI_CONNECT + chunk(mpi_data(CLOCK_REPLY)) +
      chunk(mpi_data(READ_REPLY_4)) + chunk(mpi_data(WRITE_OK)))
STALE_READ_REPLY = READ_REPLY_64[:4] + bytes([0x00, 0x01]) + READ_REPLY_64[6:]  # the setup's reference
write("ibh_link", "mpi-stale-then-answer", services(0) + MPI_CONNECT + chunk(mpi_data(STALE_READ_REPLY), False) +
      chunk(mpi_data(READ_REPLY_64)))
reply = mpi_data(READ_REPLY_64)
write("ibh_link", "mpi-split-and-silent", services(0, 0) + MPI_CONNECT + chunk(reply[:30]) +
      chunk(reply[30:60], False) + chunk(reply[60:], False) + bytes([3]) + MPI_CONNECT + chunk(reply))
write("ibh_link", "ppi-read", services(0, ppi=True) + PPI_CONNECT + PPI_ACK_REQUEST + chunk(ppi_reply(READ_REPLY_64)))
write("ibh_link", "ppi-write-and-clock", services(1, 2, ppi=True) + PPI_CONNECT + chunk(ppi_reply(WRITE_OK)) +
      PPI_ACK_REQUEST + chunk(ppi_reply(CLOCK_REPLY)))
write("ibh_link", "ppi-reset-and-reconnect", services(0, ppi=True) + PPI_CONNECT + bytes([2]) + PPI_CONNECT +
      chunk(ppi_reply(READ_REPLY_64)))

# ---- s7_services: setup byte; per service its choice and arguments, then replies ---------
def service(choice, area=3, count=4, start=0):
    return bytes([choice, area]) + struct.pack(">HH", count, start)


def reply_of(pdu, control=1):
    return bytes([control]) + struct.pack(">H", len(pdu)) + pdu


S300 = 1 | (5 << 4)  # S7-300, no retries, PDU 960, six services
write("s7_services", "setup", bytes([S300]) + service(0) + reply_of(SETUP_REPLY))
write("s7_services", "read-write", bytes([S300]) + service(1) + reply_of(READ_REPLY_4) + service(3) +
      reply_of(WRITE_OK) + service(4, 2, 1) + reply_of(WRITE_SIZE_MISMATCH) + service(2, 2, 1) +
      reply_of(READ_REPLY_BIT) + service(1) + reply_of(READ_NOT_AVAILABLE) + service(1) + reply_of(HEADER_ERROR))
write("s7_services", "modify-word", bytes([S300]) + service(5, 3, 0, 4) + reply_of(READ_REPLY_4) +
      reply_of(WRITE_OK))
write("s7_services", "block-info", bytes([S300]) + service(6, 0, 5) + reply_of(BLOCK_INFO_REPLY))
write("s7_services", "clock", bytes([S300]) + service(7) + reply_of(CLOCK_REPLY) + service(8) + reply_of(CLOCK_SET))
write("s7_services", "retry", bytes([1 | 4 | (1 << 4)]) + service(1) + bytes([2, 0, 0]) + reply_of(READ_REPLY_4))
write("s7_services", "s7-200-timers", bytes([0 | (1 << 4)]) + service(1, 5, 2) + reply_of(READ_REPLY_4))
# The CPU's lists: identity (two lists, the second in two parts) and mode.
def szl_reply(sequence, more, values):
    params = bytes([0x00, 0x01, 0x12, 0x08, 0x12, 0x84, 0x01, sequence, 0x00, 1 if more else 0, 0x00, 0x00])
    return userdata(params, bytes([0xFF, 0x09]) + struct.pack(">H", len(values)) + values)


def szl_header(szl_id, record_length, count):
    return struct.pack(">HHHH", szl_id, 0, record_length, count)


MODULE_RECORDS = (struct.pack(">H", 1) + b"6ES7 315-2EH14-0AB0 " + bytes(6) +
                  struct.pack(">H", 7) + bytes(22) + bytes([0x56, 3, 3, 12]))
COMPONENT_RECORDS = b"".join(struct.pack(">H", index) + text.ljust(32, b"\0")
                             for index, text in ((1, b"station"), (2, b"PLC_1"), (5, b"S C-1"), (7, b"CPU 315-2")))
write("s7_services", "cpu-identity", bytes([S300]) + service(11) +
      reply_of(szl_reply(0, False, szl_header(0x0011, 28, 2) + MODULE_RECORDS)) +
      reply_of(szl_reply(4, True, szl_header(0x001C, 34, 4) + COMPONENT_RECORDS[:50])) +
      reply_of(szl_reply(5, False, COMPONENT_RECORDS[50:])))
write("s7_services", "cpu-mode", bytes([S300]) + service(12) +
      reply_of(szl_reply(0, False, szl_header(0x0424, 20, 1) + bytes([0x43, 0x02, 0xFF, 0x08]) + bytes(16))))
# Two items in one read and in one write: item count byte - 1, then per item its bit flag, and
# for the second its area, start, count.
ITEMS_READ = ack_data(bytes([0x04, 0x02]), bytes([0xFF, 0x04, 0x00, 0x10, 0xAA, 0xBB, 0xFF, 0x04, 0x00, 0x08, 0xCC]))
ITEMS_WRITE = ack_data(bytes([0x05, 0x02]), bytes([0xFF, 0x0A]))
write("s7_services", "items", bytes([S300]) + service(9, 3, 2) + bytes([1, 0, 2]) + struct.pack(">HH", 10, 1) +
      bytes([0]) + reply_of(ITEMS_READ) + service(10, 3, 2) + bytes([1, 0, 3]) + struct.pack(">HH", 4, 2) +
      bytes([0]) + reply_of(ITEMS_WRITE))


# ---- exchange_step: setup, item count - 1, items (shape, mode, length, start, bit, write), replies
def item(area, type_, mode=1, length=0, start=0, bit=0, write=0):
    return bytes([area | (type_ - 1) << 3, mode - 1]) + struct.pack(">HH", length, start) + bytes([bit, write])


ONE_BYTE_REPLY = ack_data(bytes([0x04, 0x01]), bytes([0xFF, 0x04, 0x00, 0x08, 0x2A]))
write("exchange_step", "read-byte", bytes([1, 0]) + item(3, 1) + reply_of(ONE_BYTE_REPLY))
write("exchange_step", "merged-words", bytes([1, 1]) + item(3, 3, start=0) + item(3, 3, start=2) +
      reply_of(READ_REPLY_4))
write("exchange_step", "write-byte", bytes([1, 0]) + item(2, 1, write=1) + reply_of(WRITE_OK))
write("exchange_step", "bits-and-string", bytes([1, 2]) + item(2, 11, bit=3, write=2) + item(2, 11, bit=4) +
      item(3, 10, length=8, write=4) + reply_of(WRITE_OK) + reply_of(READ_REPLY_BIT) + reply_of(READ_REPLY_64))
write("exchange_step", "item-error", bytes([1, 0]) + item(3, 5) + reply_of(READ_NOT_AVAILABLE))

# ---- s7_utils: position byte, then the buffer ----------------------------------------------
write("s7_utils", "string", bytes([0, 10, 4]) + b"abcd" + bytes(6))
write("s7_utils", "string-too-long", bytes([0, 4, 9]) + b"abcd")
write("s7_utils", "plc-time", bytes([0, 0x24, 0x03, 0x15, 0x10, 0x30, 0x45, 0x12, 0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]))
write("s7_utils", "s5time-counter", bytes([1, 0x00, 0x31, 0x23, 0x09, 0x99, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]))

# ---- plcsim_request: setup byte; frames (control 0 + TPKT, control 1 + length + S7 PDU) -----
CONNECT_REQUEST = tpkt(bytes([0x11, 0xE0, 0, 0, 0, 1, 0, 0xC1, 2, 1, 0, 0xC2, 2, 1, 2, 0xC0, 1, 9]))
SETUP_JOB = job(bytes([0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x03, 0xC0]))
READ_JOB = job(bytes([0x04, 0x01, 0x12, 0x0A, 0x10, 0x02, 0x00, 0x04, 0x00, 0x01, 0x84, 0x00, 0x00, 0x00]))
WRITE_JOB = job(bytes([0x05, 0x01, 0x12, 0x0A, 0x10, 0x02, 0x00, 0x02, 0x00, 0x01, 0x84, 0x00, 0x00, 0x10]),
                bytes([0x00, 0x04, 0x00, 0x10, 0x12, 0x34]))
CLOCK_JOB = userdata(bytes([0x00, 0x01, 0x12, 0x04, 0x11, 0x47, 0x01, 0x00]), bytes([0x0A, 0x00, 0x00, 0x00]))
BLOCK_JOB = userdata(bytes([0x00, 0x01, 0x12, 0x04, 0x11, 0x43, 0x03, 0x00]),
                     bytes([0xFF, 0x09, 0x00, 0x08]) + b"0A00001A")
SZL_JOB = userdata(bytes([0x00, 0x01, 0x12, 0x04, 0x11, 0x44, 0x01, 0x00]),
                   bytes([0xFF, 0x09, 0x00, 0x04, 0x00, 0x1C, 0x00, 0x00]))
SZL_FOLLOW_UP = userdata(bytes([0x00, 0x01, 0x12, 0x08, 0x12, 0x44, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00]),
                         bytes([0x0A, 0x00, 0x00, 0x00]))
# The setup byte: bits 2-4 the CPU family (0 S7-300 ... 5 S7-200), bit 1 a PDU of 960.
CPU_200 = 5 << 2
session = bytes([0]) + bytes([0]) + CONNECT_REQUEST
for pdu in (SETUP_JOB, READ_JOB, WRITE_JOB, CLOCK_JOB, BLOCK_JOB):
    session += bytes([0]) + data_frame(pdu)
write("plcsim_request", "session", session)
write("plcsim_request", "raw-read", bytes([0, 1]) + struct.pack(">H", len(READ_JOB)) + READ_JOB)
write("plcsim_request", "raw-write-200", bytes([CPU_200, 1]) + struct.pack(">H", len(WRITE_JOB)) + WRITE_JOB)
# A component identification in two parts at a PDU of 240 bytes.
szl = bytes([0])
for pdu in (SETUP_JOB, SZL_JOB, SZL_FOLLOW_UP):
    szl += bytes([0]) + data_frame(pdu)
write("plcsim_request", "szl-in-parts", szl)

# ---- mpi_link: plan byte; chunks (kind, length, bytes; kind 0 raw, 1 framed with the
# request's PDU reference, 2 framed; bit 7: silence after) ---------------------------------
def mpi_chunk(kind, data):
    return bytes([kind, len(data)]) + data


def mpi_answer(payload):  # DLE for the STX, DLE STX after the block, the answer block
    return mpi_chunk(0, bytes([0x10, 0x10, 0x02])) + mpi_chunk(2, payload)


def mpi_from_plc(payload):
    return bytes([0x04, 0x82, 0x80, 0x0C, 0x14, 0x03]) + payload


def mpi_exchange(reply_pdu, message=0):
    return (mpi_chunk(0, bytes([0x10, 0x10, 0x02])) + mpi_chunk(2, mpi_from_plc(bytes([0xB0, 0x01, message]))) +
            mpi_chunk(0, bytes([0x02])) + mpi_chunk(1, mpi_from_plc(bytes([0xF1, 0x40])) + reply_pdu) +
            mpi_chunk(0, bytes([0x10, 0x10])))


MPI_VERSION = bytes([0x01, 0x0D, 0x20, 0x56, 0x30, 0x30, 0x2E, 0x31, 0x30])
MPI_START = mpi_answer(MPI_VERSION) + mpi_answer(MPI_VERSION) + mpi_answer(bytes(133))
MPI_CONNECT = (mpi_answer(mpi_from_plc(bytes([0xD0, 0x04, 0x00, 0x80, 0x00, 0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00]))) +
               mpi_answer(mpi_from_plc(bytes([0x05, 0x01]))) + mpi_exchange(SETUP_REPLY))
MPI_DISCONNECT = mpi_chunk(0, bytes([0x10, 0x10, 0x02])) + mpi_chunk(2, mpi_from_plc(bytes([0x80])))
write("mpi_link", "read-write-disconnect", bytes([0x48]) + MPI_START + MPI_CONNECT +
      mpi_exchange(READ_REPLY_64, 1) + mpi_exchange(WRITE_OK, 2) + MPI_DISCONNECT)
write("mpi_link", "modem-clock", bytes([0x7F]) + MPI_START + MPI_CONNECT + mpi_exchange(CLOCK_REPLY, 1))
MPI_ERROR03 = bytes([0x01, 0x03, 0x20, 0x45, 0x3D, 0x30, 0x33, 0x00, 0x00])
write("mpi_link", "error-03", bytes([0x00]) + mpi_answer(MPI_VERSION) + mpi_answer(MPI_ERROR03) +
      mpi_chunk(0, bytes([0x10, 0x10, 0x02])) + mpi_chunk(2, MPI_VERSION) + mpi_answer(bytes(133)) + MPI_CONNECT)
write("mpi_link", "silent-gaps", bytes([0x00]) + mpi_chunk(0x80, bytes([0x10])) + mpi_chunk(0x80, bytes([0x10, 0x02])))
