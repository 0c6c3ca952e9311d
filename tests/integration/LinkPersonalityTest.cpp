// Every CPU family the simulator plays, reached the way the README's
// "Connecting to your PLC" says: rack and slot, or the TSAPs, and the CPU
// type. Each answers with its own PDU size, identity and mode, and serves a
// data block; the S7-1200/1500 refusals (PUT/GET, optimised blocks) reach
// the caller as the PLC's codes.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LinkSimFixture.h"
#include "core/CpuPersonality.h"

namespace corvane::testing {
namespace {

using plcsim::TCpuFamily;

struct TFamilyCase {
    const char* Name;
    TCpuFamily Family;
    int32_t CpuType;  // the link's CPU type
    int32_t Rack;
    int32_t Slot;
    uint16_t LocalTsap;  // 0: the rack/slot form
    uint16_t RemoteTsap;
};

// As the README's table gives them.
const TFamilyCase kFamilies[] = {
    {"S7-300", TCpuFamily::S7300, CV_CPU_S7_300, 0, 2, 0, 0},
    {"S7-400", TCpuFamily::S7400, CV_CPU_S7_300, 0, 2, 0, 0},
    {"S7-1200", TCpuFamily::S71200, CV_CPU_S7_300, 0, 1, 0, 0},
    {"S7-1500", TCpuFamily::S71500, CV_CPU_S7_300, 0, 1, 0, 0},
    {"LOGO!", TCpuFamily::Logo, CV_CPU_S7_300, 0, 2, 0x0100, 0x0200},
    {"S7-200", TCpuFamily::S7200, CV_CPU_S7_200, 0, 2, 0, 0},
};

class LinkPersonalityTest : public LinkSimTest {
  protected:
    // A simulator of the family on a fresh port and a new link 0 set up for it.
    void PlayFamily(const TFamilyCase& c, const std::vector<int>& optimizedDbs = {},
                    bool putGet = true) {
        LinkCount(0);
        Sim->Stop();
        plcsim::TSimConfig config;
        config.Cpu = c.Family;
        config.DataBlocks = {{1, 1024}};
        config.PutGetAccess = putGet;
        config.OptimizedDbs = optimizedDbs;
        if (c.Family == TCpuFamily::S71200 || c.Family == TCpuFamily::S71500)
            config.DataBlocks.push_back({2, 64});
        Sim = std::make_unique<plcsim::TIsoTcpServer>(config);
        ASSERT_TRUE(Sim->Start());
        ASSERT_EQ(1, LinkCount(1));
        const std::string host = "127.0.0.1:" + std::to_string(Sim->Port());
        SetConnParamTCP(0, host.c_str(), 1000, 0);
        SetLinkParam(0, CV_LINK_ISO_TCP, 2, 2, 0, c.Rack, c.Slot, c.CpuType, 1, 10, "");
        if (c.LocalTsap != 0) {
            ASSERT_EQ(1, SetLinkTsaps(0, c.LocalTsap, c.RemoteTsap));
        }
    }
};

TEST_F(LinkPersonalityTest, EachFamilyConnectsAsTheReadmeSaysAndTellsWhoItIs) {
    for (const TFamilyCase& c : kFamilies) {
        SCOPED_TRACE(c.Name);
        PlayFamily(c);
        OpenConnected();
        const plcsim::TCpuPersonality& played = plcsim::PersonalityOf(c.Family);
        EXPECT_EQ(played.PduSize, GetLinkPduSize(0));

        CvCpuIdentity identity{};
        ASSERT_EQ(0, ReadCpuIdentity(0, &identity));
        EXPECT_STREQ(played.Identity.OrderNumber, identity.OrderNumber);
        EXPECT_EQ(played.Identity.Firmware[0], identity.FirmwareMajor);
        EXPECT_STREQ(played.Identity.ModuleTypeName, identity.ModuleTypeName);
        int32_t mode = 0;
        ASSERT_EQ(0, ReadCpuMode(0, &mode));
        EXPECT_EQ(CV_CPU_MODE_RUN, mode);

        // Data block 1 (a LOGO!'s and an S7-200's V memory) both ways.
        uint8_t written[4] = {0x12, 0x34, 0x56, 0x78};
        ASSERT_EQ(0, WriteBytes(0, CV_AREA_DB, 1, 10, 4, written));
        uint8_t read[4] = {};
        ASSERT_EQ(0, ReadBytes(0, CV_AREA_DB, 1, 10, 4, read));
        EXPECT_EQ(0, std::memcmp(written, read, sizeof read));
    }
}

TEST_F(LinkPersonalityTest, ModeFollowsTheCpu) {
    PlayFamily(kFamilies[0]);
    OpenConnected();
    Sim->Cpu().SetMode(plcsim::TCpuMode::Stop);
    int32_t mode = 0;
    ASSERT_EQ(0, ReadCpuMode(0, &mode));
    EXPECT_EQ(CV_CPU_MODE_STOP, mode);
    Sim->Cpu().SetMode(plcsim::TCpuMode::Run);
    ASSERT_EQ(0, ReadCpuMode(0, &mode));
    EXPECT_EQ(CV_CPU_MODE_RUN, mode);
}

// A wrong slot or a missing TSAP pair is refused at the connection, with the
// text that says what to check.
TEST_F(LinkPersonalityTest, AFamilyRefusesTheWrongAddressWithItsCause) {
    TFamilyCase logoByRackAndSlot = kFamilies[4];
    logoByRackAndSlot.LocalTsap = 0;
    PlayFamily(logoByRackAndSlot);
    ASSERT_EQ(1, OpenLink(0));
    CvFailure failure{};
    ASSERT_TRUE(Eventually([&] { return GetLinkFailure(0, &failure) == 1; }));
    EXPECT_STREQ("the PLC refused the connection: check rack and slot (sent rack 0, slot 2)",
                 failure.Text);

    TFamilyCase s71500AtSlot2 = kFamilies[3];
    s71500AtSlot2.Slot = 2;
    PlayFamily(s71500AtSlot2);
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(Eventually([&] { return GetLinkFailure(0, &failure) == 1; }));
    EXPECT_EQ(CV_CAUSE_PLC_REFUSED, failure.Cause);
}

// Without PUT/GET access an S7-1500 refuses reads and writes with the header
// error 0x8104; an optimised block refuses its items with return code 5.
// Neither changes the PLC's memory, and the identity still answers.
TEST_F(LinkPersonalityTest, S71500RefusalsReachTheCallerAsThePlcsCodes) {
    PlayFamily(kFamilies[3], {2}, false);
    OpenConnected();
    uint8_t bytes[2] = {0xAA, 0xBB};
    EXPECT_EQ(0x8104, ReadBytes(0, CV_AREA_DB, 1, 0, 2, bytes));
    EXPECT_EQ(0x8104, WriteBytes(0, CV_AREA_DB, 1, 0, 2, bytes));
    CvCpuIdentity identity{};
    EXPECT_EQ(0, ReadCpuIdentity(0, &identity));

    Sim->Cpu().SetPutGetAllowed(true);
    EXPECT_EQ(0, ReadBytes(0, CV_AREA_DB, 1, 0, 2, bytes));
    EXPECT_EQ(5, ReadBytes(0, CV_AREA_DB, 2, 0, 2, bytes));
    EXPECT_EQ(5, WriteBytes(0, CV_AREA_DB, 2, 0, 2, bytes));
}

}  // namespace
}  // namespace corvane::testing
