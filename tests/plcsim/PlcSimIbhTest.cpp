// The simulator's IBH Link gateway seen from the wire: raw gateway packets
// over a loopback socket, MPI and PPI.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TestSocket.h"
#include "iso/IsoTcpServer.h"
#include "s7/S7Constants.h"

namespace corvane::testing {
namespace {

using namespace plcsim;

using TBytes = std::vector<uint8_t>;
// The default bound for every blocking wait of the client; a packet that does not come whole
// within it turns into an empty or false result instead of a hung test.
constexpr int kTimeoutMs = 3000;
constexpr int kQuietMs = 200;  // how long "nothing arrives" is watched
// As -1 lies outside 0 to 255, it never equals a received byte, so Matches can reserve it for the
// places it skips.
constexpr int kAny = -1;       // a pattern place that takes any byte
// The station reference the client searches for and puts at byte 8 of its packets; the gateway's
// answers carry it at byte 8 as well.
constexpr uint8_t kSrc = 20;
// The PLC's station, placed at byte 10 of the client's connect, job, acknowledgement and
// disconnect packets.
constexpr uint8_t kPlc = 2;

// A blocking client that reads whole gateway packets, with bounded waits.
class TGatewayClient {
  public:
    // Connects at once; Ok is the only check of whether ConnectLoopback gave a socket, and the
    // destructor closes what was obtained.
    explicit TGatewayClient(uint16_t port) : Socket(testsupport::ConnectLoopback(port)) {}
    ~TGatewayClient() { testsupport::CloseSocket(Socket); }

    bool Ok() const { return Socket != testsupport::kNoSocket; }
    bool Send(const TBytes& bytes) {
        return testsupport::SendAll(Socket, bytes.data(), bytes.size());
    }
    // Collects exactly size bytes under one deadline for all reads, not one per read, so a trickle
    // of small pieces still ends at the time-out. It returns false on the deadline or when a read
    // gives zero or less; out then keeps the partial bytes.
    bool ReceiveExactly(size_t size, TBytes& out, int timeoutMs = kTimeoutMs) {
        out.clear();
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < size) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !Readable(static_cast<int>(left.count()))) return false;
            uint8_t buffer[512];
            const long got = testsupport::ReceiveSome(Socket, buffer,
                                                      std::min(sizeof buffer, size - out.size()));
            if (got <= 0) return false;
            out.insert(out.end(), buffer, buffer + got);
        }
        return true;
    }
    // One packet: 8 header bytes and as many more as byte 2 says; empty when none came whole.
    TBytes ReceivePacket(int timeoutMs = kTimeoutMs) {
        TBytes head;
        TBytes rest;
        // Byte 2 counts the bytes after the first eight, so the rest is byte 2 plus 5 beyond the
        // three read here: a search answer with 0x02 at byte 2 comes to 3 + 7 = 10 bytes, a
        // connect answer with 0x13 to 3 + 24 = 27.
        if (!ReceiveExactly(3, head, timeoutMs) ||
            !ReceiveExactly(static_cast<size_t>(head[2]) + 5, rest, timeoutMs))
            return {};
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    }
    // Whatever arrives within the time-out (empty when nothing).
    TBytes ReceiveSome(int timeoutMs) {
        if (!Readable(timeoutMs)) return {};
        uint8_t buffer[512];
        // A single read of up to 512 bytes, which may hold part of a packet or several, so callers
        // use it for "nothing arrives" checks and for replies whose length byte cannot be relied
        // on.
        const long got = testsupport::ReceiveSome(Socket, buffer, sizeof buffer);
        return got > 0 ? TBytes(buffer, buffer + got) : TBytes();
    }
    // True when the gateway ended the connection (in order or by a reset).
    bool Ended(int timeoutMs = kTimeoutMs) {
        if (!Readable(timeoutMs)) return false;
        uint8_t byte;
        // Readable followed by a read of zero or less means the end; if a data byte came instead,
        // it is consumed and the answer is false.
        return testsupport::ReceiveSome(Socket, &byte, 1) <= 0;
    }

  private:
    bool Readable(int timeoutMs) {
        // True only when WaitReadable reports Ready within timeoutMs; any other result counts as
        // not readable.
        return testsupport::WaitReadable(Socket, nullptr, timeoutMs) ==
               testsupport::TWaitResult::Ready;
    }

    testsupport::TSocket Socket;
};

