// The MPI driver through an IBH Link gateway, against a gateway played byte
// by byte on loopback: request packets, message numbers, the handshake and
// its source-reference search, the packet analysis and its answers, and the
// exchange's reply rules.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "IbhPeer.h"
#include "LoopbackPeer.h"
#include "net/PlexaIBHMPI.h"

namespace corvane::testing {
namespace {

// Serves as both the driver's gateway timeout and the socket timeout in ConnectSocketOnly, so a
// wait on a peer that stays silent ends after 250 ms.
constexpr int32_t kTestTimeoutMs = 250;
// An MPI request packet has 8 gateway header bytes and 7 bus header bytes before its PDU, so the
// PDU reference that a reply must echo is read from offset 15 on.
constexpr size_t kRequestPduPos = 15;
// Sent through the driver's own socket after its real output, so the peer can find where that
// output ends without waiting for a timeout.
constexpr uint8_t kMarker[] = {0xEE};

class PlexaIbhMpiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Peer.Listening());
        // Each test starts from an S7-300 over IBH MPI aimed at the loopback peer; nothing is
        // connected yet.
        Driver.Configure(CV_CPU_S7_300, CV_LINK_IBH_MPI, 2, 2, 0, 0, 2, 2);
        Driver.SetIbhParams("127.0.0.1", kTestTimeoutMs, Peer.Port(), false);
    }

    // Only the TCP connection, for the tests that call the analysis or the exchange hook.
    void ConnectSocketOnly() {
        // Opens the TCP link alone, without Driver.Connect, so no handshake bytes go out and the
        // frame's counters and references stay as configured or as the test sets them.
        Driver.Gateway.Socket.SetTarget("127.0.0.1", Peer.Port(), TMilliseconds{kTestTimeoutMs});
        ASSERT_TRUE(Driver.Gateway.Socket.Connect());
        ASSERT_TRUE(Peer.Accept());
    }

    // A whole connection through the scripted gateway.
    void ConnectThroughGateway(TMpiHandshake& seen, int busyReferences = 0) {
        bool served = false;
        {
            // The braces end the script's lifetime before served is read, so the check sees how
            // the whole handshake went.
            TPeerScript gateway([&] { served = ServeMpiHandshake(Peer, busyReferences, seen); });
            ASSERT_EQ(Driver.Connect(), 0);
        }
        ASSERT_TRUE(served);
    }

    // What the driver sent before a marker that the test sends after it.
    TBytes SentBeforeMarker() {
        // The marker follows whatever the driver already wrote, and the peer then reads byte by
        // byte up to it.
        Driver.Gateway.SendPacket(kMarker, 1);
        TBytes sent;
        for (;;) {
            const TBytes next = Peer.ReceiveExactly(1);
            // 0xEE can occur inside a packet, so it counts as the marker only once the bytes
            // before it form whole packets; an empty read ends the scan too. With nothing sent,
            // the first byte is the marker and the result is empty.
            if (next.empty() || (next[0] == kMarker[0] && IsWhole(sent))) return sent;
            sent.push_back(next[0]);
        }
    }

    // True when bytes are whole gateway packets end to end.
    static bool IsWhole(const TBytes& bytes) {
        // Each packet spans 8 header bytes plus the length at its byte 2: a 16-byte
        // acknowledgement with length 0x08 brings at to 16 and is whole, while a tail of one or
        // two bytes, or a length running past the end, leaves at unequal to the size.
        size_t at = 0;
        while (at + 3 <= bytes.size()) at += 8 + bytes[at + 2];
        return at == bytes.size();
    }

    // A request descriptor of the given length at the driver's PDU offset,
    // carrying the PDU reference 0x1234.
    TPlexaPdu RequestOf(int32_t length) {
        TPlexaPdu pdu;
        // Header points into SendBuffer at the driver's PDU offset, so the driver builds the
        // packet around these bytes in place; only the first six are written and the rest keep
        // whatever the buffer held.
        pdu.Header = Driver.PlcFrame.SendBuffer + Driver.SendPduOffset;
        pdu.HeaderLength = 10;
        // The PDU length is HeaderLength plus ParamLength, so RequestOf(14) gives a 14-byte PDU
        // with 4 parameter bytes.
        pdu.ParamLength = length - 10;
        const uint8_t header[] = {0x32, 0x01, 0x00, 0x00, 0x12, 0x34};
        std::memcpy(pdu.Header, header, sizeof(header));
        return pdu;
    }

    TLoopbackPeer Peer;
    TPlexaIBHMPI Driver;
};

