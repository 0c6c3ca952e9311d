// The byte stream of a link seen through the exports: a reset connection is
// closed and reconnected by the next request; replies are matched to their
// requests (duplicated, late and foreign replies never reach a caller); a
// silent peer costs a request at most (Retries + 1) x TimeoutMs; CloseLink
// leaves no connection behind, whatever a direct request was doing.
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "LinkSimFixture.h"
#include "TestSocket.h"

namespace corvane::testing {
namespace {

using TClock = std::chrono::steady_clock;
using plcsim::TReplyFault;
using plcsim::TSilentStep;

constexpr int kTimeoutMs = 300;
constexpr int kRetries = 2;
constexpr int kMarginMs = 500;

using TBytes = std::vector<uint8_t>;

TBytes Pattern(size_t count, uint8_t first) {
    TBytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

class LinkStreamTest : public LinkSimTest {
  protected:
    void SetUp() override {
        LinkSimTest::SetUp();
        // DB1.DBB0.. and DB1.DBB20.. differ, so that a reply to the wrong read shows.
        Sim->Memory().SetBytes(kSimDbArea, 1, 0, Pattern(10, 0x10));
        Sim->Memory().SetBytes(kSimDbArea, 1, 20, Pattern(10, 0xA0));
        Configure(kTimeoutMs, kRetries);
    }

    size_t SetupCount() const {
        size_t count = 0;
        for (const auto& request : Sim->Requests().Requests())
            count += request.Function == plcsim::kFuncSetupComm ? 1 : 0;
        return count;
    }

    // ReadBytes of DB1 into bytes (preset to 0xEE); the result.
    static int32_t ReadDb1(int start, int count, TBytes& bytes) {
        bytes.assign(static_cast<size_t>(count), 0xEE);
        return ReadBytes(0, CV_AREA_DB, 1, start, count, bytes.data());
    }

    // Both reads give exactly their own bytes.
    static void ExpectBothReadsRight() {
        TBytes bytes;
        EXPECT_EQ(0, ReadDb1(0, 10, bytes));
        EXPECT_EQ(Pattern(10, 0x10), bytes);
        EXPECT_EQ(0, ReadDb1(20, 10, bytes));
        EXPECT_EQ(Pattern(10, 0xA0), bytes);
    }

    // Connects if need be, then closes the connection with a reset that a direct read meets.
    void ResetConnection() {
        TBytes bytes;
        ASSERT_EQ(0, ReadDb1(0, 2, bytes));
        Sim->Faults().ResetAfter(0);
        ASSERT_EQ(CV_ERR_TIMEOUT, ReadDb1(0, 2, bytes));
    }
};

// ---- A reset connection ---------------------------------------------------------------

// After one reset a link used only by direct requests went on failing at once
// with 1005 while its status said connected and online.
TEST_F(LinkStreamTest, ResetConnectionIsClosedAndTheNextRequestReconnects) {
    if (!testsupport::PeersSeeResets()) GTEST_SKIP() << "resets show as an orderly end here (wine)";
    OpenConnected();
    ASSERT_TRUE(Eventually([] { return IsOnLine(0) == 1; }));
    const size_t setups = SetupCount();

    Sim->Faults().ResetAfter(0);
    TBytes bytes;
    EXPECT_EQ(CV_ERR_TIMEOUT, ReadDb1(0, 10, bytes));
    EXPECT_EQ(0u, IsConnected(0));
    EXPECT_EQ(0u, IsOnLine(0));

    EXPECT_EQ(0, ReadDb1(20, 10, bytes));
    EXPECT_EQ(Pattern(10, 0xA0), bytes);
    EXPECT_EQ(setups + 1, SetupCount());
    EXPECT_EQ(1u, IsConnected(0));
}

// ---- Replies matched to requests ---------------------------------------------------

// Each request carries a reference of its own, never the one before.
TEST_F(LinkStreamTest, EveryRequestCarriesItsOwnReference) {
    OpenConnected();
    Sim->Requests().Clear();
    TBytes bytes;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(0, ReadDb1(0, 2, bytes));
    const auto logged = Sim->Requests().Requests();
    ASSERT_EQ(4u, logged.size());
    for (size_t i = 1; i < logged.size(); ++i)
        EXPECT_NE(logged[i - 1].PduReference, logged[i].PduReference) << i;
}

// A duplicated reply shifted every later request by one: the second read got
// the first one's bytes.
TEST_F(LinkStreamTest, DuplicatedReplyIsSkipped) {
    OpenConnected();
    Sim->Faults().SetReplyFault(TReplyFault::Duplicate().OnlyFunction(plcsim::kFuncReadVar));
    ExpectBothReadsRight();
    ExpectBothReadsRight();
    uint8_t bit = 0xEE;
    EXPECT_EQ(0, ReadBits(0, CV_AREA_DB, 1, 20 * 8 + 5, 1, &bit));  // 0xA0: bit 5 set
    EXPECT_EQ(1, bit);
}

// A setup reply that comes after the time-out, while the client already waits
// for its repeated setup, is stale: the repeated setup takes its own reply.
TEST_F(LinkStreamTest, LateSetupReplyIsSkipped) {
    Sim->Faults().SetReplyFault(
        TReplyFault::Stall(kTimeoutMs + 150).OnlyFunction(plcsim::kFuncSetupComm));
    OpenConnected();
    ExpectBothReadsRight();
    ExpectBothReadsRight();
}

// A reply of a reference never sent means the stream is out of step: the
// connection goes, and the request is answered on a new one.
TEST_F(LinkStreamTest, ForeignReplyResynchronises) {
    struct TCase {
        const char* Name;
        TReplyFault Fault;
    };
    const TCase cases[] = {
        {"reference never sent", TReplyFault::WrongReference(0x4000)},
        {"garbage", TReplyFault::Garbage(40)},
    };
    OpenConnected();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const size_t setups = SetupCount();
        Sim->Faults().SetReplyFault(TReplyFault(c.Fault).OnlyFunction(plcsim::kFuncReadVar));
        TBytes bytes;
        EXPECT_EQ(0, ReadDb1(20, 10, bytes));
        EXPECT_EQ(Pattern(10, 0xA0), bytes);
        EXPECT_EQ(setups + 1, SetupCount());
        ExpectBothReadsRight();
    }
}

// ---- Time to failure ---------------------------------------------------------------------

// Whatever step the peer goes silent at, a request ends within
// (Retries + 1) x TimeoutMs, reconnection included.
TEST_F(LinkStreamTest, SilentPeerCostsARequestAtMostItsAttempts) {
    if (!testsupport::PeersSeeResets()) GTEST_SKIP() << "resets show as an orderly end here (wine)";
    struct TCase {
        const char* Name;
        TSilentStep Silent;
        bool StallReads;
    };
    const TCase cases[] = {
        {"no connection confirm", TSilentStep::AfterAccept, false},
        {"no setup reply", TSilentStep::AfterConfirm, false},
        {"no reply", TSilentStep::Never, true},
    };
    OpenConnected();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ResetConnection();  // the next request connects again, into the silence
        Sim->Faults().SetSilentAfter(c.Silent);
        if (c.StallReads) {
            Sim->Faults().SetReplyFault(TReplyFault::Stall(5000)
                                            .Times(TReplyFault::kUntilCleared)
                                            .OnlyFunction(plcsim::kFuncReadVar));
        }
        TBytes bytes;
        const auto start = TClock::now();
        const int32_t result = ReadDb1(0, 10, bytes);
        const int64_t took = MsSince(start);
        EXPECT_TRUE(result == CV_ERR_NO_EXCHANGE || result == CV_ERR_TIMEOUT) << result;
        EXPECT_LT(took, (kRetries + 1) * kTimeoutMs + kMarginMs);
        EXPECT_EQ(TBytes(10, 0xEE), bytes);
        Sim->Faults().Clear();
    }
    ExpectBothReadsRight();
}

// ---- Closing while a direct request runs ---------------------------------------------

// CloseLink while another thread keeps making direct requests: once CloseLink
// has returned, the link stays disconnected and leaves no connection behind.
TEST_F(LinkStreamTest, CloseLinkRacingDirectRequestsLeavesNothingConnected) {
    constexpr int kRounds = 20;
    OpenConnected();  // prepares the driver; later rounds connect through the requests
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            ASSERT_EQ(1, OpenLink(0));
        }
        std::atomic<bool> stop{false};
        std::atomic<int> requests{0};
        std::thread requester([&] {
            TBytes bytes(2);
            while (!stop.load()) {
                ReadBytes(0, CV_AREA_DB, 1, 0, 2, bytes.data());
                ++requests;
            }
        });
        const bool working =
            Eventually([&] { return IsConnected(0) == 1 && requests.load() > round % 5; });
        EXPECT_EQ(1, CloseLink(0));
        // Requests after the close must not bring the connection back.
        const int closedAt = requests.load();
        EXPECT_TRUE(Eventually([&] { return requests.load() > closedAt + 3; }));
        stop = true;
        requester.join();
        ASSERT_TRUE(working);
        EXPECT_EQ(0u, IsConnected(0));
        EXPECT_TRUE(Eventually([&] { return Sim->ClientCount() == 0; }, 2000))
            << Sim->ClientCount() << " connection(s) left";
    }
}

}  // namespace
}  // namespace corvane::testing
