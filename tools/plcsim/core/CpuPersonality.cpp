#include "core/CpuPersonality.h"

namespace corvane::plcsim {
namespace {

// The PDU sizes are what CPUs of these families usually grant: an S7-300, S7-1200,
// LOGO! 0BA8 and S7-200 module 240 bytes, an S7-400 480, an S7-1500 960.
// The TSAPs: S7-300/400 by rack and slot; S7-1200/1500 answer at slot 0 or 1
// whatever their place; a LOGO! server connection is usually set up in LOGO!Soft
// with the LOGO!'s TSAP 02.00 and the client's 01.00, and LOGO! checks both; the
// CP 243-1 of an S7-200 is reached at 4D 57 ("MW").
const std::vector<TCpuPersonality> kPersonalities = {
    {TCpuFamily::S7300,
     "300",
     "S7-300",
     TTsapRule::RackSlot,
     240,
     false,
     false,
     false,
     {"6ES7 315-2EH14-0AB0",
      4,
      {3, 3, 12},
      "SIMATIC 300(1)",
      "CPU 315-2 PN/DP",
      "S C-H4N319582011",
      "CPU 315-2 PN/DP"}},
    {TCpuFamily::S7400,
     "400",
     "S7-400",
     TTsapRule::RackSlot,
     480,
     false,
     false,
     false,
     {"6ES7 414-3XM07-0AB0",
      1,
      {6, 0, 3},
      "SIMATIC 400(1)",
      "CPU 414-3",
      "S Q-D1V440082014",
      "CPU 414-3"}},
    {TCpuFamily::S71200,
     "1200",
     "S7-1200",
     TTsapRule::RackSlot0Or1,
     240,
     false,
     true,
     false,
     {"6ES7 214-1AG40-0XB0",
      1,
      {4, 4, 0},
      "S7-1200 station_1",
      "PLC_1",
      "S V-K7J28133201",
      "CPU 1214C DC/DC/DC"}},
    {TCpuFamily::S71500,
     "1500",
     "S7-1500",
     TTsapRule::RackSlot0Or1,
     960,
     false,
     true,
     false,
     {"6ES7 516-3AN01-0AB0",
      1,
      {2, 8, 3},
      "S7-1500 station_1",
      "PLC_1",
      "S V-L9C63711201",
      "CPU 1516-3 PN/DP"}},
    {TCpuFamily::Logo,
     "logo",
     "LOGO! 0BA8",
     TTsapRule::Logo,
     240,
     false,
     false,
     true,
     {"6ED1052-1MD08-0BA0",
      1,
      {1, 81, 2},
      "LOGO!",
      "LOGO! 8",
      "S L-B2M05914201",
      "LOGO! 12/24RCE"}},
    {TCpuFamily::S7200,
     "200",
     "S7-200",
     TTsapRule::RackSlotOr200,
     240,
     true,
     false,
     false,
     {"6ES7 214-2AD23-0XB0",
      1,
      {2, 2, 0},
      "SIMATIC 200",
      "CPU 224XP",
      "S C-F6T27845201",
      "CPU 224XP DC/DC/DC"}},
};

}  // namespace

const std::vector<TCpuPersonality>& Personalities() {
    return kPersonalities;
}

const TCpuPersonality& PersonalityOf(TCpuFamily family) {
    for (const TCpuPersonality& personality : kPersonalities)
        if (personality.Family == family) return personality;
    return kPersonalities.front();
}

const TCpuPersonality* PersonalityNamed(const std::string& option) {
    for (const TCpuPersonality& personality : kPersonalities)
        if (option == personality.Option) return &personality;
    return nullptr;
}

std::string PersonalityOptions() {
    std::string text;
    for (const TCpuPersonality& personality : kPersonalities)
        text += (text.empty() ? "" : "|") + std::string(personality.Option);
    return text;
}

std::string FamilyMismatch(const TSimConfig& config) {
    const TCpuPersonality& cpu = PersonalityOf(config.Cpu);
    const std::string family = std::string(" (--cpu ") + cpu.Option + ")";
    if (!cpu.PutGetSettings && (!config.PutGetAccess || !config.OptimizedDbs.empty()))
        return "PUT/GET access and optimised blocks are settings of an S7-1200 or S7-1500 only" +
               family;
    if (!cpu.VMemoryAsDb1) return "";
    for (const auto& block : config.DataBlocks)
        if (block.first != 1)
            return "a LOGO! has no DB" + std::to_string(block.first) + ": its V memory is DB1" +
                   family;
    return "";
}

}  // namespace corvane::plcsim
