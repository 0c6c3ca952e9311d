#pragma once

// A poor serial line between the library and a simulated line device: it
// spoils every frame the device sends (any send of more than one byte) with
// noise before it or one bit flipped in it. Single characters, the PPI
// acknowledgement and the MPI handshake, pass as they are, as do the bytes
// the library sends. Used from the line host's thread; tests switch it
// through TLineHost::WithDevice.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "line/LineDevice.h"

namespace corvane::testing {

class TSpoilingLine : public plcsim::TLineDevice {
  public:
    enum class TSpoil {
        None,
        NoiseFirst,  // a burst of noise goes out before each frame
        FlipBit,     // one bit of each frame is flipped, in its second half
    };

    explicit TSpoilingLine(std::unique_ptr<plcsim::TLineDevice> inner) : Inner(std::move(inner)) {}

    void SetSpoil(TSpoil spoil) { Spoil = spoil; }
    plcsim::TLineDevice& Device() { return *Inner; }

    void Receive(const uint8_t* data, size_t length, plcsim::TLineSender& line) override {
        TSpoiler out(*this, line);
        Inner->Receive(data, length, out);
    }
    int NextTickMs() const override { return Inner->NextTickMs(); }
    void Tick(plcsim::TLineSender& line) override {
        TSpoiler out(*this, line);
        Inner->Tick(out);
    }
    void Reset() override { Inner->Reset(); }

  private:
    // Noise that holds none of the characters either protocol frames with.
    static constexpr uint8_t kNoise[] = {0x00, 0xFF, 0x55, 0xAA, 0x3C, 0x81, 0x7E};
    static constexpr uint8_t kFlipMask = 0x04;

    // The framing characters of PPI (SD2, ED, E5) and of the MPI line (STX,
    // ETX, DLE): a flip that made or unmade one would test the framing, not
    // the check.
    static bool Framing(uint8_t byte) {
        return byte == 0x68 || byte == 0x16 || byte == 0xE5 || byte == 0x02 || byte == 0x03 ||
               byte == 0x10;
    }

    // The first byte from the middle of the frame on whose flip keeps the
    // framing as it was; -1 when there is none before the trailer.
    static long FlipPosition(const std::vector<uint8_t>& frame) {
        constexpr size_t kTrailer = 3;  // check and end (DLE ETX BCC on MPI)
        for (size_t i = frame.size() / 2; i + kTrailer < frame.size(); ++i) {
            const uint8_t flipped = static_cast<uint8_t>(frame[i] ^ kFlipMask);
            if (!Framing(frame[i]) && !Framing(flipped)) return static_cast<long>(i);
        }
        return -1;
    }

    class TSpoiler : public plcsim::TLineSender {
      public:
        TSpoiler(TSpoilingLine& owner, plcsim::TLineSender& line) : Owner(owner), Line(line) {}
        void Send(const uint8_t* data, size_t length) override {
            if (length <= 1 || Owner.Spoil == TSpoil::None) {
                Line.Send(data, length);
            } else if (Owner.Spoil == TSpoil::NoiseFirst) {
                Line.Send(kNoise, sizeof kNoise);
                Line.Send(data, length);
            } else {
                std::vector<uint8_t> frame(data, data + length);
                const long at = FlipPosition(frame);
                if (at >= 0) frame[static_cast<size_t>(at)] ^= kFlipMask;
                Line.Send(frame.data(), frame.size());
            }
        }

      private:
        TSpoilingLine& Owner;
        plcsim::TLineSender& Line;
    };

    std::unique_ptr<plcsim::TLineDevice> Inner;
    TSpoil Spoil = TSpoil::None;
};

}  // namespace corvane::testing
