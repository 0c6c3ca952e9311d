// The PPI driver through an IBH Link gateway, against a gateway played byte
// by byte on loopback: the request packet, the bus acknowledgements and the
// reply rules.
#include <gtest/gtest.h>

#include <cstring>

#include "IbhPeer.h"
#include "LoopbackPeer.h"
#include "net/PlexaIBHPPI.h"

namespace corvane::testing {
namespace {

// Bounds both the driver's gateway timeout and the socket timeout.
constexpr int32_t kTestTimeoutMs = 250;
// A PPI request has 8 gateway header bytes and 5 more before its PDU, two fewer than MPI.
constexpr size_t kRequestPduPos = 13;
constexpr uint8_t kMarker[] = {0xEE};

// The PPI acknowledgement the driver sends with message number number.
TBytes PpiAck(uint8_t number) {
    // 13 bytes with length byte 5, the message number at byte 3 and 0xFF 0xFF where MPI packets
    // carry references; byte 12 is 0, for an empty PDU.
    return {0x07, 0xFF, 0x05, number, 0x00, 0x00, 0x82, 0x00, 0xFF, 0xFF, 0x02, 0x00, 0x00};
}

// A packet that asks for an acknowledgement: send flags 0x0082, length byte length.
TBytes AckRequest(uint8_t length) {
    return GatewayPacket(0x01, 0x0082, 0x0000, TBytes(length, 0x00));
}

class PlexaIbhPpiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Peer.Listening());
        Driver.Configure(CV_CPU_S7_200, CV_LINK_IBH_PPI, 2, 2, 0, 0, 2, 2);
        Driver.SetIbhParams("127.0.0.1", kTestTimeoutMs, Peer.Port(), false);
    }

    void ConnectSocketOnly() {
        Driver.Gateway.Socket.SetTarget("127.0.0.1", Peer.Port(), TMilliseconds{kTestTimeoutMs});
        ASSERT_TRUE(Driver.Gateway.Socket.Connect());
        ASSERT_TRUE(Peer.Accept());
    }

    // Accepts the driver and answers its setup communication; the request it sent.
    bool ServeSetup(TBytes& setup) {
        if (!Peer.Accept()) return false;
        setup = ReceiveIbhPacket(Peer);
        // The reply echoes the PDU reference of the setup request, read at offset 13.
        return Peer.Send(PpiReply(SetupAckData(ReferenceAt(setup, kRequestPduPos))));
    }

    // What the driver sent before a marker that the test sends after it.
    TBytes SentBeforeMarker() {
        Driver.Gateway.SendPacket(kMarker, 1);
        TBytes sent;
        for (;;) {
            const TBytes next = Peer.ReceiveExactly(1);
            // Only 13-byte acknowledgements are expected before the marker, so 0xEE counts as the
            // marker only at a multiple of 13 bytes.
            if (next.empty() || (next[0] == kMarker[0] && sent.size() % 13 == 0)) return sent;
            sent.push_back(next[0]);
        }
    }

    TPlexaPdu RequestOf(int32_t length) {
        TPlexaPdu pdu;
        pdu.Header = Driver.PlcFrame.SendBuffer + Driver.SendPduOffset;
        pdu.HeaderLength = 10;
        pdu.ParamLength = length - 10;
        const uint8_t header[] = {0x32, 0x01, 0x00, 0x00, 0x12, 0x34};
        std::memcpy(pdu.Header, header, sizeof(header));
        return pdu;
    }

    TLoopbackPeer Peer;
    TPlexaIBHPPI Driver;
};

TEST_F(PlexaIbhPpiTest, RequestPacketForA10BytePdu) {
    // 23 = 13 + 10; length byte 0x0F is 10 + 5, and byte 12 is the PDU length 10.
    EXPECT_EQ(Driver.BuildPpiRequest(Driver.PlcFrame, RequestOf(10)), 23);
    const TBytes expected{0x07, 0xFF, 0x0F, 0x02, 0x00, 0x00, 0x82,
                          0x00, 0xFF, 0xFF, 0x02, 0x00, 0x0A};
    EXPECT_EQ(TBytes(Driver.PlcFrame.SendBuffer, Driver.PlcFrame.SendBuffer + 13), expected);
    // The length byte holds PDU + 5: 250 bytes is the most one packet carries.
    EXPECT_EQ(Driver.BuildPpiRequest(Driver.PlcFrame, RequestOf(250)), 263);
    // At 251 the length byte would need 256, so nothing is built.
    EXPECT_EQ(Driver.BuildPpiRequest(Driver.PlcFrame, RequestOf(251)), 0);
}

TEST_F(PlexaIbhPpiTest, ConnectIsSetupCommunicationAlone) {
    TBytes setup;
    bool served = false;
    {
        TPeerScript gateway([&] { served = ServeSetup(setup); });
        EXPECT_EQ(Driver.Connect(), 0);
    }
    EXPECT_TRUE(served);
    EXPECT_TRUE(Driver.Connected());
    const TBytes expected{0x07, 0xFF, 0x17, 0x02, 0x00, 0x00, 0x82, 0x00, 0xFF, 0xFF, 0x02,
                          0x00, 0x12, 0x32, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00,
                          0x00, 0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x03, 0xC0};
    // Length byte 0x17 is 18 + 5, and byte 12, 0x12, gives the 18-byte setup PDU that follows.
    EXPECT_EQ(setup, expected);
    EXPECT_EQ(Driver.Connect(), 1000);  // already connected
    EXPECT_EQ(Driver.Disconnect(false), 0);
    EXPECT_FALSE(Driver.Connected());
}

