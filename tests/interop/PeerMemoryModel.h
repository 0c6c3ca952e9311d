// The memory of snap7's S7 server (our snap7_server_runner) as the interop tests
// expect it: spans of its areas, filled first with the runner's --pattern and then
// with every write a test made, in order; and a readable account of the bytes in
// which the peer differs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "corvane.h"

namespace corvane::testing {

using TBytes = std::vector<uint8_t>;

// Bytes From .. From + Size - 1 of one of the runner's areas; with --pattern
// byte i holds Seed + i. Timers and counters are plain bytes there, and the
// peer takes element n from byte n >> 1 (see PlexaTcpInteropTest).
struct TPeerSpan {
    const char* Name;
    int Area;
    int Db;
    int From;
    int Size;
    int Seed;
};

inline const TPeerSpan kSpanDb1 = {"DB1", CV_AREA_DB, 1, 0, 256, 1};
inline const TPeerSpan kSpanDb10 = {"DB10", CV_AREA_DB, 10, 0, 100, 10};
inline const TPeerSpan kSpanDb100 = {"DB100", CV_AREA_DB, 100, 960, 64, 100};
inline const TPeerSpan kSpanFlags = {"MK", CV_AREA_FLAGS, 0, 0, 256, 0x40};
inline const TPeerSpan kSpanInputs = {"PE", CV_AREA_INPUTS, 0, 0, 128, 0x80};
inline const TPeerSpan kSpanOutputs = {"PA", CV_AREA_OUTPUTS, 0, 0, 128, 0xC0};
inline const TPeerSpan kSpanTimers = {"TM", CV_AREA_TIMERS, 0, 0, 256, 0x20};
inline const TPeerSpan kSpanCounters = {"CT", CV_AREA_COUNTERS, 0, 0, 256, 0x30};

// What the peer must hold: its pattern, then every write the test made, in order.
class TPeerModel {
  public:
    explicit TPeerModel(std::vector<TPeerSpan> spans) : FSpans(std::move(spans)) {
        for (const TPeerSpan& span : FSpans) {
            TBytes bytes(static_cast<size_t>(span.Size));
            for (int i = 0; i < span.Size; ++i)
                bytes[i] = static_cast<uint8_t>(span.Seed + span.From + i);
            FImages.push_back(bytes);
        }
    }

    size_t Count() const { return FSpans.size(); }
    const TPeerSpan& Span(size_t k) const { return FSpans[k]; }
    TBytes& Image(size_t k) { return FImages[k]; }

    // The model's bytes at an address of an area (a byte number also on timers
    // and counters); null when no span holds all `count` of them.
    uint8_t* At(int area, int db, int address, int count) {
        for (size_t k = 0; k < FSpans.size(); ++k) {
            const TPeerSpan& span = FSpans[k];
            if (span.Area == area && span.Db == db && address >= span.From &&
                address + count <= span.From + span.Size)
                return FImages[k].data() + (address - span.From);
        }
        return nullptr;
    }

    void Store(int area, int db, int address, const TBytes& bytes) {
        uint8_t* at = At(area, db, address, static_cast<int>(bytes.size()));
        ASSERT_NE(nullptr, at) << "no span holds area " << area << " address " << address;
        std::memcpy(at, bytes.data(), bytes.size());
    }

  private:
    std::vector<TPeerSpan> FSpans;
    std::vector<TBytes> FImages;
};

// Fixed noise, unlike the pattern in that an item read from a wrong address or
// with its bytes swapped is unlikely to come out right.
inline TBytes Noise(size_t size, uint32_t seed) {
    TBytes bytes(size);
    uint32_t state = seed;
    for (uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

inline std::string Hex(const TBytes& bytes) {
    std::ostringstream text;
    text << std::hex << std::uppercase;
    for (uint8_t byte : bytes) text << (byte < 0x10 ? "0" : "") << int(byte) << ' ';
    return text.str();
}

// The differing bytes of a span, "DB1.3: C1 expected, B2 held", at most a dozen.
inline std::string Differences(const TPeerSpan& span, const TBytes& expected, const TBytes& held) {
    std::ostringstream text;
    int count = 0;
    for (size_t i = 0; i < expected.size() && i < held.size(); ++i) {
        if (expected[i] == held[i]) continue;
        if (++count <= 12)
            text << span.Name << "." << span.From + static_cast<int>(i) << ": "
                 << Hex({expected[i]}) << "expected, " << Hex({held[i]}) << "held; ";
    }
    if (count > 12) text << count << " bytes differ";
    return text.str();
}

}  // namespace corvane::testing
