// The connection policy of a link, stepped by hand on an injected clock: a
// PLC that refuses every connection is retried 3 s, then 61 s, then 601 s apart.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "link/PlexaExchange.h"
#include "util/Generic.h"

namespace corvane::testing {
namespace {

std::atomic<uint32_t> FakeTick{0};
uint32_t ReadFakeTick() {
    return FakeTick.load();
}

class ExchangeRetryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeTick = 0xFFFF0000u;  // wraps during the test
        SetTickSource(ReadFakeTick);
        // An IBH Link kind with no host: every attempt fails at once.
        Link.SetLinkParam(CV_LINK_IBH_MPI, 2, 2, 0, 0, 2, 2, 2, 10, "");
    }
    void TearDown() override { SetTickSource(nullptr); }

    // Steps the link once a second of fake time and notes when it tried to connect.
    std::vector<uint32_t> AttemptTimes(uint32_t seconds) {
        std::vector<uint32_t> times;
        const uint32_t start = FakeTick;
        TLogEntry entry;
        for (uint32_t s = 0; s <= seconds; ++s) {
            FakeTick = start + s * 1000;
            Link.ExchangeStep();
            while (Link.Journal().ReadNext(1, entry)) {
                if (std::strcmp(entry.Text, "Try to connect") == 0) times.push_back(s);
            }
        }
        return times;
    }

    TPlexaExchange Link;
};

TEST_F(ExchangeRetryTest, DelaysGrowAfterFiveAndFifteenFailures) {
    const std::vector<uint32_t> times = AttemptTimes(12 + 10 * 61 + 3 * 601);
    ASSERT_EQ(18u, times.size());
    for (size_t i = 1; i < times.size(); ++i) {
        const uint32_t expected = i < 5 ? 3 : (i < 15 ? 61 : 601);
        EXPECT_EQ(expected, times[i] - times[i - 1]) << "gap before attempt " << i + 1;
    }
    EXPECT_EQ(15, Link.ConnectFailureCount());
    EXPECT_EQ(kThirdRetryDelayMs, Link.RetryDelay());
    EXPECT_FALSE(Link.IsOnLine());
}

TEST_F(ExchangeRetryTest, LinkKindWithoutTransportFailsItsAttempts) {
    Link.SetLinkParam(3, 2, 2, 0, 0, 2, 2, 2, 10, "");
    EXPECT_EQ(1u, AttemptTimes(1).size());
    EXPECT_EQ(1, Link.ConnectFailureCount());
    EXPECT_FALSE(Link.IsConnected());
}

}  // namespace
}  // namespace corvane::testing