struct TPpiCase {
    const char* Name;
    TBytes Packet;
    int Result;
    TBytes Sent;
};

TEST_F(PlexaIbhPpiTest, AnalysisAcknowledgesShortPacketsAndFindsTheReply) {
    TBytes noPdu = PpiReply(SetupAckData(1));
    // Byte 14 starts the reply's PDU; with 0x31 there, the packet is not taken as a reply.
    noPdu[14] = 0x31;
    TBytes otherFlags = PpiReply(SetupAckData(1));
    // Changing byte 4 alone makes the same packet count for nothing.
    otherFlags[4] = 0x00;
    // Acknowledgement requests of length 0 and 4 are answered with message number 7; length 6 is
    // neither answered nor a reply, and only the intact reply gives 55.
    const TPpiCase cases[] = {
        {"acknowledgement request of length 4", AckRequest(4), 0, PpiAck(7)},
        {"acknowledgement request of length 0", AckRequest(0), 0, PpiAck(7)},
        {"length 6: neither", AckRequest(6), 0, {}},
        {"reply", PpiReply(SetupAckData(1)), 55, {}},
        {"no PDU at byte 14", noPdu, 0, {}},
        {"other send flags", otherFlags, 0, {}},
        {"other send flags, short", GatewayPacket(0x01, 0x0000, 0x0082, {0x00}), 0, {}},
    };
    ConnectSocketOnly();
    for (const TPpiCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Any acknowledgement sent carries this number at byte 3.
        Driver.PlcFrame.MessageNumber = 7;
        // Stale 0x32 past the packet looks like a PDU start to a check that reads beyond
        // RecvLength.
        std::memset(Driver.PlcFrame.RecvBuffer, 0x32, kFrameBufferSize);  // stale bytes
        std::memcpy(Driver.PlcFrame.RecvBuffer, c.Packet.data(), c.Packet.size());
        Driver.PlcFrame.RecvLength = static_cast<int32_t>(c.Packet.size());
        EXPECT_EQ(Driver.AnalyzePpiPacket(Driver.PlcFrame), c.Result);
        EXPECT_EQ(SentBeforeMarker(), c.Sent);
    }
}

// Acknowledgement requests are answered and the driver reads on to the reply;
// a stale reply is read over.
TEST_F(PlexaIbhPpiTest, ReadGoesThroughAcknowledgementRequestsToItsAnswer) {
    TBytes request;
    TBytes acks;
    {
        TPeerScript gateway([&] {
            TBytes setup;
            if (!ServeSetup(setup)) return;
            request = ReceiveIbhPacket(Peer);
            const uint16_t reference = ReferenceAt(request, kRequestPduPos);
            // Each acknowledgement request is answered before the peer goes on; the stale reply
            // between them, with reference - 1, is read over.
            Peer.Send(AckRequest(4));
            acks = ReceiveIbhPacket(Peer);
            Peer.Send(PpiReply(WordAckData(static_cast<uint16_t>(reference - 1), 0x11, 0x22)));
            Peer.Send(AckRequest(5));
            const TBytes second = ReceiveIbhPacket(Peer);
            acks.insert(acks.end(), second.begin(), second.end());
            Peer.Send(PpiReply(WordAckData(reference, 0xAB, 0xCD)));
        });
        ASSERT_EQ(Driver.Connect(), 0);
        uint8_t word[2] = {};
        // Reads 2 flag bytes from byte 10.
        EXPECT_EQ(Driver.ReadArea(CV_AREA_FLAGS, 0, 10, 2, word), 0);
        EXPECT_EQ((TBytes{0xAB, 0xCD}), TBytes(word, word + 2));
    }
    TBytes expectedAcks = PpiAck(1);
    const TBytes secondAck = PpiAck(2);
    expectedAcks.insert(expectedAcks.end(), secondAck.begin(), secondAck.end());
    EXPECT_EQ(acks, expectedAcks);
    // A 24-byte read PDU: 37 bytes in all, length byte 24 + 5, and 24 at byte 12.
    EXPECT_EQ(request.size(), 13u + 24u);
    EXPECT_EQ(request[2], 24 + 5);
    EXPECT_EQ(request[12], 24);
    // The received length ends at 34: the 14 bytes before the reply's PDU and 20 after.
    EXPECT_EQ(Driver.PlcFrame.RecvLength, 14 + 20);
}

TEST_F(PlexaIbhPpiTest, SevenPacketsWithoutTheReplyGive1005) {
    ConnectSocketOnly();
    TPlexaPdu pdu = RequestOf(10);
    int acks = 0;
    TPeerScript gateway([&] {
        ReceiveIbhPacket(Peer);
        for (int i = 0; i < 7; ++i) {
            Peer.Send(AckRequest(2));
            // Counts the 13-byte answers; all seven are expected before the exchange gives up with
            // 1005.
            if (ReceiveIbhPacket(Peer).size() == 13) ++acks;
        }
        Peer.Send(PpiReply(SetupAckData(0x1234)));  // never read
    });
    EXPECT_EQ(Driver.ExchangeIbhPpi(Driver.PlcFrame, pdu), 1005);
    // Joined so that acks is final before it is checked.
    gateway.Join();
    EXPECT_EQ(acks, 7);
}

}  // namespace
}  // namespace corvane::testing
