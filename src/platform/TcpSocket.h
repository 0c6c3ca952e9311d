#pragma once

#include <cstdint>
#include <string>

namespace corvane::platform {

// An IPv4 TCP socket of the system, as a plain number; kInvalidSocket when none.
using SocketHandle = std::intptr_t;
constexpr SocketHandle kInvalidSocket = -1;

// Socket error numbers as the drivers see them: the Winsock numbering on every
// platform, so that a check for a reset connection reads the same everywhere.
// Errors without a Winsock counterpart keep the system's own number.
constexpr int kSocketErrorInterrupted = 10004;  // a blocking call was ended by a close
constexpr int kSocketErrorInvalidArgument = 10022;
constexpr int kSocketErrorTooManySockets = 10024;
constexpr int kSocketErrorWouldBlock = 10035;
constexpr int kSocketErrorInProgress = 10036;
constexpr int kSocketErrorAlready = 10037;
constexpr int kSocketErrorNotSocket = 10038;
constexpr int kSocketErrorAddressInUse = 10048;
constexpr int kSocketErrorAddressNotAvailable = 10049;
constexpr int kSocketErrorNetworkDown = 10050;
constexpr int kSocketErrorNetworkUnreachable = 10051;
constexpr int kSocketErrorConnectionAborted = 10053;
constexpr int kSocketErrorConnectionReset = 10054;
constexpr int kSocketErrorNoBuffers = 10055;
constexpr int kSocketErrorAlreadyConnected = 10056;
constexpr int kSocketErrorNotConnected = 10057;
constexpr int kSocketErrorShutDown = 10058;
constexpr int kSocketErrorTimedOut = 10060;
constexpr int kSocketErrorConnectionRefused = 10061;
constexpr int kSocketErrorHostUnreachable = 10065;
constexpr int kSocketErrorHostNotFound = 11001;

// Directions of ShutdownSocket.
constexpr int kShutdownReceive = 0;
constexpr int kShutdownSend = 1;
constexpr int kShutdownBoth = 2;

enum class TWaitResult { Ready, TimedOut, Failed };

// Starts and stops the system's socket library; calls nest, one StopSockets
// per successful StartSockets. Nothing to do on POSIX.
bool StartSockets();
void StopSockets();

// A new blocking IPv4 stream socket, or kInvalidSocket (see LastSocketError).
SocketHandle CreateStreamSocket();

// Receive and send time-outs of the socket's blocking calls, in milliseconds.
bool SetReceiveTimeout(SocketHandle socket, uint32_t timeoutMs);
bool SetSendTimeout(SocketHandle socket, uint32_t timeoutMs);

// The first IPv4 address (host order) that a name lookup of host yields.
bool LookupHostName(const std::string& host, uint32_t& address);
// The address written as a dotted quad ("192.168.0.1"), host order.
bool ParseDottedQuad(const std::string& text, uint32_t& address);

// Connects to address:port (host order), waiting at most timeoutMs.
bool ConnectSocket(SocketHandle socket, uint32_t address, uint16_t port, uint32_t timeoutMs);

// Waits until the socket can be read (data, end of stream, reset or a local
// shutdown) or written, at most timeoutMs.
TWaitResult WaitReadable(SocketHandle socket, uint32_t timeoutMs);
TWaitResult WaitWritable(SocketHandle socket, uint32_t timeoutMs);

// One send or receive call: the byte count, 0 from ReceiveBytes at the end of
// the stream, -1 on error. A send to a closed peer never raises a signal.
int SendBytes(SocketHandle socket, const void* data, int length);
int ReceiveBytes(SocketHandle socket, void* buffer, int size);

bool ShutdownSocket(SocketHandle socket, int how);
bool CloseSocket(SocketHandle socket);

// Error number of the calling thread's last failed socket call (see above).
int LastSocketError();

}  // namespace corvane::platform
