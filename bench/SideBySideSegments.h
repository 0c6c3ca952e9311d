// Counting requests at the server: the data segments that its connections received.
#pragma once

#include <cstdint>

namespace corvane::bench {

// Sum of the data segments received by the connected TCP sockets of this
// process whose local port is port (the server's side of its connections).
uint64_t SegmentsReceivedOnPort(uint16_t port);

}  // namespace corvane::bench