// ---- Request packets ---------------------------------------------------------------

TEST_F(PlexaIbhMpiTest, RequestPacketCarriesTheBusHeaderBeforeThePdu) {
    Driver.PlcFrame.GatewaySourceConnection = 0x14;
    Driver.PlcFrame.GatewayDestConnection = 0x32;
    Driver.PlcFrame.PacketNumber = 9;
    Driver.PlcFrame.MessageNumber = 3;
    const TPlexaPdu pdu = RequestOf(14);
    // 29 bytes: the 15 before the PDU plus its 14.
    EXPECT_EQ(Driver.BuildMpiRequest(Driver.PlcFrame, pdu), 29);
    // Length byte 0x15 is 14 + 7, 0x09 is the packet number, 0x14 and 0x32 are the two gateway
    // references, 0x10 is 14 + 2, and the last byte is message number 3.
    const TBytes expected{0x07, 0xFF, 0x15, 0x09, 0x00, 0x00, 0x82, 0x00,
                          0x14, 0x32, 0x02, 0x00, 0x10, 0xF1, 0x03};
    EXPECT_EQ(TBytes(Driver.PlcFrame.SendBuffer, Driver.PlcFrame.SendBuffer + 15), expected);
    // Building one request advances both counters by one.
    EXPECT_EQ(Driver.PlcFrame.PacketNumber, 10);
    EXPECT_EQ(Driver.PlcFrame.MessageNumber, 4);
}

TEST_F(PlexaIbhMpiTest, MessageNumbersSkipZero) {
    struct TCase {
        uint8_t Start;
        TBytes Sent;
    };
    // The number held in the frame is the one sent next; after 255 the count goes on at 1, never
    // 0.
    const TCase cases[] = {
        {254, {254, 255, 1, 2}},
        {0, {1, 2, 3}},  // a fresh frame starts at 1
        {255, {255, 1}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "from " << int{c.Start});
        Driver.PlcFrame.MessageNumber = c.Start;
        TBytes sent;
        for (size_t i = 0; i < c.Sent.size(); ++i) {
            Driver.BuildMpiRequest(Driver.PlcFrame, RequestOf(14));
            // Byte 14 is the message number slot of the bus header, as in the packet checked
            // above.
            sent.push_back(Driver.PlcFrame.SendBuffer[14]);
        }
        EXPECT_EQ(sent, c.Sent);
    }
}

// The length byte holds PDU + 7: 248 bytes is the most one packet carries.
TEST_F(PlexaIbhMpiTest, APduBeyondOnePacketIsRefusedUnsent) {
    EXPECT_EQ(Driver.BuildMpiRequest(Driver.PlcFrame, RequestOf(248)), 248 + 15);
    EXPECT_EQ(Driver.PlcFrame.SendBuffer[2], 0xFF);
    // At 249 the length byte would need 256, so nothing is built and 0 comes back.
    EXPECT_EQ(Driver.BuildMpiRequest(Driver.PlcFrame, RequestOf(249)), 0);
    ConnectSocketOnly();
    TPlexaPdu pdu = RequestOf(249);
    // The exchange refuses the oversized PDU with CV_ERR_PDU_SIZE, and the empty capture below
    // shows that no byte reached the socket.
    EXPECT_EQ(Driver.ExchangeIbhMpi(Driver.PlcFrame, pdu), CV_ERR_PDU_SIZE);
    EXPECT_TRUE(SentBeforeMarker().empty());
}

// ---- Connection --------------------------------------------------------------------

