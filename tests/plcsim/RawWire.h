/*
 * TRawClient wraps a loopback socket from the test support layer, and every receive first waits
 * for readability, so no call blocks longer than its time-out. ReceiveFrame reads the 4-byte TPKT
 * header, takes the big-endian length from bytes 2 and 3, and then reads exactly the remainder.
 * The free functions assemble request frames byte by byte. S7Frame lays out the shared header and
 * patches in the total length last. SetupRequest, ReadRequest, WriteRequest and UserDataRequest
 * supply its parameter and data blocks. TReply splits a received PDU using the parameter-length
 * word at offset 6.
 */
#pragma once
// Raw S7 over ISO-on-TCP for the simulator's wire tests: a blocking client with
// bounded waits and the request frames, built here by hand so that the
// simulator is not checked against the library's own encoder.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "TestSocket.h"

namespace corvane::testing::rawwire {

using TBytes = std::vector<uint8_t>;
// ReceiveSome and WaitForEnd use this as a single wait, while ReceiveExactly and ReceiveFrame use
// it as an overall deadline.
constexpr int kTimeoutMs = 3000;

// A minimal blocking client with bounded waits.
class TRawClient {
  public:
    // Closed means an orderly zero-byte read, and Reset means a failed receive that the support
    // layer reports as a reset. Open covers a time-out and also a byte that actually arrived.
    enum class TEnd { Closed, Reset, Open };

    explicit TRawClient(uint16_t port) : Socket(testsupport::ConnectLoopback(port)) {}
    ~TRawClient() { testsupport::CloseSocket(Socket); }

    // False when ConnectLoopback returned kNoSocket.
    bool Ok() const { return Socket != testsupport::kNoSocket; }
    bool Send(const TBytes& bytes) {
        return testsupport::SendAll(Socket, bytes.data(), bytes.size());
    }
    // Whatever one receive returns within the time-out (empty on time-out or end).
    TBytes ReceiveSome(int timeoutMs = kTimeoutMs) {
        if (!Readable(timeoutMs)) return {};
        uint8_t buffer[8192];
        const long got = testsupport::ReceiveSome(Socket, buffer, sizeof buffer);
        return got > 0 ? TBytes(buffer, buffer + got) : TBytes();
    }
    // One deadline covers the whole read, and each wait gets only the time still left. Each
    // receive asks for no more than is still missing, so bytes of a following frame stay queued.
    // On time-out, close or error it returns false, and out keeps the bytes already read. A size
    // of 0 returns true at once.
    bool ReceiveExactly(size_t size, TBytes& out, int timeoutMs = kTimeoutMs) {
        out.clear();
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < size) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !Readable(static_cast<int>(left.count()))) return false;
            uint8_t buffer[8192];
            const long got = testsupport::ReceiveSome(Socket, buffer,
                                                      std::min(sizeof buffer, size - out.size()));
            if (got <= 0) return false;
            out.insert(out.end(), buffer, buffer + got);
        }
        return true;
    }
    // One whole TPKT frame.
    bool ReceiveFrame(TBytes& frame, int timeoutMs = kTimeoutMs) {
        TBytes header;
        TBytes rest;
        if (!ReceiveExactly(4, header, timeoutMs)) return false;
        // For example, the header 03 00 00 16 gives 22, so 18 more bytes are read. Values under 4
        // are rejected because the length counts the header itself.
        const size_t length = static_cast<size_t>(header[2] << 8 | header[3]);
        if (length < 4 || !ReceiveExactly(length - 4, rest, timeoutMs)) return false;
        frame = header;
        frame.insert(frame.end(), rest.begin(), rest.end());
        return true;
    }
    // This reads and discards one byte, so a late reply that is still arriving loses its first
    // byte and reports Open.
    TEnd WaitForEnd(int timeoutMs = kTimeoutMs) {
        if (!Readable(timeoutMs)) return TEnd::Open;
        uint8_t byte;
        const long got = testsupport::ReceiveSome(Socket, &byte, 1);
        if (got == 0) return TEnd::Closed;
        return got < 0 && testsupport::LastFailureWasReset() ? TEnd::Reset : TEnd::Open;
    }

  private:
    bool Readable(int timeoutMs) {
        return testsupport::WaitReadable(Socket, nullptr, timeoutMs) ==
               testsupport::TWaitResult::Ready;
    }

    testsupport::TSocket Socket;
};

// A connection request with the calling TSAP 01 00 and the called TSAP given.
inline TBytes ConnectRequest(uint8_t tsap0, uint8_t tsap1) {
    // The length byte 0x16 is 22, the size of this frame. The calling TSAP sits at indices 13 and
    // 14, and the called TSAP at indices 17 and 18.
    return {0x03, 0x00, 0x00, 0x16, 0x11, 0xE0, 0x00,  0x00,  0x00, 0x01, 0x00,
            0xC1, 0x02, 0x01, 0x00, 0xC2, 0x02, tsap0, tsap1, 0xC0, 0x01, 0x09};
}

