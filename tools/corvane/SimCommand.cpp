// corvane sim: the PLC simulator on its own, for trying the tool, the
// library or another S7 client without a PLC. Loopback addresses only.
#include <CLI/CLI.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "DemoPlant.h"
#include "Interrupt.h"
#include "TestSocket.h"
#include "core/CpuPersonality.h"
#include "iso/IsoTcpServer.h"

namespace corvane::cli {

namespace {

constexpr uint16_t kIsoTcpPort = 102;
// With no --db, the simulator gets one data block of this number and length (DB1 of 1024 bytes),
// except for a LOGO! that is not animated.
constexpr int kDefaultDbNumber = 1;
constexpr int kDefaultDbLength = 1024;
// How often the wait for the end looks at the clock and Ctrl-C.
constexpr int kWaitSliceMs = 200;

// Holds the parsed command line: AddSimCommand binds each field to an option, and the initial
// values are the defaults that capture_default_str shows in the help.
struct TSimOptions {
    std::string Host = "127.0.0.1";
    uint16_t Port = kIsoTcpPort;
    std::vector<std::string> DataBlocks;  // NUM:LEN
    int Rack = 0;
    int Slot = 2;
    // 0 is only the default; a given --pdu must lie in 240..960, so 0 can never be asked for
    // explicitly.
    uint16_t PduSize = 0;  // 0: what the family grants
    std::string Cpu = "300";
    bool Stop = false;
    bool NoPutGet = false;
    std::vector<int> OptimizedDbs;
    int Seconds = 0;  // 0: until Ctrl-C
    bool Animate = false;
};

// Accepts only a whole decimal number filling the entire text and lying in min..max.
// std::from_chars takes no leading '+' or blank and reports values beyond int as out of range. So
// "1024" passes, while "12a" stops early and fails, and "-1" fails when min is 1.
bool ParseWholeNumber(const std::string& text, int min, int max, int& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty() && value >= min && value <= max;
}

// "NUM:LEN" with NUM 1..65535 and LEN 0..65535; empty text when it is one.
std::string ParseDataBlock(const std::string& text, std::pair<int, int>& block) {
    // Splits at the first colon, so "1:2:3" fails on its length part "2:3". "5:" fails on an empty
    // length, and "1:1024" gives the pair {1, 1024}.
    const size_t colon = text.find(':');
    if (colon == std::string::npos ||
        !ParseWholeNumber(text.substr(0, colon), 1, 65535, block.first) ||
        !ParseWholeNumber(text.substr(colon + 1), 0, 65535, block.second))
        return "--db " + text +
               ": give a block as NUMBER:LENGTH, numbers 1..65535, lengths "
               "0..65535 bytes, e.g. 1:1024";
    return "";
}

// The data blocks asked for (DB1 of 1024 bytes without any); the demo plant
// needs its own DB1 to be long enough.
std::string CollectDataBlocks(const TSimOptions& options, plcsim::TSimConfig& config) {
    // The first malformed --db ends the collection with its message. Repeated block numbers are
    // passed on as given.
    for (const std::string& text : options.DataBlocks) {
        std::pair<int, int> block;
        const std::string why = ParseDataBlock(text, block);
        if (!why.empty()) return why;
        config.DataBlocks.push_back(block);
    }
    // A LOGO! without --db gets the V memory size of a real one from the simulator.
    if (config.DataBlocks.empty() && (config.Cpu != plcsim::TCpuFamily::Logo || options.Animate))
        config.DataBlocks.emplace_back(kDefaultDbNumber, kDefaultDbLength);
    // The first listed block with the plant's number decides. It either fails as too short or is
    // accepted as is. When no block has that number, one of the plant's length is appended.
    if (!options.Animate) return "";
    for (const auto& block : config.DataBlocks) {
        if (block.first == kPlantDb && block.second < kPlantDbLength)
            return "--animate needs DB1 of at least " + std::to_string(kPlantDbLength) + " bytes";
        if (block.first == kPlantDb) return "";
    }
    config.DataBlocks.emplace_back(kPlantDb, kPlantDbLength);
    return "";
}

// Refuses a non-loopback host before anything else. Blocks are collected before FamilyMismatch
// runs, so it checks the final list, default and plant blocks included. A data-block error is
// returned in preference to a family mismatch.
std::string BuildSimConfig(const TSimOptions& options, plcsim::TSimConfig& config) {
    if (!testsupport::IsLoopbackAddress(options.Host))
        return "the simulator listens on loopback addresses only (127.x.y.z), not on " +
               options.Host;
    config.Host = options.Host;
    config.Port = options.Port;
    config.Rack = options.Rack;
    config.Slot = options.Slot;
    config.PduSize = options.PduSize;
    config.Cpu = plcsim::PersonalityNamed(options.Cpu)->Family;  // the option allows no other
    config.StartInStop = options.Stop;
    config.PutGetAccess = !options.NoPutGet;
    config.OptimizedDbs = options.OptimizedDbs;
    const std::string why = CollectDataBlocks(options, config);
    return why.empty() ? plcsim::FamilyMismatch(config) : why;
}

// Where a client finds the simulated CPU, in the terms of its family.
std::string TsapText(const plcsim::TSimConfig& config) {
    // RackSlot leaves the switch and shares the final line with any value outside the listed
    // rules. Rack 0 and slot 2 give "rack 0, slot 2".
    const std::string rack = "rack " + std::to_string(config.Rack);
    switch (plcsim::PersonalityOf(config.Cpu).Tsaps) {
        case plcsim::TTsapRule::RackSlot0Or1:
            return rack + ", slot 0 or 1";
        case plcsim::TTsapRule::Logo:
            return "TSAPs 0100 (local) and 0200 (remote)";
        case plcsim::TTsapRule::RackSlotOr200:
            return "remote TSAP 4D57, or " + rack + ", slot " + std::to_string(config.Slot);
        case plcsim::TTsapRule::RackSlot:
            break;
    }
    return rack + ", slot " + std::to_string(config.Slot);
}

// Host and port come from the running server and the other numbers from its configuration; the
// options contribute only the flags the user set.
std::string DescribeSim(plcsim::TIsoTcpServer& sim, const TSimOptions& options) {
    const plcsim::TSimConfig& config = sim.Configuration();
    std::string text = "listening on " + sim.Host() + ":" + std::to_string(sim.Port()) +
                       " (ISO-on-TCP; " + sim.Cpu().Personality().Title + ", " + TsapText(config) +
                       ", PDU up to " + std::to_string(config.PduSize);
    if (options.Stop) text += ", in STOP";
    if (options.NoPutGet) text += ", PUT/GET not permitted";
    for (int number : config.OptimizedDbs) text += ", DB" + std::to_string(number) + " optimised";
    // Prints the length the server reports for DB1, since a LOGO! started without --db has no
    // entry in config.DataBlocks.
    if (sim.Cpu().Personality().VMemoryAsDb1)  // its size is the simulator's without --db
        text += ", V memory as DB1 " + std::to_string(sim.Memory().DbLength(1)) + " bytes";
    else
        for (const auto& block : config.DataBlocks)
            text += ", DB" + std::to_string(block.first) + " " + std::to_string(block.second) +
                    " bytes";
    if (options.Animate) text += "; the demo plant moves DB1, MW20, T5 and C3";
    return text + ")";
}

// Port 0 is left out of the hint because it asks for any free port.
std::string StartFailure(const plcsim::TIsoTcpServer& sim, uint16_t port) {
    std::string text = "the simulator cannot listen: " + sim.LastError();
    if (port != 0 && port < 1024)
        text += " (ports below 1024 need privileges: try --port 10102, or --port 0 for a free one)";
    return text;
}

// Until Ctrl-C, or until `seconds` have passed when not 0.
void WaitForEnd(int seconds) {
    using Clock = std::chrono::steady_clock;
    // The end point is computed even for 0 but is only consulted when seconds is not 0. With
    // --seconds 5, about 25 slices of 200 ms pass before the loop ends. A timed run can therefore
    // end up to one slice after the mark.
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    while (seconds == 0 || Clock::now() < end) {
        if (!SleepUnlessInterrupted(kWaitSliceMs)) return;
    }
}

void RunSim(const TSimOptions& options) {
    // Set up before the server starts, so that SleepUnlessInterrupted in WaitForEnd can see a
    // Ctrl-C.
    CatchInterrupt();
    plcsim::TSimConfig config;
    const std::string why = BuildSimConfig(options, config);
    if (!why.empty()) return ReportUsageError(why);
    plcsim::TIsoTcpServer sim(config);
    if (!sim.Start()) return ReportFailure(StartFailure(sim, options.Port));
    // The plant is bound to the server's memory in every case but only moves values with
    // --animate.
    TDemoPlant plant(sim.Memory());
    if (options.Animate) plant.Start();
    std::printf("%s\n", DescribeSim(sim, options).c_str());
    if (options.Seconds > 0) {
        std::printf("Stops on Ctrl-C or after %d s.\n", options.Seconds);
    } else {
        std::printf("Stops on Ctrl-C.\n");
    }
    // Flushes so that the address line is written out before the long wait, even when stdout is a
    // pipe and so fully buffered.
    std::fflush(stdout);
    WaitForEnd(options.Seconds);
    // The plant stops first, so it no longer changes memory while the server shuts down. Stop is
    // called whether or not the plant was started.
    plant.Stop();
    sim.Stop();
    // The count is read after the server has stopped.
    std::printf("stopped after %zu requests\n", sim.Requests().Count());
    std::fflush(stdout);
}

}  // namespace

void AddSimCommand(CLI::App& app) {
    // Shared so the bound fields outlive AddSimCommand and are read by the callback after parsing.
    auto options = std::make_shared<TSimOptions>();
    CLI::App* sim = app.add_subcommand(
        "sim", "Run the PLC simulator (an S7 CPU over ISO-on-TCP) on a loopback address");
    sim->add_option("--host", options->Host, "Loopback address to listen on")
        ->capture_default_str();
    sim->add_option("--port", options->Port, "TCP port (0: a free one)")->capture_default_str();
    sim->add_option("--db", options->DataBlocks,
                    "A data block as NUMBER:LENGTH, repeatable (default 1:1024)");
    sim->add_option("--rack", options->Rack, "Rack the CPU answers to")
        ->check(CLI::Range(0, 7))
        ->capture_default_str();
    sim->add_option("--slot", options->Slot, "Slot the CPU answers to")
        ->check(CLI::Range(0, 31))
        ->capture_default_str();
    // Without capture_default_str, the help shows no 0, and 0 keeps meaning the family's own PDU
    // size.
    sim->add_option("--pdu", options->PduSize,
                    "Largest PDU granted, 240..960 (default: the family's own, see --cpu)")
        ->check(CLI::Range(240, 960));
    // The accepted --cpu values are taken from the personality table itself. That is what lets
    // BuildSimConfig dereference PersonalityNamed without a check.
    std::vector<std::string> families;
    for (const plcsim::TCpuPersonality& cpu : plcsim::Personalities())
        families.push_back(cpu.Option);
    sim->add_option("--cpu", options->Cpu,
                    "CPU family the simulator plays: 300 (S7-300: rack 0 slot 2, PDU 240), "
                    "400 (S7-400: rack 0 slot 2 or 3 as --slot says, PDU 480), 1200 (S7-1200: "
                    "rack 0 slot 0 or 1, PDU 240), 1500 (S7-1500: rack 0 slot 0 or 1, PDU 960), "
                    "logo (LOGO! 0BA8: TSAPs 0100/0200, V memory as DB1, PDU 240), 200 (S7-200 "
                    "Ethernet module: TSAP 4D57, PDU 240)")
        ->check(CLI::IsMember(families))
        ->capture_default_str();
    sim->add_flag("--stop", options->Stop,
                  "Start the CPU in STOP (the mode list says so; reads and writes still work)");
    sim->add_flag("--no-put-get", options->NoPutGet,
                  "S7-1200/1500: PUT/GET access not permitted, every read and write is refused");
    sim->add_option("--optimized-db", options->OptimizedDbs,
                    "S7-1200/1500: a data block with optimised access, which reads and writes "
                    "cannot reach; repeatable")
        ->check(CLI::Range(1, 65535));
    // The upper bound is one 365-day year: 86400 * 365 = 31,536,000 seconds, well within int.
    sim->add_option("--seconds", options->Seconds, "Stop after this many seconds (0: on Ctrl-C)")
        ->check(CLI::Range(0, 86400 * 365))
        ->capture_default_str();
    sim->add_flag("--animate", options->Animate,
                  "Move values as the demo does (DB1.DBW0 ramp, DB1.DBD2 sine, DB1.DBX6.0 "
                  "blink, DB1.DBB8 string, MW20, T5, C3)");
    // CLI11 runs this only when the sim subcommand was given and its options parsed and passed
    // their checks.
    sim->callback([options] { RunSim(*options); });
}

}  // namespace corvane::cli