TEST_F(PlexaIbhMpiTest, HandshakeSearchesAFreeSourceReferenceThenSetsUpCommunication) {
    struct TCase {
        int Busy;           // source references the gateway reports taken
        uint8_t Reference;  // the one the connection uses
        size_t Tries;
    };
    // With 12 busy, references 20 to 31 are taken, yet ten tries and reference 29 are still
    // expected: the search stops at 29 and the connection goes on with it.
    const TCase cases[] = {{0, 20, 1}, {3, 23, 4}, {9, 29, 10}, {12, 29, 10}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Busy << " busy");
        // Reconfiguring between cases restarts the counters, which the expected packets rely on:
        // every try of step 1 carries packet number 1.
        Driver.Configure(CV_CPU_S7_300, CV_LINK_IBH_MPI, 2, 2, 0, 0, 2, 2);
        TMpiHandshake seen;
        ConnectThroughGateway(seen, c.Busy);
        EXPECT_TRUE(Driver.Connected());
        ASSERT_EQ(seen.Step1.size(), c.Tries);
        for (size_t i = 0; i < seen.Step1.size(); ++i) {
            // Each try repeats step 1 with packet number 1; only byte 8, the source reference
            // tried, counts up from 20.
            const TBytes step1{
                0x07, 0xFF, 0x06, 0x01, 0x00, 0x00, 0x97, 0x00, static_cast<uint8_t>(20 + i),
                0xFF, 0xF0, 0xF0, 0xF0, 0xF0};
            EXPECT_EQ(seen.Step1[i], step1) << "try " << i;
        }
        const uint8_t src = c.Reference;
        // Step 2 has packet number 2, and its byte 9 is still 0x00 because no gateway reference
        // has come back yet.
        const TBytes step2{0x07, 0xFF, 0x11, 0x02, 0x00, 0x00, 0x82, 0x00, src,
                           0x00, 0x02, 0x01, 0x0C, 0xE0, 0x04, 0x00, 0x80, 0x00,
                           0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00};
        EXPECT_EQ(seen.Step2, step2);
        // From step 3 on, byte 9 holds the gateway reference from the previous answer:
        // kGatewayRefAtStep2 here, kGatewayRefAtStep3 for setup and its acknowledgement.
        const TBytes step3{0x07, 0xFF, 0x07, 0x03, 0x00, 0x00, 0x82, 0x00, src, kGatewayRefAtStep2,
                           0x02, 0x00, 0x02, 0x05, 0x01};
        EXPECT_EQ(seen.Step3, step3);
        // Setup communication: packet number 4, message number 1, the PDU of 18 bytes.
        const TBytes setupHead{0x07, 0xFF, 0x19, 0x04, 0x00,
                               0x00, 0x82, 0x00, src,  kGatewayRefAtStep3,
                               0x02, 0x00, 0x14, 0xF1, 0x01};
        // Length byte 0x19 is 18 + 7 and byte 12, 0x14, is 18 + 2, the same rule as for the
        // request in the first test.
        EXPECT_EQ(TBytes(seen.Setup.begin(), seen.Setup.begin() + 15), setupHead);
        // The driver acknowledges the setup reply in packet 5 with function 0xB0, and the last
        // byte is message number 1 echoed from the reply.
        const TBytes ack{0x07, 0xFF, 0x08, 0x05, 0x00, 0x00, 0x82, 0x00, src, kGatewayRefAtStep3,
                         0x02, 0x00, 0x03, 0xB0, 0x01, 0x01};
        EXPECT_EQ(seen.SetupAck, ack);
        EXPECT_EQ(Driver.PlcFrame.GatewaySourceConnection, src);
        EXPECT_EQ(Driver.PlcFrame.GatewayDestConnection, kGatewayRefAtStep3);
        // Once connected, the received PDU starts at offset 17 and the PDU size is 240.
        EXPECT_EQ(Driver.RecvPduOffset, 17);
        EXPECT_EQ(Driver.PlcFrame.MaxPduSize, 240);
        EXPECT_EQ(Driver.Connect(), 1000);  // already connected: nothing sent
        Driver.Gateway.Socket.Close();
        EXPECT_EQ(Driver.Disconnect(false), 0);  // the socket is closed: the link goes down
    }
}

