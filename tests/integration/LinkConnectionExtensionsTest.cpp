// The extension exports about a link's connection against the simulator:
// explicit TSAPs (SetLinkTsaps), the granted PDU size (GetLinkPduSize), and
// how the CPU identity and mode requests answer before anything is sent.
#include <memory>
#include <string>

#include "LinkSimFixture.h"

namespace corvane::testing {
namespace {

class LinkConnectionExtensionsTest : public LinkSimTest {
  protected:
    // A new link 0 with the fixture's settings: its first attempt starts at
    // once, with no retry delay after an earlier one.
    void NewLink() {
        LinkCount(0);
        ASSERT_EQ(1, LinkCount(1));
        Configure(500, 2);
    }

    // Opens link 0 and waits for a recorded failure.
    static CvFailure OpenUntilFailed() {
        CvFailure failure{};
        EXPECT_EQ(1, OpenLink(0));
        EXPECT_TRUE(Eventually([&] { return GetLinkFailure(0, &failure) == 1; }));
        return failure;
    }
};

TEST_F(LinkConnectionExtensionsTest, SetLinkTsapsResults) {
    const struct {
        int32_t Link;
        uint16_t Local;
        uint16_t Remote;
        int32_t Result;
    } cases[] = {
        {0, 0x0100, 0x0200, 1}, {0, 0, 0, 1},           {0, 0x0100, 0, -1},
        {0, 0, 0x0200, -1},     {1, 0x0100, 0x0200, 0}, {-1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "link " << c.Link << " " << c.Local << "/" << c.Remote);
        EXPECT_EQ(c.Result, SetLinkTsaps(c.Link, c.Local, c.Remote));
    }
}

// The simulator serves the called TSAP rack + 1, slot (01 02): explicit TSAPs
// reach it as they are, a pair it does not serve is refused and named, and
// clearing them returns to rack and slot. A refused pair leaves nothing stored.
TEST_F(LinkConnectionExtensionsTest, ExplicitTsapsReachThePlc) {
    ASSERT_EQ(1, SetLinkTsaps(0, 0x0100, 0x0105));
    const CvFailure refused = OpenUntilFailed();
    EXPECT_EQ(CV_CAUSE_PLC_REFUSED, refused.Cause);
    EXPECT_STREQ(
        "the PLC refused the connection: check the TSAPs (sent local TSAP 01.00, remote TSAP "
        "01.05)",
        refused.Text);
    EXPECT_EQ(1, refused.Definite);

    NewLink();
    ASSERT_EQ(1, SetLinkTsaps(0, 0x1234, 0x0102));
    EXPECT_EQ(-1, SetLinkTsaps(0, 0x0100, 0));
    OpenConnected();

    // Cleared, rack and slot count again: slot 5 is refused with their text.
    NewLink();
    ASSERT_EQ(1, SetLinkTsaps(0, 0x0100, 0x0102));
    ASSERT_EQ(1, SetLinkTsaps(0, 0, 0));
    SetLinkParam(0, CV_LINK_ISO_TCP, 2, 2, 0, 0, 5, CV_CPU_S7_300, 2, 10, "");
    const CvFailure slot = OpenUntilFailed();
    EXPECT_STREQ("the PLC refused the connection: check rack and slot (sent rack 0, slot 5)",
                 slot.Text);
}

TEST_F(LinkConnectionExtensionsTest, PduSizeOfTheCurrentConnection) {
    LinkCount(0);
    Sim->Stop();
    plcsim::TSimConfig config = Sim->Configuration();
    config.PduSize = 480;
    Sim = std::make_unique<plcsim::TIsoTcpServer>(config);
    ASSERT_TRUE(Sim->Start());
    NewLink();

    EXPECT_EQ(-1, GetLinkPduSize(1));
    EXPECT_EQ(-1, GetLinkPduSize(-1));
    EXPECT_EQ(0, GetLinkPduSize(0)) << "never connected";
    OpenConnected();
    EXPECT_EQ(480, GetLinkPduSize(0));
    ASSERT_EQ(1, CloseLink(0));
    EXPECT_EQ(0, GetLinkPduSize(0)) << "closed";
}

// Null records are refused before anything is sent; a closed link has no
// connection to ask on (1000, unlike the clock's -1).
TEST_F(LinkConnectionExtensionsTest, CpuRequestsRefusedBeforeSending) {
    CvCpuIdentity identity{};
    int32_t mode = 0;
    EXPECT_EQ(-1, ReadCpuIdentity(1, &identity));
    EXPECT_EQ(-1, ReadCpuMode(1, &mode));
    OpenConnected();
    const size_t before = Sim->Requests().Requests().size();
    EXPECT_EQ(CV_ERR_BAD_RECORD, ReadCpuIdentity(0, nullptr));
    EXPECT_EQ(CV_ERR_BAD_RECORD, ReadCpuMode(0, nullptr));
    EXPECT_EQ(before, Sim->Requests().Requests().size());

    ASSERT_EQ(1, CloseLink(0));
    identity.FirmwareMajor = 42;
    mode = 42;
    EXPECT_EQ(CV_ERR_NO_EXCHANGE, ReadCpuIdentity(0, &identity));
    EXPECT_EQ(CV_ERR_NO_EXCHANGE, ReadCpuMode(0, &mode));
    EXPECT_EQ(42, identity.FirmwareMajor);
    EXPECT_EQ(42, mode);
}

}  // namespace
}  // namespace corvane::testing
