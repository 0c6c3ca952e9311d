/*
 * Implements the socket API from a byte script held in one global TWire, which LoadWire must reset
 * before each run. WaitReadable and ReceiveBytes call TakeChunk to parse the next chunk only when
 * they need one, and EndChunk releases it. SendBytes copies the reference out of each request
 * frame, and TakeChunk writes it into later kind-1 chunks. The fake clock advances on every
 * FuzzTicks reading and by the full length of each timed-out wait.
 */
#include "FakeWire.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/TcpSocket.h"

namespace corvane::fuzzing {

namespace {

constexpr platform::SocketHandle kFakeHandle = 3;
// 4 + 3 + 4 = 11, so the reference takes bytes 11 and 12 of both requests and replies.
constexpr size_t kReferencePos = 4 + 3 + 4;  // TPKT, COTP data header, S7 header bytes 0-3
constexpr uint8_t kCotpDataTpdu = 0xF0;
constexpr size_t kCotpCodePos = 5;

// At least 13 bytes are required so that both reference bytes exist; byte 5 must be the data TPDU
// code.
bool IsCotpData(const uint8_t* frame, int length) {
    return length >= static_cast<int>(kReferencePos + 2) && frame[kCotpCodePos] == kCotpDataTpdu;
}

constexpr TReferenceSpot kIsoTcpSpot{kReferencePos, kReferencePos, IsCotpData};

// The first four enumerators follow kind byte % 4 (0 Data, 1 DataWithReference, 2 Reset, 3
// Silent); only TakeChunk sets End, once the script is used up.
enum class TChunkKind { Data, DataWithReference, Reset, Silent, End };

struct TWire {
    const uint8_t* Next = nullptr;
    const uint8_t* End = nullptr;
    TChunkKind Kind = TChunkKind::End;
    bool HasChunk = false;
    // The length comes from a single byte, so 256 bytes holds any chunk.
    uint8_t Chunk[256] = {};
    size_t ChunkLength = 0;
    size_t ChunkRead = 0;
    uint8_t Reference[2] = {};
    TReferenceSpot Spot = kIsoTcpSpot;
    int LastError = 0;
    uint32_t Ticks = 0;
};

TWire Wire;

// Reads the next chunk's head (and bytes) unless one is under way.
void TakeChunk() {
    if (Wire.HasChunk) return;
    Wire.HasChunk = true;
    Wire.ChunkLength = 0;
    Wire.ChunkRead = 0;
    if (Wire.Next == Wire.End) {
        Wire.Kind = TChunkKind::End;
        return;
    }
    // For example, kind byte 0x07 gives 7 % 4 = 3, which is Silent.
    Wire.Kind = static_cast<TChunkKind>(*Wire.Next++ % 4);
    if (Wire.Kind != TChunkKind::Data && Wire.Kind != TChunkKind::DataWithReference) return;
    size_t length = Wire.Next == Wire.End ? 0 : *Wire.Next++;
    // If the input ends early, the chunk keeps only the bytes that are left.
    length = std::min(length, static_cast<size_t>(Wire.End - Wire.Next));
    std::memcpy(Wire.Chunk, Wire.Next, length);
    Wire.Next += length;
    Wire.ChunkLength = length;
    const size_t at = Wire.Spot.ReplyPos;
    // The reference is stamped only when the chunk covers both reply bytes: with ReplyPos 11, the
    // chunk needs at least 13 bytes. Before any request has been sent, the stamped bytes are the
    // zeroed Reference.
    if (Wire.Kind == TChunkKind::DataWithReference && length >= at + 2) {
        Wire.Chunk[at] = Wire.Reference[0];
        Wire.Chunk[at + 1] = Wire.Reference[1];
    }
}

void EndChunk() {
    Wire.HasChunk = false;
}

}  // namespace

void LoadWire(const uint8_t* data, size_t size) {
    // A fresh TWire also restores the ISO-on-TCP spot, the clock and the error.
    Wire = TWire();
    Wire.Next = data;
    Wire.End = data + size;
}

void SetReferenceSpot(const TReferenceSpot& spot) {
    Wire.Spot = spot;
}

uint32_t FuzzTicks() {
    return ++Wire.Ticks;
}

void PassTime(uint32_t ms) {
    Wire.Ticks += ms;
}

}  // namespace corvane::fuzzing

