/*
 * Turns a socket's last error into user-facing text and into a failure cause that pairs a category
 * with a message. SocketErrorText names the common error numbers, and TcpTarget writes "host port
 * N" from the socket's target. TcpConnectCause sorts a failed TCP connect by the socket's
 * LastError. SetupCause sorts a failed communication setup by whether the peer closed the
 * connection, whether it timed out, or what the PLC answered.
 */
#include "net/SocketCause.h"

#include "platform/TcpSocket.h"
#include "s7/ErrorText.h"

namespace corvane {

// Any number not listed falls to "socket error N", so every value gets some text.
std::string SocketErrorText(int32_t error) {
    switch (error) {
        case platform::kSocketErrorConnectionRefused:
            return "connection refused";
        case platform::kSocketErrorTimedOut:
            return "timed out";
        case platform::kSocketErrorHostNotFound:
            return "host not found";
        case platform::kSocketErrorNetworkUnreachable:
            return "network unreachable";
        case platform::kSocketErrorHostUnreachable:
            return "host unreachable";
        case platform::kSocketErrorNetworkDown:
            return "network down";
        case platform::kSocketErrorConnectionReset:
            return "connection reset by the peer";
        case platform::kSocketErrorConnectionAborted:
            return "connection aborted";
        case platform::kSocketErrorAddressNotAvailable:
            return "address not available";
        case platform::kSocketErrorTooManySockets:
            return "too many open sockets";
        case platform::kSocketErrorNoBuffers:
            return "no buffer space";
        default:
            return "socket error " + std::to_string(error);
    }
}

std::string TcpTarget(const TKySocketBase& socket) {
    return socket.TargetHost() + " port " + std::to_string(socket.TargetPort());
}

// The host comes from the socket's target as given, so a name or a dotted quad appears as the
// caller wrote it.
TFailureCause TcpConnectCause(const TKySocketBase& socket, uint32_t waitedMs) {
    const int32_t error = socket.LastError();
    const std::string& host = socket.TargetHost();
    switch (error) {
        case platform::kSocketErrorHostNotFound:
            return {CV_CAUSE_HOST_NOT_FOUND, "host " + host + " not found"};
        case platform::kSocketErrorConnectionRefused:
            return {CV_CAUSE_REFUSED, "connection refused (nothing listens on port " +
                                          std::to_string(socket.TargetPort()) + " of " + host +
                                          ")"};
        // All three network-level failures share one category; the specific reason goes only into
        // the message text.
        case platform::kSocketErrorNetworkUnreachable:
        case platform::kSocketErrorHostUnreachable:
        case platform::kSocketErrorNetworkDown:
            return {CV_CAUSE_UNREACHABLE, host + " cannot be reached: " + SocketErrorText(error)};
        // Error 0 (nothing recorded) and the would-block and in-progress states are reported as a
        // time-out, with the wait that was allowed. For example, waitedMs 3000 gives "... within
        // 3000 ms".
        case 0:
        case platform::kSocketErrorTimedOut:
        case platform::kSocketErrorWouldBlock:
        case platform::kSocketErrorInProgress:
            return {CV_CAUSE_NO_TCP_ANSWER, "no answer to the TCP connection to " +
                                                TcpTarget(socket) + " within " +
                                                std::to_string(waitedMs) + " ms"};
        default:
            return {CV_CAUSE_OTHER,
                    "TCP connection to " + TcpTarget(socket) + " failed: " + SocketErrorText(error)};
    }
}

// A close by the peer is checked first, so it is reported as a refusal even when result is also a
// time-out.
TFailureCause SetupCause(int result, bool closedByPeer, const std::string& closer,
                         const std::string& from, int64_t waitedMs) {
    if (closedByPeer)
        return {CV_CAUSE_SETUP_REFUSED, closer + " closed the connection at the communication setup"};
    if (result == CV_ERR_TIMEOUT)
        return {CV_CAUSE_NO_SETUP_ANSWER, "no answer to the communication setup " + from +
                                              " within " + std::to_string(waitedMs) + " ms"};
    // Any other result is taken as the PLC's refusal, and the message carries both ErrorText's
    // wording and the raw code in parentheses.
    return {CV_CAUSE_SETUP_REFUSED, std::string("the PLC refused the communication setup: ") +
                                        ErrorText(result) + " (" + std::to_string(result) + ")"};
}

}  // namespace corvane
