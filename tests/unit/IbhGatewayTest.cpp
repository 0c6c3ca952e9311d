// What both IBH Link drivers share (TIbhGateway), through the MPI driver:
// packets read whole or refused, silence and resets, the watchdog, the
// disconnect packet and a disconnect from another thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "IbhPeer.h"
#include "LoopbackPeer.h"
#include "log/LogReport.h"
#include "net/PlexaIBHMPI.h"

namespace corvane::testing {
namespace {

constexpr int32_t kTestTimeoutMs = 250;

bool JournalHolds(TLogReport& log, const std::string& text) {
    TLogEntry entry{};
    while (log.ReadNext(0, entry))
        if (text == entry.Text) return true;
    return false;
}

class IbhGatewayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Peer.Listening());
        Driver.Configure(CV_CPU_S7_300, CV_LINK_IBH_MPI, 2, 2, 0, 0, 2, 2);
        Driver.SetIbhParams("127.0.0.1", kTestTimeoutMs, Peer.Port(), false);
    }

    void ConnectSocketOnly(int32_t timeoutMs = kTestTimeoutMs) {
        Driver.Gateway.Socket.SetTarget("127.0.0.1", Peer.Port(), TMilliseconds{timeoutMs});
        ASSERT_TRUE(Driver.Gateway.Socket.Connect());
        ASSERT_TRUE(Peer.Accept());
    }

    // A read job of PDU reference 0x1234 straight through the exchange hook.
    int Exchange() {
        TPlexaPdu pdu;
        pdu.Header = Driver.PlcFrame.SendBuffer + Driver.SendPduOffset;
        pdu.HeaderLength = 10;
        pdu.ParamLength = 14;
        const uint8_t header[] = {0x32, 0x01, 0x00, 0x00, 0x12, 0x34};
        std::memcpy(pdu.Header, header, sizeof(header));
        return Driver.ExchangeIbhMpi(Driver.PlcFrame, pdu);
    }

    TLoopbackPeer Peer;
    TPlexaIBHMPI Driver;
};

struct TPacketCase {
    const char* Name;
    TBytes Sent;  // what the gateway sends after the request
    int Result;
};

// A packet whose length byte points past what comes stays incomplete: it is
// refused and the connection closed; nothing is written past the packet.
TEST_F(IbhGatewayTest, IncompletePacketsAreRefusedAndCloseTheConnection) {
    const TPacketCase cases[] = {
        {"length byte past its end", {0xFF, 0x07, 0x28, 0x00, 0x00, 0x00, 0xC2, 0x02, 0x14}, 1004},
        {"header cut short", {0xFF, 0x07, 0x09, 0x00, 0x00}, 1004},
        {"two bytes", {0xFF, 0x07}, 1004},
    };
    for (const TPacketCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ConnectSocketOnly();
        bool closed = false;
        TPeerScript gateway([&] {
            ReceiveIbhPacket(Peer);
            Peer.Send(c.Sent);
            closed = Peer.WaitForClientClose();
        });
        std::memset(Driver.PlcFrame.RecvBuffer, 0xEE, kFrameBufferSize);
        EXPECT_EQ(Exchange(), c.Result);
        EXPECT_EQ(Driver.PlcFrame.RecvLength, 0);
        EXPECT_FALSE(Driver.Gateway.Socket.IsValid());
        gateway.Join();
        EXPECT_TRUE(closed);
        EXPECT_EQ(Driver.PlcFrame.RecvBuffer[8 + 0x28], 0xEE);
    }
}

TEST_F(IbhGatewayTest, SilenceAndPeerCloseGive1005AndAResetIsALostLink) {
    ConnectSocketOnly();
    {
        TPeerScript gateway([&] { ReceiveIbhPacket(Peer); });
        EXPECT_EQ(Exchange(), 1005);
        EXPECT_FALSE(Driver.Gateway.IbhLinkLost());
        EXPECT_TRUE(Driver.Gateway.Socket.IsValid());
    }
    {
        TPeerScript gateway([&] {
            ReceiveIbhPacket(Peer);
            Peer.CloseConnection();
        });
        EXPECT_EQ(Exchange(), 1005);
    }
    Driver.Gateway.Socket.Close();
    ConnectSocketOnly();
    Peer.ResetConnection();
    EXPECT_EQ(Exchange(), 1005);
    EXPECT_TRUE(Driver.Gateway.IbhLinkLost());
    EXPECT_TRUE(Driver.Transport().LinkLost());
}

