#pragma once

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

namespace corvane::cli {

// How to reach a PLC: the options every subcommand that talks to one takes.
struct TLinkOptions {
    std::string Kind = "tcp";        // tcp | ibh-mpi | ibh-ppi | mpi | ppi
    std::string Host = "127.0.0.1";  // host or host:port
    int32_t Rack = 0;
    int32_t Slot = 2;
    std::string Cpu;   // 300 | 400 | 200 | word-writes; empty: by the kind (see CpuFamilyOf)
    std::string Port;  // serial port name
    int32_t Baud = 19200;
    int32_t TimeoutMs = 1000;
    int32_t Retries = 2;
    int32_t PlcAddress = 2;    // MPI/PPI station address of the PLC (also behind an IBH Link)
    int32_t LocalAddress = 0;  // MPI/PPI station address of this side
    int32_t BusSpeed = 2;      // MPI bus speed code, passed to the adapter
    std::string Phone;         // a modem's number to dial (serial kinds, port "modem:<port>")
};

// Adds --kind, --host, --rack, --slot, --cpu, --port, --baud, --timeout, --retries,
// --plc-address, --local-address, --bus-speed and --phone.
void AddLinkOptions(CLI::App& command, TLinkOptions& options);

// Whether the kind talks over a serial port (mpi, ppi) rather than TCP.
bool IsSerialKind(const std::string& kind);

// The CPU family the link is set up for: --cpu when given, else 200 for the
// PPI kinds (ppi, ibh-ppi), whose bus has S7-200 CPUs only, and 300 elsewhere.
std::string CpuFamilyOf(const TLinkOptions& options);

// Where the link goes, for messages: "127.0.0.1:10102 (tcp, rack 0, slot 2)".
std::string LinkTarget(const TLinkOptions& options);

// The longest OpenAndConnect waits: every attempt the link makes, with room.
int32_t ConnectBoundMs(const TLinkOptions& options);

// Whether the options fit together (a serial kind needs its port ...); empty
// text when they do, else one line that says why not.
std::string CheckLinkOptions(const TLinkOptions& options);

// Sets up link 0 with the options (LinkCount, SetLinkParam, SetConnParam*),
// leaving AddItem and OpenLink to the caller. Empty text on success, else why not.
std::string PrepareLink(const TLinkOptions& options);

// Opens link 0 and waits until it is connected, at most the options' time
// bound; empty text on success, else the library's error text.
std::string OpenAndConnect(const TLinkOptions& options);

}  // namespace corvane::cli
