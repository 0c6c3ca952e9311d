#pragma once

#include <cstdint>

#include "line/LineDevice.h"

namespace corvane::plcsim {

// The simplest far end of a line: every byte it receives goes straight back.
class TLoopbackDevice : public TLineDevice {
  public:
    void Receive(const uint8_t* data, size_t length, TLineSender& line) override;
    void Reset() override { ++Resets; }

    uint64_t BytesEchoed() const { return Echoed; }
    int ResetCount() const { return Resets; }

  private:
    uint64_t Echoed = 0;
    int Resets = 0;
};

}  // namespace corvane::plcsim