// The packet reader completes a packet that comes in pieces.
TEST_F(IbhGatewayTest, APacketInPiecesIsReadWhole) {
    ConnectSocketOnly();
    const TBytes packet = GatewayPacket(0x07, 0x0000, 0x0082, TBytes(40, 0x5A));
    TPeerScript gateway([&] {
        for (size_t at = 0; at < packet.size(); at += 7) {
            const size_t end = std::min(packet.size(), at + 7);
            Peer.Send(TBytes(packet.begin() + at, packet.begin() + end));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    uint8_t buffer[300] = {};
    int32_t received = 0;
    EXPECT_EQ(Driver.Gateway.ReadGatewayPacket(buffer, sizeof(buffer), received), 0);
    EXPECT_EQ(received, 48);
    EXPECT_EQ(TBytes(buffer, buffer + 48), packet);
}

// A buffer too small for the packet's length is never written past.
TEST_F(IbhGatewayTest, APacketLongerThanTheBufferIsRefused) {
    ConnectSocketOnly();
    TPeerScript gateway([&] { Peer.Send(GatewayPacket(0x07, 0x0000, 0x0082, TBytes(40, 0x5A))); });
    uint8_t buffer[33];
    std::memset(buffer, 0xEE, sizeof(buffer));
    int32_t received = 0;
    EXPECT_EQ(Driver.Gateway.ReadGatewayPacket(buffer, 32, received), 1004);
    EXPECT_EQ(received, 0);
    EXPECT_EQ(buffer[32], 0xEE);
    EXPECT_FALSE(Driver.Gateway.Socket.IsValid());
}

// The socket waits 10 s; the watchdog, allowed Timeout + 1000 ms, ends the
// stalled receive long before that.
TEST_F(IbhGatewayTest, WatchDogClosesAStalledSocketAndJournalsTheEvent) {
    Driver.SetIbhParams("127.0.0.1", 10000, Peer.Port(), true);
    {
        TMpiHandshake seen;
        TPeerScript gateway([&] { ServeMpiHandshake(Peer, 0, seen); });
        ASSERT_EQ(Driver.Connect(), 0);
    }
    ASSERT_NE(Driver.Gateway.WatchDog, nullptr);
    Driver.Gateway.Timeout = TMilliseconds{0};  // the watchdog's deadline becomes 1000 ms

    bool closed = false;
    TPeerScript gateway([&] {
        ReceiveIbhPacket(Peer);
        closed = Peer.WaitForClientClose(5000);
    });
    auto result = std::async(std::launch::async, [&] { return Exchange(); });
    ASSERT_EQ(result.wait_for(std::chrono::seconds(8)), std::future_status::ready);
    EXPECT_EQ(result.get(), 1005);
    gateway.Join();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(Driver.Gateway.Socket.IsValid());
    EXPECT_FALSE(Driver.Connected());
    EXPECT_TRUE(JournalHolds(Driver.Gateway.Socket.Log, "Plexa Watch Dog Event"));
}

TEST_F(IbhGatewayTest, DisconnectSendsTheDisconnectPacketAndReadsTheAnswer) {
    TMpiHandshake seen;
    {
        TPeerScript gateway([&] { ServeMpiHandshake(Peer, 2, seen); });
        ASSERT_EQ(Driver.Connect(), 0);
    }
    TBytes disconnect;
    bool closed = false;
    {
        TPeerScript gateway([&] {
            disconnect = ReceiveIbhPacket(Peer);
            Peer.Send(GatewayPacket(0x08, 0x0000, 0x0082, {0x16, 0x32, 0x02, 0x00, 0x01, 0x80}));
            closed = Peer.WaitForClientClose();
        });
        EXPECT_EQ(Driver.Disconnect(true), 0);
    }
    const TBytes expected{0x07, 0xFF, 0x06, 0x08, 0x00, 0x00, 0x82,
                          0x00, 0x16, 0x32, 0x02, 0x00, 0x01, 0x80};
    EXPECT_EQ(disconnect, expected);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(Driver.Connected());
    EXPECT_FALSE(Driver.Gateway.Socket.IsValid());
    EXPECT_EQ(Driver.Disconnect(false), 0);  // no socket: nothing to do
}

// A request that waits for the PLC is freed by a disconnect from another
// thread (a closing link): only the close reaches the socket then.
TEST_F(IbhGatewayTest, ADisconnectFromAnotherThreadFreesAWaitingRequest) {
    Driver.SetIbhParams("127.0.0.1", 10000, Peer.Port(), false);
    {
        TMpiHandshake seen;
        TPeerScript gateway([&] { ServeMpiHandshake(Peer, 0, seen); });
        ASSERT_EQ(Driver.Connect(), 0);
    }
    std::promise<void> requestSent;
    TBytes afterRequest;
    TPeerScript gateway([&] {
        ReceiveIbhPacket(Peer);
        requestSent.set_value();
        afterRequest = Peer.ReceiveExactly(1, 5000);  // nothing until the close
    });
    auto result = std::async(std::launch::async, [&] {
        uint8_t word[2];
        return Driver.ReadArea(CV_AREA_DB, 1, 0, 2, word);
    });
    ASSERT_EQ(requestSent.get_future().wait_for(std::chrono::seconds(5)),
              std::future_status::ready);
    Driver.Abort();
    EXPECT_EQ(Driver.Disconnect(false), 0);
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_NE(result.get(), 0);
    gateway.Join();
    EXPECT_TRUE(afterRequest.empty());
    EXPECT_FALSE(Driver.Connected());
}

TEST_F(IbhGatewayTest, AbortStopsTheConnectionAttempt) {
    Driver.Abort();
    EXPECT_TRUE(Driver.Aborted());
    // Connect clears the abort first; the hook itself sees it and stops with 1000.
    EXPECT_EQ(Driver.ConnectIbhMpi(), 1000);
    EXPECT_TRUE(Peer.Accept());
    EXPECT_TRUE(Driver.Gateway.Socket.IsSocketConnected());  // kept until the next disconnect
    EXPECT_EQ(Driver.Gateway.DisconnectIbh(false), 0);
    EXPECT_FALSE(Driver.Gateway.Socket.IsValid());
}

}  // namespace
}  // namespace corvane::testing
