// The kernel's tcp_info (linux/tcp.h) has the segment counters; snap7's headers
// bring in the C library's older one, so this file stays apart from them.
#include "SideBySideSegments.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>

namespace corvane::bench {
namespace {

// The local port of a connected IPv4 TCP socket, 0 for anything else.
uint16_t ConnectedLocalPort(int fd) {
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    if (local.sin_family != AF_INET) return 0;
    length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

}  // namespace

uint64_t SegmentsReceivedOnPort(uint16_t port) {
    uint64_t total = 0;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return 0;
    while (const dirent* entry = readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        struct stat status {};
        if (fd <= 2 || fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode)) continue;
        if (ConnectedLocalPort(fd) != port) continue;
        tcp_info info{};
        socklen_t length = sizeof info;
        if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0)
            total += info.tcpi_data_segs_in;
    }
    closedir(fds);
    return total;
}

}  // namespace corvane::bench