// Big-endian: 0x1234 goes out as 0x12, 0x34.
void Put16(TBytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

uint16_t Word(const TBytes& bytes, size_t at) {
    // Big-endian read through at(), so a reply shorter than at + 2 throws std::out_of_range and
    // fails the test rather than reading past the end.
    return static_cast<uint16_t>(bytes.at(at) << 8 | bytes.at(at + 1));
}

// A job PDU: header, parameters, data.
TBytes JobPdu(const TBytes& param, const TBytes& data, uint16_t reference) {
    // A 10-byte header: 0x32, job type 1, two zero bytes, then reference, parameter length and
    // data length, two bytes each; SetupPdu(7) thus comes to 10 + 8 = 18 bytes.
    TBytes pdu = {0x32, 0x01, 0x00, 0x00};
    Put16(pdu, reference);
    Put16(pdu, static_cast<uint16_t>(param.size()));
    Put16(pdu, static_cast<uint16_t>(data.size()));
    pdu.insert(pdu.end(), param.begin(), param.end());
    pdu.insert(pdu.end(), data.begin(), data.end());
    return pdu;
}

TBytes SetupPdu(uint16_t reference = 1) {
    // Parameters only, no data; the reference is the only part a test varies.
    return JobPdu({0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0xE0}, {}, reference);
}

TBytes DbItem(uint8_t function, uint16_t db, uint16_t byte, uint16_t length) {
    // One 12-byte item after the function and the item count, so the parameters take 14 bytes;
    // length counts bytes, while the address below counts bits.
    TBytes param = {function, 0x01, 0x12, 0x0A, 0x10, 0x02};
    Put16(param, length);
    Put16(param, db);
    // The start address in bits, sent in three bytes: byte 10 gives 80, sent as 0x00, 0x00, 0x50;
    // the largest byte, 65535, gives 524280, which still fits in 24 bits.
    const uint32_t bit = static_cast<uint32_t>(byte) * 8;
    param.insert(param.end(), {kAreaDataBlock, static_cast<uint8_t>(bit >> 16),
                               static_cast<uint8_t>(bit >> 8), static_cast<uint8_t>(bit)});
    return param;
}

TBytes ReadDbPdu(uint16_t db, uint16_t byte, uint16_t length, uint16_t reference = 2) {
    return JobPdu(DbItem(0x04, db, byte, length), {}, reference);
}

TBytes WriteDbPdu(uint16_t db, uint16_t byte, const TBytes& values, uint16_t reference = 3) {
    // The data item carries its length in bits: three values give 24, sent as 0x00, 0x18.
    TBytes data = {0x00, 0x04};
    Put16(data, static_cast<uint16_t>(values.size() * 8));
    data.insert(data.end(), values.begin(), values.end());
    return JobPdu(DbItem(0x05, db, byte, static_cast<uint16_t>(values.size())), data, reference);
}

// The client's packets, laid out as a station on the gateway sends them.
TBytes Search(uint8_t src) {
    // Byte 2 is 6, so the packet is 8 + 6 = 14 bytes; byte 3 is the packet number, 1 here and 2
    // and 3 for the two steps that follow.
    return {0x07, 0xFF, 0x06, 0x01, 0x00, 0x00, 0x97, 0x00, src, 0xFF, 0xF0, 0xF0, 0xF0, 0xF0};
}
TBytes ConnectStep(uint8_t src, uint8_t plc) {
    // Byte 2 is 0x11, making the packet 8 + 17 = 25 bytes.
    return {0x07, 0xFF, 0x11, 0x02, 0x00, 0x00, 0x82, 0x00, src,  0x00, plc,  0x01, 0x0C,
            0xE0, 0x04, 0x00, 0x80, 0x00, 0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00};
}
TBytes SecondStep(uint8_t src, uint8_t dst, uint8_t plc) {
    // dst is the gateway's reference from byte 9 of the connect answer; the packet is 8 + 7 = 15
    // bytes.
    return {0x07, 0xFF, 0x07, 0x03, 0x00, 0x00, 0x82, 0x00, src, dst, plc, 0x00, 0x02, 0x05, 0x01};
}
TBytes MpiJob(uint8_t dst, uint8_t number, uint8_t message, const TBytes& pdu) {
    // Byte 2 counts the 7 bus bytes from byte 8 on plus the PDU, and byte 12 counts 0xF1, the
    // message number and the PDU: an 18-byte setup PDU gives 25 and 20, in a 33-byte packet with
    // the PDU from byte 15.
    TBytes packet = {0x07,
                     0xFF,
                     static_cast<uint8_t>(pdu.size() + 7),
                     number,
                     0x00,
                     0x00,
                     0x82,
                     0x00,
                     kSrc,
                     dst,
                     kPlc,
                     0x00,
                     static_cast<uint8_t>(pdu.size() + 2),
                     0xF1,
                     message};
    packet.insert(packet.end(), pdu.begin(), pdu.end());
    return packet;
}
TBytes MpiAck(uint8_t dst, uint8_t message) {
    // Carries the message number of the reply it acknowledges in its last byte; 8 + 8 = 16 bytes.
    return {0x07, 0xFF, 0x08, 0x05, 0x00, 0x00, 0x82, 0x00,
            kSrc, dst,  kPlc, 0x00, 0x03, 0xB0, 0x01, message};
}
TBytes GatewayAck(const TBytes& received) {
    // Keeps the first 13 bytes of the gateway's acknowledgement, addresses included, and sets byte
    // 2 to 5 so the framing rule still gives 8 + 5 = 13; received must hold at least 13 bytes.
    TBytes ack(received.begin(), received.begin() + 13);
    ack[2] = 5;
    ack[11] = 1;
    ack[12] = 9;
    return ack;
}
TBytes Disconnect(uint8_t dst) {
    // 14 bytes; acknowledgements still pending go out ahead of it when sent through
    // SendWithAnswers.
    return {0x07, 0xFF, 0x06, 0x08, 0x00, 0x00, 0x82, 0x00, kSrc, dst, kPlc, 0x00, 0x01, 0x80};
}
TBytes PpiJob(const TBytes& pdu) {
    // Both reference places, bytes 8 and 9, are 0xFF, and no handshake precedes it; byte 12 is the
    // PDU size and the PDU starts at byte 13, giving 13 + PDU bytes in all.
    TBytes packet = {
        0x07, 0xFF, static_cast<uint8_t>(pdu.size() + 5), 0x02, 0x00, 0x00, 0x82, 0x00, 0xFF, 0xFF,
        kPlc, 0x00, static_cast<uint8_t>(pdu.size())};
    packet.insert(packet.end(), pdu.begin(), pdu.end());
    return packet;
}
TBytes PpiAck(uint8_t message) {
    // The message number sits at byte 3, in the place of the packet number; with no bus data, byte
    // 12 is zero and byte 2 is 5.
    return {0x07, 0xFF, 0x05, message, 0x00, 0x00, 0x82, 0x00, 0xFF, 0xFF, kPlc, 0x00, 0x00};
}

// Compares a packet with a pattern from byte 0; bytes beyond the pattern are not compared.
::testing::AssertionResult Matches(const TBytes& packet, const std::vector<int>& pattern) {
    // An empty packet, which ReceivePacket returns on a time-out, fails any non-empty pattern with
    // "only 0 bytes".
    if (packet.size() < pattern.size())
        return ::testing::AssertionFailure() << "only " << packet.size() << " bytes";
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != kAny && packet[i] != pattern[i])
            return ::testing::AssertionFailure()
                   << "byte " << i << " is " << int(packet[i]) << ", not " << pattern[i];
    }
    return ::testing::AssertionSuccess();
}

