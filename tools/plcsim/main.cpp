// plcsim: a simulated S7 CPU on a loopback ISO-on-TCP port (and, when asked,
// behind an IBH Link gateway on a second port), for demos and tests of
// programs that cannot link the simulator library.
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "TestSocket.h"
#include "core/CpuPersonality.h"
#include "iso/IsoTcpServer.h"
#include "line/LineHost.h"
#include "line/LoopbackDevice.h"
#include "line/SimLineDevices.h"
#include "modem/HayesModem.h"
#include "mpi/MpiAdapter.h"
#include "ppi/PpiSlave.h"

using corvane::plcsim::TCpuFamily;
using corvane::plcsim::TIsoTcpServer;
using corvane::plcsim::TLineDevice;
using corvane::plcsim::TLineHost;
using corvane::plcsim::TMpiAdapter;
using corvane::plcsim::TSimConfig;
using corvane::testsupport::IsLoopbackAddress;

namespace {

// Ten minutes; --lifetime accepts 1 second up to 365 days.
constexpr long kDefaultLifetimeSeconds = 600;
// Together with kDefaultDbLength, the data block ParseOptions adds when no --db was given and the
// CPU family is not Logo.
constexpr int kDefaultDbNumber = 1;
constexpr int kDefaultDbLength = 1024;

// Printed to stdout for --help or -h, and to stderr after a bad option or a missing value.
const char kUsage[] =
    "usage: plcsim [--host 127.0.0.1] [--port N] [--rack R] [--slot S] [--pdu N]\n"
    "              [--db NUM:LEN]... [--cpu 300|400|1200|1500|logo|200] [--stop 0|1]\n"
    "              [--put-get 0|1] [--optimized-db N]... [--ibh-port N] [--lifetime SECONDS]\n"
    "              [--mpi STATION|any] [--mpi-error03 0|1] [--ppi STATION]\n"
    "              [--modem loopback|mpi|ppi] [--modem-delay MS]\n"
    "Listens on a loopback address only. Without --db the CPU has DB1 of 1024 bytes.\n"
    "--cpu picks the CPU family the simulator plays (default 300): the TSAPs it accepts,\n"
    "the PDU it grants (unless --pdu), its identity and the refusals of a real one:\n"
    "  300   S7-300, called TSAP rack+1/slot (default rack 0 slot 2), PDU 240\n"
    "  400   S7-400, called TSAP rack+1/slot (rack 0, slot 2 or 3 as --slot says), PDU 480\n"
    "  1200  S7-1200, called TSAP rack+1 (rack 0) and slot 0 or 1, PDU 240\n"
    "  1500  S7-1500, called TSAP rack+1 (rack 0) and slot 0 or 1, PDU 960\n"
    "  logo  LOGO! 0BA8, calling TSAP 01 00 and called TSAP 02 00, PDU 240; its V memory\n"
    "        is DB1 (850 bytes unless --db 1:LEN), there are no other blocks\n"
    "  200   S7-200 with its Ethernet module, called TSAP 4D 57 (or rack+1/slot), PDU 240;\n"
    "        timers and counters answer to the S7-200's area codes\n"
    "Every family answers the module and component identification and the operating\n"
    "mode lists; --stop 1 starts the CPU in STOP (default RUN). An S7-1200/1500 with\n"
    "--put-get 0 refuses every read and write (PUT/GET not permitted: error class 0x81,\n"
    "code 0x04), and one with --optimized-db N refuses items of DB N (optimised access:\n"
    "return code 0x05).\n"
    "--ibh-port N also serves the same CPU through an IBH Link gateway (MPI and PPI)\n"
    "on port N (0: any free port, printed at start); links of kind 4 or 5 reach it.\n"
    "--mpi STATION also serves the same CPU at MPI station STATION (0-126, or any)\n"
    "behind a simulated MPI PC adapter on a pseudo-terminal, whose device path is\n"
    "printed at start; links of kind 0 open it as their port (SetConnParamCOM).\n"
    "--mpi-error03 1 makes the adapter refuse the first bus parameters with error 03\n"
    "(an adapter on the bus refuses further ones so until it leaves the bus).\n"
    "--modem loopback runs a Hayes modem on a pseudo-terminal, with a loopback\n"
    "(every byte of a call comes back) behind it; use the printed port name,\n"
    "modem:/dev/pts/N, as the link's port. --modem mpi puts the MPI adapter (station\n"
    "from --mpi, default any) behind the modem instead, --modem ppi the PPI slave\n"
    "(station from --ppi, default 2). --modem-delay MS delays its answers.\n"
    "--ppi STATION also serves the same CPU as an S7-200 at that PPI address (0..126)\n"
    "on a pseudo-terminal whose path is printed at start: a link of kind 1 opens it\n"
    "as its serial port (V memory is DB1; PDU up to --pdu, at most 252).\n"
    "The IBH Link gateway and the MPI adapter answer as the --cpu family; the PPI slave\n"
    "always answers as an S7-200.\n"
    "Stops after --lifetime seconds (default 600) or on SIGINT/SIGTERM.\n";

// Everything the command line sets: Config goes to the server as a whole, and the other fields
// decide which line devices main starts next to it.
struct TOptions {
    TSimConfig Config;
    long LifetimeSeconds = kDefaultLifetimeSeconds;
    bool MpiAdapter = false;
    // Used by the pseudo-terminal adapter and by an adapter behind the modem alike; --mpi any
    // leaves this default.
    int MpiStation = TMpiAdapter::kAnyStation;
    bool MpiError03 = false;
    std::string ModemBehind;  // the device a simulated modem's calls reach; empty: no modem
    long ModemDelayMs = 0;
    // 0..126 once --ppi is given; also the station of a PPI slave behind the modem, which falls
    // back to kDefaultPpiStation while this stays -1.
    long PpiStation = -1;  // no PPI slave
};

// Exact, case-sensitive match of the three --modem values.
bool IsModemDevice(const std::string& name) {
    return name == "loopback" || name == "mpi" || name == "ppi";
}

// Each call builds a separate adapter on the same server, so --mpi together with --modem mpi gives
// two adapters, both with the error-03 switch when asked.
std::unique_ptr<TMpiAdapter> AdapterOf(const TOptions& options, TIsoTcpServer& server) {
    auto adapter = corvane::plcsim::MakeMpiAdapter(server, options.MpiStation);
    if (options.MpiError03) adapter->AnswerError03Once();
    return adapter;
}

constexpr long kDefaultPpiStation = 2;  // of a PPI slave behind the modem without --ppi

// The device that answers a simulated modem's calls, by its option name.
std::unique_ptr<TLineDevice> DeviceBehindModem(const TOptions& options, TIsoTcpServer& server) {
    // "ppi" is not handled here: main builds that slave itself so it can share the PPI fault
    // switches that main owns.
    if (options.ModemBehind == "loopback")
        return std::make_unique<corvane::plcsim::TLoopbackDevice>();
    if (options.ModemBehind == "mpi") return AdapterOf(options, server);
    return nullptr;
}

// Accepts only a whole decimal number within min..max; out is left unchanged on failure. errno is
// cleared first because strtol only sets it on error. Example: "12x" stops end at 'x' and fails,
// "" leaves end at text and fails, and a number too large for long sets ERANGE and fails.
bool ParseNumber(const char* text, long min, long max, long& out) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < min || value > max) return false;
    out = value;
    return true;
}

