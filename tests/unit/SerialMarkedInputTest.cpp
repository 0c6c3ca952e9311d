// The decoding of a terminal's marked input (PARMRK): what reaches the port
// from the line, and which reads report a line error. Pseudo-terminals do not
// do parity, so the decoder is checked here on its own.
#include <gtest/gtest.h>

#include <vector>

#include "platform/posix/MarkedInput.h"

namespace corvane::testing {
namespace {

using TBytes = std::vector<uint8_t>;

struct TMarkCase {
    const char* Name;
    std::vector<TBytes> Reads;  // raw bytes of successive reads
    TBytes Line;                // the bytes the decoder hands on
    std::vector<bool> Errors;   // whether each read reported a line error
};

TEST(SerialMarkedInputTest, MarksBecomeErrorsAndTheLineBytesStay) {
    const TMarkCase cases[] = {
        {"plain bytes", {{0x68, 0x15, 0x00, 0x16}}, {0x68, 0x15, 0x00, 0x16}, {false}},
        {"data byte FF", {{0x01, 0xFF, 0xFF, 0x02}}, {0x01, 0xFF, 0x02}, {false}},
        {"bad byte", {{0x32, 0xFF, 0x00, 0x5A, 0x03}}, {0x32, 0x5A, 0x03}, {true}},
        {"bad byte FF", {{0xFF, 0x00, 0xFF}}, {0xFF}, {true}},
        {"break", {{0xFF, 0x00, 0x00}}, {0x00}, {true}},
        {"mark cut after FF", {{0x41, 0xFF}, {0x00, 0x5A}}, {0x41, 0x5A}, {false, true}},
        {"mark cut after FF 00", {{0xFF, 0x00}, {0x5A, 0x42}}, {0x5A, 0x42}, {false, true}},
        {"FF FF cut", {{0xFF}, {0xFF}, {0x10}}, {0xFF, 0x10}, {false, false, false}},
        {"FF before anything else", {{0xFF, 0x41}}, {0x41}, {true}},
        {"an error is reported once", {{0xFF, 0x00, 0x01}, {0x02}}, {0x01, 0x02}, {true, false}},
    };
    for (const TMarkCase& c : cases) {
        SCOPED_TRACE(c.Name);
        platform::TMarkedInput input;
        TBytes line;
        for (size_t i = 0; i < c.Reads.size(); ++i) {
            TBytes buffer = c.Reads[i];  // decoded in place, as the device does
            uint32_t errors = 0;
            const size_t kept = platform::DecodeMarkedInput(input, buffer.data(), buffer.size(),
                                                            buffer.data(), errors);
            ASSERT_LE(kept, buffer.size());
            line.insert(line.end(), buffer.begin(), buffer.begin() + static_cast<long>(kept));
            EXPECT_EQ(c.Errors[i], (errors & platform::kSerialLineErrors) != 0) << "read " << i;
        }
        EXPECT_EQ(c.Line, line);
    }
}

}  // namespace
}  // namespace corvane::testing