// A PLC that grants more than one gateway packet carries is held to 240 bytes.
TEST_F(PlexaIbhMpiTest, GrantedPduSizeIsKeptToOnePacket) {
    bool served = false;
    {
        TPeerScript gateway([&] {
            if (!Peer.Accept()) return;
            ReceiveIbhPacket(Peer);
            Peer.Send(Step1Answer(20, false));
            ReceiveIbhPacket(Peer);
            Peer.Send(Step2Answer(kGatewayRefAtStep2));
            ReceiveIbhPacket(Peer);
            Peer.Send(Step3Answer(kGatewayRefAtStep3));
            const TBytes setup = ReceiveIbhPacket(Peer);
            // The reply grants 480 and echoes both the setup's PDU reference and its message
            // number from byte 14.
            served = Peer.Send(
                MpiDataReply(SetupAckData(ReferenceAt(setup, kRequestPduPos), 480), setup[14]));
            // Takes the driver's acknowledgement of that reply.
            ReceiveIbhPacket(Peer);
        });
        EXPECT_EQ(Driver.Connect(), 0);
    }
    EXPECT_TRUE(served);
    EXPECT_EQ(Driver.PlcFrame.MaxPduSize, 240);
}

struct TStepFault {
    const char* Name;
    int Step;     // 1-3: the step the gateway misanswers
    bool Silent;  // no answer at all (else five answers that do not fit)
};

// A step that gets no fitting answer ends the attempt: the gateway did not
// open the connection, so setup communication is never sent.
TEST_F(PlexaIbhMpiTest, AStepWithoutItsAnswerFailsTheConnection) {
    const TStepFault cases[] = {
        {"step 1 silent", 1, true},
        {"step 2 wrong", 2, false},
        {"step 3 wrong", 3, false},
        {"step 3 silent", 3, true},
    };
    for (const TStepFault& c : cases) {
        SCOPED_TRACE(c.Name);
        bool closed = false;
        int packets = 0;
        {
            TPeerScript gateway([&] {
                if (!Peer.Accept()) return;
                const TBytes answers[] = {Step1Answer(20, false), Step2Answer(0x31),
                                          Step3Answer(0x32)};
                // Steps before the faulty one get their right answer; the faulty step's packet is
                // counted and then misanswered or left unanswered.
                for (int step = 1; step <= c.Step; ++step) {
                    // An empty read means the driver sent no packet for this step, which leaves
                    // packets short of c.Step.
                    if (ReceiveIbhPacket(Peer).empty()) return;
                    ++packets;
                    if (step < c.Step) {
                        Peer.Send(answers[step - 1]);
                    } else if (!c.Silent) {
                        TBytes wrong = answers[step - 1];
                        wrong[4] ^= 0x01;  // a byte every pattern fixes
                        // Five answers in a row that do not fit; after them the driver is expected
                        // to send nothing more.
                        for (int i = 0; i < 5; ++i) Peer.Send(wrong);
                    }
                }
                // closed records whether the driver shut its end of the link.
                closed = Peer.WaitForClientClose();
            });
            // Every misanswered or silent step gives 1000 and leaves no socket open.
            EXPECT_EQ(Driver.Connect(), 1000);
        }
        EXPECT_EQ(packets, c.Step);  // nothing after the failed step
        EXPECT_TRUE(closed);
        EXPECT_FALSE(Driver.Connected());
        EXPECT_FALSE(Driver.Gateway.Socket.IsValid());
    }
}

TEST_F(PlexaIbhMpiTest, RefusedSetupCommunicationGivesItsCodeAndClosesTheSocket) {
    bool closed = false;
    {
        TPeerScript gateway([&] {
            if (!Peer.Accept()) return;
            ReceiveIbhPacket(Peer);
            Peer.Send(Step1Answer(20, false));
            ReceiveIbhPacket(Peer);
            Peer.Send(Step2Answer(kGatewayRefAtStep2));
            ReceiveIbhPacket(Peer);
            Peer.Send(Step3Answer(kGatewayRefAtStep3));
            const TBytes setup = ReceiveIbhPacket(Peer);
            // The setup reply carries error 0x8104, which Connect is expected to return unchanged.
            Peer.Send(MpiDataReply(SetupAckData(ReferenceAt(setup, kRequestPduPos), 240, 0x8104),
                                   setup[14]));
            // The driver still acknowledges the refusing reply before it closes the socket.
            ReceiveIbhPacket(Peer);
            closed = Peer.WaitForClientClose();
        });
        EXPECT_EQ(Driver.Connect(), 0x8104);
    }
    EXPECT_TRUE(closed);
    EXPECT_FALSE(Driver.Connected());
}

