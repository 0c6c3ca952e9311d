#include "TestSocket.h"

namespace corvane::testsupport {

bool IsLoopbackAddress(const std::string& host) {
    uint32_t address = 0;
    return ParseIpv4(host, address) && (address >> 24) == 127;
}

TSocket ListenLoopback(uint16_t& port) {
    std::string error;
    return OpenListener("127.0.0.1", 0, port, error);
}

}  // namespace corvane::testsupport