// A 10-byte answer (0x02 at byte 2); byte 8 echoes the reference searched for, and byte 9, left
// open here, is zero when that reference is free and non-zero when busy.
const std::vector<int> kSearchPattern = {0xFF, kAny, 0x02, 0x01, 0x97,
                                         0x00, 0x00, 0x00, kAny, kAny};
// 27 bytes; byte 9 is left open because it carries the gateway's reference, which Handshake keeps
// for every later packet.
const std::vector<int> kConnectPattern = {0xFF, 0x07, 0x13, 0x00, 0x00, 0x00, 0xC2, 0x02, kAny,
                                          kAny, kAny, kAny, 0x00, 0x22, 0x0C, 0xD0, 0x04, 0x00,
                                          0x80, 0x00, 0x02, 0x00, kAny, 0x01, 0x00, 0x01, 0x00};
// 17 bytes: the answer to SecondStep.
const std::vector<int> kSecondStepPattern = {0xFF, 0x07, 0x09, 0x00, 0x00, 0x00, 0xC2, 0x02, kAny,
                                             kAny, kAny, kAny, 0x00, 0x22, 0x02, 0x05, 0x01};

// The PDU of a data reply from the gateway (after its 9-byte bus header).
TBytes MpiReplyPdu(const TBytes& packet) {
    // 17 is the 8 gateway header bytes plus 9 bus bytes, the last of which is the message number
    // at byte 16; a reply of 17 bytes or fewer gives no PDU.
    return packet.size() > 17 ? TBytes(packet.begin() + 17, packet.end()) : TBytes();
}