namespace corvane::platform {

using fuzzing::TChunkKind;
using fuzzing::Wire;

bool StartSockets() {
    return true;
}

void StopSockets() {}

SocketHandle CreateStreamSocket() {
    return fuzzing::kFakeHandle;
}

bool SetReceiveTimeout(SocketHandle, uint32_t) {
    return true;
}

bool SetSendTimeout(SocketHandle, uint32_t) {
    return true;
}

bool LookupHostName(const std::string&, uint32_t& address) {
    address = 0x7F000001;
    return true;
}

bool ParseDottedQuad(const std::string&, uint32_t& address) {
    address = 0x7F000001;
    return true;
}

// Refused once the script is used up; a half-read data chunk goes on to the
// next connection, as if the peer sent it late.
bool ConnectSocket(SocketHandle, uint32_t, uint16_t, uint32_t) {
    // An unfinished data chunk is kept across the reconnect; any other chunk that is under way is
    // dropped.
    const bool dataLeft = Wire.HasChunk && (Wire.Kind == TChunkKind::Data ||
                                            Wire.Kind == TChunkKind::DataWithReference);
    if (Wire.Next == Wire.End && !dataLeft) {
        Wire.LastError = kSocketErrorConnectionRefused;
        return false;
    }
    if (!dataLeft) fuzzing::EndChunk();
    Wire.LastError = 0;
    return true;
}

TWaitResult WaitReadable(SocketHandle, uint32_t timeoutMs) {
    fuzzing::TakeChunk();
    // Any kind other than Silent stays taken, so the ReceiveBytes call that follows serves that
    // same chunk.
    if (Wire.Kind != TChunkKind::Silent) return TWaitResult::Ready;
    fuzzing::EndChunk();
    Wire.LastError = kSocketErrorTimedOut;
    Wire.Ticks += timeoutMs;
    return TWaitResult::TimedOut;
}

TWaitResult WaitWritable(SocketHandle, uint32_t) {
    return TWaitResult::Ready;
}

// Keeps the PDU reference of a request frame for the replies that echo it.
int SendBytes(SocketHandle, const void* data, int length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    const size_t at = Wire.Spot.RequestPos;
    // The reference is kept only from frames the spot accepts as requests and that are long enough
    // to hold both bytes.
    if (length >= static_cast<int>(at + 2) && Wire.Spot.IsRequest(bytes, length)) {
        Wire.Reference[0] = bytes[at];
        Wire.Reference[1] = bytes[at + 1];
    }
    return length;
}

int ReceiveBytes(SocketHandle, void* buffer, int size) {
    fuzzing::TakeChunk();
    switch (Wire.Kind) {
        case TChunkKind::End:
            // HasChunk stays set, so every later receive also returns 0.
            return 0;
        case TChunkKind::Reset:
            fuzzing::EndChunk();
            Wire.LastError = kSocketErrorConnectionReset;
            return -1;
        case TChunkKind::Silent:
            fuzzing::EndChunk();
            return 0;
        default:
            break;
    }
    // A 10-byte chunk read with size 4 comes out as 4, 4 and 2 bytes; the last read releases the
    // chunk.
    const size_t count = std::min(static_cast<size_t>(size), Wire.ChunkLength - Wire.ChunkRead);
    std::memcpy(buffer, Wire.Chunk + Wire.ChunkRead, count);
    Wire.ChunkRead += count;
    if (Wire.ChunkRead == Wire.ChunkLength) fuzzing::EndChunk();
    return static_cast<int>(count);  // 0 for an empty chunk: the peer closes
}

bool ShutdownSocket(SocketHandle, int) {
    return true;
}

bool CloseSocket(SocketHandle) {
    return true;
}

int LastSocketError() {
    return Wire.LastError;
}

}  // namespace corvane::platform
