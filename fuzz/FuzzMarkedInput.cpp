// The decoder of a terminal's parity marks (FF 00 x, FF FF) on the bytes a
// serial line brings. The first byte picks where the input is cut into reads;
// whatever the cut, the bytes and error flags that come out are those of one
// read of the whole input, and no read gives more bytes than it was handed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/posix/MarkedInput.h"

namespace {

using corvane::platform::DecodeMarkedInput;
using corvane::platform::TMarkedInput;

struct TDecoded {
    std::vector<uint8_t> Bytes;
    uint32_t Errors = 0;
};

// Decodes in reads of at most `piece` bytes (0: one read), in place.
TDecoded DecodeInReads(const uint8_t* data, size_t size, size_t piece) {
    TDecoded decoded;
    TMarkedInput input;
    size_t at = 0;
    while (at < size) {
        const size_t count = piece == 0 ? size - at : std::min(piece, size - at);
        std::vector<uint8_t> read(data + at, data + at + count);
        const size_t stored = DecodeMarkedInput(input, read.data(), count, read.data(),
                                                decoded.Errors);
        if (stored > count) std::abort();
        decoded.Bytes.insert(decoded.Bytes.end(), read.begin(), read.begin() + stored);
        at += count;
    }
    return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = data[0] % 8;
    const TDecoded whole = DecodeInReads(data + 1, size - 1, 0);
    const TDecoded cut = DecodeInReads(data + 1, size - 1, piece);
    if (whole.Bytes != cut.Bytes || whole.Errors != cut.Errors) std::abort();
    // Bytes without FF pass unchanged and unflagged.
    const std::vector<uint8_t> given(data + 1, data + size);
    if (std::memchr(data + 1, 0xFF, size - 1) == nullptr &&
        (whole.Errors != 0 || whole.Bytes != given))
        std::abort();
    return 0;
}
