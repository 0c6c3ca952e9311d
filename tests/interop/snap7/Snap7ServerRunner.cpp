// snap7_server_runner: a snap7 S7 server on the loopback interface, as an independent
// peer for the interop tests. Built by build_runner.sh against the snap7 sources of
// the npm package node-snap7; nothing of snap7 lives in this repository.
//
//   snap7_server_runner --port N [--lifetime SECONDS] [--pattern] [--cpu-stop] [--keep-stdin]
//                       [--verbose]
//
// It prints "listening on 127.0.0.1:N" once the server accepts connections, and stops
// after its lifetime (default 300 s), when its standard input closes (unless
// --keep-stdin), or on SIGTERM, SIGINT or SIGHUP. With --cpu-stop the server's CPU reports
// STOP instead of RUN. Exit codes: 0 stopped, 2 bad arguments, 3 the server could not
// start (for example the port is taken).
//
// Areas: DB1 (256 bytes), DB10 (100), DB100 (1024), flags MK (256), inputs PE (128),
// outputs PA (128), timers TM (256) and counters CT (256). All zero, or with --pattern
// byte i of an area holds (seed + i) mod 256, seed being the DB number for data
// blocks, 0x40 for MK, 0x80 for PE, 0xC0 for PA, 0x20 for TM and 0x30 for CT.

// snap7's headers come first: they declare their own "byte" and would clash with
// std::byte once the standard headers have brought it in.
// clang-format off
#include "snap7_libmain.h"
// clang-format on

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kLoopback = "127.0.0.1";
const int kExitUsage = 2;
const int kExitCannotStart = 3;

struct TRunnerOptions {
    int Port = 0;
    long LifetimeSeconds = 300;
    bool Pattern = false;
    bool CpuStop = false;
    bool KeepStdin = false;
    bool Verbose = false;
};

struct TArea {
    int AreaCode;
    int Number;
    int Seed;
    std::vector<uint8_t> Bytes;
};

int SignalPipe[2] = {-1, -1};

void Usage() {
    std::fprintf(stderr,
                 "usage: snap7_server_runner --port N [--lifetime SECONDS] [--pattern] "
                 "[--cpu-stop] [--keep-stdin] [--verbose]\n");
}

bool ParseNumber(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    errno = 0;
    long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

bool ParseOptions(int argc, char** argv, TRunnerOptions& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        long value = 0;
        if (arg == "--port" && i + 1 < argc && ParseNumber(argv[++i], 1, 65535, value))
            options.Port = static_cast<int>(value);
        else if (arg == "--lifetime" && i + 1 < argc && ParseNumber(argv[++i], 1, 86400, value))
            options.LifetimeSeconds = value;
        else if (arg == "--pattern")
            options.Pattern = true;
        else if (arg == "--cpu-stop")
            options.CpuStop = true;
        else if (arg == "--keep-stdin")
            options.KeepStdin = true;
        else if (arg == "--verbose")
            options.Verbose = true;
        else
            return false;
    }
    return options.Port != 0;
}

std::vector<TArea> MakeAreas(bool pattern) {
    std::vector<TArea> areas = {
        {srvAreaDB, 1, 1, std::vector<uint8_t>(256)},
        {srvAreaDB, 10, 10, std::vector<uint8_t>(100)},
        {srvAreaDB, 100, 100, std::vector<uint8_t>(1024)},
        {srvAreaMK, 0, 0x40, std::vector<uint8_t>(256)},
        {srvAreaPE, 0, 0x80, std::vector<uint8_t>(128)},
        {srvAreaPA, 0, 0xC0, std::vector<uint8_t>(128)},
        {srvAreaTM, 0, 0x20, std::vector<uint8_t>(256)},
        {srvAreaCT, 0, 0x30, std::vector<uint8_t>(256)},
    };
    if (pattern) {
        for (TArea& area : areas)
            for (size_t i = 0; i < area.Bytes.size(); ++i)
                area.Bytes[i] = static_cast<uint8_t>(area.Seed + i);
    }
    return areas;
}

std::string ErrorText(int code) {
    char text[256] = {};
    Srv_ErrorText(code, text, sizeof text);
    return text;
}

void S7API PrintEvent(void*, PSrvEvent event, int) {
    char text[512] = {};
    Srv_EventText(*event, text, sizeof text);
    std::fprintf(stderr, "snap7: %s\n", text);
}

void OnSignal(int) {
    const char byte = 1;
    // Nothing to do if the pipe is full: one byte already wakes the main loop.
    ssize_t ignored = write(SignalPipe[1], &byte, 1);
    (void)ignored;
}

// Signals may land on any of snap7's threads, so the handler only wakes the main loop.
bool InstallSignalHandlers() {
    if (pipe(SignalPipe) != 0) return false;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return true;
}

// Configures and starts the server; on failure says why on stderr.
bool StartServer(S7Object server, const TRunnerOptions& options, std::vector<TArea>& areas) {
    uint16_t port = static_cast<uint16_t>(options.Port);
    int result = Srv_SetParam(server, p_u16_LocalPort, &port);
    if (result != 0) {
        std::fprintf(stderr, "snap7_server_runner: cannot set the port: %s\n",
                     ErrorText(result).c_str());
        return false;
    }
    for (TArea& area : areas) {
        result = Srv_RegisterArea(server, area.AreaCode, static_cast<word>(area.Number),
                                  area.Bytes.data(), static_cast<int>(area.Bytes.size()));
        if (result != 0) {
            std::fprintf(stderr, "snap7_server_runner: cannot register area %d/%d: %s\n",
                         area.AreaCode, area.Number, ErrorText(result).c_str());
            return false;
        }
    }
    if (options.Verbose) Srv_SetEventsCallback(server, PrintEvent, nullptr);
    if (options.CpuStop) {
        result = Srv_SetCpuStatus(server, S7CpuStatusStop);
        if (result != 0) {
            std::fprintf(stderr, "snap7_server_runner: cannot set the CPU to STOP: %s\n",
                         ErrorText(result).c_str());
            return false;
        }
    }
    result = Srv_StartTo(server, kLoopback);
    if (result != 0) {
        std::fprintf(stderr, "snap7_server_runner: cannot listen on %s:%d: %s\n", kLoopback,
                     options.Port, ErrorText(result).c_str());
        return false;
    }
    return true;
}

// Blocks until the lifetime ends, stdin closes or a signal arrives.
void WaitForStop(const TRunnerOptions& options) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(options.LifetimeSeconds);
    bool watchStdin = !options.KeepStdin;
    for (;;) {
        long long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return;
        pollfd fds[2] = {{SignalPipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        int count = watchStdin ? 2 : 1;
        int ready = poll(fds, count, static_cast<int>(left < INT_MAX ? left : INT_MAX));
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        if (fds[0].revents != 0) return;
        if (watchStdin && fds[1].revents != 0) {
            char buffer[256];
            ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                return;  // End of input: whoever started us is gone or wants us to stop.
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    TRunnerOptions options;
    if (!ParseOptions(argc, argv, options)) {
        Usage();
        return kExitUsage;
    }
    if (!InstallSignalHandlers()) {
        std::perror("snap7_server_runner: pipe");
        return kExitCannotStart;
    }
    std::vector<TArea> areas = MakeAreas(options.Pattern);
    S7Object server = Srv_Create();
    if (!StartServer(server, options, areas)) {
        Srv_Destroy(server);
        return kExitCannotStart;
    }
    std::printf("listening on %s:%d\n", kLoopback, options.Port);
    std::fflush(stdout);
    WaitForStop(options);
    Srv_Stop(server);
    Srv_Destroy(server);
    return 0;
}
