// Why a link failed, through the extension exports GetLinkFailure and
// ReadLinkJournal: each way a connection fails names its cause, the ones that
// are certain at once fail fast, and the journal hands out what the link and
// its transport recorded.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LinkSimFixture.h"
#include "line/LineHost.h"
#include "modem/HayesModem.h"

namespace corvane::testing {
namespace {

// Each link gets a 1000 ms timeout per try and 2 retries, so a silent peer costs up to three
// tries.
constexpr int kTimeoutMs = 1000;
constexpr int kRetries = 2;
// Far below the (Retries + 1) x TimeoutMs of a silent peer.
constexpr int kFailFastMs = 1000;
// A silent peer takes (2 + 1) × 1000 = 3000 ms, and 2000 ms of slack brings this bound to 5000 ms.
constexpr int kSilentBoundMs = (kRetries + 1) * kTimeoutMs + 2000;

// Arrange changes the simulator, the host string or the slot before the link is configured. Cause
// and Definite are what GetLinkFailure must then report, and Says must appear somewhere in its
// text.
struct TCauseRow {
    const char* Name;
    std::function<void(plcsim::TIsoTcpServer&, std::string& host, int& slot)> Arrange;
    int32_t Cause;
    const char* Says;  // a part of the text
    bool Definite;
};

std::vector<TCauseRow> CauseRows() {
    return {
        {"nothing listens",
         [](plcsim::TIsoTcpServer& sim, std::string& host, int&) {
             // The port is read before Stop, so the host still names it after nothing listens
             // there.
             const uint16_t port = sim.Port();
             sim.Stop();
             host = "127.0.0.1:" + std::to_string(port);
         },
         CV_CAUSE_REFUSED, "connection refused (nothing listens on port ", true},
        {"host not found",
         [](plcsim::TIsoTcpServer&, std::string& host, int&) { host = "no-such-host.invalid"; },
         CV_CAUSE_HOST_NOT_FOUND, "host no-such-host.invalid not found", true},
        {"wrong slot",
         [](plcsim::TIsoTcpServer&, std::string&, int& slot) { slot = 5; }, CV_CAUSE_PLC_REFUSED,
         "the PLC refused the connection: check rack and slot (sent rack 0, slot 5)", true},
        {"no connection confirm",
         [](plcsim::TIsoTcpServer& sim, std::string&, int&) {
             // The TCP connection is accepted, but the connect request never gets a reply. The
             // cause shows only after the timeouts, so the row is not definite.
             sim.Faults().SetSilentAfter(plcsim::TSilentStep::AfterAccept);
         },
         CV_CAUSE_NO_CONFIRM, "no connection confirm from 127.0.0.1 port ", false},
        {"no setup answer",
         [](plcsim::TIsoTcpServer& sim, std::string&, int&) {
             // The connection confirm is sent, and then the setup request gets no answer.
             sim.Faults().SetSilentAfter(plcsim::TSilentStep::AfterConfirm);
         },
         CV_CAUSE_NO_SETUP_ANSWER, "no answer to the communication setup from 127.0.0.1", false},
    };
}

// The link's failure once one is on record: a request may end on the
// outcome of the link's own attempt a moment before that attempt records why.
CvFailure AwaitFailure() {
    // If no failure is recorded within 5000 ms, the EXPECT fails and the zeroed record is
    // returned.
    CvFailure failure{};
    EXPECT_TRUE(Eventually([&] { return GetLinkFailure(0, &failure) == 1; }, kSilentBoundMs));
    return failure;
}

class LinkFailureCauseTest : public LinkSimTest {};

TEST_F(LinkFailureCauseTest, EachWayToFailNamesItsCauseAndCertainOnesFailFast) {
    for (const TCauseRow& row : CauseRows()) {
        SCOPED_TRACE(row.Name);
        // Rows stop the simulator or leave faults on it, so each row first drops the links and
        // then starts a fresh simulator with the same configuration.
        LinkCount(0);
        Sim->Stop();
        plcsim::TSimConfig config = Sim->Configuration();
        Sim = std::make_unique<plcsim::TIsoTcpServer>(config);
        ASSERT_TRUE(Sim->Start());
        ASSERT_EQ(1, LinkCount(1));
        // Defaults to the running simulator with slot 2, which it serves. Each row changes at most
        // one of these.
        std::string host = "127.0.0.1:" + std::to_string(Sim->Port());
        int slot = 2;
        row.Arrange(*Sim, host, slot);
        SetConnParamTCP(0, host.c_str(), kTimeoutMs, 0);
        SetLinkParam(0, CV_LINK_ISO_TCP, 2, 2, 0, 0, slot, CV_CPU_S7_300, kRetries, 10, "");
        ASSERT_EQ(1, OpenLink(0));

        // Timing starts after OpenLink, so it measures how long the read waits on the link's own
        // attempt.
        const auto start = std::chrono::steady_clock::now();
        uint8_t byte = 0;
        EXPECT_EQ(CV_ERR_NO_EXCHANGE, ReadBytes(0, CV_AREA_DB, 1, 0, 1, &byte));
        // Definite causes must end within 1000 ms. Silent ones may take up to the 5000 ms bound.
        EXPECT_LT(MsSince(start), row.Definite ? kFailFastMs : kSilentBoundMs);

        const CvFailure failure = AwaitFailure();
        EXPECT_EQ(row.Cause, failure.Cause) << failure.Text;
        EXPECT_NE(std::string(failure.Text).find(row.Says), std::string::npos) << failure.Text;
        EXPECT_EQ(row.Definite ? 1 : 0, failure.Definite);
        // Code carries the result the failed request returned.
        EXPECT_EQ(CV_ERR_NO_EXCHANGE, failure.Code);
        EXPECT_GE(failure.Count, 1u);
        // Time is a wall-clock stamp, and a year of 2020 or later only shows it was filled in.
        EXPECT_GE(failure.Time.wYear, 2020);
    }
}

TEST_F(LinkFailureCauseTest, NothingFailedIsNoFailureAndOpenLinkForgetsTheLastOne) {
    CvFailure failure{};
    // The record is set to a value no cause uses, so the next check proves the record is
    // overwritten even when the call returns 0.
    failure.Cause = -5;
    EXPECT_EQ(0, GetLinkFailure(0, &failure));
    EXPECT_EQ(CV_CAUSE_NONE, failure.Cause);
    // An unknown link number and a null record both answer -1.
    EXPECT_EQ(-1, GetLinkFailure(7, &failure));
    EXPECT_EQ(-1, GetLinkFailure(0, nullptr));

    OpenConnected();
    EXPECT_EQ(0, GetLinkFailure(0, &failure));
    // A request the PLC refuses is a failure too, told by its code.
    uint8_t byte = 0;
    // The PLC refuses the read of DB 77, and the link records that refusal as its failure.
    EXPECT_NE(CV_OK, ReadBytes(0, CV_AREA_DB, 77, 0, 1, &byte));
    EXPECT_EQ(1, GetLinkFailure(0, &failure));
    EXPECT_EQ(CV_CAUSE_REQUEST_REFUSED, failure.Cause) << failure.Text;
    // Count is 1 because this is the first failure since the link opened.
    EXPECT_EQ(1u, failure.Count);
    EXPECT_EQ(1, CloseLink(0));
    // Reopening forgets the recorded failure, so the call answers 0 again.
    ASSERT_EQ(1, OpenLink(0));
    EXPECT_EQ(0, GetLinkFailure(0, &failure));
}

TEST_F(LinkFailureCauseTest, JournalIsHandedOutBySequenceNumber) {
    // The port is read before Stop, so link 0 targets a port where nothing listens.
    const uint16_t port = Sim->Port();
    Sim->Stop();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    SetConnParamTCP(0, host.c_str(), kTimeoutMs, 0);
    ASSERT_EQ(1, OpenLink(0));
    uint8_t byte = 0;
    EXPECT_NE(CV_OK, ReadBytes(0, CV_AREA_DB, 1, 0, 1, &byte));
    // The returned record is not needed here; the call only waits until the failure has been
    // journaled.
    AwaitFailure();  // its cause is journaled with it
    // The link's own attempt journals its try and failure too.
    std::vector<CvJournalEntry> entries(64);
    int32_t count = 0;
    // The link's attempt writes its entries in the background, so the read is repeated until at
    // least three entries exist.
    ASSERT_TRUE(Eventually([&] {
        count = ReadLinkJournal(0, 0, entries.data(), 64);
        return count >= 3;
    }));
    std::vector<std::string> texts;
    for (int32_t i = 0; i < count; ++i) {
        // A read that starts from 0 returns entries numbered 1, 2, 3 and so on. Every entry in
        // this case has Kind 1.
        EXPECT_EQ(static_cast<uint32_t>(i + 1), entries[i].Sequence);
        EXPECT_EQ(1, entries[i].Kind);
        texts.emplace_back(entries[i].Text);
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Try to connect"), texts.end());
    bool toldTheCause = false;
    for (const std::string& text : texts)
        toldTheCause |= text.find("connection refused (nothing listens on port " +
                                  std::to_string(port)) == 0;
    EXPECT_TRUE(toldTheCause) << ::testing::PrintToString(texts);

    // From a sequence number on, and at most the capacity.
    CvJournalEntry one{};
    // The second argument is the last sequence number already seen. Starting from 1 with room for
    // one entry gives entry 2, the second text.
    EXPECT_EQ(1, ReadLinkJournal(0, 1, &one, 1));
    EXPECT_EQ(2u, one.Sequence);
    EXPECT_STREQ(texts[1].c_str(), one.Text);
    const uint32_t last = entries[count - 1].Sequence;
    // A start beyond the last entry and a capacity of 0 both give 0. A null buffer, a negative
    // capacity or an unknown link give -1.
    EXPECT_EQ(0, ReadLinkJournal(0, last + 100, entries.data(), 64));
    EXPECT_EQ(0, ReadLinkJournal(0, 0, entries.data(), 0));
    EXPECT_EQ(-1, ReadLinkJournal(0, 0, nullptr, 1));
    EXPECT_EQ(-1, ReadLinkJournal(0, 0, entries.data(), -1));
    EXPECT_EQ(-1, ReadLinkJournal(9, 0, entries.data(), 1));
}

// A serial port that does not exist, and modems that answer BUSY or NO
// CARRIER, through a PPI link.
TEST(LinkSerialFailureCauseTest, MissingPortAndModemAnswersAreNamed) {
    // This is a plain TEST without the fixture, so it sets the link count itself and drops the
    // links when done.
    ASSERT_EQ(1, LinkCount(1));
    // Zero retries means one try. The port is then opened with a 200 ms timeout.
    SetLinkParam(0, CV_LINK_PPI, 2, 2, 0, 0, 2, CV_CPU_S7_200, 0, 10, "");
    SetConnParamCOM(0, "/dev/corvane-no-such-port", 9600, 200, "", 2000, 0);
    ASSERT_EQ(1, OpenLink(0));
    uint8_t byte = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_NE(CV_OK, ReadBytes(0, CV_AREA_DB, 1, 0, 1, &byte));
    // A missing port is a definite cause, so the read ends within 1000 ms.
    EXPECT_LT(MsSince(start), kFailFastMs);
    CvFailure failure = AwaitFailure();
    EXPECT_EQ(CV_CAUSE_PORT_MISSING, failure.Cause) << failure.Text;
    EXPECT_EQ(1, failure.Definite);
    // 27 is the length of "/dev/corvane-no-such-port: ", so the text starts with the port path and
    // a colon.
    EXPECT_EQ(0, std::strncmp(failure.Text, "/dev/corvane-no-such-port: ", 27)) << failure.Text;
    LinkCount(0);

    const struct {
        plcsim::THayesDialOutcome Outcome;
        int32_t Cause;
        const char* Text;
    } modems[] = {
        {plcsim::THayesDialOutcome::Busy, CV_CAUSE_MODEM_BUSY, "the modem answered BUSY"},
        {plcsim::THayesDialOutcome::NoCarrier, CV_CAUSE_MODEM_NO_CARRIER,
         "the modem answered NO CARRIER"},
    };
    for (const auto& modem : modems) {
        SCOPED_TRACE(modem.Text);
        plcsim::TLineHost host(std::make_unique<plcsim::THayesModem>(nullptr));
        if (!host.Start()) GTEST_SKIP() << "no pseudo-terminal: " << host.Error();
        // The static_cast holds because the host was built around a THayesModem.
        host.WithDevice([&](plcsim::TLineDevice& device) {
            static_cast<plcsim::THayesModem&>(device).SetDialOutcome(modem.Outcome);
        });
        ASSERT_EQ(1, LinkCount(1));
        SetLinkParam(0, CV_LINK_PPI, 2, 2, 0, 0, 2, CV_CPU_S7_200, 0, 10, "");
        // The "modem:" prefix makes the link open the pseudo-terminal as a modem, and the number
        // goes in as the dial string.
        const std::string port = "modem:" + host.DevicePath();
        SetConnParamCOM(0, port.c_str(), 9600, 200, "5551234", 2000, 0);
        ASSERT_EQ(1, OpenLink(0));
        EXPECT_NE(CV_OK, ReadBytes(0, CV_AREA_DB, 1, 0, 1, &byte));
        failure = AwaitFailure();
        EXPECT_EQ(modem.Cause, failure.Cause) << failure.Text;
        EXPECT_STREQ(modem.Text, failure.Text);
        // The link is dropped before the host stops, the same order TearDown keeps for the line
        // device.
        LinkCount(0);
        host.Stop();
    }
}

}  // namespace
}  // namespace corvane::testing