// A connection request with both TSAPs given.
inline TBytes ConnectRequest(const TBytes& calling, const TBytes& called) {
    TBytes frame = ConnectRequest(called.at(0), called.at(1));
    // at() throws if either vector has fewer than two bytes.
    frame[13] = calling.at(0);
    frame[14] = calling.at(1);
    return frame;
}

// High byte first, the byte order of every multi-byte field here.
inline void Put16(TBytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// A TPKT/COTP data frame around an S7 PDU of the given type.
inline TBytes S7Frame(uint8_t type, const TBytes& param, const TBytes& data,
                      uint16_t reference = 0x0100) {
    // Bytes 2 and 3 start at zero and are filled in at the end. For example, SetupRequest's 8-byte
    // parameter block gives 17 + 8 = 25 bytes.
    TBytes frame = {0x03, 0x00, 0x00, 0x00, 0x02, 0xF0, 0x80, 0x32, type, 0x00, 0x00};
    Put16(frame, reference);
    Put16(frame, static_cast<uint16_t>(param.size()));
    Put16(frame, static_cast<uint16_t>(data.size()));
    frame.insert(frame.end(), param.begin(), param.end());
    frame.insert(frame.end(), data.begin(), data.end());
    // The length is written only once the size is final, because it includes the header.
    frame[2] = static_cast<uint8_t>(frame.size() >> 8);
    frame[3] = static_cast<uint8_t>(frame.size());
    return frame;
}

inline TBytes SetupRequest(uint16_t pduSize, uint16_t reference = 0x0100) {
    TBytes param = {0xF0, 0x00, 0x00, 0x01, 0x00, 0x01};
    Put16(param, pduSize);
    return S7Frame(1, param, {}, reference);
}

struct TItem {
    uint8_t Area;
    uint16_t Db;
    uint32_t Address;
    uint8_t TransportSize;
    uint16_t Length;
};

// Each item adds 12 bytes, and only the low 24 bits of Address are sent. The item count is cast to
// one byte.
inline TBytes VarParam(uint8_t function, const std::vector<TItem>& items) {
    TBytes param = {function, static_cast<uint8_t>(items.size())};
    for (const TItem& item : items) {
        param.insert(param.end(), {0x12, 0x0A, 0x10, item.TransportSize});
        Put16(param, item.Length);
        Put16(param, item.Db);
        param.insert(param.end(),
                     {item.Area, static_cast<uint8_t>(item.Address >> 16),
                      static_cast<uint8_t>(item.Address >> 8), static_cast<uint8_t>(item.Address)});
    }
    return param;
}

inline TBytes ReadRequest(const std::vector<TItem>& items) {
    return S7Frame(1, VarParam(0x04, items), {});
}

// The data block is appended unchanged, so the caller supplies any per-item data headers.
inline TBytes WriteRequest(const std::vector<TItem>& items, const TBytes& data) {
    return S7Frame(1, VarParam(0x05, items), data);
}

// With values, the data block is FF 09, a 2-byte length, then the values. Two values therefore
// give FF 09 00 02 v0 v1.
inline TBytes UserDataRequest(uint8_t group, uint8_t sub, const TBytes& values) {
    const TBytes param = {0x00, 0x01, 0x12, 0x04, 0x11, static_cast<uint8_t>(0x40 | group),
                          sub,  0x00};
    TBytes data = {0x0A, 0x00, 0x00, 0x00};
    if (!values.empty()) {
        data = {0xFF, 0x09};
        Put16(data, static_cast<uint16_t>(values.size()));
        data.insert(data.end(), values.begin(), values.end());
    }
    return S7Frame(7, param, data);
}

inline TBytes Tail(const TBytes& bytes, size_t from) {
    // A start past the end yields an empty vector instead of an invalid range.
    return from <= bytes.size() ? TBytes(bytes.begin() + from, bytes.end()) : TBytes();
}

// Parts of an ack-data reply PDU (the frame without its 7-byte TPKT/COTP head).
struct TReply {
    TBytes Pdu;
    // The type byte sits at offset 1. Type 7 has a 10-byte header and every other type is taken as
    // 12 bytes.
    size_t HeaderSize() const { return Pdu.size() > 1 && Pdu[1] == 7 ? 10 : 12; }
    uint16_t Word(size_t at) const {
        return static_cast<uint16_t>(Pdu.at(at) << 8 | Pdu.at(at + 1));
    }
    TBytes Param() const {
        const size_t from = HeaderSize();
        return TBytes(Pdu.begin() + from, Pdu.begin() + from + Word(6));
    }
    // With a 12-byte header and a parameter length of 2, Param is bytes 12 and 13, and Data starts
    // at byte 14.
    TBytes Data() const { return Tail(Pdu, HeaderSize() + Word(6)); }
};

}  // namespace corvane::testing::rawwire