TEST_F(PlexaIbhMpiTest, ConnectFailuresGive1000) {
    uint16_t freePort = 0;
    {
        TLoopbackPeer closedAgain;
        // Takes the port of a listener that goes away with the braces, so nothing accepts there
        // when Connect tries it.
        freePort = closedAgain.Port();
    }
    Driver.SetIbhParams("127.0.0.1", kTestTimeoutMs, freePort, false);
    EXPECT_EQ(Driver.Connect(), 1000);

    // A reset during the handshake ends the attempt at once.
    Driver.SetIbhParams("127.0.0.1", kTestTimeoutMs, Peer.Port(), false);
    {
        TPeerScript gateway([&] {
            if (!Peer.Accept()) return;
            ReceiveIbhPacket(Peer);
            // The reset comes right after the first step 1 packet, which gets no answer.
            Peer.ResetConnection();
        });
        EXPECT_EQ(Driver.Connect(), 1000);
    }
    // A failed attempt leaves neither a link nor an open socket behind.
    EXPECT_FALSE(Driver.Connected());
    EXPECT_FALSE(Driver.Gateway.Socket.IsValid());
}

// ---- Packet analysis -----------------------------------------------------------------

struct TAnalysisCase {
    const char* Name;
    TBytes Packet;
    int Result;
    TBytes Sent;  // what the driver answers
};

