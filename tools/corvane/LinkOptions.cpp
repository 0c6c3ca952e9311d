// The connection options every subcommand that talks to a PLC shares, and the
// setting up of link 0 from them through the library's exports.
#include "LinkOptions.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <chrono>
#include <thread>

#include "ResultText.h"
#include "corvane.h"

namespace corvane::cli {

namespace {

const char kGroup[] = "Connection";
constexpr int32_t kMaxTimeoutMs = 3600000;
constexpr int32_t kMaxRetries = 10;
// The scan interval matters to items only; direct requests do not wait for it.
constexpr int32_t kScanIntervalMs = 10;
constexpr int32_t kModemConnectTimeoutMs = 60000;
// Room beyond the link's own attempts for its thread to start and report.
constexpr int32_t kConnectMarginMs = 1000;
constexpr auto kConnectPoll = std::chrono::milliseconds(10);

int32_t LinkKindCode(const std::string& kind) {
    if (kind == "ibh-mpi") return CV_LINK_IBH_MPI;
    if (kind == "ibh-ppi") return CV_LINK_IBH_PPI;
    if (kind == "mpi") return CV_LINK_MPI;
    if (kind == "ppi") return CV_LINK_PPI;
    return CV_LINK_ISO_TCP;
}

int32_t CpuTypeCode(const std::string& cpu) {
    if (cpu == "200") return CV_CPU_S7_200;
    if (cpu == "word-writes") return CV_CPU_WORD_WRITES;
    return CV_CPU_S7_300;
}

void AddAddressingOptions(CLI::App& command, TLinkOptions& options) {
    command
        .add_option("--kind", options.Kind,
                    "How the PLC is reached: tcp (ISO-on-TCP), ibh-mpi or ibh-ppi (IBH Link "
                    "gateway), mpi or ppi (serial adapter)")
        ->check(CLI::IsMember({"tcp", "ibh-mpi", "ibh-ppi", "mpi", "ppi"}))
        ->capture_default_str()
        ->group(kGroup);
    command
        .add_option("--host", options.Host,
                    "The PLC or gateway as host or host:port (ports 102 and 1099 by default)")
        ->capture_default_str()
        ->group(kGroup);
    command.add_option("--rack", options.Rack, "Rack of the CPU")
        ->check(CLI::Range(0, 7))
        ->capture_default_str()
        ->group(kGroup);
    command.add_option("--slot", options.Slot, "Slot of the CPU")
        ->check(CLI::Range(0, 31))
        ->capture_default_str()
        ->group(kGroup);
    command
        .add_option("--cpu", options.Cpu,
                    "CPU family: 300 or 400, 200, or word-writes (a 300/400 written in whole "
                    "words only); it sets the area codes of timers and counters")
        ->check(CLI::IsMember({"300", "400", "200", "word-writes"}))
        ->default_str("200 for --kind ppi and ibh-ppi, else 300")
        ->group(kGroup);
    command.add_option("--plc-address", options.PlcAddress, "MPI/PPI station address of the PLC")
        ->check(CLI::Range(0, 126))
        ->capture_default_str()
        ->group(kGroup);
    command.add_option("--local-address", options.LocalAddress, "MPI/PPI address of this side")
        ->check(CLI::Range(0, 126))
        ->capture_default_str()
        ->group(kGroup);
}

void AddSerialOptions(CLI::App& command, TLinkOptions& options) {
    command
        .add_option("--port", options.Port,
                    "Serial port for mpi and ppi: /dev/ttyUSB0, ttyS0, COM1, or modem:<port>")
        ->group(kGroup);
    command.add_option("--baud", options.Baud, "Serial baud rate")
        ->check(CLI::Range(300, 1000000))
        ->capture_default_str()
        ->group(kGroup);
    command.add_option("--bus-speed", options.BusSpeed, "MPI bus speed code of the adapter")
        ->check(CLI::Range(0, 255))
        ->capture_default_str()
        ->group(kGroup);
    command.add_option("--phone", options.Phone, "Number a modem dials (with --port modem:<port>)")
        ->group(kGroup);
}

void AddTimingOptions(CLI::App& command, TLinkOptions& options) {
    command.add_option("--timeout", options.TimeoutMs, "Time-out of each step in milliseconds")
        ->check(CLI::Range(1, kMaxTimeoutMs))
        ->capture_default_str()
        ->group(kGroup);
    command
        .add_option("--retries", options.Retries,
                    "Further attempts after a failed request or connection")
        ->check(CLI::Range(0, kMaxRetries))
        ->capture_default_str()
        ->group(kGroup);
}

}  // namespace

void AddLinkOptions(CLI::App& command, TLinkOptions& options) {
    AddAddressingOptions(command, options);
    AddSerialOptions(command, options);
    AddTimingOptions(command, options);
}

std::string CheckLinkOptions(const TLinkOptions& options) {
    if (IsSerialKind(options.Kind) && options.Port.empty()) {
        return "--kind " + options.Kind + " needs --port (the serial port, e.g. /dev/ttyUSB0)";
    }
    if (!IsSerialKind(options.Kind) && options.Host.empty()) return "--host must not be empty";
    return "";
}

bool IsSerialKind(const std::string& kind) {
    return kind == "mpi" || kind == "ppi";
}

std::string CpuFamilyOf(const TLinkOptions& options) {
    if (!options.Cpu.empty()) return options.Cpu;
    return options.Kind == "ppi" || options.Kind == "ibh-ppi" ? "200" : "300";
}

std::string LinkTarget(const TLinkOptions& options) {
    const std::string where = IsSerialKind(options.Kind) ? options.Port : options.Host;
    std::string text = where + " (" + options.Kind;
    if (options.Kind == "tcp") {
        text += ", rack " + std::to_string(options.Rack) + ", slot " + std::to_string(options.Slot);
    } else {
        text += ", station " + std::to_string(options.PlcAddress);
    }
    return text + ")";
}

// A serial link whose port is a modem dials before its first attempt.
bool DialsAModem(const TLinkOptions& options) {
    constexpr char kModemPrefix[] = "modem:";
    if (!IsSerialKind(options.Kind) || options.Port.size() < sizeof kModemPrefix - 1) return false;
    for (size_t at = 0; at + 1 < sizeof kModemPrefix; ++at)
        if (std::tolower(static_cast<unsigned char>(options.Port[at])) != kModemPrefix[at])
            return false;
    return true;
}

// The library's bound for a connection: (Retries + 1) attempts, and through a
// modem the dial, its three commands before it included.
int32_t ConnectBoundMs(const TLinkOptions& options) {
    int32_t bound = (options.Retries + 1) * options.TimeoutMs + kConnectMarginMs;
    if (DialsAModem(options)) bound += kModemConnectTimeoutMs + 3 * options.TimeoutMs;
    return bound;
}

std::string PrepareLink(const TLinkOptions& options) {
    const std::string problem = CheckLinkOptions(options);
    if (!problem.empty()) return problem;
    if (LinkCount(1) != 1) return "the library could not create a link";
    SetLinkParam(0, LinkKindCode(options.Kind), options.BusSpeed, options.PlcAddress,
                 options.LocalAddress, options.Rack, options.Slot,
                 CpuTypeCode(CpuFamilyOf(options)), options.Retries, kScanIntervalMs, "");
    if (IsSerialKind(options.Kind)) {
        SetConnParamCOM(0, options.Port.c_str(), options.Baud, options.TimeoutMs,
                        options.Phone.c_str(), kModemConnectTimeoutMs, 0);
    } else {
        SetConnParamTCP(0, options.Host.c_str(), options.TimeoutMs, 0);
    }
    return "";
}

// The link connects on its own thread; this polls for the outcome, since the
// library offers no call that waits for a connection.
std::string OpenAndConnect(const TLinkOptions& options) {
    if (OpenLink(0) == 0) return "the library could not open the link to " + LinkTarget(options);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ConnectBoundMs(options));
    while (IsConnected(0) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return "no connection to " + LinkTarget(options) + " within " +
                   std::to_string(ConnectBoundMs(options)) +
                   " ms: " + ResultText(CV_ERR_NO_EXCHANGE);
        }
        std::this_thread::sleep_for(kConnectPoll);
    }
    return "";
}

}  // namespace corvane::cli