// Splits "NUM:LEN" at the first colon: "5:100" adds DB5 of 100 bytes, while "5:1:2" fails because
// "1:2" is not a number. Each --db appends, and duplicates are not rejected here.
bool ParseDb(const std::string& text, TSimConfig& config) {
    const size_t colon = text.find(':');
    long number = 0;
    long length = 0;
    if (colon == std::string::npos ||
        !ParseNumber(text.substr(0, colon).c_str(), 1, 65535, number) ||
        !ParseNumber(text.substr(colon + 1).c_str(), 0, 65535, length))
        return false;
    config.DataBlocks.emplace_back(static_cast<int>(number), static_cast<int>(length));
    return true;
}

// Applies one name/value pair; false for an unknown name or a bad value. The options at the end
// test name and value in one condition, so "--port 70000" matches no branch and lands in the final
// else.
bool ApplyOption(const std::string& name, const char* value, TOptions& options) {
    TSimConfig& config = options.Config;
    long number = 0;
    if (name == "--host") {
        // Not checked here; main refuses anything but a loopback address after all options are
        // read.
        config.Host = value;
        return true;
    }
    if (name == "--db") return ParseDb(value, config);
    if (name == "--mpi") {
        // Set before the station is checked; a bad value aborts the whole parse anyway.
        options.MpiAdapter = true;
        if (std::string(value) == "any") return true;
        if (!ParseNumber(value, 0, 126, number)) return false;
        options.MpiStation = static_cast<int>(number);
        return true;
    }
    if (name == "--mpi-error03") {
        if (!ParseNumber(value, 0, 1, number)) return false;
        options.MpiError03 = number == 1;
        return true;
    }
    // 86400 * 365 caps the lifetime at a year of seconds.
    if (name == "--lifetime") return ParseNumber(value, 1, 86400 * 365, options.LifetimeSeconds);
    if (name == "--modem") {
        // Stored before the check; an unknown device fails the option and so the whole parse.
        options.ModemBehind = value;
        return IsModemDevice(value);
    }
    if (name == "--ppi") return ParseNumber(value, 0, 126, options.PpiStation);
    if (name == "--modem-delay") return ParseNumber(value, 0, 60000, options.ModemDelayMs);
    if (name == "--cpu") {
        const corvane::plcsim::TCpuPersonality* personality =
            corvane::plcsim::PersonalityNamed(value);
        // An unknown name leaves Cpu as it was and fails the option.
        if (personality != nullptr) config.Cpu = personality->Family;
        return personality != nullptr;
    }
    // Both take 0 or 1 and share the parse; only the named switch changes.
    if (name == "--stop" || name == "--put-get") {
        if (!ParseNumber(value, 0, 1, number)) return false;
        if (name == "--stop") config.StartInStop = number == 1;
        if (name == "--put-get") config.PutGetAccess = number == 1;
        return true;
    }
    if (name == "--optimized-db") {
        if (!ParseNumber(value, 1, 65535, number)) return false;
        config.OptimizedDbs.push_back(static_cast<int>(number));
        return true;
    }
    // Port numbers may be 0; for --ibh-port that asks the server for any free port.
    if (name == "--port" && ParseNumber(value, 0, 65535, number)) {
        config.Port = static_cast<uint16_t>(number);
    } else if (name == "--ibh-port" && ParseNumber(value, 0, 65535, number)) {
        // Giving --ibh-port is what turns the gateway on.
        config.IbhGateway = true;
        config.IbhPort = static_cast<uint16_t>(number);
    } else if (name == "--rack" && ParseNumber(value, 0, 254, number))
        config.Rack = static_cast<int>(number);
    else if (name == "--slot" && ParseNumber(value, 0, 255, number))
        config.Slot = static_cast<int>(number);
    else if (name == "--pdu" && ParseNumber(value, 64, 65535, number))
        config.PduSize = static_cast<uint16_t>(number);
    else
        return false;
    return true;
}

