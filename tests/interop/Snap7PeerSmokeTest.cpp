// Raw ISO-on-TCP exchanges with snap7's S7 server: proves the peer runs and pins down
// the shapes of its replies, which the client tests against this peer rely on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Snap7Peer.h"

namespace corvane::testing {
namespace {

using TBytes = std::vector<uint8_t>;

// Used for both SO_RCVTIMEO and SO_SNDTIMEO, so a silent peer fails an exchange after five seconds
// instead of hanging the test.
const int kReceiveTimeoutSeconds = 5;
// The word at offset 2 of this header is the length of the whole frame, header included.
const size_t kTpktHeaderLength = 4;
const size_t kS7Offset = 7;  // TPKT header and COTP data header

// "%02X " writes two digits and a space, so with the terminating NUL it fills digits exactly; 0x0A
// becomes "0A ".
std::string Hex(const TBytes& bytes) {
    std::string text;
    char digits[4];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", byte);
        text += digits;
    }
    return text;
}

// Big-endian: bytes 00 16 give 22; at() throws on a reply too short instead of reading past it.
uint16_t WordAt(const TBytes& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes.at(offset) << 8 | bytes.at(offset + 1));
}

// High byte first; only the low 16 bits are written, and every value passed here stays below
// 65536.
void PushWord(TBytes& bytes, size_t value) {
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
}

