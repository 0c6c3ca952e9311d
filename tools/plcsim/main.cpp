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

#include "IsoTcpServer.h"
#include "LineHost.h"
#include "PpiSlave.h"
#include "TestSocket.h"

using corvane::plcsim::TCpuFamily;
using corvane::plcsim::TIsoTcpServer;
using corvane::plcsim::TSimConfig;
using corvane::testsupport::IsLoopbackAddress;

namespace {

constexpr long kDefaultLifetimeSeconds = 600;
constexpr int kDefaultDbNumber = 1;
constexpr int kDefaultDbLength = 1024;

const char kUsage[] =
    "usage: plcsim [--host 127.0.0.1] [--port N] [--rack R] [--slot S] [--pdu N]\n"
    "              [--db NUM:LEN]... [--cpu 300|200] [--ibh-port N] [--ppi STATION]\n"
    "              [--lifetime SECONDS]\n"
    "Listens on a loopback address only. Without --db the CPU has DB1 of 1024 bytes.\n"
    "--ibh-port N also serves the same CPU through an IBH Link gateway (MPI and PPI)\n"
    "on port N (0: any free port, printed at start); links of kind 4 or 5 reach it.\n"
    "--ppi STATION also serves the same CPU as an S7-200 at that PPI address (0..126)\n"
    "on a pseudo-terminal whose path is printed at start: a link of kind 1 opens it\n"
    "as its serial port (V memory is DB1).\n"
    "Stops after --lifetime seconds (default 600) or on SIGINT/SIGTERM.\n";

struct TOptions {
    TSimConfig Config;
    long LifetimeSeconds = kDefaultLifetimeSeconds;
    long PpiStation = -1;  // no PPI slave
};

bool ParseNumber(const char* text, long min, long max, long& out) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < min || value > max) return false;
    out = value;
    return true;
}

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

bool ApplyOption(const std::string& name, const char* value, TOptions& options) {
    TSimConfig& config = options.Config;
    long number = 0;
    if (name == "--host") {
        config.Host = value;
        return true;
    }
    if (name == "--db") return ParseDb(value, config);
    if (name == "--lifetime") return ParseNumber(value, 1, 86400 * 365, options.LifetimeSeconds);
    if (name == "--ppi") return ParseNumber(value, 0, 126, options.PpiStation);
    if (name == "--cpu") {
        if (!ParseNumber(value, 200, 400, number) ||
            (number != 200 && number != 300 && number != 400))
            return false;
        config.Cpu = number == 200 ? TCpuFamily::S7200 : TCpuFamily::S7300;
        return true;
    }
    if (name == "--port" && ParseNumber(value, 0, 65535, number)) {
        config.Port = static_cast<uint16_t>(number);
    } else if (name == "--ibh-port" && ParseNumber(value, 0, 65535, number)) {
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

bool ParseOptions(int argc, char** argv, TOptions& options) {
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc || !ApplyOption(argv[i], argv[i + 1], options)) {
            std::fprintf(stderr, "plcsim: bad option %s\n%s", argv[i], kUsage);
            return false;
        }
    }
    if (options.Config.DataBlocks.empty())
        options.Config.DataBlocks.emplace_back(kDefaultDbNumber, kDefaultDbLength);
    return true;
}

// Waits for SIGINT or SIGTERM (blocked in every thread) or the end of the lifetime.
void WaitForEnd(const sigset_t& signals, long lifetimeSeconds) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += lifetimeSeconds;
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > deadline.tv_sec ||
            (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec))
            return;
        timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
        if (left.tv_nsec < 0) {
            left.tv_nsec += 1000000000L;
            --left.tv_sec;
        }
        if (sigtimedwait(&signals, nullptr, &left) >= 0) return;
    }
}

bool WantsHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

// The PPI slave on a pseudo-terminal, to the server's memory; null when it cannot start.
std::unique_ptr<corvane::plcsim::TLineHost> StartPpiSlave(TIsoTcpServer& server, long station,
                                                          corvane::plcsim::TPpiFaults& faults) {
    corvane::plcsim::TPpiContext context{server.Memory(), server.Requests(), server.Faults(),
                                         faults};
    context.Station = static_cast<uint8_t>(station);
    auto host = std::make_unique<corvane::plcsim::TLineHost>(
        std::make_unique<corvane::plcsim::TPpiSlave>(context));
    if (!host->Start()) {
        std::fprintf(stderr, "plcsim: no pseudo-terminal for the PPI slave: %s\n",
                     host->Error().c_str());
        return nullptr;
    }
    std::printf("PPI slave (station %ld) on %s\n", station, host->DevicePath().c_str());
    return host;
}

}  // namespace

int main(int argc, char** argv) {
    if (WantsHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    TOptions options;
    if (!ParseOptions(argc, argv, options)) return 2;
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
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    TIsoTcpServer server(options.Config);
    if (!server.Start()) {
        std::fprintf(stderr, "plcsim: %s\n", server.LastError().c_str());
        return 1;
    }
    std::printf("listening on %s:%u\n", server.Host().c_str(),
                static_cast<unsigned>(server.Port()));
    if (server.IbhPort() != 0)
        std::printf("IBH Link gateway on %s:%u\n", server.Host().c_str(),
                    static_cast<unsigned>(server.IbhPort()));
    corvane::plcsim::TPpiFaults ppiFaults;
    std::unique_ptr<corvane::plcsim::TLineHost> ppi;
    if (options.PpiStation >= 0) {
        ppi = StartPpiSlave(server, options.PpiStation, ppiFaults);
        if (!ppi) return 1;
    }
    std::fflush(stdout);
    WaitForEnd(signals, options.LifetimeSeconds);
    if (ppi) ppi->Stop();
    server.Stop();
    return 0;
}
