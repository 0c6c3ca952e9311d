#pragma once

// The scripted serial line with the MPI adapter's blocks: a test queues a
// block's payload and the line hands out its framed bytes.

#include <cstddef>
#include <cstdint>

#include "FakeTransport.h"
#include "SerialScriptLine.h"
#include "serial/MpiFraming.h"

namespace corvane::testing {

// The block on the wire for a payload.
inline TBytes MpiWire(const TBytes& payload) {
    TBytes out(payload.size() * 2 + kMpiBlockTrailer);
    const int32_t length = EncodeMpiBlock(payload.data(), static_cast<int32_t>(payload.size()),
                                          out.data(), static_cast<int32_t>(out.size()));
    out.resize(static_cast<size_t>(length));
    return out;
}

class TMpiScriptLine : public TSerialScriptLine {
  public:
    void QueueBlock(const TBytes& payload) { Queue(MpiWire(payload)); }
};

}  // namespace corvane::testing