// first is taken by value, so the caller's vector is left unchanged.
TBytes Concat(TBytes first, const TBytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// TPKT and COTP data header around an S7 PDU.
TBytes DataFrame(const TBytes& pdu) {
    // The length counts the whole frame: the 10-byte setup header plus 8 parameter bytes make an
    // 18-byte PDU, so the length is 25 (00 19).
    TBytes frame = {0x03, 0x00};
    PushWord(frame, kS7Offset + pdu.size());
    frame.insert(frame.end(), {0x02, 0xF0, 0x80});
    return Concat(frame, pdu);
}

// After the fixed bytes come the parameter and data lengths, e.g. 8 and 0 for the setup request.
TBytes S7Pdu(uint8_t type, const TBytes& params, const TBytes& data) {
    TBytes pdu = {0x32, type, 0x00, 0x00, 0x00, 0x00};
    PushWord(pdu, params.size());
    PushWord(pdu, data.size());
    return Concat(Concat(pdu, params), data);
}

// address is a bit address sent in three bytes, high first: byte 252 is 252 * 8 = 2016, sent as 00
// 07 E0, and bit 1 of byte 1 is 9.
TBytes ReadRequest(uint8_t transportSize, uint16_t count, uint16_t dbNumber, uint8_t area,
                   uint32_t address) {
    TBytes params = {0x04, 0x01, 0x12, 0x0A, 0x10, transportSize};
    PushWord(params, count);
    PushWord(params, dbNumber);
    params.insert(params.end(),
                  {area, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                   static_cast<uint8_t>(address)});
    return DataFrame(S7Pdu(0x01, params, {}));
}

// Type 0x07 is the one the block-info test checks for in replies as userdata.
TBytes UserDataRequest(const TBytes& params, const TBytes& data) {
    return DataFrame(S7Pdu(0x07, params, data));
}

// A loopback TCP connection that speaks whole TPKT frames, every receive bounded.
class TRawConnection {
  public:
    ~TRawConnection() { Close(); }

    // The time-outs are set before connect; a failed connect leaves FSocket open until Close or
    // the destructor.
    bool Open(uint16_t port) {
        FSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (FSocket < 0) return false;
        timeval timeout = {kReceiveTimeoutSeconds, 0};
        setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(FSocket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

    void Close() {
        if (FSocket >= 0) close(FSocket);
        FSocket = -1;
    }

    // Sends one frame and returns the reply frame, or nothing on error or time-out.
    TBytes Exchange(const TBytes& request) {
        // MSG_NOSIGNAL turns a send on a connection the peer closed into an error instead of
        // SIGPIPE; a short send counts as failure and is not retried.
        if (send(FSocket, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size()))
            return {};
        TBytes reply(kTpktHeaderLength);
        if (!ReceiveExactly(reply.data(), kTpktHeaderLength)) return {};
        // A length below 4 is rejected, since the remaining count length - 4 would otherwise wrap
        // around.
        size_t length = WordAt(reply, 2);
        if (reply[0] != 0x03 || length < kTpktHeaderLength) return {};
        reply.resize(length);
        if (!ReceiveExactly(reply.data() + kTpktHeaderLength, length - kTpktHeaderLength))
            return {};
        return reply;
    }

  private:
    // recv may deliver less than asked; 0 (peer closed) and -1 (time-out or error) both end the
    // loop with false.
    bool ReceiveExactly(uint8_t* into, size_t length) {
        while (length > 0) {
            ssize_t got = recv(FSocket, into, length, 0);
            if (got <= 0) return false;
            into += got;
            length -= static_cast<size_t>(got);
        }
        return true;
    }

    int FSocket = -1;
};

// A 22-byte frame whose length word (00 16) matches its size; the confirm expected back is 22
// bytes as well.
const TBytes kConnectionRequest = {0x03, 0x00, 0x00, 0x16, 0x11, 0xE0, 0x00, 0x00,
                                   0x00, 0x01, 0x00, 0xC1, 0x02, 0x01, 0x00, 0xC2,
                                   0x02, 0x01, 0x02, 0xC0, 0x01, 0x09};
// Sent as the setup request's parameters; the reply also carries eight parameter bytes, which is
// why Connect expects kAckParams + 8 bytes.
const TBytes kSetupParams = {0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x03, 0xC0};
const uint8_t kAreaDb = 0x84;
// The tests pass these area codes also as the transport size, because the same code is used for
// both when reading timers and counters.
const uint8_t kAreaCounters = 0x1C;
const uint8_t kAreaTimers = 0x1D;

// Offsets in a reply frame: ack-data has a 12-byte header, userdata a 10-byte one.
const size_t kAckErrorWord = kS7Offset + 10;
// 7 + 12 = 19; the error word sits two bytes earlier, at 17.
const size_t kAckParams = kS7Offset + 12;
// 7 + 10 = 17; a userdata reply has no error word in its header, and the tests read one at
// kUserDataParams + 10.
const size_t kUserDataParams = kS7Offset + 10;

class Snap7PeerSmokeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!TSnap7Peer::Available(&why)) {
            // Under CI=true a missing runner fails the test instead of skipping it.
            if (TSnap7Peer::Required()) FAIL() << why;
            GTEST_SKIP() << why;
        }
        // With the pattern, DB1 holds 01 02 03 ..., which the byte-for-byte expectations below
        // rely on.
        ASSERT_TRUE(Peer.Start(true, &why)) << why;
        ASSERT_TRUE(Connection.Open(Peer.Port())) << "cannot connect to 127.0.0.1:" << Peer.Port();
    }

    // The two steps every client takes before its first request.
    void Connect() {
        // An ASSERT here ends only this helper; the calling test goes on, and its own checks then
        // fail on the empty replies.
        TBytes confirm = Connection.Exchange(kConnectionRequest);
        ASSERT_EQ(confirm.size(), 22u) << Hex(confirm);
        TBytes setup = Connection.Exchange(DataFrame(S7Pdu(0x01, kSetupParams, {})));
        ASSERT_EQ(setup.size(), kAckParams + 8) << Hex(setup);
    }

    // Reads with one item and returns the reply's data block (the item).
    TBytes ReadItem(uint8_t transportSize, uint16_t count, uint16_t dbNumber, uint8_t area,
                    uint32_t address) {
        TBytes reply =
            Connection.Exchange(ReadRequest(transportSize, count, dbNumber, area, address));
        // The reply must be ack-data with a zero error word and must repeat the request's two
        // leading parameter bytes; anything else is returned whole.
        if (reply.size() < kAckParams + 2 || reply[kS7Offset + 1] != 0x03 ||
            WordAt(reply, kAckErrorWord) != 0 || reply[kAckParams] != 0x04 ||
            reply[kAckParams + 1] != 0x01)
            return reply;  // the caller's comparison shows the whole frame
        // For four bytes of DB1 this leaves FF 04 00 20 01 02 03 04: a four-byte item header, then
        // the data.
        return TBytes(reply.begin() + kAckParams + 2, reply.end());
    }

    TSnap7Peer Peer;
    TRawConnection Connection;  // declared last: closed before the peer stops
};