TEST_F(PlexaIbhMpiTest, AnalysisAnswersEachKindOfPacket) {
    // Gateway references 0x14 / 0x32 and the PLC at 2, as after a connection.
    const TBytes readJob{0x32, 0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x0E, 0x00, 0x00, 0x04, 0x01};
    const TBytes userDataJob{0x32, 0x07, 0x00, 0x00, 0x00, 0x07,
                             0x00, 0x08, 0x00, 0x00, 0x00, 0x01};
    auto plain = [](uint16_t sendFlags, uint8_t number, uint8_t function, const TBytes& pdu) {
        // Bus header: 0x02, reference 0x14, two zeros, the PDU size plus 2, the function and 0x44,
        // then the PDU itself.
        TBytes body{0x02, 0x14, 0x00, 0x00, static_cast<uint8_t>(pdu.size() + 2), function, 0x44};
        body.insert(body.end(), pdu.begin(), pdu.end());
        return GatewayPacket(number, sendFlags, 0x0082, body);
    };
    const TBytes connectRequest = plain(0x0082, 0x03, 0xE0, {0x04, 0x00});
    // The expected answer to the connection request is the request's own first 13 bytes, with the
    // length byte set to 5 (13 - 8) and bytes 11 and 12 changed, followed by connectResponse.
    TBytes gatewayAck(connectRequest.begin(), connectRequest.begin() + 13);
    gatewayAck[2] = 0x05;
    gatewayAck[11] = 0x01;
    gatewayAck[12] = 0x09;
    const TBytes connectResponse{0xFF, 0x07, 0x13, 0x00, 0x00, 0x00, 0xC2, 0x02, 0x02,
                                 0x02, 0x00, 0x00, 0x00, 0x22, 0x0C, 0xD0, 0x04, 0x00,
                                 0x80, 0x00, 0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00};
    // The acknowledgement of a data frame carries references 0x14 and 0x32, function 0xB0 and,
    // last, the frame's message number 0x2A.
    const TBytes mpiAck2A{0x07, 0xFF, 0x08, 0x05, 0x00, 0x00, 0x82, 0x00,
                          0x14, 0x32, 0x02, 0x00, 0x03, 0xB0, 0x01, 0x2A};
    TBytes ackAndResponse = gatewayAck;
    ackAndResponse.insert(ackAndResponse.end(), connectResponse.begin(), connectResponse.end());
    TBytes otherDataFrame = MpiDataReply({}, 0x2A);
    // With byte 15 turned to 0xE0 the frame is still acknowledged and gives 0; turned to 0xB0
    // below, it counts as an acknowledgement and gets no answer.
    otherDataFrame[15] = 0xE0;
    TBytes ackDataFrame = MpiDataReply({}, 0x2A);
    ackDataFrame[15] = 0xB0;
    TBytes gatewayAckOfBusAck = plain(0x0082, 0x06, 0xB0, {});
    // A data reply gives 55, bus acknowledgements give 1101, and a userdata or cut-short job from
    // the PLC gives 1103. Only data frames that are not acknowledgements, and the connection
    // request, get anything sent back.
    const TAnalysisCase cases[] = {
        {"data reply", MpiDataReply(SetupAckData(1), 0x2A), 55, mpiAck2A},
        {"data frame of another function", otherDataFrame, 0, mpiAck2A},
        {"acknowledgement as a data frame", ackDataFrame, 0, {}},
        {"bus acknowledgement", plain(0x0000, 0x00, 0xB0, {}), 1101, {}},
        {"acknowledged bus acknowledgement", gatewayAckOfBusAck, 1101, {}},
        {"read job of the PLC", plain(0x0000, 0x00, 0xF1, readJob), 0, {}},
        {"userdata job of the PLC", plain(0x0000, 0x00, 0xF1, userDataJob), 1103, {}},
        {"job cut short", plain(0x0000, 0x00, 0xF1, {0x32, 0x01}), 1103, {}},
        {"connection request", connectRequest, 0, ackAndResponse},
        {"packet number 0", plain(0x0082, 0x00, 0x00, {}), 0, {}},
        {"too short to acknowledge", GatewayPacket(0x01, 0x0082, 0x0000, {0x02}), 0, {}},
        {"data frame without bus header", GatewayPacket(0x01, 0x0000, 0x02C2, {0xF1}), 0, {}},
    };
    ConnectSocketOnly();
    for (const TAnalysisCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Driver.PlcFrame.GatewaySourceConnection = 0x14;
        Driver.PlcFrame.GatewayDestConnection = 0x32;
        // Reset for every case, since the data reply case moves the offset to 17.
        Driver.RecvPduOffset = 15;
        // Stale 0xF1 after the packet looks like a job function, so a read past RecvLength meets
        // job-like bytes instead of zeros.
        std::memset(Driver.PlcFrame.RecvBuffer, 0xF1, kFrameBufferSize);  // stale bytes
        std::memcpy(Driver.PlcFrame.RecvBuffer, c.Packet.data(), c.Packet.size());
        Driver.PlcFrame.RecvLength = static_cast<int32_t>(c.Packet.size());
        EXPECT_EQ(Driver.AnalyzeMpiPacket(Driver.PlcFrame), c.Result);
        EXPECT_EQ(SentBeforeMarker(), c.Sent);
        EXPECT_EQ(Driver.RecvPduOffset, c.Result == 55 ? 17 : 15);
    }
}

// ---- Exchange ----------------------------------------------------------------------

// The reply of a read request of the driver (connected, reference after setup).
TBytes WordReplyTo(const TBytes& request, uint16_t referenceShift, uint8_t high, uint8_t low) {
    // A shift of 1 gives the reply to the request before this one, which the driver must read
    // over; the message number is echoed from byte 14, or 0 for a request too short to have one.
    const uint16_t reference =
        static_cast<uint16_t>(ReferenceAt(request, kRequestPduPos) - referenceShift);
    return MpiDataReply(WordAckData(reference, high, low), request.size() > 14 ? request[14] : 0);
}

