// The guarded stream that the TCP and the IBH Link drivers share, on its own:
// what the drivers' tests do not reach through their framing.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "LoopbackPeer.h"
#include "TestSocket.h"
#include "net/GuardedStream.h"

namespace corvane::testing {
namespace {

constexpr int32_t kTestTimeoutMs = 250;

// The stream's owner: the connected flag, the deadline and the causes.
struct TBareOwner : TPlexaBase {
    using TPlexaBase::ConnectionUp;
};

class GuardedStreamTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(Peer.Listening()); }

    // Opens the stream to the peer and marks the owner connected, as a driver does.
    void OpenStream() {
        Stream.Socket.SetTarget("127.0.0.1", Peer.Port());
        Stream.Timeout = TMilliseconds{kTestTimeoutMs};
        ASSERT_EQ(Stream.Open(), 0);
        ASSERT_TRUE(Peer.Accept());
        Owner.ConnectionUp();
    }

    TLoopbackPeer Peer;
    TBareOwner Owner;
    TGuardedStream Stream{Owner};
};

// Each byte comes well within the socket's time-out, but the frame as a whole
// would take four times Timeout: the rest is read only within Timeout of
// the first bytes, so a trickling peer cannot hold a request beyond it.
TEST_F(GuardedStreamTest, TheRestOfAFrameMustFollowWithinTheTimeOutOfItsFirstBytes) {
    constexpr int32_t kFrameLength = 20;
    constexpr auto kByteGap = std::chrono::milliseconds(4 * kTestTimeoutMs / kFrameLength);
    OpenStream();
    TPeerScript peer([&] {
        for (int32_t i = 0; i < kFrameLength; ++i) {
            if (!Peer.Send({static_cast<uint8_t>(i)})) return;
            std::this_thread::sleep_for(kByteGap);
        }
    });
    uint8_t frame[kFrameLength] = {};
    uint32_t firstBytesTick = 0;
    const int32_t received = Stream.ReceiveStart(frame, kFrameLength, firstBytesTick);
    EXPECT_GT(received, 0);
    EXPECT_LT(received, kFrameLength);
    for (int32_t i = 0; i < received; ++i) EXPECT_EQ(frame[i], i);
    // Cut short is not yet out of step: whether to drop is the owner's call.
    EXPECT_TRUE(Stream.Socket.IsValid());
    EXPECT_TRUE(Owner.Connected());
}

struct TDropCase {
    const char* Name;
    bool PeerResets;  // else the peer closes in order
    bool SocketKept;
};

// A frame broken off by the peer drops the stream and tells the owner, except
// after a reset: then the socket is kept, so that the owner's lost-link check
// still sees the reset and the link reconnects at once.
TEST_F(GuardedStreamTest, ADroppedStreamClearsTheOwnersFlagButAResetIsKeptForTheOwner) {
    const TDropCase cases[] = {
        {"peer closes in order", false, false},
        {"peer resets", true, true},
    };
    for (const TDropCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.PeerResets && !testsupport::PeersSeeResets()) continue;  // an orderly end under wine
        OpenStream();
        ASSERT_TRUE(Peer.Send({0x03, 0x00}));
        if (c.PeerResets) {
            Peer.ResetConnection();
        } else {
            Peer.CloseConnection();
        }
        uint8_t frame[4] = {};
        uint32_t firstBytesTick = 0;
        EXPECT_LT(Stream.ReceiveStart(frame, sizeof(frame), firstBytesTick), 4);
        EXPECT_TRUE(Stream.ReceiveEndedByPeer);
        Stream.DropStream();
        EXPECT_EQ(Stream.ResetByPeer(), c.PeerResets);
        EXPECT_EQ(Stream.Socket.IsValid(), c.SocketKept);
        EXPECT_EQ(Owner.Connected(), c.SocketKept);
        Stream.CloseStream();
        EXPECT_FALSE(Owner.Connected());
    }
}

}  // namespace
}  // namespace corvane::testing
