// snap7's headers come first: they declare their own "byte", which would
// clash with std::byte once the standard headers have brought it in.
// clang-format off
#include "snap7_libmain.h"
// clang-format on

#include "SideBySidePlc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "SideBySideSegments.h"

namespace corvane::bench {
namespace {

// Each attempt probes a fresh port, because another process may take a probed port between the
// probe's close and the server's listen.
constexpr int kPortAttempts = 3;

// Binds to port 0 on loopback so the kernel picks a free port, then reads it back with
// getsockname. The socket is closed before returning, and 0 means the probe failed.
uint16_t FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

}  // namespace

// DB1 gets kPlcBigDbBytes and every other block kPlcDbBytes. Byte i of DB n holds n + i truncated
// to 8 bits: DB2 byte 3 is 5, and DB1 byte 300 is 301 - 256 = 45.
TSnap7Plc::TSnap7Plc() {
    Blocks.resize(kPlcDbCount);
    for (int db = 1; db <= kPlcDbCount; ++db) {
        auto& bytes = Blocks[static_cast<size_t>(db - 1)];
        bytes.resize(db == 1 ? kPlcBigDbBytes : kPlcDbBytes);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(db + i);
    }
}

TSnap7Plc::~TSnap7Plc() {
    Stop();
}

bool TSnap7Plc::Start(std::string& error) {
    // When a block is refused, the server stays created and Stop, which the destructor also calls,
    // destroys it.
    Server = Srv_Create();
    for (int db = 1; db <= kPlcDbCount; ++db) {
        auto& bytes = Blocks[static_cast<size_t>(db - 1)];
        if (Srv_RegisterArea(Server, srvAreaDB, static_cast<word>(db), bytes.data(),
                             static_cast<int>(bytes.size())) != 0) {
            error = "snap7 server refused data block " + std::to_string(db);
            return false;
        }
    }
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        uint16_t port = FreeLoopbackPort();
        // A failed probe still uses up one of the attempts.
        if (port == 0) continue;
        Srv_SetParam(Server, p_u16_LocalPort, &port);
        if (Srv_StartTo(Server, "127.0.0.1") == 0) {
            FPort = port;
            return true;
        }
    }
    error = "snap7 server could not listen on a loopback port";
    return false;
}

void TSnap7Plc::Stop() {
    // A zero Server means nothing to stop, so the destructor's call after an explicit Stop does
    // nothing.
    if (Server == 0) return;
    Srv_Stop(Server);
    Srv_Destroy(Server);
    Server = 0;
    FPort = 0;
}

std::string TSnap7Plc::Address() const {
    return "127.0.0.1:" + std::to_string(FPort);
}

uint64_t TSnap7Plc::SegmentsReceived() const {
    // After Stop, FPort is 0.
    return SegmentsReceivedOnPort(FPort);
}

}  // namespace corvane::bench
