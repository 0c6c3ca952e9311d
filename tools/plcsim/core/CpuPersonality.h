#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/SimConfig.h"

namespace corvane::plcsim {

// Which TSAPs of a connection request a CPU family accepts.
enum class TTsapRule {
    RackSlot,       // called TSAP Rack + 1, Slot (the simulator's rack and slot)
    RackSlotOr200,  // as RackSlot, or the S7-200 module's 4D 57 ("MW")
    RackSlot0Or1,   // called TSAP Rack + 1 and slot 0 or 1, wherever the CPU is configured
    Logo,           // calling TSAP 01 00 and called TSAP 02 00, as a LOGO! server is set up
};

// What the CPU says about itself in its identification lists.
struct TCpuIdentity {
    const char* OrderNumber;  // 20 characters at most
    uint16_t HardwareVersion;
    uint8_t Firmware[3];  // major, minor, patch
    const char* StationName;
    const char* ModuleName;
    const char* SerialNumber;
    const char* ModuleTypeName;
};

// One CPU family as a client meets it: the TSAPs it accepts, the PDU it grants,
// what it answers about itself and which of its settings can refuse a client.
struct TCpuPersonality {
    TCpuFamily Family;
    const char* Option;  // the value of --cpu
    const char* Title;   // "S7-300"
    TTsapRule Tsaps;
    uint16_t PduSize;
    bool Family200Codes;  // timers and counters answer to 0x1F/0x1E instead of 0x1D/0x1C
    bool PutGetSettings;  // has the PUT/GET access setting and optimised data blocks
    bool VMemoryAsDb1;    // serves one memory, its V memory, as DB1 and no other block
    TCpuIdentity Identity;
};

const TCpuPersonality& PersonalityOf(TCpuFamily family);
// Null when no family has that option value.
const TCpuPersonality* PersonalityNamed(const std::string& option);
// Every personality, in the order the help lists them.
const std::vector<TCpuPersonality>& Personalities();
// "300|400|1200|1500|logo|200", for usage texts.
std::string PersonalityOptions();
// What a configuration asks of its family that the family does not have (PUT/GET
// settings or optimised blocks on a CPU without them, a LOGO! with blocks other
// than DB1); empty when it fits.
std::string FamilyMismatch(const TSimConfig& config);

}  // namespace corvane::plcsim
