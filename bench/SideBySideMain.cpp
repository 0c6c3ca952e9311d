// corvane_side_by_side: our library (through its C exports) and snap7's client
// against snap7's server, in one process, with a table of ratios and goals.
// Run by scripts/bench.sh; figures depend on the machine and its load.
#include <cstdio>
#include <cstring>
#include <string>

#include "SideBySideCases.h"

int main(int argc, char** argv) {
    using namespace corvane::bench;
    bool idle = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-idle") == 0) {
            idle = false;
        } else {
            std::fprintf(stderr, "usage: corvane_side_by_side [--no-idle]\n");
            return 2;
        }
    }
    TResultTable table;
    // First, while no snap7 server runs inside the process.
    if (idle) {
        std::fprintf(stderr, "measuring idle links...\n");
        MeasureIdleLinks(table);
    }
    TSnap7Plc plc;
    std::string error;
    if (!plc.Start(error)) {
        std::fprintf(stderr, "corvane_side_by_side: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "measuring direct reads...\n");
    MeasureDirectReads(plc, table);
    std::fprintf(stderr, "measuring cached item reads...\n");
    MeasureCachedReads(plc, table);
    std::fprintf(stderr, "measuring on-demand reads among cyclic items...\n");
    MeasureOnDemandAmongCyclic(plc, table);
    std::fprintf(stderr, "measuring full refreshes...\n");
    MeasureFullRefresh(plc, table);
    plc.Stop();
    table.Print();
    return 0;
}