// Each test gets a fresh server with the gateway on and DB1 of 100 bytes; Number and Answers carry
// the station's side from one exchange to the next, so a test's jobs go through MpiExchange or
// SendWithAnswers in order.
class PlcSimIbhTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Config.DataBlocks = {{1, 100}};
        Config.IbhGateway = true;
        Server = std::make_unique<TIsoTcpServer>(Config);
        ASSERT_TRUE(Server->Start()) << Server->LastError();
        ASSERT_NE(0, Server->IbhPort());
        // The gateway listens on a port of its own, apart from ISO-on-TCP.
        ASSERT_NE(Server->Port(), Server->IbhPort());
    }

    std::unique_ptr<TGatewayClient> Open() {
        auto client = std::make_unique<TGatewayClient>(Server->IbhPort());
        // EXPECT rather than ASSERT, so the client is returned even when not connected, and its
        // sends then fail.
        EXPECT_TRUE(client->Ok());
        return client;
    }

    // Runs the three handshake steps; the gateway's reference for the connection.
    uint8_t Handshake(TGatewayClient& client) {
        EXPECT_TRUE(client.Send(Search(kSrc)));
        const TBytes search = client.ReceivePacket();
        EXPECT_TRUE(Matches(search, kSearchPattern));
        EXPECT_TRUE(client.Send(ConnectStep(kSrc, kPlc)));
        const TBytes connect = client.ReceivePacket();
        EXPECT_TRUE(Matches(connect, kConnectPattern));
        // Each step waits for its answer before the next goes out; a connect answer too short for
        // byte 9 yields reference 0.
        const uint8_t dst = connect.size() > 9 ? connect[9] : 0;
        EXPECT_TRUE(client.Send(SecondStep(kSrc, dst, kPlc)));
        EXPECT_TRUE(Matches(client.ReceivePacket(), kSecondStepPattern));
        return dst;
    }

    // One MPI job: the acknowledgement, then the data reply, both answered as a
    // station does. The answers go out with the next packet, in one send, so
    // that the exchange does not wait on delayed TCP acknowledgements.
    TBytes MpiExchange(TGatewayClient& client, uint8_t dst, uint8_t message, const TBytes& pdu) {
        // Number++ gives 4, 5 and on after the handshake's 1 to 3; as a uint8_t it wraps from 255
        // to 0.
        EXPECT_TRUE(SendWithAnswers(client, MpiJob(dst, Number++, message, pdu)));
        const TBytes ack = client.ReceivePacket();
        EXPECT_TRUE(Matches(ack, {0xFF, 0x07, kAny, kAny, 0x82, 0x00, 0xC2, 0x02, kSrc, dst, kPlc,
                                  kAny, kAny, kAny, kAny, 0xB0, 0x01, message}));
        EXPECT_NE(0, ack.at(3)) << "a numbered packet, so that the station acknowledges it";
        const TBytes reply = client.ReceivePacket();
        EXPECT_TRUE(Matches(reply, {0xFF, 0x07, kAny, kAny, 0x82, 0x00, 0xC2, 0x02, kSrc, dst, kPlc,
                                    kAny, kAny, kAny, kAny, 0xF1}));
        if (reply.size() < 17) return {};
        // The bus length at byte 14 counts from byte 15 on, that is 0xF1, the message number and
        // the PDU: a 20-byte PDU makes it 22 in a 37-byte reply.
        EXPECT_EQ(reply[14], reply.size() - 15) << "the bus length covers function to PDU end";
        LastReplyMessage = reply[16];
        // The gateway and MPI acknowledgements of this reply are kept, not sent: they leave with
        // the next packet, so after a test's last exchange they go out only if something else
        // follows.
        Answers = GatewayAck(ack);
        const TBytes mpiAck = MpiAck(dst, reply[16]);
        Answers.insert(Answers.end(), mpiAck.begin(), mpiAck.end());
        return MpiReplyPdu(reply);
    }

    bool SendWithAnswers(TGatewayClient& client, const TBytes& packet) {
        // A moved-from vector is valid but unspecified, hence the clear that follows.
        TBytes bytes = std::move(Answers);
        Answers.clear();
        bytes.insert(bytes.end(), packet.begin(), packet.end());
        return client.Send(bytes);
    }

    TSimConfig Config;
    std::unique_ptr<TIsoTcpServer> Server;
    // Starts at 4 because the handshake packets carry the numbers 1 to 3 at byte 3.
    uint8_t Number = 4;
    // The gateway's message number from byte 16 of the last data reply.
    uint8_t LastReplyMessage = 0;
    TBytes Answers;  // the station's acknowledgements not sent yet
};

