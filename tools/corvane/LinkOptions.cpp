// The connection options every subcommand that talks to a PLC shares, and the
// setting up of link 0 from them through the library's exports.
#include "LinkOptions.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <chrono>
#include <thread>

#include "ConnectFailure.h"
#include "JournalEcho.h"
#include "Tsap.h"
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
// A LOGO! serves clients on these TSAPs, whatever its rack and slot.
constexpr uint16_t kLogoLocalTsap = 0x0100;
constexpr uint16_t kLogoRemoteTsap = 0x0200;
// An S7-200's Ethernet module answers on "MW", which the library sends for
// the S7-200 CPU type in place of rack and slot.
constexpr uint16_t kS7200Tsap = 0x4D57;
// An S7-1200 or S7-1500 sits in rack 0, slot 1 (slot 0 is answered too).
constexpr int32_t kS71200Slot = 1;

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

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& each : names)
        if (each == name) return true;
    return false;
}

// Whether the user typed the option (NoteGiven keeps the list).
bool WasGiven(const TLinkOptions& options, const std::string& name) {
    return Contains(options.Given, name);
}

// Notes that the command line set the option, for CheckKindOptions.
void NoteGiven(CLI::App& command, const std::string& name, TLinkOptions& options) {
    command.get_option(name)->each(
        [&options, name](const std::string&) { options.Given.push_back(name); });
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
    command
        .add_option("--rack", options.Rack,
                    "Rack of the CPU: sent as the called TSAP's first byte, rack + 1")
        ->check(CLI::Range(0, 7))
        ->capture_default_str()
        ->group(kGroup);
    command
        .add_option("--slot", options.Slot,
                    "Slot of the CPU: sent as the called TSAP's second byte (rack 0, slot 2 "
                    "is 01 02)")
        ->check(CLI::Range(0, 31))
        ->default_str("2, 1 for --cpu 1200 and 1500")
        ->group(kGroup);
    command
        .add_option("--cpu", options.Cpu,
                    "CPU family: 300, 400, 1200, 1500, logo, 200, or word-writes (a 300/400 "
                    "written in whole words only); it sets the area codes of timers and "
                    "counters, 1200 and 1500 slot 1, logo the TSAPs 0100/0200")
        ->check(CLI::IsMember({"300", "400", "1200", "1500", "logo", "200", "word-writes"}))
        ->default_str("200 for --kind ppi and ibh-ppi, else 300")
        ->group(kGroup);
    command
        .add_option("--local-tsap", options.LocalTsap,
                    "Calling TSAP of a tcp link in hex, e.g. 0100 (with --remote-tsap, in "
                    "place of rack and slot)")
        ->group(kGroup);
    command
        .add_option("--remote-tsap", options.RemoteTsap,
                    "Called TSAP of a tcp link in hex: 0200 for a LOGO!, 4D57 for an S7-200's "
                    "Ethernet module")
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

// The options that only some kinds take, and those kinds.
struct TKindOption {
    const char* Name;
    std::vector<std::string> Kinds;
};

const TKindOption kKindOptions[] = {
    {"--host", {"tcp", "ibh-mpi", "ibh-ppi"}},
    {"--port", {"mpi", "ppi"}},
    {"--baud", {"mpi", "ppi"}},
    {"--phone", {"mpi", "ppi"}},
    {"--bus-speed", {"mpi", "ppi", "ibh-mpi", "ibh-ppi"}},
    {"--plc-address", {"mpi", "ppi", "ibh-mpi", "ibh-ppi"}},
    {"--local-address", {"mpi", "ppi", "ibh-mpi", "ibh-ppi"}},
    {"--local-tsap", {"tcp"}},
    {"--remote-tsap", {"tcp"}},
};

std::string Joined(const std::vector<std::string>& kinds) {
    std::string text;
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (i > 0) text += i + 1 < kinds.size() ? ", " : " and ";
        text += kinds[i];
    }
    return text;
}

// An option given for a kind that does not use it is refused rather than
// silently ignored: "--port on a TCP link" is a mistake the user wants to hear of.
std::string CheckKindOptions(const TLinkOptions& options) {
    for (const TKindOption& option : kKindOptions) {
        if (!Contains(options.Given, option.Name) || Contains(option.Kinds, options.Kind)) continue;
        return std::string(option.Name) + " does not apply to --kind " + options.Kind +
               " (only to " + Joined(option.Kinds) + ")";
    }
    return "";
}

// One TSAP option's value: empty text when it reads as a TSAP other than 0000.
std::string CheckTsap(const std::string& name, const std::string& text) {
    uint16_t tsap = 0;
    if (!ParseTsap(text, tsap)) {
        return name + " \"" + text +
               "\" is not a TSAP: give 4 hex digits, e.g. 0100, 01.00 or 0x0100";
    }
    if (tsap == 0) return name + " 0000 is not a TSAP a PLC accepts";
    return "";
}

// Both TSAPs or neither, each one that reads, and no rack or slot that the
// TSAPs would silently replace.
std::string CheckTsapOptions(const TLinkOptions& options) {
    const bool local = WasGiven(options, "--local-tsap");
    const bool remote = WasGiven(options, "--remote-tsap");
    if (local != remote) {
        return local ? "--local-tsap needs --remote-tsap too (a connection request carries both)"
                     : "--remote-tsap needs --local-tsap too (a connection request carries both)";
    }
    std::string problem = local ? CheckTsap("--local-tsap", options.LocalTsap) : "";
    if (problem.empty() && remote) problem = CheckTsap("--remote-tsap", options.RemoteTsap);
    if (!problem.empty() || options.Kind != "tcp") return problem;
    for (const char* name : {"--rack", "--slot"}) {
        if (!WasGiven(options, name)) continue;
        if (local)
            return std::string(name) +
                   " does not apply with --remote-tsap (it replaces rack and slot)";
        if (options.Cpu == "logo") {
            return std::string(name) +
                   " does not apply to --cpu logo (it connects with the TSAPs 0100 and 0200; "
                   "--local-tsap and --remote-tsap set others)";
        }
    }
    return "";
}

