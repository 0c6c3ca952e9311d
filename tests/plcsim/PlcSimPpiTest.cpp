// The simulator's PPI slave seen from the line: frames fed to it directly,
// its answers collected as they are sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "CollectingLine.h"
#include "core/SimFaults.h"
#include "line/SimLineDevices.h"
#include "ppi/PpiFaults.h"
#include "ppi/PpiFrame.h"
#include "ppi/PpiSlave.h"
#include "s7/PlcMemory.h"
#include "s7/RequestLog.h"
#include "s7/S7Constants.h"

namespace corvane::testing {
namespace {

using namespace plcsim;

using TBytes = std::vector<uint8_t>;
constexpr uint8_t kMaster = 0;
constexpr uint8_t kCpu = 2;

// Appends value big-endian, high byte first: 960 (0x03C0) becomes 0x03, 0xC0.
void Put16(TBytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// Builds a job PDU from a four-byte head, then the reference, the parameter length and the data
// length as big-endian words, then parameter and data. Both lengths are taken from the vectors, so
// they always match what follows. For example, a six-byte parameter with no data puts 00 06 00 00
// at offsets 6 to 9.
TBytes JobPdu(const TBytes& param, const TBytes& data, uint16_t reference) {
    TBytes pdu = {0x32, 0x01, 0x00, 0x00};
    Put16(pdu, reference);
    Put16(pdu, static_cast<uint16_t>(param.size()));
    Put16(pdu, static_cast<uint16_t>(data.size()));
    pdu.insert(pdu.end(), param.begin(), param.end());
    pdu.insert(pdu.end(), data.begin(), data.end());
    return pdu;
}

// The requested PDU size is the parameter's last word. The default of 960 asks for more than the
// slave grants (240 in SetupIsAcknowledgedThenAnsweredOnThePoll), so the slave's own limit is what
// gets checked.
TBytes SetupPdu(uint16_t pduSize = 960) {
    TBytes param = {0xF0, 0x00, 0x00, 0x01, 0x00, 0x01};
    Put16(param, pduSize);
    return JobPdu(param, {}, 1);
}

// Element areas, as IsElementArea decides, are addressed by element number as given. Every other
// area is addressed in bits. A byte start of 100 becomes 800, sent as the three bytes 0x00, 0x03,
// 0x20.
TBytes ItemParam(uint8_t function, uint8_t area, uint16_t db, uint32_t start, uint8_t size,
                 uint16_t length) {
    TBytes param = {function, 0x01, 0x12, 0x0A, 0x10, size};
    Put16(param, length);
    Put16(param, db);
    const uint32_t address = IsElementArea(area) ? start : start * 8;
    param.insert(param.end(), {area, static_cast<uint8_t>(address >> 16),
                               static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)});
    return param;
}

TBytes ReadPdu(uint8_t area, uint16_t db, uint32_t start, uint8_t size, uint16_t length) {
    // A read job of one item with reference 7 and an empty data part.
    return JobPdu(ItemParam(0x04, area, db, start, size, length), {}, 7);
}

// V memory is addressed here as data block 1 of kAreaDataBlock, which is also where WritesVMemory
// reads the bytes back. The data part gives the length in bits, so three values give 0x0018. The
// reference is 8.
TBytes WriteVPdu(uint16_t start, const TBytes& values) {
    TBytes data = {0x00, 0x04};
    Put16(data, static_cast<uint16_t>(values.size() * 8));
    data.insert(data.end(), values.begin(), values.end());
    return JobPdu(
        ItemParam(0x05, kAreaDataBlock, 1, start, kTsByte, static_cast<uint16_t>(values.size())),
        data, 8);
}

// Wraps the PDU in a variable-length PPI frame from kMaster. It goes to kCpu unless another
// station is given; IgnoresWhatIsNotForItOrBroken sends to station 3.
TBytes Request(const TBytes& pdu, uint8_t dest = kCpu) {
    return BuildPpiVariableFrame(dest, kMaster, kPpiRequestFc, pdu);
}

// A fixed-length frame with no PDU. Tests pass kPpiPollFcToggled to send the poll with the other
// function code.
TBytes Poll(uint8_t function = kPpiPollFc, uint8_t dest = kCpu) {
    return BuildPpiFixedFrame(dest, kMaster, function);
}

// The S7 PDU of a response frame sent by the slave, checked for its framing.
TBytes ResponsePdu(const TBytes& frame) {
    // Every check and the slice below need at least this many bytes. The early return keeps a
    // short frame from being indexed out of range once EXPECT_GE has recorded the failure.
    EXPECT_GE(frame.size(), kPpiVariableOverhead + 3);
    if (frame.size() < kPpiVariableOverhead + 3) return {};
    EXPECT_EQ(kPpiVariableStart, frame[0]);
    // The length byte is sent twice and both copies must agree. The whole frame is that length
    // plus kPpiVariableOverhead bytes.
    EXPECT_EQ(frame[1], frame[2]);
    EXPECT_EQ(frame.size(), frame[1] + kPpiVariableOverhead);
    EXPECT_EQ(kMaster, frame[4]);
    EXPECT_EQ(kCpu, frame[5]);
    // The checksum covers frame[1] bytes starting at offset 4, and it sits just before the end
    // byte.
    EXPECT_EQ(PpiChecksum(frame.data() + 4, frame[1]), frame[frame.size() - 2]);
    EXPECT_EQ(kPpiEnd, frame.back());
    // Drops the first seven framing bytes and the trailing checksum and end byte, which leaves
    // only the S7 PDU.
    return TBytes(frame.begin() + 7, frame.end() - 2);
}

// Builds the slave over the fixture's own memory, request log and fault switches. Tests can
// therefore preset memory, set faults and read counts directly, while Line gathers every byte the
// slave sends.
class PlcSimPpiTest : public ::testing::Test {
  protected:
    // Memory, Log, Faults and LineFaults are declared before Slave, so they are already
    // constructed when the TPpiContext is built from them. Moving Slave above them would hand it
    // unconstructed members.
    PlcSimPpiTest() : Slave(TPpiContext{Memory, Log, Faults, LineFaults}) {}