TEST_F(Snap7PeerSmokeTest, ConfirmsTheConnectionRequest) {
    TBytes confirm = Connection.Exchange(kConnectionRequest);
    ASSERT_EQ(confirm.size(), 22u) << Hex(confirm);
    EXPECT_EQ(WordAt(confirm, 2), 22u);
    EXPECT_EQ(confirm[4], 0x11);  // length indicator
    EXPECT_EQ(confirm[5], 0xD0) << "connection confirm";
    // The destination reference echoes the source reference of kConnectionRequest.
    EXPECT_EQ(WordAt(confirm, 6), 0x0001u) << "destination reference: ours";
}

TEST_F(Snap7PeerSmokeTest, AcceptsSetupCommunication) {
    ASSERT_EQ(Connection.Exchange(kConnectionRequest).size(), 22u);
    TBytes reply = Connection.Exchange(DataFrame(S7Pdu(0x01, kSetupParams, {})));
    ASSERT_EQ(reply.size(), kAckParams + 8) << Hex(reply);
    EXPECT_EQ(reply[kS7Offset], 0x32);
    EXPECT_EQ(reply[kS7Offset + 1], 0x03) << "ack-data";
    EXPECT_EQ(WordAt(reply, kS7Offset + 6), 8u) << "parameter length";
    EXPECT_EQ(WordAt(reply, kAckErrorWord), 0u);
    EXPECT_EQ(reply[kAckParams], 0xF0);
    // The granted PDU size sits six bytes into the reply parameters.
    EXPECT_EQ(WordAt(reply, kAckParams + 6), 960u) << "snap7 grants the size asked for";
}

TEST_F(Snap7PeerSmokeTest, ReadsFourBytesOfDb1) {
    Connect();
    // The length 00 20 counts bits, 32 for four bytes, with transport size 04.
    EXPECT_EQ(ReadItem(0x02, 4, 1, kAreaDb, 0),
              (TBytes{0xFF, 0x04, 0x00, 0x20, 0x01, 0x02, 0x03, 0x04}));
}

TEST_F(Snap7PeerSmokeTest, ReadsOneBit) {
    Connect();
    // DB1.DBX1.1: byte 1 holds 0x02.
    EXPECT_EQ(ReadItem(0x01, 1, 1, kAreaDb, 9), (TBytes{0xFF, 0x03, 0x00, 0x01, 0x01}));
}

// snap7 answers two bytes per timer or counter, as an octet string, but takes the
// element's bytes from offset number / 2, so neighbouring elements overlap.
TEST_F(Snap7PeerSmokeTest, ReadsCountersAndTimersAtHalfTheirNumber) {
    Connect();
    // Counter 2 reads from byte 2 >> 1 = 1, i.e. 0x30 + 1 and 0x30 + 2; with transport size 09 the
    // length 00 02 counts bytes.
    EXPECT_EQ(ReadItem(kAreaCounters, 1, 0, kAreaCounters, 2),
              (TBytes{0xFF, 0x09, 0x00, 0x02, 0x31, 0x32}));
    // Counter 3 also reads from byte 3 >> 1 = 1, so it gets the same two bytes as counter 2.
    EXPECT_EQ(ReadItem(kAreaCounters, 1, 0, kAreaCounters, 3),
              (TBytes{0xFF, 0x09, 0x00, 0x02, 0x31, 0x32}));
    // Three timers from byte 0 give six bytes, 0x20 + 0 to 0x20 + 5.
    EXPECT_EQ(ReadItem(kAreaTimers, 3, 0, kAreaTimers, 0),
              (TBytes{0xFF, 0x09, 0x00, 0x06, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25}));
}

