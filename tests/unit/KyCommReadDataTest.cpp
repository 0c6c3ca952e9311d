#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "SerialPeer.h"
#include "platform/Clock.h"
#include "serial/KyCommModem.h"
#include "support/TestHelpers.h"
#include "util/Generic.h"

namespace corvane::testing {
namespace {

// ReadData on a pseudo-terminal whose other end the test plays.
class KyCommReadDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!Peer.Open()) GTEST_SKIP() << "no pseudo-terminal: " << Peer.Error();
        ASSERT_TRUE(Port.SetPortParams(Peer.PortName(), 9600, 0, 8, 0, 0, false));
        ASSERT_TRUE(Port.SetModem("", 200, 1000, false));
        ASSERT_TRUE(Port.Open()) << Port.LastErrorText;
    }
    void TearDown() override { SetTickSource(nullptr); }

    std::vector<uint8_t> ReadData(int wanted, uint32_t timeoutMs) {
        std::vector<uint8_t> buffer(static_cast<size_t>(wanted > 0 ? wanted : 1024));
        const int got =
            Port.ReadData(buffer.data(), static_cast<int>(buffer.size()), wanted, timeoutMs);
        buffer.resize(static_cast<size_t>(got));
        return buffer;
    }

    TSerialPeer Peer;
    TKyCommModem Port;
};

TEST_F(KyCommReadDataTest, WantedOneReturnsOnTheFirstByteAndLosesNone) {
    ASSERT_TRUE(Peer.Send(Pattern(5, 20)));
    ASSERT_TRUE(Eventually([&] { return Port.InQueue() == 5; }));
    EXPECT_EQ(ReadData(1, 5000), Pattern(1, 20));
    EXPECT_EQ(Port.InQueue(), 4);
    EXPECT_EQ(ReadData(4, 5000), Pattern(4, 21));
}

TEST_F(KyCommReadDataTest, BlocksLongerThanOnePassArriveWhole) {
    const std::vector<uint8_t> block = Pattern(1000, 3);
    ASSERT_TRUE(Peer.Send(block));
    EXPECT_EQ(ReadData(1000, 2000), block);
}

TEST_F(KyCommReadDataTest, BytesArrivingWhileItWaitsAreCollected) {
    std::thread peer([&] {
        for (uint8_t i = 0; i < 4; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            Peer.Send(Pattern(3, static_cast<uint8_t>(3 * i)));
        }
    });
    EXPECT_EQ(ReadData(12, 5000), Pattern(12));
    peer.join();
}

TEST_F(KyCommReadDataTest, SilenceEndsTheReadWithWhatItHas) {
    EXPECT_TRUE(ReadData(3, 30).empty());
    ASSERT_TRUE(Peer.Send(Pattern(2)));
    EXPECT_EQ(ReadData(3, 30), Pattern(2));
}

TEST_F(KyCommReadDataTest, WantedZeroMakesOnePass) {
    EXPECT_TRUE(ReadData(0, 20).empty());
    ASSERT_TRUE(Peer.Send(Pattern(7)));
    ASSERT_TRUE(Eventually([&] { return Port.InQueue() == 7; }));
    EXPECT_EQ(ReadData(0, 20), Pattern(7));
}

// A clock that makes the peer send more as soon as ReadData has taken the
// first bytes off the queue: a read that ignored the abort would collect them.
TSerialPeer* LateSender = nullptr;
TKyCommModem* LateReader = nullptr;
std::atomic<bool> LateSent{false};
uint32_t TickSendingOnceTheQueueIsEmpty() {
    if (LateSender != nullptr && !LateSent && LateReader->InQueue() == 0) {
        LateSent = true;
        LateSender->Send(Pattern(2, 100));
    }
    return platform::SystemTickMs();
}

TEST_F(KyCommReadDataTest, AbortEndsTheReadAfterThePass) {
    ASSERT_TRUE(Peer.Send(Pattern(3)));
    ASSERT_TRUE(Eventually([&] { return Port.InQueue() == 3; }));
    LateSender = &Peer;
    LateReader = &Port;
    LateSent = false;
    SetTickSource(TickSendingOnceTheQueueIsEmpty);
    Port.RequestAbort();
    EXPECT_EQ(ReadData(10, 2000), Pattern(3));
    SetTickSource(nullptr);
    LateSender = nullptr;
    EXPECT_TRUE(LateSent);
}

TEST_F(KyCommReadDataTest, AbortFromAnotherThreadEndsAWaitingRead) {
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Port.RequestAbort();
        // The abort is seen between passes: a byte ends the current wait.
        Peer.Send(Pattern(1));
    });
    const std::vector<uint8_t> got = ReadData(10, 5000);
    aborter.join();
    EXPECT_LE(got.size(), 1u);
    EXPECT_TRUE(Port.AbortFlag);
    EXPECT_TRUE(Port.IsOpen());
}

std::atomic<int> SilentReadings{0};
uint32_t CountedTick() {
    ++SilentReadings;
    return platform::SystemTickMs();
}

// Each pass waits for the line (or, where the wait fails at once, pauses), so
// a silent read looks at the clock a few times per pass, not in a tight loop.
TEST_F(KyCommReadDataTest, SilentReadDoesNotSpin) {
    SilentReadings = 0;
    SetTickSource(CountedTick);
    EXPECT_TRUE(ReadData(4, 100).empty());
    SetTickSource(nullptr);
    EXPECT_LT(SilentReadings.load(), 500);
}

// A tick count that passes zero 100 ms into the test.
std::atomic<uint32_t> WrapBase{0};
uint32_t TickNearTheWrap() {
    return platform::SystemTickMs() - WrapBase + 0xFFFFFF9Cu;
}

TEST_F(KyCommReadDataTest, TickWrapDuringTheWaitDoesNotEndItEarly) {
    WrapBase = platform::SystemTickMs();
    SetTickSource(TickNearTheWrap);
    // One byte before the wrap, one after it.
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Peer.Send(Pattern(1, 77));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Peer.Send(Pattern(1, 78));
    });
    EXPECT_EQ(ReadData(2, 5000), Pattern(2, 77));
    peer.join();
}

TEST_F(KyCommReadDataTest, ClosingThePortEndsAWaitingRead) {
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Port.RequestAbort();
        Port.Close();
    });
    EXPECT_TRUE(ReadData(10, 20000).empty());
    closer.join();
    EXPECT_FALSE(Port.IsOpen());
}

}  // namespace
}  // namespace corvane::testing
