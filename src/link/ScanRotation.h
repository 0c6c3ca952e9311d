#pragma once

#include <array>
#include <cstdint>

namespace corvane {

// Which scan class the refresh scan looks at next. Class k comes about half
// as often as class k - 1: with classes 0..4 all holding items the scanned
// classes run 0,0,1,0,0,1,2,0,0,1,0,0,1,2,3,0,0,1,... A class without items
// sends the rotation back to class 0, so the classes above it are not scanned
// while it has none.
class TScanRotation {
  public:
    uint8_t Current() const { return CurrentClass; }
    // After a refresh scan of Current(); classHasItems: it found an item there.
    void Advance(bool classHasItems);

  private:
    std::array<uint8_t, 256> ClassCounters{};  // passes per class, 8-bit
    uint8_t CurrentClass = 0;
    uint8_t ClassLimit = 1;  // the highest class reached in this rotation
};

}  // namespace corvane
