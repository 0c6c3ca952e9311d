/*
 * Plays a fuzz input to a serial driver as the bytes arriving on its line. The input is split into
 * chunks, each opened by a kind byte; data chunks add a length byte and at most 255 bytes, which
 * always fit Chunk. One file-level Line holds the script cursor, the chunk under way and the
 * reference bytes, and every fake device shares it, so LoadSerialLine must run before a device is
 * used. Once a reply spot is set, Write copies a reference field out of recognised requests, and
 * reference chunks get it stamped in. Wait and Read turn silence and fault chunks into timeouts
 * and I/O errors.
 */
#include "FakeSerial.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "FakeWire.h"
#include "platform/SerialDevice.h"

namespace corvane::fuzzing {

namespace {

enum class TLineKind { Data, DataWithReference, Silence, Fault, End };

struct TLine {
    const uint8_t* Next = nullptr;
    const uint8_t* End = nullptr;
    TLineKind Kind = TLineKind::End;
    bool HasChunk = false;
    uint8_t Chunk[256] = {};
    size_t ChunkLength = 0;
    size_t ChunkRead = 0;
    uint8_t Reference[4] = {};
    bool HasSpot = false;
    TSerialReplySpot Spot{};
    size_t Written = 0;
};

TLine Line;

bool IsData(TLineKind kind) {
    return kind == TLineKind::Data || kind == TLineKind::DataWithReference;
}

// Overwrites the reference field only when the chunk holds all of it, with the width capped at 4,
// and then lets FixReply adjust the whole chunk.
void StampReply() {
    const size_t width = std::min<size_t>(Line.Spot.Width, sizeof Line.Reference);
    if (Line.ChunkLength >= Line.Spot.ReplyPos + width)
        std::memcpy(Line.Chunk + Line.Spot.ReplyPos, Line.Reference, width);
    if (Line.Spot.FixReply != nullptr) Line.Spot.FixReply(Line.Chunk, Line.ChunkLength);
}

// Reads the next chunk's head (and bytes) unless one is under way.
void TakeChunk() {
    if (Line.HasChunk) return;
    Line.HasChunk = true;
    Line.ChunkLength = 0;
    Line.ChunkRead = 0;
    if (Line.Next == Line.End) {
        Line.Kind = TLineKind::End;
        return;
    }
    // The kind byte modulo 4 picks a kind, so 6 gives Silence; End never comes from the input,
    // only from running out of it.
    Line.Kind = static_cast<TLineKind>(*Line.Next++ % 4);
    if (!IsData(Line.Kind)) return;
    // A missing length byte gives an empty chunk, and the length is clipped to the bytes left: 200
    // with only 50 left gives 50.
    size_t length = Line.Next == Line.End ? 0 : *Line.Next++;
    length = std::min(length, static_cast<size_t>(Line.End - Line.Next));
    std::memcpy(Line.Chunk, Line.Next, length);
    Line.Next += length;
    Line.ChunkLength = length;
    // The stamp happens when the chunk is first taken, so it carries the reference of the latest
    // matching request written before then.
    if (Line.Kind == TLineKind::DataWithReference && Line.HasSpot) StampReply();
}

void EndChunk() {
    Line.HasChunk = false;
}

// Data waiting in the chunk under way (the next chunk's, if none is).
size_t Waiting() {
    TakeChunk();
    if (!IsData(Line.Kind)) return 0;
    if (Line.ChunkRead == Line.ChunkLength) {
        // Ending the empty chunk lets the next call move on to the following chunk instead of
        // stalling on it.
        EndChunk();  // an empty data chunk: nothing arrived
        return 0;
    }
    return Line.ChunkLength - Line.ChunkRead;
}

// Keeps the previous reference when the frame is too short or IsRequest rejects it.
void KeepReference(const uint8_t* frame, size_t length) {
    if (!Line.HasSpot || Line.Spot.IsRequest == nullptr) return;
    const size_t width = std::min<size_t>(Line.Spot.Width, sizeof Line.Reference);
    if (length < Line.Spot.RequestPos + width || !Line.Spot.IsRequest(frame, length)) return;
    std::memcpy(Line.Reference, frame + Line.Spot.RequestPos, width);
}

using platform::TSerialIo;
using platform::TSerialIoStatus;
using platform::TSerialResult;
using platform::TSerialWait;
using platform::TSerialWaitStatus;

constexpr TSerialResult kOk{true, 0};

// Every setup call succeeds without effect, except SetEventMask, whose mask Wait consults.
class TFakeSerialDevice : public platform::TSerialDevice {
  public:
    TSerialResult CheckCharacterDevice() override { return kOk; }
    TSerialResult SetQueueSizes(uint32_t, uint32_t) override { return kOk; }
    TSerialResult SetImmediateReads() override { return kOk; }
    TSerialResult SetEventMask(uint32_t mask) override {
        EventMask = mask;
        return kOk;
    }
    TSerialResult ReadLineSettings() override { return kOk; }
    TSerialResult ApplyLineSettings(const platform::TSerialLine&) override { return kOk; }
    TSerialResult Purge() override { return kOk; }
    TSerialResult CreateWakeup() override { return kOk; }
    TSerialResult SetDtr(bool) override { return kOk; }
    TSerialResult SetRts(bool) override { return kOk; }
    TSerialResult ClearBreak() override { return kOk; }

