#pragma once

#include <cstdint>
#include <string>

#include "net/KySocketBase.h"
#include "s7/FailureCause.h"

namespace corvane {

// The cause of a TCP connection that could not be made, from the socket's
// last error: host not found, refused, unreachable or not answered in time.
TFailureCause TcpConnectCause(const TKySocketBase& socket, uint32_t waitedMs);

// A short text for a socket error number (the Winsock numbering the drivers use).
std::string SocketErrorText(int32_t error);

// "127.0.0.1 port 102": where a connection went.
std::string TcpTarget(const TKySocketBase& socket);

// The cause of a communication setup that failed with result: the peer that
// closed the connection (closer, when closedByPeer), no answer (from where,
// within waitedMs), or the PLC's refusal.
TFailureCause SetupCause(int result, bool closedByPeer, const std::string& closer,
                         const std::string& from, int64_t waitedMs);

}  // namespace corvane