    // All bytes go to the slave in one call. Its answers stay in Line until the next Take.
    void Feed(const TBytes& bytes) { Slave.Receive(bytes.data(), bytes.size(), Line); }
    // Sends the request, expects E5, polls and returns what the poll brought.
    TBytes Transact(const TBytes& pdu) {
        // A PPI exchange takes two steps: the request is answered only with the short
        // acknowledgement, and the response comes on the following poll.
        Feed(Request(pdu));
        EXPECT_EQ(TBytes{kPpiShortAck}, Line.Take());
        Feed(Poll());
        // Take returns what Line holds and empties it, so each step sees only its own answer.
        // ADroppedLineCarriesNothingUntilRestored relies on this when it checks Line.Bytes.
        return Line.Take();
    }

    TPlcMemory Memory;
    TRequestLog Log;
    TSimFaults Faults;
    TPpiFaults LineFaults;
    TPpiSlave Slave;
    TCollectingLine Line;
};

TEST_F(PlcSimPpiTest, SetupIsAcknowledgedThenAnsweredOnThePoll) {
    Feed(Request(SetupPdu()));
    EXPECT_EQ(TBytes{kPpiShortAck}, Line.Take());
    Feed(Poll());
    // The response to the setup arrives on the poll, not with the acknowledgement.
    const TBytes pdu = ResponsePdu(Line.Take());
    // Twenty bytes are needed to reach offsets 18 and 19, where the granted PDU size is read. It
    // is 240 even though 960 was requested.
    ASSERT_GE(pdu.size(), 20u);
    EXPECT_EQ(kPduAckData, pdu[1]);
    EXPECT_EQ(kFuncSetupComm, pdu[12]);
    EXPECT_EQ(240, pdu[18] << 8 | pdu[19]);
    // Only the request counts in the log; the poll adds no entry.
    EXPECT_EQ(1u, Log.Count());
}

// One read per area. Each value is preset in memory and must come back as the last bytes of its
// response.
TEST_F(PlcSimPpiTest, ServesTheAreasOfAnS7200) {
    ASSERT_EQ(TAccessResult::Ok, Memory.SetBytes(kAreaDataBlock, 1, 100, {0x12, 0x34}));
    ASSERT_EQ(TAccessResult::Ok, Memory.SetBytes(kAreaFlags, 0, 3, {0x5A}));
    ASSERT_EQ(TAccessResult::Ok, Memory.SetBytes(kAreaAnalogInputs, 0, 4, {0x01, 0x02}));
    // Timer 3 holds 0x0BB8 and must come back as the two bytes 0x0B, 0xB8.
    ASSERT_EQ(TAccessResult::Ok, Memory.SetTimer(3, 0x0BB8));
    struct TCase {
        const char* Name;
        TBytes Pdu;
        TBytes Values;
    };
    const TCase cases[] = {
        {"VB100", ReadPdu(kAreaDataBlock, 1, 100, kTsByte, 2), {0x12, 0x34}},
        {"MB3", ReadPdu(kAreaFlags, 0, 3, kTsByte, 1), {0x5A}},
        {"AIW4", ReadPdu(kAreaAnalogInputs, 0, 4, kTsWord, 1), {0x01, 0x02}},
        {"T3", ReadPdu(kAreaTimers200, 0, 3, kTsTimer200, 1), {0x0B, 0xB8}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TBytes pdu = ResponsePdu(Transact(c.Pdu));
        ASSERT_GE(pdu.size(), 18u + c.Values.size());
        EXPECT_EQ(0xFF, pdu[14]);  // item return code
        // The values are matched against the tail of the PDU, so the item header in front of them
        // is checked only through its return code at offset 14.
        EXPECT_EQ(c.Values, TBytes(pdu.end() - static_cast<long>(c.Values.size()), pdu.end()));
    }
}

// The slave is an S7-200: the timer and counter codes of an S7-300 name
// areas it does not have.
TEST_F(PlcSimPpiTest, RefusesTheTimerAndCounterCodesOfAnS7300) {
    // The area code is passed as the transport size too, as an element read needs. Each read must
    // be refused with kRcObjectMissing at the item's return code.
    for (const uint8_t area : {kAreaTimers, kAreaCounters}) {
        SCOPED_TRACE(static_cast<int>(area));
        const TBytes pdu = ResponsePdu(Transact(ReadPdu(area, 0, 3, area, 1)));
        ASSERT_GE(pdu.size(), 15u);
        EXPECT_EQ(kRcObjectMissing, pdu[14]);
    }
}

TEST_F(PlcSimPpiTest, WritesVMemory) {
    // A write response carries only the item's return code, so the PDU is exactly 15 bytes. Memory
    // is then read back to prove the three bytes landed at V20.
    const TBytes pdu = ResponsePdu(Transact(WriteVPdu(20, {0xAA, 0xBB, 0xCC})));
    ASSERT_EQ(15u, pdu.size());
    EXPECT_EQ(0xFF, pdu[14]);
    TBytes written;
    Memory.GetBytes(kAreaDataBlock, 1, 20, 3, written);
    EXPECT_EQ((TBytes{0xAA, 0xBB, 0xCC}), written);
}

TEST_F(PlcSimPpiTest, RepeatsTheAcknowledgementAsOftenAsAsked) {
    // With two repeats, the first two polls after the request still get only the short
    // acknowledgement and the third gets the response. Polls counts all three, whichever function
    // code each used.
    LineFaults.SetAckRepeats(2);
    Feed(Request(SetupPdu()));
    EXPECT_EQ(TBytes{kPpiShortAck}, Line.Take());
    Feed(Poll(kPpiPollFc));
    EXPECT_EQ(TBytes{kPpiShortAck}, Line.Take());
    Feed(Poll(kPpiPollFcToggled));
    EXPECT_EQ(TBytes{kPpiShortAck}, Line.Take());
    Feed(Poll(kPpiPollFc));
    ResponsePdu(Line.Take());
    EXPECT_EQ(3u, Slave.Polls());
}

TEST_F(PlcSimPpiTest, IgnoresWhatIsNotForItOrBroken) {
    TBytes broken = Request(SetupPdu());
    // Flipping the lowest bit of the checksum leaves everything else valid, so only the checksum
    // test can reject this frame.
    broken[broken.size() - 2] ^= 0x01;
    TBytes badEnd = Request(SetupPdu());
    badEnd.back() = 0x17;
    // The cases are a request to station 3, a poll to station 5, a bad checksum, an end byte of
    // 0x17 and four loose bytes. None of them may draw any answer or count as a request.
    const TBytes cases[] = {Request(SetupPdu(), 3), Poll(kPpiPollFc, 5), broken, badEnd,
                            TBytes{0x00, 0xE5, 0x16, 0xFF}};
    for (const TBytes& bytes : cases) Feed(bytes);
    EXPECT_TRUE(Line.Bytes.empty());
    EXPECT_EQ(0u, Slave.Requests());
}

TEST_F(PlcSimPpiTest, FindsAFrameAfterNoiseAndAHalfFrame) {
    const TBytes request = Request(SetupPdu());
    // Noise, then the first nine bytes of the request, then the whole request. The slave must drop
    // the partial frame and accept exactly one request.
    TBytes bytes = {0x00, 0x33};
    bytes.insert(bytes.end(), request.begin(), request.begin() + 9);  // a master cut short
    bytes.insert(bytes.end(), request.begin(), request.end());
    // Byte by byte, as a slow line delivers them.
    for (const uint8_t byte : bytes) Slave.Receive(&byte, 1, Line);
    EXPECT_EQ(TBytes{kPpiShortAck}, Line.Take());
    EXPECT_EQ(1u, Slave.Requests());
}

TEST_F(PlcSimPpiTest, PollWithoutARequestGetsTheShortAcknowledgement) {
    // A poll with nothing pending still draws the short acknowledgement rather than silence.
    Feed(Poll());
    EXPECT_EQ(TBytes{kPpiShortAck}, Line.Take());
}

// What each fault does to the exchange of one request.
TEST_F(PlcSimPpiTest, FaultSwitchesSpoilOneExchange) {
    struct TCase {
        TPpiFault Fault;
        // Whether the faulted request still draws the short acknowledgement; only Silent does not.
        bool Acknowledged;
        // Judges what the first poll brought, given the intact response.
        void (*Check)(const TBytes& got, const TBytes& intact);
    };
    const TCase cases[] = {
        {TPpiFault::Silent, false,
         [](const TBytes& got, const TBytes&) { EXPECT_TRUE(got.empty()); }},
        {TPpiFault::WrongEndByte, true,
         [](const TBytes& got, const TBytes& intact) {
             // WrongEndByte leaves the size and every byte but the last as in the intact response.
             ASSERT_EQ(intact.size(), got.size());
             EXPECT_NE(kPpiEnd, got.back());
             EXPECT_TRUE(std::equal(intact.begin(), intact.end() - 1, got.begin()));
         }},
        {TPpiFault::WrongChecksum, true,
         [](const TBytes& got, const TBytes& intact) {
             ASSERT_EQ(intact.size(), got.size());
             // WrongChecksum adds one to the checksum byte with 8-bit wraparound, so 0xFF would
             // become 0x00.
             EXPECT_EQ(static_cast<uint8_t>(intact[intact.size() - 2] + 1), got[got.size() - 2]);
         }},
        {TPpiFault::AckForever, true,
         [](const TBytes& got, const TBytes&) { EXPECT_EQ(TBytes{kPpiShortAck}, got); }},
        {TPpiFault::CutFrame, true,
         [](const TBytes& got, const TBytes& intact) {
             // CutFrame sends the first half of the frame, rounded down: a 27-byte response would
             // come as its first 13 bytes.
             EXPECT_EQ(
                 TBytes(intact.begin(), intact.begin() + static_cast<long>(intact.size() / 2)),
                 got);
         }},
        {TPpiFault::GarbageBetween, true,
         [](const TBytes& got, const TBytes& intact) {
             ASSERT_EQ(intact.size() + TPpiSlave::kGarbageSize, got.size());
             // GarbageBetween puts kGarbageSize bytes in front of an otherwise intact frame.
             EXPECT_EQ(intact, TBytes(got.begin() + TPpiSlave::kGarbageSize, got.end()));
         }},
        {TPpiFault::OtherStation, true,
         [](const TBytes& got, const TBytes& intact) {
             ASSERT_EQ(intact.size(), got.size());
             // OtherStation changes byte 4, which ResponsePdu expects to be kMaster.
             EXPECT_NE(intact[4], got[4]);
         }},
        {TPpiFault::LengthMismatch, true,
         [](const TBytes& got, const TBytes& intact) {
             ASSERT_EQ(intact.size(), got.size());
             // LengthMismatch makes the two length copies differ while keeping the frame's size.
             EXPECT_NE(got[1], got[2]);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Fault));
        // The intact response first, then the same request under the fault.
        const TBytes intact = Transact(SetupPdu());
        LineFaults.SetFault(c.Fault);
        Feed(Request(SetupPdu()));
        EXPECT_EQ(c.Acknowledged ? TBytes{kPpiShortAck} : TBytes{}, Line.Take());
        Feed(Poll());
        c.Check(Line.Take(), intact);
    }
}

TEST_F(PlcSimPpiTest, AckForeverLastsUntilTheNextRequest) {
    // Once AckForever is set, the request and all 20 polls, of either function code, get the short
    // acknowledgement, which makes 21 in all. The next request ends the fault, so the closing
    // Transact gets a real response.
    LineFaults.SetFault(TPpiFault::AckForever);
    Feed(Request(SetupPdu()));
    for (int i = 0; i < 20; ++i) Feed(Poll(i % 2 ? kPpiPollFc : kPpiPollFcToggled));
    EXPECT_EQ(TBytes(21, kPpiShortAck), Line.Take());
    ResponsePdu(Transact(SetupPdu()));
}

TEST_F(PlcSimPpiTest, ADroppedLineCarriesNothingUntilRestored) {
    Feed(Request(SetupPdu()));
    // The request's acknowledgement is taken away so that only what follows the drop is checked.
    Line.Take();
    LineFaults.DropLine();
    Feed(Poll());
    Feed(Request(SetupPdu()));
    // While the line is down, neither the poll nor the new request gets any byte back.
    EXPECT_TRUE(Line.Bytes.empty());
    LineFaults.RestoreLine();
    Feed(Poll());  // the response under way was lost with the line
    EXPECT_EQ(TBytes{kPpiShortAck}, Line.Take());
    // After the restore, a full exchange works again.
    ResponsePdu(Transact(SetupPdu()));
}

TEST_F(PlcSimPpiTest, PduFaultsOfTheSimulatorApply) {
    // A simulator-wide PDU fault also reaches responses sent over PPI. HeaderError's two bytes
    // appear at PDU offsets 10 and 11.
    Faults.SetReplyFault(TReplyFault::HeaderError(0x81, 0x04));
    const TBytes pdu = ResponsePdu(Transact(ReadPdu(kAreaDataBlock, 1, 0, kTsByte, 1)));
    ASSERT_GE(pdu.size(), 12u);
    EXPECT_EQ(0x81, pdu[10]);
    EXPECT_EQ(0x04, pdu[11]);
}

// The slave that the simulator serves on a line grants the PDU size it was
// configured with, as its ISO-on-TCP side does, but never more than a PPI
// frame carries.
TEST(PlcSimPpiLineTest, SlaveOfAServerGrantsTheConfiguredPduSize) {
    struct TCase {
        uint16_t Configured;
        uint16_t Requested;
        uint16_t Granted;
    };
    // The grant is the smaller of the requested and configured sizes, capped at 252 and raised to
    // at least 240. For 480 configured and 960 requested the cap gives 252; for 480 configured and
    // 200 requested the floor gives 240.
    const TCase cases[] = {{240, 960, 240}, {248, 960, 248}, {480, 960, 252}, {480, 200, 240}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.Configured << " configured, " << c.Requested << " requested");
        TSimConfig config;
        config.PduSize = c.Configured;
        TIsoTcpServer server(config);  // never started: its memory, log and switches serve
        TPpiFaults lineFaults;
        // The slave answers as station kCpu over the server's state, with its own line fault
        // switches.
        const std::unique_ptr<TPpiSlave> slave = MakePpiSlave(server, kCpu, lineFaults);
        TCollectingLine line;
        const TBytes request = Request(SetupPdu(c.Requested));
        slave->Receive(request.data(), request.size(), line);
        EXPECT_EQ(TBytes{kPpiShortAck}, line.Take());
        const TBytes poll = Poll();
        slave->Receive(poll.data(), poll.size(), line);
        const TBytes pdu = ResponsePdu(line.Take());
        ASSERT_GE(pdu.size(), 20u);
        // Offsets 18 and 19 of the response PDU hold the granted size, as in
        // SetupIsAcknowledgedThenAnsweredOnThePoll.
        EXPECT_EQ(c.Granted, pdu[18] << 8 | pdu[19]);
    }
}

}  // namespace
}  // namespace corvane::testing