// Six log entries: the three client packets, each followed by the gateway's answer, so log[1]
// answers the search and log[3] the connect.
TEST_F(PlcSimIbhTest, HandshakeAnswersMatchTheStationsPatterns) {
    auto client = Open();
    const uint8_t dst = Handshake(*client);
    EXPECT_NE(0, dst);
    const std::vector<TIbhLoggedPacket> log = Server->IbhPackets().Packets();
    ASSERT_EQ(6u, log.size());
    EXPECT_TRUE(log[0].FromClient);
    EXPECT_EQ(Search(kSrc), log[0].Bytes);
    EXPECT_FALSE(log[1].FromClient);
    EXPECT_EQ(kSrc, log[1].Bytes[8]) << "the search answer names the reference asked for";
    EXPECT_EQ(0, log[1].Bytes[9]) << "and finds it free";
    EXPECT_EQ(kPlc, log[3].Bytes[10]) << "the connect answer names the PLC";
}

TEST_F(PlcSimIbhTest, BusySearchesAnswerNonZeroUntilAFreeReference) {
    // The first three searches on a connection are answered as busy, later ones as free: sources
    // 20 to 24 give 1, 1, 1, 0, 0.
    Server->GatewayFaults().SetBusySearches(3);
    auto client = Open();
    std::vector<int> byte9;
    for (uint8_t src = 20; src < 25; ++src) {
        ASSERT_TRUE(client->Send(Search(src)));
        const TBytes answer = client->ReceivePacket();
        ASSERT_TRUE(Matches(answer, kSearchPattern));
        EXPECT_EQ(src, answer[8]);
        byte9.push_back(answer[9] != 0 ? 1 : 0);
    }
    EXPECT_EQ((std::vector<int>{1, 1, 1, 0, 0}), byte9);
    // Counted per connection: the next one searches afresh.
    auto second = Open();
    ASSERT_TRUE(second->Send(Search(kSrc)));
    // A new connection starts its own count of three, so its first search is busy again.
    EXPECT_NE(0, second->ReceivePacket().at(9));
}

TEST_F(PlcSimIbhTest, MpiJobsReachTheSameMemoryAsIsoOnTcp) {
    // Written straight into memory, so the MPI read below can only find it there.
    ASSERT_EQ(TAccessResult::Ok, Server->Memory().SetBytes(kAreaDataBlock, 1, 10, {0xAB, 0xCD}));
    auto client = Open();
    const uint8_t dst = Handshake(*client);

    const TBytes setup = MpiExchange(*client, dst, 1, SetupPdu(7));
    ASSERT_GE(setup.size(), 20u);
    EXPECT_EQ(0x32, setup[0]);
    EXPECT_EQ(0x03, setup[1]) << "ack-data";
    EXPECT_EQ(7, Word(setup, 4)) << "the PDU reference comes back";
    EXPECT_LE(Word(setup, 18), 240) << "a PDU that fits a gateway packet";

    const TBytes read = MpiExchange(*client, dst, 2, ReadDbPdu(1, 10, 2));
    // 12 header bytes of an ack-data PDU, 2 of parameters and a 6-byte data item: 4 bytes of item
    // head and the two values.
    ASSERT_EQ(12u + 2 + 6, read.size());
    // The length 0x0010 counts bits: 16 for the two bytes.
    EXPECT_EQ((TBytes{0xFF, 0x04, 0x00, 0x10, 0xAB, 0xCD}), TBytes(read.begin() + 14, read.end()));

    MpiExchange(*client, dst, 3, WriteDbPdu(1, 20, {0x11, 0x22, 0x33}));
    TBytes written;
    Server->Memory().GetBytes(kAreaDataBlock, 1, 20, 3, written);
    EXPECT_EQ((TBytes{0x11, 0x22, 0x33}), written);

    // The gateway keeps its own request log; the ISO-on-TCP side saw nothing.
    ASSERT_TRUE(Server->IbhRequests().WaitForCount(3, kTimeoutMs));
    EXPECT_EQ(0u, Server->Requests().Count());
    const std::vector<TLoggedRequest> requests = Server->IbhRequests().Requests();
    EXPECT_EQ(0x04, requests[1].Function);
    EXPECT_EQ(0x05, requests[2].Function);
}

