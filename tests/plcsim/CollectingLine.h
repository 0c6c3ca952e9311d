#pragma once

// A line that keeps what a simulated line device sends, for tests that feed
// the device directly and look at its answers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "line/LineDevice.h"

namespace corvane::testing {

class TCollectingLine : public plcsim::TLineSender {
  public:
    void Send(const uint8_t* data, size_t length) override {
        Bytes.insert(Bytes.end(), data, data + length);
    }
    // What was sent since the last call.
    std::vector<uint8_t> Take() {
        std::vector<uint8_t> taken;
        taken.swap(Bytes);
        return taken;
    }
    std::vector<uint8_t> Bytes;
};

}  // namespace corvane::testing
