#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    std::string Cpu;  // 300 | 400 | 1200 | 1500 | logo | 200 | word-writes; empty: by the kind
    std::string LocalTsap;   // --local-tsap as typed; empty: from rack and slot
    std::string RemoteTsap;  // --remote-tsap as typed
    std::string Port;        // serial port name
    int32_t Baud = 19200;
    int32_t TimeoutMs = 1000;
    int32_t Retries = 2;
    int32_t PlcAddress = 2;          // MPI/PPI station address of the PLC (also behind an IBH Link)
    int32_t LocalAddress = 0;        // MPI/PPI station address of this side
    int32_t BusSpeed = 2;            // MPI bus speed code, passed to the adapter
    std::string Phone;               // a modem's number to dial (serial kinds, port "modem:<port>")
    bool Verbose = false;            // show the link's journal on standard error
    std::vector<std::string> Given;  // the options above that the command line set
};

// Why the tool could not use a link: the line it prints, and for --json the
// result code and the cause's name.
struct TLinkProblem {
    std::string Text;   // empty: no problem
    int32_t Code = 0;   // the library's result code; 0 when the options were at fault
    std::string Cause;  // the cause's name (CauseName); empty when none
};

// Adds --kind, --host, --rack, --slot, --cpu, --local-tsap, --remote-tsap, --port, --baud,
// --timeout, --retries,
// --plc-address, --local-address, --bus-speed, --phone and --verbose.
void AddLinkOptions(CLI::App& command, TLinkOptions& options);

// Whether the kind talks over a serial port (mpi, ppi) rather than TCP.
bool IsSerialKind(const std::string& kind);

// The CPU family the link is set up for: --cpu when given, else 200 for the
// PPI kinds (ppi, ibh-ppi), whose bus has S7-200 CPUs only, and 300 elsewhere.
std::string CpuFamilyOf(const TLinkOptions& options);

// The TSAPs an ISO-on-TCP link sends in place of rack and slot: those of
// --local-tsap and --remote-tsap, else a LOGO!'s 0100 and 0200 with --cpu logo,
// or the S7-200's 4D57 and 4D57 with --cpu 200.
// False when the link sends rack and slot (or is of another kind). Meant for
// options that CheckLinkOptions accepted.
bool TsapsOf(const TLinkOptions& options, uint16_t& local, uint16_t& remote);

// Where the link goes, for messages: "127.0.0.1:10102 (tcp, rack 0, slot 2)",
// "... (tcp, local TSAP 0100, remote TSAP 0200)".
std::string LinkTarget(const TLinkOptions& options);

// The longest OpenAndConnect waits: every attempt the link makes, with room.
int32_t ConnectBoundMs(const TLinkOptions& options);

// Whether the options fit together (a serial kind needs its port, a TCP kind
// takes no serial options ...); empty text when they do, else one line that
// says why not.
std::string CheckLinkOptions(const TLinkOptions& options);

// Sets up link 0 with the options (LinkCount, SetLinkParam, SetConnParam*),
// leaving AddItem and OpenLink to the caller. Empty text on success, else why not.
std::string PrepareLink(const TLinkOptions& options);

// Opens link 0 and waits until it is connected, at most the options' time
// bound, and less when the library tells that trying on will not help.
// Problem text empty on success, else why no connection was made.
TLinkProblem OpenAndConnect(const TLinkOptions& options);

}  // namespace corvane::cli