TEST_F(PlcSimIbhTest, StationsAcknowledgementsAreRecordedAndMessageNumbersSkipZero) {
    auto client = Open();
    const uint8_t dst = Handshake(*client);
    std::vector<uint8_t> messages;
    for (int i = 0; i < 257; ++i) {
        // The client's message numbers run 1 to 255 and then 1, 2; the gateway's own, read from
        // byte 16 of each reply, are checked below.
        MpiExchange(*client, dst, static_cast<uint8_t>(1 + i % 255), ReadDbPdu(1, 0, 1));
        messages.push_back(LastReplyMessage);
    }
    EXPECT_EQ(1, messages.front());
    EXPECT_EQ(255, messages[254]);
    EXPECT_EQ(1, messages[255]) << "255 wraps to 1, never 0";
    EXPECT_EQ(2, messages[256]);

    // The disconnect carries the acknowledgements still pending from the last exchange.
    ASSERT_TRUE(SendWithAnswers(*client, Disconnect(dst)));
    const TBytes bye = client->ReceivePacket();
    EXPECT_TRUE(Matches(bye, {0xFF, 0x07, kAny, kAny, kAny, kAny, 0x82, 0x00, kSrc, dst, kPlc}));
    // Every acknowledgement of the station is on the record, in its place.
    const std::vector<TIbhLoggedPacket> log = Server->IbhPackets().Packets();
    // The log is expected to end with the pending gateway acknowledgement (fourth from last), the
    // MPI acknowledgement of message 2 (third from last), then the disconnect and its answer.
    const TBytes& lastAck = log[log.size() - 3].Bytes;
    EXPECT_EQ(MpiAck(dst, 2), lastAck);
    EXPECT_EQ(13u, log[log.size() - 4].Bytes.size()) << "the gateway acknowledgement";
}

TEST_F(PlcSimIbhTest, PpiReplyWaitsForTheBusAcknowledgement) {
    ASSERT_EQ(TAccessResult::Ok, Server->Memory().SetBytes(kAreaDataBlock, 1, 0, {0x5A}));
    auto client = Open();
    // Reference 9; no handshake comes first.
    ASSERT_TRUE(client->Send(PpiJob(ReadDbPdu(1, 0, 1, 9))));
    const TBytes request = client->ReceivePacket();
    ASSERT_TRUE(Matches(request, {0xFF, 0x07, kAny, kAny, 0x82, 0x00}));
    // Byte 2 at most 5 means at most 13 bytes: a packet with no PDU.
    EXPECT_LE(request[2], 5) << "a bus acknowledgement request is short";
    // The reply is held back: nothing may arrive within kQuietMs before the station's
    // acknowledgement.
    EXPECT_TRUE(client->ReceiveSome(kQuietMs).empty()) << "no reply before the acknowledgement";

    ASSERT_TRUE(client->Send(PpiAck(1)));
    const TBytes reply = client->ReceivePacket();
    ASSERT_TRUE(Matches(reply, {0xFF, 0x07, kAny, kAny, 0x82, 0x00}));
    // At least 8 + 7 = 15 bytes, so byte 14, where the PDU starts, exists.
    ASSERT_GE(reply[2], 7);
    ASSERT_EQ(0x32, reply.at(14)) << "the reply PDU starts at byte 14";
    const TBytes pdu(reply.begin() + 14, reply.end());
    EXPECT_EQ(9, Word(pdu, 4));
    // DB1 byte 0, set to 0x5A before connecting, is the last byte of the read's data.
    EXPECT_EQ(0x5A, pdu.back());

    ASSERT_TRUE(client->Send(PpiJob(WriteDbPdu(1, 1, {0x77}))));
    ASSERT_LE(client->ReceivePacket().at(2), 5);
    ASSERT_TRUE(client->Send(PpiAck(2)));
    ASSERT_FALSE(client->ReceivePacket().empty());
    TBytes written;
    Server->Memory().GetBytes(kAreaDataBlock, 1, 1, 1, written);
    EXPECT_EQ(TBytes{0x77}, written);

    // A new job before the acknowledgement replaces the reply owed; an
    // acknowledgement with nothing owed gets nothing.
    ASSERT_TRUE(client->Send(PpiJob(ReadDbPdu(1, 0, 1, 20))));
    ASSERT_LE(client->ReceivePacket().at(2), 5);
    ASSERT_TRUE(client->Send(PpiJob(ReadDbPdu(1, 0, 1, 21))));
    ASSERT_LE(client->ReceivePacket().at(2), 5);
    ASSERT_TRUE(client->Send(PpiAck(3)));
    // A single reply follows the one acknowledgement: the one for reference 21.
    const TBytes latest = client->ReceivePacket();
    ASSERT_GT(latest.size(), 14u + 6);
    EXPECT_EQ(21, Word(TBytes(latest.begin() + 14, latest.end()), 4));
    ASSERT_TRUE(client->Send(PpiAck(4)));
    // The fourth acknowledgement finds nothing owed and draws no packet within kQuietMs.
    EXPECT_TRUE(client->ReceiveSome(kQuietMs).empty());
}

