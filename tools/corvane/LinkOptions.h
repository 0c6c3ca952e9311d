#pragma once

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

namespace corvane::cli {

// How to reach a PLC: the options every subcommand that talks to one takes.
struct TLinkOptions {
    std::string Kind = "tcp";       // tcp | ibh-mpi | ibh-ppi | mpi | ppi
    std::string Host = "127.0.0.1";  // host or host:port
    int32_t Rack = 0;
    int32_t Slot = 2;
    std::string Cpu = "300";        // 300 | 200 | word-writes
    std::string Port;               // serial port name
    int32_t Baud = 19200;
    int32_t TimeoutMs = 1000;
    int32_t Retries = 2;
};

// Adds --kind, --host, --rack, --slot, --cpu, --port, --baud, --timeout, --retries.
void AddLinkOptions(CLI::App& command, TLinkOptions& options);

// Sets up link 0 with the options (LinkCount, SetLinkParam, SetConnParam*),
// leaving AddItem and OpenLink to the caller. Empty text on success, else why not.
std::string PrepareLink(const TLinkOptions& options);

// Opens link 0 and waits until it is connected, at most the options' time
// bound; empty text on success, else the library's error text.
std::string OpenAndConnect(const TLinkOptions& options);

}  // namespace corvane::cli
