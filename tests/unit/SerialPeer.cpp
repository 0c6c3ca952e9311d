#include "SerialPeer.h"

namespace corvane::testing {

bool TSerialPeer::Open() {
    return Terminal.Open();
}

std::vector<uint8_t> TSerialPeer::Receive(size_t count, int timeoutMs) {
    std::vector<uint8_t> bytes(count);
    size_t got = 0;
    while (got < count) {
        const int n = Terminal.Receive(bytes.data() + got, count - got, timeoutMs);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

std::vector<uint8_t> Pattern(size_t count, uint8_t first) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((first + i) % 251);
    return bytes;
}

}  // namespace corvane::testing