TEST_F(PlcSimIbhTest, JobArrivingInPiecesIsReassembled) {
    auto client = Open();
    // A 24-byte read PDU behind the 13-byte PPI head: 37 bytes, sent as seven pieces of 5 and a
    // last piece of 2.
    const TBytes job = PpiJob(ReadDbPdu(1, 0, 4));
    size_t at = 0;
    for (; at + 5 < job.size(); at += 5) {
        ASSERT_TRUE(client->Send(TBytes(job.begin() + at, job.begin() + at + 5)));
        // Each partial piece gets 20 ms in which no answer may come.
        ASSERT_TRUE(client->ReceiveSome(20).empty()) << "nothing before the packet is whole";
    }
    ASSERT_TRUE(client->Send(TBytes(job.begin() + at, job.end())));
    // Only the whole job draws the short bus acknowledgement request.
    EXPECT_LE(client->ReceivePacket().at(2), 5);
}

// A gateway fault and what the station sees of the reply to one read.
struct TPacketFaultCase {
    const char* Name;
    TIbhPacketFault Fault;
    std::vector<int> Pattern;  // of what arrives after the acknowledgement; empty: nothing
};

TEST_F(PlcSimIbhTest, PacketFaultsSpoilTheReplyOnly) {
    const TPacketFaultCase cases[] = {
        {"acknowledge only", TIbhPacketFault::AcknowledgeOnly, {}},
        {"length past end", TIbhPacketFault::LengthPastEnd, {0xFF, 0x07, 0xFF}},
        {"garbage flags",
         TIbhPacketFault::GarbageFlags,
         {0xFF, 0x07, kAny, kAny, 0xA5, 0xA5, 0xA5, 0xA5}},
    };
    auto client = Open();
    const uint8_t dst = Handshake(*client);
    for (const TPacketFaultCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Server->GatewayFaults().SetPacketFault(c.Fault);
        // The pending acknowledgements of the previous exchange go out with this job; its own
        // acknowledgement and reply are read by hand, since the reply is spoiled.
        ASSERT_TRUE(SendWithAnswers(*client, MpiJob(dst, Number++, 9, ReadDbPdu(1, 0, 2))));
        const TBytes ack = client->ReceivePacket();
        ASSERT_TRUE(Matches(ack, {0xFF, 0x07, kAny, kAny, 0x82, 0x00, 0xC2, 0x02}));
        // ReceiveSome rather than ReceivePacket: a spoiled length byte would make ReceivePacket
        // wait for bytes that never come.
        const TBytes after = client->ReceiveSome(kQuietMs);
        if (c.Pattern.empty()) {
            EXPECT_TRUE(after.empty());
        } else {
            EXPECT_TRUE(Matches(after, c.Pattern));
            if (c.Fault == TIbhPacketFault::LengthPastEnd) {
                // 8 + 255 = 263 is what a 0xFF length byte promises.
                EXPECT_LT(after.size(), 8u + 255) << "fewer bytes than the length byte claims";
            }
        }
        // The fault was used up: the next job is answered whole.
        EXPECT_EQ(0x32, MpiExchange(*client, dst, 10, ReadDbPdu(1, 0, 2)).at(0));
    }
}

TEST_F(PlcSimIbhTest, WrongHandshakeAnswerBreaksOnlyItsStep) {
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        // A fresh connection each round, with only the chosen step spoiled.
        Server->GatewayFaults().SetWrongHandshakeStep(step);
        auto client = Open();
        // The second step names reference 5 rather than the one the connect answer gave.
        const std::vector<std::pair<TBytes, std::vector<int>>> steps = {
            {Search(kSrc), kSearchPattern},
            {ConnectStep(kSrc, kPlc), kConnectPattern},
            {SecondStep(kSrc, 5, kPlc), kSecondStepPattern},
        };
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(client->Send(steps[i].first));
            // Every step but the chosen one must match its pattern.
            EXPECT_EQ(i + 1 != step, bool(Matches(client->ReceivePacket(), steps[i].second)));
        }
    }
}