    TSerialResult QueryQueues(platform::TSerialQueues& queues) override {
        queues = {0, static_cast<uint32_t>(Waiting()), 0};
        return kOk;
    }

    TSerialIo Read(uint8_t* buffer, uint32_t size, uint32_t) override {
        // A fault chunk already taken fails this one read with EIO and is used up.
        if (Line.HasChunk && Line.Kind == TLineKind::Fault) {
            EndChunk();
            return {TSerialIoStatus::Refused, 0, EIO};
        }
        const size_t count = std::min<size_t>(size, Waiting());
        std::memcpy(buffer, Line.Chunk + Line.ChunkRead, count);
        Line.ChunkRead += count;
        // The chunk ends once fully read, so the next Waiting takes the next one; a zero-byte read
        // leaves it as it is.
        if (count > 0 && Line.ChunkRead == Line.ChunkLength) EndChunk();
        return {TSerialIoStatus::Done, static_cast<uint32_t>(count), 0};
    }

    TSerialIo Write(const uint8_t* data, uint32_t length, uint32_t) override {
        KeepReference(data, length);
        Line.Written += length;
        return {TSerialIoStatus::Done, length, 0};
    }

    TSerialWait Wait(uint32_t timeoutMs) override {
        // After Wake, every Wait reports Closed.
        if (Woken) return {TSerialWaitStatus::Closed, 0, 0};
        // Data counts as an event only when receive events were asked for through SetEventMask.
        if (Waiting() > 0 && (EventMask & platform::kSerialEventReceived) != 0)
            return {TSerialWaitStatus::Event, platform::kSerialEventReceived, 0};
        if (Line.Kind == TLineKind::Fault) {
            EndChunk();
            return {TSerialWaitStatus::CompletionFailed, 0, EIO};
        }
        if (Line.Kind == TLineKind::Silence) EndChunk();
        // Moves only the fake clock on by the whole timeout, so a timeout costs no real time. An
        // End chunk is never ended, so once the script runs out every later Wait times out.
        PassTime(timeoutMs);
        return {TSerialWaitStatus::TimedOut, 0, 0};
    }

    void Wake() override { Woken = true; }
    TSerialResult Close() override { return kOk; }

  private:
    uint32_t EventMask = 0;
    bool Woken = false;
};

}  // namespace

void LoadSerialLine(const uint8_t* data, size_t size) {
    // Resets everything, including the reply spot and the written count, so SetSerialReplySpot
    // must come after this call.
    Line = TLine();
    Line.Next = data;
    Line.End = data + size;
}

void SetSerialReplySpot(const TSerialReplySpot& spot) {
    Line.Spot = spot;
    Line.HasSpot = true;
}

size_t SerialBytesWritten() {
    return Line.Written;
}

}  // namespace corvane::fuzzing

namespace corvane::platform {

// Refused once the script is used up, so that a driver's reconnecting ends.
std::unique_ptr<TSerialDevice> OpenSerialDevice(const std::string&, TSerialResult& result) {
    using fuzzing::Line;
    // Opening is refused once the input is used up and no data chunk is still under way.
    if (Line.Next == Line.End && !(Line.HasChunk && fuzzing::IsData(Line.Kind))) {
        result = {false, ENOENT};
        return nullptr;
    }
    result = {true, 0};
    return std::make_unique<fuzzing::TFakeSerialDevice>();
}

std::string SerialDevicePath(const std::string& portName) {
    return portName;
}

// The fake line runs at any speed.
bool SerialBaudRateSupported(uint32_t) {
    return true;
}

TSerialOpenProblem ClassifySerialOpenError(uint32_t) {
    return TSerialOpenProblem::Other;
}

std::string SerialErrorText(uint32_t error) {
    return "fake error " + std::to_string(error);
}

}  // namespace corvane::platform
