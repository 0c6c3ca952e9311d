/*
 * Tests the driver's TCP transport against a loopback peer that plays the PLC in a script beside
 * the driver. Covered are the connection request and setup communication, the TPKT and data TPDU
 * framing of requests and replies, how replies are matched to requests by their PDU reference, and
 * the error results and socket closes when the peer refuses, goes silent, resets or sends frames
 * whose lengths do not add up. The helpers build frames byte by byte. Variables that a TPeerScript
 * writes are checked only after the block holding it closes or after Join.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "LoopbackPeer.h"
#include "log/LogReport.h"
#include "net/PlexaTCP.h"

namespace corvane::testing {
namespace {

// SetUp gives this to the driver as its socket wait, so a silent peer turns into a failure after a
// quarter of a second.
constexpr int32_t kTestTimeoutMs = 250;
// Exchange writes this into bytes 4 and 5 of its S7 header, and AnswerOfLength copies it so that
// its replies answer that job.
constexpr uint16_t kJobReference = 0x1234;  // of the job that Exchange sends

// The TPKT length counts its own 4-byte header: a 3-byte payload gives the length bytes 0x00 0x07,
// after version 3 and a reserved zero.
TBytes Tpkt(const TBytes& payload) {
    const size_t length = payload.size() + 4;
    TBytes frame{3, 0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

// The 3-byte data TPDU header comes before the S7 bytes, so a 20-byte S7 PDU becomes a frame of 4
// + 3 + 20 = 27 bytes.
TBytes DataTpdu(const TBytes& s7) {
    TBytes payload{0x02, 0xF0, 0x80};
    payload.insert(payload.end(), s7.begin(), s7.end());
    return Tpkt(payload);
}

// A connection confirm frame of frameLength bytes (22 is the right one).
TBytes Confirm(size_t frameLength) {
    // The first TPDU byte counts the bytes after it: a 22-byte frame has an 18-byte TPDU whose
    // first byte is 17. Any other frameLength gives a frame of that size, which the short-confirm
    // test relies on.
    TBytes tpdu(frameLength - 4, 0x00);
    tpdu[0] = static_cast<uint8_t>(tpdu.size() - 1);
    tpdu[1] = 0xD0;
    return Tpkt(tpdu);
}

// Positions in a frame (TPKT, COTP data header, S7 header) of the PDU reference.
constexpr size_t kFrameReferencePos = 4 + 3 + 4;

// The reply answers the request: it carries the request's PDU reference.
TBytes Answering(TBytes reply, const TBytes& request) {
    // Frames too short to hold a reference are returned as they are, not indexed past their end.
    if (reply.size() < kFrameReferencePos + 2 || request.size() < kFrameReferencePos + 2)
        return reply;
    reply[kFrameReferencePos] = request[kFrameReferencePos];
    reply[kFrameReferencePos + 1] = request[kFrameReferencePos + 1];
    return reply;
}

// Ack-data to setup communication granting 240 bytes with the given error
// word and PDU reference.
TBytes SetupReplyAs(uint16_t reference, uint16_t errorWord = 0) {
    // The last two bytes, 0x00 0xF0, grant the PDU size of 240 that the connect test expects. The
    // error word sits at S7 bytes 10 and 11 of the ack-data header.
    return DataTpdu({0x32,
                     0x03,
                     0x00,
                     0x00,
                     static_cast<uint8_t>(reference >> 8),
                     static_cast<uint8_t>(reference),
                     0x00,
                     0x08,
                     0x00,
                     0x00,
                     static_cast<uint8_t>(errorWord >> 8),
                     static_cast<uint8_t>(errorWord),
                     0xF0,
                     0x00,
                     0x00,
                     0x01,
                     0x00,
                     0x01,
                     0x00,
                     0xF0});
}

// Ack-data to setup communication granting 240 bytes, with the given error
// word; it carries the PDU reference of request.
TBytes SetupReply(const TBytes& request, uint16_t errorWord = 0) {
    // The zero reference is only a placeholder; Answering overwrites it with the setup request's
    // own reference.
    return Answering(SetupReplyAs(0, errorWord), request);
}

// The PLC's side of a connection: confirm, then setup communication.
// connectionRequest receives the request frame.
bool ServeHandshake(TLoopbackPeer& peer, TBytes& connectionRequest) {
    // Steps run in order: accept, read the connection request, confirm, read setup communication.
    // A setup request that is not 25 bytes gets no reply, and the handshake counts as failed.
    if (!peer.Accept()) return false;
    connectionRequest = peer.ReceiveTpkt();
    if (!peer.Send(Confirm(22))) return false;
    const TBytes setup = peer.ReceiveTpkt();
    // 25 bytes is a 4-byte TPKT header, a 3-byte data TPDU header and an 18-byte setup PDU.
    return setup.size() == 4 + 3 + 18 && peer.Send(SetupReply(setup));
}

bool JournalHolds(TLogReport& log, const std::string& text) {
    TLogEntry entry{};
    // Entries are read until one's text matches exactly; an entry read here is not seen by a later
    // call.
    while (log.ReadNext(0, entry))
        if (text == entry.Text) return true;
    return false;
}

class PlexaTcpTest : public ::testing::Test {
  protected:
    // SetTcpParams passes the peer's port and kTestTimeoutMs. Its last argument is false here, and
    // the watchdog test passes true to get a WatchDog.
    void SetUp() override {
        ASSERT_TRUE(Peer.Listening());
        Driver.Configure(2, 2, 2, 2, 0, 0, 2, 2);
        Driver.SetTcpParams("127.0.0.1", kTestTimeoutMs, Peer.Port(), false);
    }

    // Only the TCP connection, for the framing tests that call the hooks directly.
    void ConnectSocketOnly() {
        // Skips the connection request and setup communication, so SendTpkt and ExchangeTcp can be
        // driven on a bare socket.
        Driver.Socket.SetTarget("127.0.0.1", Peer.Port(), TMilliseconds{kTestTimeoutMs});
        ASSERT_TRUE(Driver.Socket.Connect());
        ASSERT_TRUE(Peer.Accept());
    }

    // A request descriptor of the given block lengths at the driver's PDU offset.
    TPlexaPdu RequestOf(int32_t header, int32_t param, int32_t data) {
        TPlexaPdu pdu;
        // Header points into the send buffer at SendPduOffset, so bytes written through it are the
        // bytes the driver sends.
        pdu.Header = Driver.PlcFrame.SendBuffer + Driver.SendPduOffset;
        pdu.HeaderLength = header;
        pdu.ParamLength = param;
        pdu.DataLength = data;
        return pdu;
    }

    // The driver's settings with these TSAPs (both 0: rack and slot give them).
    void ApplyTsaps(uint16_t localTsap, uint16_t remoteTsap) {
        // Zero TSAPs leave the driver to derive them from CPU type, rack and slot, as the
        // TRequestCase cases show.
        TTransportSettings settings;
        settings.Host = "127.0.0.1";
        settings.Port = Peer.Port();
        settings.Timeout = TMilliseconds{kTestTimeoutMs};
        settings.LocalTsap = localTsap;
        settings.RemoteTsap = remoteTsap;
        Driver.ApplySettings(settings);
    }

    // A read job of PDU reference kJobReference, straight through the exchange hook.
    int Exchange() {
        // 10 header bytes and 14 parameter bytes make 24 S7 bytes. The header marks a job (0x01)
        // with kJobReference.
        TPlexaPdu pdu = RequestOf(10, 14, 0);
        const uint8_t header[] = {0x32, 0x01, 0x00, 0x00, kJobReference >> 8, kJobReference & 0xFF};
        std::memcpy(pdu.Header, header, sizeof(header));
        return Driver.ExchangeTcp(Driver.PlcFrame, pdu);
    }

    TLoopbackPeer Peer;
    TPlexaTCP Driver;
};

// Each case holds the CPU settings and the two TSAP bytes expected in the connection request.
struct TRequestCase {
    int32_t CpuType;
    int32_t Rack;
    int32_t Slot;
    uint8_t CallingTsap[2];
    uint8_t CalledTsap[2];
    uint16_t LocalTsap = 0;  // set explicitly (SetLinkTsaps); 0 with RemoteTsap: not set
    uint16_t RemoteTsap = 0;
};

TEST_F(PlexaTcpTest, ConnectSendsTheConnectionRequestAndSetsUpCommunication) {
    // With CPU type 2 and no TSAPs set, rack 0 slot 2 sends 01.00/01.02 and rack 1 slot 3 sends
    // 01.00/02.03. CPU type 1 sends 4D.57 both ways whatever rack and slot are.
    const TRequestCase cases[] = {
        {2, 0, 2, {0x01, 0x00}, {0x01, 0x02}},
        {2, 1, 3, {0x01, 0x00}, {0x02, 0x03}},
        {1, 0, 2, {0x4D, 0x57}, {0x4D, 0x57}},
        {1, 5, 9, {0x4D, 0x57}, {0x4D, 0x57}},
        // Explicit TSAPs go out as they are, whatever rack, slot and CPU type say.
        {2, 0, 2, {0x01, 0x00}, {0x02, 0x00}, 0x0100, 0x0200},
        {2, 0, 2, {0x4D, 0x57}, {0x4D, 0x57}, 0x4D57, 0x4D57},
        {1, 3, 7, {0x10, 0x01}, {0x03, 0xFF}, 0x1001, 0x03FF},
    };
    for (const TRequestCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "cpu " << c.CpuType << " rack " << c.Rack << " TSAPs "
                                          << c.LocalTsap << "/" << c.RemoteTsap);
        // Configure is rerun for each case, so CPU type, rack and slot come from the case and
        // nothing carries over from the one before.
        Driver.Configure(c.CpuType, 2, 2, 2, 0, c.Rack, c.Slot, 2);
        ApplyTsaps(c.LocalTsap, c.RemoteTsap);
        TBytes request;
        bool served = false;
        {
            TPeerScript plc([&] { served = ServeHandshake(Peer, request); });
            EXPECT_EQ(Driver.Connect(), 0);
        }
        EXPECT_TRUE(served);
        EXPECT_TRUE(Driver.Connected());
        // 240 is the size that SetupReply grants.
        EXPECT_EQ(Driver.PlcFrame.MaxPduSize, 240);
        // The expected 22-byte request (0x16): 17 bytes follow the first TPDU byte, 0xE0 marks the
        // request, and the parameters 0xC1 and 0xC2 carry the calling and called TSAPs of the
        // case.
        const TBytes expected{0x03,
                              0x00,
                              0x00,
                              0x16,
                              0x11,
                              0xE0,
                              0x00,
                              0x00,
                              0x00,
                              0x01,
                              0x00,
                              0xC1,
                              0x02,
                              c.CallingTsap[0],
                              c.CallingTsap[1],
                              0xC2,
                              0x02,
                              c.CalledTsap[0],
                              c.CalledTsap[1],
                              0xC0,
                              0x01,
                              0x09};
        EXPECT_EQ(request, expected);
        EXPECT_EQ(Driver.Connect(), 0);  // already connected: nothing sent
        // Disconnecting ends each case, so the next Connect starts from no connection.
        EXPECT_EQ(Driver.Disconnect(false), 0);
        EXPECT_FALSE(Driver.Connected());
    }
}

// Reads a word through the whole stack; the PLC sends its reply in pieces.
TEST_F(PlexaTcpTest, ReadRequestTravelsAsOneTpktAndASplitReplyIsReadWhole) {
    TBytes request;
    bool served = false;
    {
        TPeerScript plc([&] {
            TBytes connectionRequest;
            if (!ServeHandshake(Peer, connectionRequest)) return;
            request = Peer.ReceiveTpkt();
            // The reply's last two bytes, 0xAB 0xCD, are the word the read must deliver.
            const TBytes reply =
                Answering(DataTpdu({0x32, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x06,
                                    0x00, 0x00, 0x04, 0x01, 0xFF, 0x04, 0x00, 0x10, 0xAB, 0xCD}),
                          request);
            // Pieces are 2 bytes (half the TPKT header), then 7 bytes (the rest of it, the data
            // TPDU header and two S7 bytes), then the rest. The pauses make each arrive alone, so
            // the driver must keep reading until the TPKT length is met.
            served = Peer.Send(TBytes(reply.begin(), reply.begin() + 2));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            served = served && Peer.Send(TBytes(reply.begin() + 2, reply.begin() + 9));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            served = served && Peer.Send(TBytes(reply.begin() + 9, reply.end()));
        });
        ASSERT_EQ(Driver.Connect(), 0);
        uint8_t word[2] = {};
        // The expected request below carries 5 as 00 05, the count 2 as 00 02, and start 10 as the
        // bit address 0x000050 = 80.
        EXPECT_EQ(Driver.ReadArea(3, 5, 10, 2, word), 0);
        EXPECT_EQ(word[0], 0xAB);
        EXPECT_EQ(word[1], 0xCD);
    }
    EXPECT_TRUE(served);
    // PDU reference 2: the driver's second request, after setup communication.
    const TBytes expected{0x03, 0x00, 0x00, 0x1F, 0x02, 0xF0, 0x80, 0x32, 0x01, 0x00, 0x00,
                          0x00, 0x02, 0x00, 0x0E, 0x00, 0x00, 0x04, 0x01, 0x12, 0x0A, 0x10,
                          0x02, 0x00, 0x02, 0x00, 0x05, 0x84, 0x00, 0x00, 0x50};
    EXPECT_EQ(request, expected);
    // 27 is the whole reply frame: 4 + 3 + 20 S7 bytes.
    EXPECT_EQ(Driver.PlcFrame.RecvLength, 27);
}

// A read reply of the word value carrying reference.
TBytes WordReplyAs(uint16_t reference, uint8_t high, uint8_t low) {
    // This has the same layout as the split reply above, with the reference and word as arguments.
    return DataTpdu({0x32,
                     0x03,
                     0x00,
                     0x00,
                     static_cast<uint8_t>(reference >> 8),
                     static_cast<uint8_t>(reference),
                     0x00,
                     0x02,
                     0x00,
                     0x06,
                     0x00,
                     0x00,
                     0x04,
                     0x01,
                     0xFF,
                     0x04,
                     0x00,
                     0x10,
                     high,
                     low});
}

// Frames too short for a reference give 0.
uint16_t ReferenceOf(const TBytes& request) {
    return request.size() > kFrameReferencePos + 1
               ? static_cast<uint16_t>(request[kFrameReferencePos] << 8 |
                                       request[kFrameReferencePos + 1])
               : 0;
}

// FirstFrame sees the request it answers, so each case can build its reference from that request's
// reference.
struct TStreamCase {
    const char* Name;
    std::function<TBytes(const TBytes& request)> FirstFrame;  // sent before the answer
    bool Reconnects;  // the stream is out of step: the connection goes
};

// A stale reply (to the setup communication before) is skipped and the answer
// read after it; anything that answers no request, or is no data TPDU of a
// TPKT, drops the connection, and the request is made again on a new one.
TEST_F(PlexaTcpTest, StaleRepliesAreSkippedAndStrangersDropTheConnection) {
    // A reference one below the request's is that of setup communication, the request before it.
    // Adding 0x4000 gives a reference never sent. A version byte of 2 breaks the TPKT, and byte 5
    // set to 0xE0 replaces the data TPDU's 0xF0.
    const TStreamCase cases[] = {
        {"stale reply",
         [](const TBytes& request) {
             // On a reference of 0 the cast wraps to 0xFFFF.
             return WordReplyAs(static_cast<uint16_t>(ReferenceOf(request) - 1), 0x11, 0x22);
         },
         false},
        {"reference never sent",
         [](const TBytes& request) {
             return WordReplyAs(static_cast<uint16_t>(ReferenceOf(request) + 0x4000), 0x11, 0x22);
         },
         true},
        {"TPKT of version 2",
         [](const TBytes& request) {
             TBytes frame = WordReplyAs(ReferenceOf(request), 0x11, 0x22);
             frame[0] = 2;
             return frame;
         },
         true},
        {"no data TPDU",
         [](const TBytes& request) {
             TBytes frame = WordReplyAs(ReferenceOf(request), 0x11, 0x22);
             frame[5] = 0xE0;
             return frame;
         },
         true},
    };
    for (const TStreamCase& c : cases) {
        SCOPED_TRACE(c.Name);
        int setups = 0;
        {
            TPeerScript plc([&] {
                TBytes connectionRequest;
                if (!ServeHandshake(Peer, connectionRequest)) return;
                ++setups;
                TBytes request = Peer.ReceiveTpkt();
                Peer.Send(c.FirstFrame(request));
                // In the reconnect cases the request is answered only on the second connection, so
                // the read can succeed only if the driver drops the first connection and sends the
                // request again.
                if (c.Reconnects) {
                    if (!ServeHandshake(Peer, connectionRequest)) return;
                    ++setups;
                    request = Peer.ReceiveTpkt();
                }
                Peer.Send(WordReplyAs(ReferenceOf(request), 0xAB, 0xCD));
            });
            ASSERT_EQ(Driver.Connect(), 0);
            uint8_t word[2] = {};
            EXPECT_EQ(Driver.ReadArea(3, 5, 10, 2, word), 0);
            EXPECT_EQ((TBytes{0xAB, 0xCD}), TBytes(word, word + 2));
        }
        // setups counts completed handshakes, which is one per connection.
        EXPECT_EQ(setups, c.Reconnects ? 2 : 1);
        Driver.Disconnect(false);
    }
}

// Short confirms are retried Retries times; the attempt after that is never made.
TEST_F(PlexaTcpTest, ShortConfirmFailsAfterRetriesPlusOneAttemptsAndClosesTheSocket) {
    // The peer sends three 20-byte confirms and then a 22-byte one on the same connection. With 2
    // retries, all three attempts read short confirms and the test expects 1004. With 3, the
    // fourth attempt reads the good confirm.
    for (int32_t retries : {2, 3}) {
        SCOPED_TRACE(::testing::Message() << "retries " << retries);
        Driver.Configure(2, 2, 2, 2, 0, 0, 2, retries);
        bool closed = false;
        {
            TPeerScript plc([&] {
                if (!Peer.Accept()) return;
                Peer.ReceiveTpkt();
                for (int i = 0; i < 3; ++i) Peer.Send(Confirm(20));
                Peer.Send(Confirm(22));
                const TBytes setup = Peer.ReceiveTpkt();
                // Once a setup request is answered the connection stands and the script ends;
                // otherwise it waits for the driver to close the socket.
                if (setup.size() == 25 && Peer.Send(SetupReply(setup))) return;
                closed = Peer.WaitForClientClose();
            });
            const int result = Driver.Connect();
            if (retries == 2) {
                EXPECT_EQ(result, 1004);
                EXPECT_FALSE(Driver.Socket.IsValid());
            } else {
                EXPECT_EQ(result, 0);
            }
        }
        EXPECT_EQ(closed, retries == 2);
        Driver.Disconnect(false);
    }
}

// A PLC that will not serve the TSAP asked for closes the connection at the
// request; the cause names what was sent, the TSAPs when they were set.
TEST_F(PlexaTcpTest, RefusedConnectionNamesWhatWasSent) {
    // The expected cause names the TSAPs when they were set, rack and slot for CPU type 2 without
    // them, and the CPU type for type 1.
    const struct {
        int32_t CpuType;
        uint16_t LocalTsap;
        uint16_t RemoteTsap;
        const char* Text;
    } cases[] = {
        {2, 0x0100, 0x0200,
         "the PLC refused the connection: check the TSAPs (sent local TSAP 01.00, remote TSAP "
         "02.00)"},
        {1, 0x4D57, 0x4D57,
         "the PLC refused the connection: check the TSAPs (sent local TSAP 4D.57, remote TSAP "
         "4D.57)"},
        {2, 0, 0, "the PLC refused the connection: check rack and slot (sent rack 0, slot 2)"},
        {1, 0, 0, "the PLC refused the connection: check the CPU type (sent the S7-200's TSAP MW)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        Driver.Configure(c.CpuType, 2, 2, 2, 0, 0, 2, 2);
        ApplyTsaps(c.LocalTsap, c.RemoteTsap);
        {
            TPeerScript plc([&] {
                if (!Peer.Accept()) return;
                Peer.ReceiveTpkt();
                // Closing right after the connection request is how this peer refuses the TSAP.
                Peer.CloseConnection();
            });
            EXPECT_NE(Driver.Connect(), 0);
        }
        // Take is expected to return the cause of the refused Connect just above.
        const TFailureCause cause = Driver.Causes.Take();
        EXPECT_EQ(CV_CAUSE_PLC_REFUSED, cause.Cause);
        EXPECT_EQ(c.Text, cause.Text);
        EXPECT_FALSE(Driver.Connected());
    }
}

TEST_F(PlexaTcpTest, RefusedSetupCommunicationIsRetriedThenReturnedWithTheSocketClosed) {
    int setupRequests = 0;
    bool closed = false;
    {
        TPeerScript plc([&] {
            if (!Peer.Accept()) return;
            Peer.ReceiveTpkt();
            Peer.Send(Confirm(22));
            // The loop counts each 25-byte setup request and refuses it with 0x8104. It ends on
            // the first frame of another size.
            for (TBytes setup = Peer.ReceiveTpkt(); setup.size() == 25;
                 setup = Peer.ReceiveTpkt()) {
                ++setupRequests;
                Peer.Send(SetupReply(setup, 0x8104));
            }
            closed = Peer.WaitForClientClose();
        });
        EXPECT_EQ(Driver.Connect(), 0x8104);
    }
    // SetUp configured 2 retries, so 3 attempts are made before the refusal's error word is
    // returned.
    EXPECT_EQ(setupRequests, 3);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(Driver.Connected());
}

TEST_F(PlexaTcpTest, ConnectFailuresGive1000) {
    uint16_t freePort = 0;
    {
        // The listener is destroyed at the end of this block, so its port is expected to have no
        // listener when Connect tries it.
        TLoopbackPeer closedAgain;
        freePort = closedAgain.Port();
    }
    Driver.SetTcpParams("127.0.0.1", kTestTimeoutMs, freePort, false);
    EXPECT_EQ(Driver.Connect(), 1000);

    // A reset during setup communication ends the connection steps at once.
    Driver.SetTcpParams("127.0.0.1", kTestTimeoutMs, Peer.Port(), false);
    int setupRequests = 0;
    {
        TPeerScript plc([&] {
            if (!Peer.Accept()) return;
            Peer.ReceiveTpkt();
            Peer.Send(Confirm(22));
            if (Peer.ReceiveTpkt().size() == 25) ++setupRequests;
            // A reset after the first setup request: setupRequests staying 1 shows that no further
            // attempt was made.
            Peer.ResetConnection();
        });
        EXPECT_EQ(Driver.Connect(), 1000);
    }
    EXPECT_EQ(setupRequests, 1);
    EXPECT_FALSE(Driver.Connected());
    EXPECT_FALSE(Driver.Socket.IsValid());
}

// Header, parameters and data (10 + 14 + 0) plus 3 data TPDU bytes make 27. SendTpkt adds the
// 4-byte TPKT header, giving 31 (0x1F).
TEST_F(PlexaTcpTest, PduOf10Plus14Plus0IsSentAsTpktOfLength31) {
    ConnectSocketOnly();
    TPeerScript plc([&] { Peer.ReceiveTpkt(); });
    int32_t sent = 0;
    TPlexaPdu pdu = RequestOf(10, 14, 0);
    // SendTpkt writes only the TPKT header, so the test writes the data TPDU header into bytes 4
    // to 6 itself.
    Driver.PlcFrame.SendBuffer[4] = 0x02;
    Driver.PlcFrame.SendBuffer[5] = 0xF0;
    Driver.PlcFrame.SendBuffer[6] = 0x80;
    EXPECT_EQ(Driver.SendTpkt(pdu.HeaderLength + pdu.ParamLength + pdu.DataLength + 3, sent), 0);
    EXPECT_EQ(sent, 31);
    const uint8_t header[] = {0x03, 0x00, 0x00, 0x1F};
    EXPECT_EQ(std::memcmp(Driver.PlcFrame.SendBuffer, header, 4), 0);
}

struct TReplyCase {
    const char* Name;
    std::vector<TBytes> Frames;  // what the PLC answers
    int Result;
    int32_t RecvLength;  // on success
};

// An S7 reply of length bytes that answers Exchange's job (ack-data, its reference).
TBytes AnswerOfLength(size_t length) {
    // The PDU is filled with 0x32, then its first six bytes, or fewer when length is shorter,
    // become an ack-data header with kJobReference. The frame is length + 7 bytes.
    TBytes s7(length, 0x32);
    const uint8_t header[] = {0x32, 0x03, 0x00, 0x00, kJobReference >> 8, kJobReference & 0xFF};
    for (size_t i = 0; i < sizeof(header) && i < length; ++i) s7[i] = header[i];
    return DataTpdu(s7);
}

TEST_F(PlexaTcpTest, ReplyFramesAreJudgedByLength) {
    // AnswerOfLength(10) gives a 17-byte frame, expected to pass, while AnswerOfLength(9) gives
    // 16, expected to fail with 1004. An empty data TPDU is a 7-byte frame: one is skipped, a
    // second one fails. AnswerOfLength(2041) makes a frame of 2048.
    const TBytes reply17 = AnswerOfLength(10);
    const TBytes empty = DataTpdu({});
    const TReplyCase cases[] = {
        {"reply of 17 bytes", {reply17}, 0, 17},
        {"reply of 16 bytes", {AnswerOfLength(9)}, 1004, 0},
        {"empty data unit skipped once", {empty, reply17}, 0, 17},
        {"second empty data unit", {empty, empty, reply17}, 1004, 0},
        {"largest frame the buffer holds", {AnswerOfLength(2048 - 7)}, 0, 2048},
    };
    for (const TReplyCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ConnectSocketOnly();
        TPeerScript plc([&] {
            Peer.ReceiveTpkt();
            for (const TBytes& frame : c.Frames) Peer.Send(frame);
        });
        EXPECT_EQ(Exchange(), c.Result);
        if (c.Result == 0) {
            EXPECT_EQ(Driver.PlcFrame.RecvLength, c.RecvLength);
        }
        // The script is joined before the socket closes, so each case's peer has finished before
        // the next ConnectSocketOnly.
        plc.Join();
        Driver.Socket.Close();
    }
}

// Lengths the buffer cannot hold, or that cannot hold a data unit, are refused
// unread and the connection is closed; so is a frame cut short.
TEST_F(PlexaTcpTest, BadOrIncompleteFramesAreRefusedAndCloseTheConnection) {
    // 0x0801 is 2049 and 0x0006 is 6, less than the 7 bytes of TPKT and data TPDU headers. The
    // last two cases claim 0x20 = 32 bytes but send 4 and 8. The header-only case is expected to
    // give 1005, the cut body 1004.
    const TReplyCase cases[] = {
        {"length 2049", {{0x03, 0x00, 0x08, 0x01, 0x02, 0xF0, 0x80, 0x32}}, 1004, 0},
        {"length 65535", {{0x03, 0x00, 0xFF, 0xFF, 0x02, 0xF0, 0x80, 0x32}}, 1004, 0},
        {"length 6", {{0x03, 0x00, 0x00, 0x06, 0x02, 0xF0}}, 1004, 0},
        {"half a header", {{0x03, 0x00}}, 1004, 0},
        {"header without body", {{0x03, 0x00, 0x00, 0x20}}, 1005, 0},
        {"body cut short", {{0x03, 0x00, 0x00, 0x20, 0x02, 0xF0, 0x80, 0x32}}, 1004, 0},
    };
    for (const TReplyCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ConnectSocketOnly();
        bool closed = false;
        TPeerScript plc([&] {
            Peer.ReceiveTpkt();
            Peer.Send(c.Frames[0]);
            closed = Peer.WaitForClientClose();
        });
        // Filling with 0xEE lets the last check show that the buffer's final byte is never written
        // by a refused frame.
        std::memset(Driver.PlcFrame.RecvBuffer, 0xEE, sizeof(Driver.PlcFrame.RecvBuffer));
        EXPECT_EQ(Exchange(), c.Result);
        EXPECT_EQ(Driver.PlcFrame.RecvLength, 0);
        EXPECT_FALSE(Driver.Socket.IsValid());
        plc.Join();
        EXPECT_TRUE(closed);
        EXPECT_EQ(Driver.PlcFrame.RecvBuffer[kFrameBufferSize - 1], 0xEE);
    }
}

TEST_F(PlexaTcpTest, SilenceAndPeerCloseGive1005AndAResetIsALostLink) {
    ConnectSocketOnly();
    {
        // The peer reads the request and never answers: 1005, and the link does not count as lost.
        TPeerScript plc([&] { Peer.ReceiveTpkt(); });
        EXPECT_EQ(Exchange(), 1005);
        EXPECT_FALSE(Driver.TcpLinkLost());
    }
    {
        TPeerScript plc([&] {
            Peer.ReceiveTpkt();
            Peer.CloseConnection();
        });
        EXPECT_EQ(Exchange(), 1005);
    }
    Driver.Socket.Close();
    ConnectSocketOnly();
    // The reset comes before the request is sent; unlike silence or a close, the test expects
    // TcpLinkLost to be true afterwards.
    Peer.ResetConnection();
    EXPECT_EQ(Exchange(), 1005);
    EXPECT_TRUE(Driver.TcpLinkLost());
}

// The socket waits 10 s; the watchdog, allowed Timeout + 1000 ms, ends the
// stalled receive long before that.
TEST_F(PlexaTcpTest, WatchDogClosesAStalledSocketAndJournalsTheEvent) {
    // A 10 s socket wait and true as the last argument, which gives the driver a WatchDog after
    // Connect.
    Driver.SetTcpParams("127.0.0.1", 10000, Peer.Port(), true);
    {
        TBytes request;
        TPeerScript plc([&] { ServeHandshake(Peer, request); });
        ASSERT_EQ(Driver.Connect(), 0);
    }
    ASSERT_NE(Driver.WatchDog, nullptr);
    Driver.Timeout = TMilliseconds{0};  // the watchdog's deadline becomes 1000 ms

    bool closed = false;
    TPeerScript plc([&] {
        Peer.ReceiveTpkt();
        // The peer waits up to 5 s for the driver's close, which is far less than the socket's 10
        // s.
        closed = Peer.WaitForClientClose(5000);
    });
    // Running Exchange asynchronously lets the test fail after 8 s instead of hanging on a receive
    // that is never ended.
    auto result = std::async(std::launch::async, [&] { return Exchange(); });
    ASSERT_EQ(result.wait_for(std::chrono::seconds(8)), std::future_status::ready);
    EXPECT_EQ(result.get(), 1005);
    plc.Join();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(Driver.Socket.IsValid());
    EXPECT_FALSE(Driver.Connected());
    EXPECT_TRUE(JournalHolds(Driver.Socket.Log, "Plexa Watch Dog Event"));
}

TEST_F(PlexaTcpTest, DisconnectWithoutSocketAndAbortLeaveThingsAsTheyAre) {
    // With no socket, DisconnectTcp(true) is expected to return 0 and change nothing.
    EXPECT_EQ(Driver.DisconnectTcp(true), 0);
    Driver.Abort();
    EXPECT_TRUE(Driver.Aborted());
    // Connect clears the abort first; a connection step that sees it stops with 1000.
    EXPECT_EQ(Driver.ConnectTcp(), 1000);
    // The peer can still accept, because the TCP connection was made before the abort stopped the
    // later steps.
    EXPECT_TRUE(Peer.Accept());
    EXPECT_TRUE(Driver.Socket.IsSocketConnected());  // kept until the next disconnect
    EXPECT_EQ(Driver.DisconnectTcp(false), 0);
    EXPECT_FALSE(Driver.Socket.IsValid());
}

}  // namespace
}  // namespace corvane::testing