TEST_F(PlcSimIbhTest, ReplyFaultsOfTheS7SideApplyToTheGatewayPacket) {
    auto client = Open();
    const uint8_t dst = Handshake(*client);
    // A split reply arrives in pieces but whole.
    Server->IbhFaults().SetReplyFault(TReplyFault::Split(3, 30));
    EXPECT_EQ(0x32, MpiExchange(*client, dst, 1, ReadDbPdu(1, 0, 8)).at(0));
    // A reply to the wrong request carries another PDU reference.
    Server->IbhFaults().SetReplyFault(TReplyFault::WrongReference(-1));
    // The reference 0x40 comes back one lower, as 0x3F.
    EXPECT_EQ(0x40 - 1, Word(MpiExchange(*client, dst, 2, ReadDbPdu(1, 0, 1, 0x40)), 4));
    // Garbage in place of the reply packet; the acknowledgement still comes first.
    Server->IbhFaults().SetReplyFault(TReplyFault::Garbage(12));
    ASSERT_TRUE(SendWithAnswers(*client, MpiJob(dst, Number++, 3, ReadDbPdu(1, 0, 1))));
    // The acknowledgement arrives intact; ReceiveSome then takes the garbage, which has no packet
    // framing to go by.
    ASSERT_FALSE(client->ReceivePacket().empty());
    const TBytes noise = client->ReceiveSome(kTimeoutMs);
    EXPECT_EQ(12u, noise.size());
    // These faults were set through IbhFaults, and ISO-on-TCP's request log stays empty.
    EXPECT_EQ(0u, Server->Requests().Count()) << "the ISO-on-TCP switches and log are apart";
}

TEST_F(PlcSimIbhTest, ConnectionFaults) {
    {
        SCOPED_TRACE("reset after one job");
        // The setup job is served; the read that follows ends the connection.
        Server->IbhFaults().ResetAfter(1);
        auto client = Open();
        const uint8_t dst = Handshake(*client);
        MpiExchange(*client, dst, 1, SetupPdu());
        ASSERT_TRUE(SendWithAnswers(*client, MpiJob(dst, Number++, 2, ReadDbPdu(1, 0, 1))));
        EXPECT_TRUE(client->Ended());
    }
    {
        SCOPED_TRACE("silent after accept");
        // Accepted but never answered: even the search gets nothing.
        Server->IbhFaults().SetSilentAfter(TSilentStep::AfterAccept);
        auto client = Open();
        ASSERT_TRUE(client->Send(Search(kSrc)));
        EXPECT_TRUE(client->ReceiveSome(kQuietMs).empty());
    }
    {
        SCOPED_TRACE("silent after the handshake");
        // The handshake is answered; the first job after it is not.
        Server->IbhFaults().SetSilentAfter(TSilentStep::AfterConfirm);
        auto client = Open();
        const uint8_t dst = Handshake(*client);
        ASSERT_TRUE(SendWithAnswers(*client, MpiJob(dst, Number++, 1, SetupPdu())));
        EXPECT_TRUE(client->ReceiveSome(kQuietMs).empty());
        // Cleared so that the blocks and the client after this one do not inherit the silence.
        Server->IbhFaults().Clear();
    }
    {
        SCOPED_TRACE("a packet the gateway does not know");
        auto client = Open();
        // 10 bytes by its length byte, so the gateway sees it whole before ending the connection.
        ASSERT_TRUE(client->Send({0x07, 0xFF, 0x02, 0x01, 0x00, 0x00, 0x11, 0x11, 0x00, 0x00}));
        EXPECT_TRUE(client->Ended());
    }
    // Other clients go on: the faults end single connections.
    auto client = Open();
    // After four spoiled connections a new one still completes its handshake.
    EXPECT_NE(0, Handshake(*client));
}

TEST_F(PlcSimIbhTest, StopEndsGatewayClientsAndRestartKeepsThePort) {
    auto client = Open();
    Handshake(*client);
    const uint16_t port = Server->IbhPort();
    // Stop must end the open gateway connection as well as the listener.
    Server->Stop();
    EXPECT_TRUE(client->Ended());
    // The restart asks for the port the first server got; all else in Config stays as SetUp left
    // it.
    Config.IbhPort = port;
    Server = std::make_unique<TIsoTcpServer>(Config);
    ASSERT_TRUE(Server->Start()) << Server->LastError();
    EXPECT_EQ(port, Server->IbhPort());
}

TEST(PlcSimIbhConfigTest, NoGatewayUnlessAskedFor) {
    // A default-built server, without the gateway setting, opens no IBH port and reports 0.
    TIsoTcpServer server;
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(0, server.IbhPort());
}

}  // namespace
}  // namespace corvane::testing