TEST_F(Snap7PeerSmokeTest, RefusesReadsPastTheEndOfADb) {
    Connect();
    // The error item keeps a length of 4 where a PLC would send 0.
    EXPECT_EQ(ReadItem(0x02, 8, 1, kAreaDb, 252 * 8), (TBytes{0x05, 0x00, 0x00, 0x04}));
    EXPECT_EQ(ReadItem(0x02, 1, 2, kAreaDb, 0), (TBytes{0x0A, 0x00, 0x00, 0x04}))
        << "DB2 does not exist";
}

TEST_F(Snap7PeerSmokeTest, GivesBlockInfoOfDb1) {
    Connect();
    TBytes reply = Connection.Exchange(
        UserDataRequest({0x00, 0x01, 0x12, 0x04, 0x11, 0x43, 0x03, 0x00},
                        {0xFF, 0x09, 0x00, 0x08, '0', 'A', '0', '0', '0', '0', '1', 'A'}));
    // 17 + 12 = 29: the userdata parameters are 12 bytes long, as checked below.
    const size_t data = kUserDataParams + 12;
    // 29 + 4 + 78 = 111 bytes; the data header's length 00 4E is the 78 that follow it.
    ASSERT_EQ(reply.size(), data + 4 + 78) << Hex(reply);
    EXPECT_EQ(reply[kS7Offset + 1], 0x07) << "userdata";
    EXPECT_EQ(WordAt(reply, kS7Offset + 6), 12u) << "parameter length";
    EXPECT_EQ(reply[kUserDataParams + 5], 0x83) << "response to block functions";
    EXPECT_EQ(WordAt(reply, kUserDataParams + 10), 0u) << "error word";
    EXPECT_EQ(TBytes(reply.begin() + data, reply.begin() + data + 4),
              (TBytes{0xFF, 0x09, 0x00, 0x4E}));
    EXPECT_EQ(WordAt(reply, data + 4 + 12), 1u) << "block number";
    // The expected 256 is the size of DB1.
    EXPECT_EQ(WordAt(reply, data + 4 + 40), 256u) << "code length: the DB's size";
}

TEST_F(Snap7PeerSmokeTest, ReadsTheClock) {
    Connect();
    TBytes reply = Connection.Exchange(UserDataRequest(
        {0x00, 0x01, 0x12, 0x04, 0x11, 0x47, 0x01, 0x00}, {0x0A, 0x00, 0x00, 0x00}));
    const size_t data = kUserDataParams + 12;
    // A 4-byte data header, then ten clock bytes (length 00 0A), 43 bytes in all.
    ASSERT_EQ(reply.size(), data + 4 + 10) << Hex(reply);
    EXPECT_EQ(WordAt(reply, kUserDataParams + 10), 0u) << "error word";
    EXPECT_EQ(TBytes(reply.begin() + data, reply.begin() + data + 4),
              (TBytes{0xFF, 0x09, 0x00, 0x0A}));
    EXPECT_EQ(reply[data + 5], 0x20) << "snap7 sends the century of the host's clock";
}

TEST_F(Snap7PeerSmokeTest, ConfirmsSetClockWithoutData) {
    Connect();
    TBytes reply = Connection.Exchange(UserDataRequest(
        {0x00, 0x01, 0x12, 0x04, 0x11, 0x47, 0x02, 0x00},
        {0xFF, 0x09, 0x00, 0x0A, 0x00, 0x19, 0x24, 0x12, 0x16, 0x15, 0x30, 0x45, 0x01, 0x23}));
    const size_t data = kUserDataParams + 12;
    // 29 + 4 = 33: the reply ends after its data header.
    ASSERT_EQ(reply.size(), data + 4) << Hex(reply);
    EXPECT_EQ(WordAt(reply, kUserDataParams + 10), 0u) << "error word";
    EXPECT_EQ(TBytes(reply.begin() + data, reply.end()), (TBytes{0x0A, 0x00, 0x00, 0x00}));
}

}  // namespace
}  // namespace corvane::testing
