/*
 * Tests TKySocketBase against a TLoopbackPeer listening on 127.0.0.1. The tests cover connecting,
 * a refused port, calls made with no connection, receive timeouts, partial receives, peer close
 * and reset, and a close from another thread. ConnectPair sets the target, calls Connect, and then
 * has the peer Accept the connection waiting in its listen queue. The results the tests rely on
 * are these: Receive returns 0 on a timeout and -1 on an error or end of stream, while LastError
 * is 0 after a success and -1 for a call made in the wrong state.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "LoopbackPeer.h"
#include "net/KySocketBase.h"

namespace corvane::testing {
namespace {

// This is the timeout handed to SetTarget, and a Receive with no data waiting returns 0 once it
// runs out.
constexpr int32_t kShortTimeoutMs = 250;

class KySocketBaseTest : public ::testing::Test {
  protected:
    // Every test needs the peer's listening socket, so a failure here stops the test before any
    // connect is tried.
    void SetUp() override { ASSERT_TRUE(Peer.Listening()); }

    // Connects Socket to Peer and accepts the connection on the peer's side.
    void ConnectPair(int32_t timeoutMs = kShortTimeoutMs) {
        // Accept is called only after Connect has returned; the connection waits in the peer's
        // listen queue until then.
        Socket.SetTarget("127.0.0.1", Peer.Port(), TMilliseconds{timeoutMs});
        ASSERT_TRUE(Socket.Connect());
        ASSERT_TRUE(Peer.Accept());
    }

    TLoopbackPeer Peer;
    TKySocketBase Socket;
};

TEST_F(KySocketBaseTest, ConnectsOnceAndRefusesASecondConnectWithoutDroppingTheFirst) {
    ConnectPair();
    EXPECT_TRUE(Socket.IsValid());
    EXPECT_TRUE(Socket.IsSocketConnected());
    EXPECT_EQ(Socket.LastError(), 0);

    // A second Connect on a connected socket fails with LastError -1, but the send below shows the
    // first connection still works.
    EXPECT_FALSE(Socket.Connect());
    EXPECT_EQ(Socket.LastError(), -1);
    EXPECT_TRUE(Socket.IsSocketConnected());

    const TBytes hello{1, 2, 3};
    EXPECT_EQ(Socket.Send(hello.data(), 3), 3);
    EXPECT_EQ(Peer.ReceiveExactly(3), hello);
}

TEST_F(KySocketBaseTest, AcceptsADottedQuadAndConnectsToTheGivenPort) {
    uint32_t address = 0;
    ASSERT_TRUE(platform::ParseDottedQuad("127.0.0.1", address));
    EXPECT_EQ(address, 0x7F000001u);
    EXPECT_FALSE(platform::ParseDottedQuad("127.0.0", address));
    EXPECT_FALSE(platform::ParseDottedQuad("", address));

    // A host text with its own port is read by the link (HostAndPortTest).
    Socket.SetTarget("127.0.0.1", Peer.Port(), TMilliseconds{kShortTimeoutMs});
    EXPECT_TRUE(Socket.Connect());
    EXPECT_TRUE(Peer.Accept());
}

TEST_F(KySocketBaseTest, RefusedConnectReportsTheErrorAndLeavesNoSocket) {
    uint16_t freePort = 0;
    {
        // The peer is destroyed at the end of this block, so nothing is listening on freePort when
        // Connect tries it.
        TLoopbackPeer closedAgain;
        freePort = closedAgain.Port();
    }
    Socket.SetTarget("127.0.0.1", freePort, TMilliseconds{kShortTimeoutMs});
    EXPECT_FALSE(Socket.Connect());
    // A refused connect keeps the platform's error code and leaves no valid handle behind.
    EXPECT_EQ(Socket.LastError(), platform::kSocketErrorConnectionRefused);
    EXPECT_FALSE(Socket.IsValid());
    EXPECT_FALSE(Socket.IsSocketConnected());
}

TEST_F(KySocketBaseTest, CallsWithoutAConnectionFailAtOnce) {
    uint8_t buffer[8] = {};
    // With no connection, Send and Receive return -1 and Close and Shutdown return false, all
    // without waiting.
    EXPECT_EQ(Socket.Send(buffer, sizeof(buffer)), -1);
    EXPECT_EQ(Socket.Receive(buffer, sizeof(buffer)), -1);
    EXPECT_FALSE(Socket.Close());
    EXPECT_EQ(Socket.LastError(), -1);
    EXPECT_FALSE(Socket.Shutdown(platform::kShutdownBoth));
    EXPECT_FALSE(Socket.IsValid());
}

TEST_F(KySocketBaseTest, ReceiveTimesOutWithZeroAndThenGetsLateData) {
    ConnectPair();
    uint8_t buffer[16] = {};
    // No data comes within kShortTimeoutMs, so Receive returns 0 and the connection stays up for
    // the later data.
    EXPECT_EQ(Socket.Receive(buffer, sizeof(buffer)), 0);
    EXPECT_TRUE(Socket.IsSocketConnected());

    ASSERT_TRUE(Peer.Send({7, 8}));
    EXPECT_EQ(Socket.Receive(buffer, sizeof(buffer)), 2);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(buffer[1], 8);
    EXPECT_EQ(Socket.LastError(), 0);
}

TEST_F(KySocketBaseTest, ReceiveTakesAtMostSizeBytes) {
    ConnectPair();
    ASSERT_TRUE(Peer.Send({1, 2, 3, 4, 5}));
    uint8_t buffer[8] = {};
    // Only 4 of the 5 bytes are copied, so buffer[4] stays zero and the fifth byte comes on the
    // next call.
    EXPECT_EQ(Socket.Receive(buffer, 4), 4);
    EXPECT_EQ(buffer[4], 0);
    EXPECT_EQ(Socket.Receive(buffer, 4), 1);
    EXPECT_EQ(buffer[0], 5);
}

TEST_F(KySocketBaseTest, PeerCloseGivesMinusOne) {
    ConnectPair();
    Peer.CloseConnection();
    uint8_t buffer[4] = {};
    // An orderly close by the peer gives -1 rather than 0, so 0 means only a timeout.
    EXPECT_EQ(Socket.Receive(buffer, sizeof(buffer)), -1);
}

// Some socket layers report a reset to the receive that follows it as an end of
// stream; the send after it reports the reset everywhere, and must not end the process.
TEST_F(KySocketBaseTest, PeerResetIsReportedAsConnectionResetAndSendSurvivesIt) {
    ConnectPair();
    Peer.ResetConnection();
    uint8_t buffer[4] = {};
    EXPECT_EQ(Socket.Receive(buffer, sizeof(buffer)), -1);
    int sent = 0;
    // The reset may not show on the first send, so up to three sends are tried until one returns
    // -1.
    for (int i = 0; i < 3 && sent >= 0; ++i) sent = Socket.Send(buffer, sizeof(buffer));
    EXPECT_EQ(sent, -1);
    EXPECT_EQ(Socket.LastError(), platform::kSocketErrorConnectionReset);
}

TEST_F(KySocketBaseTest, CloseEndsTheConnectionAndAllowsAFreshOne) {
    ConnectPair();
    EXPECT_TRUE(Socket.Close());
    EXPECT_EQ(Socket.LastError(), 0);
    EXPECT_FALSE(Socket.IsValid());
    EXPECT_FALSE(Socket.IsSocketConnected());
    EXPECT_TRUE(Peer.WaitForClientClose());

    EXPECT_TRUE(Socket.Connect());
    EXPECT_TRUE(Peer.Accept());
}

// The watchdog's case: another thread closes the socket while a receive waits.
TEST_F(KySocketBaseTest, CloseFromAnotherThreadEndsAWaitingReceiveWithAnError) {
    // The long timeout keeps the receive waiting when Close comes, so it cannot end early with 0
    // instead.
    ConnectPair(20000);
    std::atomic<bool> receiving{false};
    auto result = std::async(std::launch::async, [&] {
        uint8_t buffer[4] = {};
        // The flag is set just before Receive; together with the sleep below, this makes it likely
        // the receive is already waiting when Close runs.
        receiving = true;
        return Socket.Receive(buffer, sizeof(buffer));
    });
    while (!receiving) std::this_thread::yield();
    // Whether the close comes before or during the wait, the receive must fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(Socket.Close());
    // The wait is bounded so that a receive Close fails to end makes the test fail instead of
    // hanging.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(result.get(), -1);
    EXPECT_FALSE(Socket.IsValid());
    EXPECT_TRUE(Peer.WaitForClientClose());
}

// Closes racing with receives and sends must never touch a closed or reused handle.
TEST_F(KySocketBaseTest, RepeatedCloseRacesStaySafe) {
    // Each round races a Send and a Receive on another thread against Close, and every round must
    // end with no valid socket.
    for (int round = 0; round < 20; ++round) {
        ConnectPair(kShortTimeoutMs);
        std::thread user([&] {
            uint8_t buffer[4] = {};
            Socket.Send(buffer, sizeof(buffer));
            Socket.Receive(buffer, sizeof(buffer));
        });
        Socket.Close();
        user.join();
        EXPECT_FALSE(Socket.IsValid());
    }
}

}  // namespace
}  // namespace corvane::testing