TEST_F(PlexaIbhMpiTest, ReadGoesThroughAcknowledgementsAndStaleRepliesToItsAnswer) {
    TMpiHandshake seen;
    ConnectThroughGateway(seen);
    TBytes request;
    TBytes acks;
    {
        TPeerScript gateway([&] {
            request = ReceiveIbhPacket(Peer);
            // The bus acknowledgement, a stale reply (acknowledged), then the answer in pieces.
            Peer.Send(
                GatewayPacket(0x00, 0x0000, 0x0082, {0x02, 0x14, 0x00, 0x00, 0x02, 0xB0, 0x01}));
            // The stale reply is acknowledged but not taken as the answer.
            Peer.Send(WordReplyTo(request, 1, 0x11, 0x22));
            // Nothing answers the bus acknowledgement, so the packet read here is the
            // acknowledgement of the stale reply.
            acks = ReceiveIbhPacket(Peer);
            const TBytes answer = WordReplyTo(request, 0, 0xAB, 0xCD);
            // The answer arrives in three pieces 20 ms apart, so the driver has to join several
            // reads into one packet.
            Peer.Send(TBytes(answer.begin(), answer.begin() + 2));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Peer.Send(TBytes(answer.begin() + 2, answer.begin() + 12));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Peer.Send(TBytes(answer.begin() + 12, answer.end()));
            const TBytes second = ReceiveIbhPacket(Peer);
            acks.insert(acks.end(), second.begin(), second.end());
        });
        uint8_t word[2] = {};
        // Reads 2 bytes from DB5 at byte 10, the second request after setup.
        EXPECT_EQ(Driver.ReadArea(CV_AREA_DB, 5, 10, 2, word), 0);
        EXPECT_EQ((TBytes{0xAB, 0xCD}), TBytes(word, word + 2));
    }
    // Packet number 5 and message number 2: the second request of the connection.
    const TBytes expected{0x07, 0xFF, 0x1F, 0x05, 0x00, 0x00, 0x82, 0x00, 0x14, 0x32,
                          0x02, 0x00, 0x1A, 0xF1, 0x02, 0x32, 0x01, 0x00, 0x00, 0x00,
                          0x02, 0x00, 0x0E, 0x00, 0x00, 0x04, 0x01, 0x12, 0x0A, 0x10,
                          0x02, 0x00, 0x02, 0x00, 0x05, 0x84, 0x00, 0x00, 0x50};
    // Length byte 0x1F is 24 + 7 and byte 12, 0x1A, is 24 + 2 for the 24-byte read PDU.
    EXPECT_EQ(request, expected);
    EXPECT_EQ(acks.size(), 32u);  // both data frames were acknowledged
    // The received length ends at 37: the 17 bytes before the PDU and 20 after.
    EXPECT_EQ(Driver.PlcFrame.RecvLength, 17 + 20);
}

TEST_F(PlexaIbhMpiTest, FivePacketsWithoutTheReplyGive1005) {
    ConnectSocketOnly();
    TPlexaPdu pdu = RequestOf(14);
    TPeerScript gateway([&] {
        ReceiveIbhPacket(Peer);
        const TBytes busAck =
            GatewayPacket(0x00, 0x0000, 0x0082, {0x02, 0x14, 0x00, 0x00, 0x02, 0xB0, 0x01});
        // Bus acknowledgements get no answer, so the peer only sends; after the fifth the exchange
        // ends.
        for (int i = 0; i < 5; ++i) Peer.Send(busAck);
        // Never read: the driver has given up by now.
        Peer.Send(MpiDataReply(SetupAckData(0x1234), 0x01));
    });
    EXPECT_EQ(Driver.ExchangeIbhMpi(Driver.PlcFrame, pdu), 1005);
    // A failed exchange leaves RecvLength at 0.
    EXPECT_EQ(Driver.PlcFrame.RecvLength, 0);
}

// A reply that answers no request sent means the stream is out of step.
TEST_F(PlexaIbhMpiTest, AReplyToNoRequestClosesTheConnection) {
    ConnectSocketOnly();
    TPlexaPdu pdu = RequestOf(14);
    bool closed = false;
    TPeerScript gateway([&] {
        ReceiveIbhPacket(Peer);
        // 0x4321 answers no request, since RequestOf carries 0x1234.
        Peer.Send(MpiDataReply(SetupAckData(0x4321), 0x01));
        ReceiveIbhPacket(Peer);  // its acknowledgement
        closed = Peer.WaitForClientClose();
    });
    // The stray reply is still acknowledged; then the exchange returns 1004 and closes the socket.
    EXPECT_EQ(Driver.ExchangeIbhMpi(Driver.PlcFrame, pdu), 1004);
    // The script runs outside any braces here, so it is joined before closed is read.
    gateway.Join();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(Driver.Gateway.Socket.IsValid());
}

}  // namespace
}  // namespace corvane::testing