// Reads argv as name/value pairs, so i steps by two and a trailing name without a value fails:
// "plcsim --port" has argc 2, and i + 1 = 2 is not below it. A later value overrides an earlier
// one, except --db and --optimized-db, which accumulate.
bool ParseOptions(int argc, char** argv, TOptions& options) {
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc || !ApplyOption(argv[i], argv[i + 1], options)) {
            std::fprintf(stderr, "plcsim: bad option %s\n%s", argv[i], kUsage);
            return false;
        }
    }
    // Checked once all options are in, since whether a rack, slot, PDU or block fits depends on
    // the family chosen anywhere on the line; the default DB is added only after this check.
    const std::string mismatch = corvane::plcsim::FamilyMismatch(options.Config);
    if (!mismatch.empty()) {
        std::fprintf(stderr, "plcsim: %s\n", mismatch.c_str());
        return false;
    }
    // A LOGO! without --db gets its own V memory size from the server.
    if (options.Config.DataBlocks.empty() && options.Config.Cpu != TCpuFamily::Logo)
        options.Config.DataBlocks.emplace_back(kDefaultDbNumber, kDefaultDbLength);
    return true;
}

// Waits for SIGINT or SIGTERM (blocked in every thread) or the end of the lifetime.
void WaitForEnd(const sigset_t& signals, long lifetimeSeconds) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += lifetimeSeconds;
    // Loops because sigtimedwait also returns early when interrupted; each round recomputes what
    // is left of the deadline.
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > deadline.tv_sec ||
            (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec))
            return;
        // Borrows a second when the nanoseconds go negative: a deadline of 10.2 s and now at 9.7 s
        // give {1, -500000000}, corrected to {0, 500000000}.
        timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
        if (left.tv_nsec < 0) {
            left.tv_nsec += 1000000000L;
            --left.tv_sec;
        }
        // A value of 0 or more is a caught SIGINT or SIGTERM; -1 is a timeout or an interruption,
        // and the next round tells them apart by the clock.
        if (sigtimedwait(&signals, nullptr, &left) >= 0) return;
    }
}

// Starts the simulated modem on a pseudo-terminal when one was asked for; null on failure.
std::unique_ptr<TLineHost> StartModem(const TOptions& options,
                                      std::unique_ptr<TLineDevice> behind) {
    // The modem takes ownership of the device behind it.
    auto modem = std::make_unique<corvane::plcsim::THayesModem>(std::move(behind));
    // --modem-delay is at most 60000, so the cast to int keeps the value.
    modem->SetAnswerDelayMs(static_cast<int>(options.ModemDelayMs));
    auto host = std::make_unique<TLineHost>(std::move(modem));
    host->ResetWhenClosed();  // closing the port drops DTR: the modem hangs up
    if (!host->Start()) {
        std::fprintf(stderr, "plcsim: %s\n", host->Error().c_str());
        return nullptr;
    }
    // The "modem:" prefix is part of the port name a link must use.
    std::printf("Hayes modem (%s behind it) on modem:%s\n", options.ModemBehind.c_str(),
                host->DevicePath().c_str());
    return host;
}

