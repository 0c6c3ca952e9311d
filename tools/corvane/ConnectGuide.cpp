// The "Connecting to your PLC" table of `corvane --help`. The families' values
// follow what the link sends for each --cpu (LinkOptions.cpp) and what those
// CPUs grant and accept.
#include "ConnectGuide.h"

namespace corvane::cli {

const char* ConnectGuide() {
    return "Connecting to your PLC (--kind tcp, port 102):\n"
           "  PLC                --cpu  rack/slot or TSAPs   PDU  the PLC needs\n"
           "  S7-300             300    rack 0, slot 2       240  -\n"
           "  S7-400             400    rack 0, --slot N     480  - (N: the CPU's slot)\n"
           "  S7-1200            1200   rack 0, slot 1 or 0  240  PUT/GET on, non-optimised DBs\n"
           "  S7-1500            1500   rack 0, slot 1 or 0  960  PUT/GET on, non-optimised DBs\n"
           "  LOGO! 0BA7/0BA8    logo   TSAPs 0100 / 0200    240  an S7 server connection on them\n"
           "  S7-200 + CP 243-1  200    TSAPs 4D57 / 4D57    240  -\n"
           "  The called TSAP is rack + 1 and slot: --rack 0 --slot 2 sends 0102 (local 0100).\n"
           "  Other TSAPs: --local-tsap and --remote-tsap in hex (0100, 01.00 or 0x0100).\n"
           "  Without PUT/GET an S7-1200/1500 refuses every read and write; a block with\n"
           "  optimised access cannot be reached. A LOGO!'s V memory is DB1 (VW0 = DB1.DBW0).\n"
           "  MPI and PPI: --kind and --port; an S7-200 on PPI needs no --cpu.\n";
}

}  // namespace corvane::cli