// An S7-1200 or 1500 is in slot 1 unless the user says otherwise.
void ApplyFamilySlot(TLinkOptions& options) {
    if ((options.Cpu == "1200" || options.Cpu == "1500") && !WasGiven(options, "--slot"))
        options.Slot = kS71200Slot;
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
    for (const TKindOption& option : kKindOptions) NoteGiven(command, option.Name, options);
    NoteGiven(command, "--rack", options);
    NoteGiven(command, "--slot", options);
    command.parse_complete_callback([&options] { ApplyFamilySlot(options); });
    command.add_flag("--verbose,-v", options.Verbose, "Show the link's journal on standard error")
        ->group(kGroup);
}

std::string CheckLinkOptions(const TLinkOptions& options) {
    if (IsSerialKind(options.Kind) && options.Port.empty()) {
        return "--kind " + options.Kind + " needs --port (the serial port, e.g. /dev/ttyUSB0)";
    }
    if (!IsSerialKind(options.Kind) && options.Host.empty()) return "--host must not be empty";
    const std::string problem = CheckKindOptions(options);
    return problem.empty() ? CheckTsapOptions(options) : problem;
}

bool IsSerialKind(const std::string& kind) {
    return kind == "mpi" || kind == "ppi";
}

std::string CpuFamilyOf(const TLinkOptions& options) {
    if (!options.Cpu.empty()) return options.Cpu;
    return options.Kind == "ppi" || options.Kind == "ibh-ppi" ? "200" : "300";
}

bool TsapsOf(const TLinkOptions& options, uint16_t& local, uint16_t& remote) {
    if (options.Kind != "tcp") return false;
    if (!options.LocalTsap.empty() || !options.RemoteTsap.empty()) {
        return ParseTsap(options.LocalTsap, local) && ParseTsap(options.RemoteTsap, remote);
    }
    if (options.Cpu == "logo") {
        local = kLogoLocalTsap;
        remote = kLogoRemoteTsap;
        return true;
    }
    if (CpuFamilyOf(options) != "200") return false;
    local = kS7200Tsap;
    remote = kS7200Tsap;
    return true;
}

std::string LinkTarget(const TLinkOptions& options) {
    const std::string where = IsSerialKind(options.Kind) ? options.Port : options.Host;
    std::string text = where + " (" + options.Kind;
    uint16_t local = 0;
    uint16_t remote = 0;
    if (TsapsOf(options, local, remote)) {
        text += ", local TSAP " + TsapText(local) + ", remote TSAP " + TsapText(remote);
    } else if (options.Kind == "tcp") {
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
    ResetJournalEcho();
    SetLinkParam(0, LinkKindCode(options.Kind), options.BusSpeed, options.PlcAddress,
                 options.LocalAddress, options.Rack, options.Slot,
                 CpuTypeCode(CpuFamilyOf(options)), options.Retries, kScanIntervalMs, "");
    uint16_t local = 0;
    uint16_t remote = 0;
    if (TsapsOf(options, local, remote) && SetLinkTsaps(0, local, remote) != 1)
        return "the library did not take the TSAPs " + TsapText(local) + " and " + TsapText(remote);
    if (IsSerialKind(options.Kind)) {
        SetConnParamCOM(0, options.Port.c_str(), options.Baud, options.TimeoutMs,
                        options.Phone.c_str(), kModemConnectTimeoutMs, 0);
    } else {
        SetConnParamTCP(0, options.Host.c_str(), options.TimeoutMs, 0);
    }
    return "";
}

// The link's last failure when the library says that waiting on is in vain.
bool FailedForGood(CvFailure& failure) {
    return GetLinkFailure(0, &failure) == 1 && failure.Definite != 0;
}

TLinkProblem ConnectProblem(const TLinkOptions& options, const CvFailure& failure) {
    TLinkProblem problem;
    problem.Text = ConnectFailureText(options, failure, ConnectBoundMs(options));
    problem.Code = failure.Cause != CV_CAUSE_NONE ? failure.Code : CV_ERR_NO_EXCHANGE;
    if (problem.Code == 0) problem.Code = CV_ERR_NO_EXCHANGE;
    problem.Cause = CauseName(failure.Cause);
    return problem;
}

// The link connects on its own thread; this polls for the outcome, since the
// library offers no call that waits for a connection. A definite failure
// (refused, host not found ...) ends the wait at once.
TLinkProblem OpenAndConnect(const TLinkOptions& options) {
    if (OpenLink(0) == 0) {
        return {"the library could not open the link to " + LinkTarget(options), CV_ERR_NO_EXCHANGE,
                ""};
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ConnectBoundMs(options));
    CvFailure failure = {};
    while (IsConnected(0) == 0) {
        if (options.Verbose) EchoNewJournalEntries();
        if (FailedForGood(failure) || std::chrono::steady_clock::now() >= deadline) {
            if (options.Verbose) EchoNewJournalEntries();
            GetLinkFailure(0, &failure);
            return ConnectProblem(options, failure);
        }
        std::this_thread::sleep_for(kConnectPoll);
    }
    if (options.Verbose) EchoNewJournalEntries();
    return {};
}

}  // namespace corvane::cli