// The PPI slave on a pseudo-terminal of its own; null on failure.
std::unique_ptr<TLineHost> StartPpiSlave(TIsoTcpServer& server, long station,
                                         corvane::plcsim::TPpiFaults& faults) {
    // station comes from --ppi (0..126) or the default 2, so it fits the uint8_t.
    auto host = std::make_unique<TLineHost>(
        corvane::plcsim::MakePpiSlave(server, static_cast<uint8_t>(station), faults));
    if (!host->Start()) {
        std::fprintf(stderr, "plcsim: no pseudo-terminal for the PPI slave: %s\n",
                     host->Error().c_str());
        return nullptr;
    }
    std::printf("PPI slave (station %ld) on %s\n", station, host->DevicePath().c_str());
    return host;
}

// Scans every argument, values included, before any parsing, so help wins over options that would
// fail.
bool WantsHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

}  // namespace

// Exits 0 after help or a normal end, 2 for bad options or a non-loopback host, and 1 when the
// server or a line device cannot start.
int main(int argc, char** argv) {
    if (WantsHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    TOptions options;
    if (!ParseOptions(argc, argv, options)) return 2;
    // Checked after parsing, so --host may appear anywhere among the options.
    if (!IsLoopbackAddress(options.Config.Host)) {
        std::fprintf(stderr, "plcsim: refusing to listen on %s: loopback addresses only\n",
                     options.Config.Host.c_str());
        return 2;
    }
    // Block the stop signals before any thread exists, so that only sigtimedwait sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads created later inherit this mask.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Started before any line device, since every device is built on this server's memory, request
    // log and CPU state.
    TIsoTcpServer server(options.Config);
    if (!server.Start()) {
        std::fprintf(stderr, "plcsim: %s\n", server.LastError().c_str());
        return 1;
    }
    std::printf("listening on %s:%u (%s, PDU up to %u)\n", server.Host().c_str(),
                static_cast<unsigned>(server.Port()), server.Cpu().Personality().Title,
                static_cast<unsigned>(server.Configuration().PduSize));
    // Prints the gateway's port as the server reports it, which matters when --ibh-port 0 let it
    // choose.
    if (server.IbhPort() != 0)
        std::printf("IBH Link gateway on %s:%u\n", server.Host().c_str(),
                    static_cast<unsigned>(server.IbhPort()));
    // Each failure below stops whatever has already started before returning.
    std::unique_ptr<TLineHost> adapter;
    if (options.MpiAdapter) {
        adapter = std::make_unique<TLineHost>(AdapterOf(options, server));
        if (!adapter->Start()) {
            std::fprintf(stderr, "plcsim: no pseudo-terminal for the MPI adapter: %s\n",
                         adapter->Error().c_str());
            server.Stop();
            return 1;
        }
        std::printf("MPI adapter on %s\n", adapter->DevicePath().c_str());
    }
    // Declared before the ppi and modem hosts so it is destroyed after them: a PPI slave needs its
    // fault switches to outlive it.
    corvane::plcsim::TPpiFaults ppiFaults;
    const bool ppiBehindModem = options.ModemBehind == "ppi";
    // With --modem ppi but no --ppi, the slave behind the modem is station 2.
    const long ppiStation = options.PpiStation >= 0 ? options.PpiStation : kDefaultPpiStation;
    std::unique_ptr<TLineHost> ppi;
    // With --modem ppi, --ppi only picks the station: no separate pseudo-terminal slave is
    // started, so the CPU appears on one PPI line.
    if (options.PpiStation >= 0 && !ppiBehindModem &&
        !(ppi = StartPpiSlave(server, ppiStation, ppiFaults))) {
        if (adapter) adapter->Stop();
        server.Stop();
        return 1;
    }
    std::unique_ptr<TLineHost> modem;
    // The modem's device is a PPI slave built here on ppiFaults, or whatever DeviceBehindModem
    // returns for loopback and mpi.
    if (!options.ModemBehind.empty() &&
        !(modem = StartModem(options, ppiBehindModem
                                          ? corvane::plcsim::MakePpiSlave(
                                                server, static_cast<uint8_t>(ppiStation), ppiFaults)
                                          : DeviceBehindModem(options, server)))) {
        if (adapter) adapter->Stop();
        if (ppi) ppi->Stop();
        server.Stop();
        return 1;
    }
    // Flushes the printed paths and ports now, since stdout to a pipe is fully buffered and a
    // reader waits for them.
    std::fflush(stdout);
    WaitForEnd(signals, options.LifetimeSeconds);
    // Line hosts stop before the server, whose memory and CPU state their devices use.
    if (modem) modem->Stop();
    if (adapter) adapter->Stop();
    if (ppi) ppi->Stop();
    server.Stop();
    return 0;
}
