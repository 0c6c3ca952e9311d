// Links of kind 1 (PPI on a serial line) against the simulator's PPI slave on
// a pseudo-terminal, driven through the exports: connection, cyclic items,
// the flags and the largest reply, a line that drops, CloseLink during an
// exchange and a CPU or line that misbehaves. Writes and direct requests run
// in LinkEveryTransportTest.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/SimFaults.h"
#include "corvane.h"
#include "line/LineHost.h"
#include "modem/HayesModem.h"
#include "ppi/PpiFaults.h"
#include "ppi/PpiSlave.h"
#include "s7/PlcMemory.h"
#include "s7/RequestLog.h"
#include "s7/S7Constants.h"
#include "support/TestHelpers.h"

namespace corvane::testing {
namespace {

using TClock = std::chrono::steady_clock;
using TBytes = std::vector<uint8_t>;
using plcsim::TPpiFault;
using plcsim::TReplyFault;

// Each attempt at a PPI exchange waits this long for the CPU before giving up; Configure passes it
// as the serial timeout.
constexpr int kTimeoutMs = 300;
constexpr int kRetries = 1;
// The longest a failed direct read may take with one retry: (1 + 1) × 300 = 600 ms, a first try
// and one retry that each run out.
constexpr int kBoundMs = (kRetries + 1) * kTimeoutMs;
constexpr int kMarginMs = 1500;  // the link's own connection attempt, or a slow machine
constexpr int kReconnectWaitMs = 8000;
constexpr uint16_t kNoRefresh = 60000;
constexpr int kVMemory = 1;  // V memory is data block 1
// Fills buffers before a read so that any byte the link did not write stays recognisable
// afterwards.
constexpr uint8_t kUntouched = 0xEE;

// Runs a PPI slave behind a pseudo-terminal and drives link 0 against it through the exports. The
// slave is built from the fixture's Memory, Requests, Faults and LineFaults, which the tests then
// set and inspect.
class LinkPpiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto slave = std::make_unique<plcsim::TPpiSlave>(
            plcsim::TPpiContext{Memory, Requests, Faults, LineFaults});
        Host = std::make_unique<plcsim::TLineHost>(std::move(slave));
        // A machine without pseudo-terminals skips these tests rather than failing them.
        if (!Host->Start()) GTEST_SKIP() << "no pseudo-terminal: " << Host->Error();
        // One link, link 0, exists for the whole test; TearDown removes it before the host stops.
        ASSERT_EQ(1, LinkCount(1));
        Configure(kTimeoutMs, 2);
    }

    void TearDown() override {
        LinkCount(0);
        Host->Stop();
    }

    // Sets the serial port to the pseudo-terminal at 9600 baud and makes link 0 a PPI link to an
    // S7-200. Tests call it again to change the timeout or the retry count.
    void Configure(int timeoutMs, int retries) {
        SetConnParamCOM(0, Host->DevicePath().c_str(), 9600, timeoutMs, "", 60000, 0);
        SetLinkParam(0, CV_LINK_PPI, 2, 2, 0, 0, 2, CV_CPU_S7_200, retries, 10, "");
    }

    void OpenConnected() {
        ASSERT_EQ(1, OpenLink(0));
        ASSERT_TRUE(Eventually([] { return IsConnected(0) == 1; }));
    }

    TBytes VBytes(size_t start, size_t count) const {
        TBytes bytes;
        Memory.GetBytes(plcsim::kAreaDataBlock, kVMemory, start, count, bytes);
        return bytes;
    }

    // Counts the setup-communication requests in the log. A link sends one per connection, so 1
    // means the link never reconnected and 2 or more means it did.
    size_t Setups() const {
        size_t count = 0;
        for (const plcsim::TLoggedRequest& request : Requests.Requests())
            count += request.Function == plcsim::kFuncSetupComm ? 1 : 0;
        return count;
    }

    // Polls GetUpdated until the item reports a fresh value or the wait runs out.
    static bool WaitUpdated(uint32_t id, int timeoutMs = 5000) {
        uint8_t updated = 0;
        return Eventually([&] { return GetUpdated(id, &updated) == 1 && updated == 1; }, timeoutMs);
    }

    static bool WaitState(uint32_t id, int32_t state) {
        int32_t now = -1;
        return Eventually([&] { return GetStatus(id, &now) == 1 && now == state; });
    }

    plcsim::TPlcMemory Memory;
    plcsim::TRequestLog Requests;
    plcsim::TSimFaults Faults;
    plcsim::TPpiFaults LineFaults;
    std::unique_ptr<plcsim::TLineHost> Host;
};

TEST_F(LinkPpiTest, CyclicItemsOfTheS7200Areas) {
    Memory.SetBytes(plcsim::kAreaDataBlock, kVMemory, 0, {0x12, 0x34, 0x80, 0x00, 0x00, 0x01});
    Memory.SetBytes(plcsim::kAreaInputs, 0, 2, {0x81});
    Memory.SetBytes(plcsim::kAreaOutputs, 0, 1, {0x42});
    // 0xC3 is 1100 0011, so bit 1 of flag byte 5 is set and item 5 must read 1.
    Memory.SetBytes(plcsim::kAreaFlags, 0, 5, {0xC3});
    Memory.SetBytes(plcsim::kAreaAnalogInputs, 0, 4, {0x7F, 0xFF});
    Memory.SetTimer(3, 0x0102);
    Memory.SetCounter(4, 0x0005);
    ASSERT_TRUE(Register(0, Item(1).At(kVMemory, 0).Typed(CV_TYPE_WORD)));
    ASSERT_TRUE(Register(0, Item(2).At(kVMemory, 2).Typed(CV_TYPE_DWORD)));
    ASSERT_TRUE(Register(0, Item(3).InArea(CV_AREA_INPUTS).At(0, 2).Typed(CV_TYPE_BYTE)));
    ASSERT_TRUE(Register(0, Item(4).InArea(CV_AREA_OUTPUTS).At(0, 1).Typed(CV_TYPE_BYTE)));
    ASSERT_TRUE(Register(0, Item(5).InArea(CV_AREA_FLAGS).At(0, 5).AtBit(1).Typed(CV_TYPE_BIT)));
    ASSERT_TRUE(
        Register(0, Item(6).InArea(CV_AREA_ANALOG_INPUTS_200).At(0, 4).Typed(CV_TYPE_WORD)));
    ASSERT_TRUE(Register(0, Item(7).InArea(CV_AREA_TIMERS).At(0, 3).Typed(CV_TYPE_WORD)));
    ASSERT_TRUE(Register(0, Item(8).InArea(CV_AREA_COUNTERS).At(0, 4).Typed(CV_TYPE_WORD)));
    ASSERT_EQ(1, OpenLink(0));
    for (uint32_t id = 1; id <= 8; ++id) ASSERT_TRUE(WaitUpdated(id)) << id;

    int16_t word = 0;
    int32_t dword = 0;
    uint8_t byte = 0;
    uint8_t bit = 0;
    EXPECT_EQ(1u, ReadWord(1, &word));
    EXPECT_EQ(0x1234, word);
    EXPECT_EQ(1u, ReadDWord(2, &dword));
    // The bytes 80 00 00 01 arrive most significant first, giving 0x80000001, which wraps to a
    // negative int32.
    EXPECT_EQ(static_cast<int32_t>(0x80000001u), dword);
    EXPECT_EQ(1u, ReadByte(3, &byte));
    EXPECT_EQ(0x81, byte);
    EXPECT_EQ(1u, ReadByte(4, &byte));
    EXPECT_EQ(0x42, byte);
    EXPECT_EQ(1u, ReadBool(5, &bit));
    EXPECT_EQ(1, bit);
    EXPECT_EQ(1u, ReadWord(6, &word));
    EXPECT_EQ(0x7FFF, word);
    EXPECT_EQ(1u, ReadWord(7, &word));
    EXPECT_EQ(0x0102, word);
    EXPECT_EQ(1u, ReadWord(8, &word));
    EXPECT_EQ(0x0005, word);

    // A value changed in the CPU reaches the item at a later scan.
    Memory.SetBytes(plcsim::kAreaDataBlock, kVMemory, 0, {0x43, 0x21});
    EXPECT_TRUE(Eventually([&] { return ReadWord(1, &word) == 1 && word == 0x4321; }));
    // A single setup after all these reads shows that the cyclic reads never needed a
    // reconnection.
    EXPECT_EQ(1u, Setups());
    EXPECT_EQ(1u, IsOnLine(0));
}

// What only a PPI line shows of the direct requests (the rest run in
// LinkEveryTransportTest): a bit of the flags, and the most one reply of the
// granted PDU holds, which comes in one frame; more is refused before
// anything is sent.
TEST_F(LinkPpiTest, DirectRequestsOfFlagsAndTheLargestReply) {
    OpenConnected();
    const uint8_t on = 1;
    // Bit address 30 × 8 + 2 = 242 names bit 2 of flag byte 30, so that byte must become 0x04.
    ASSERT_EQ(0, WriteBits(0, CV_AREA_FLAGS, 0, 30 * 8 + 2, 1, &on));
    TBytes flags;
    Memory.GetBytes(plcsim::kAreaFlags, 0, 30, 1, flags);
    EXPECT_EQ(TBytes{0x04}, flags);

    // With a granted PDU of 240, 240 − 18 = 222 bytes is the most that one reply may carry. A read
    // of 223 bytes must fail.
    constexpr int32_t kMostBytes = 240 - 18;
    TBytes pattern(kMostBytes);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7 + 1);
    Memory.SetBytes(plcsim::kAreaDataBlock, kVMemory, 1000, pattern);
    // The buffer holds one byte more than the successful read fills, so its last byte must stay
    // kUntouched.
    TBytes block(kMostBytes + 1, kUntouched);
    const size_t before = Requests.Count();
    EXPECT_EQ(CV_ERR_PDU_SIZE,
              ReadBytes(0, CV_AREA_DB, kVMemory, 1000, kMostBytes + 1, block.data()));
    // An unchanged request count shows that the oversized read was refused before anything went on
    // the line.
    EXPECT_EQ(before, Requests.Count());
    ASSERT_EQ(0, ReadBytes(0, CV_AREA_DB, kVMemory, 1000, kMostBytes, block.data()));
    EXPECT_EQ(pattern, TBytes(block.begin(), block.end() - 1));
}

TEST_F(LinkPpiTest, CpuNotReadyIsPolledUntilItAnswers) {
    OpenConnected();
    LineFaults.SetAckRepeats(5);
    // The poll count taken before the read leaves out the polls of the connection itself.
    size_t pollsBefore = 0;
    Host->WithDevice([&](plcsim::TLineDevice& device) {
        pollsBefore = static_cast<plcsim::TPpiSlave&>(device).Polls();
    });
    Memory.SetBytes(plcsim::kAreaDataBlock, kVMemory, 50, {0x77});
    uint8_t byte = kUntouched;
    ASSERT_EQ(0, ReadBytes(0, CV_AREA_DB, kVMemory, 50, 1, &byte));
    EXPECT_EQ(0x77, byte);
    size_t polls = 0;
    Host->WithDevice([&](plcsim::TLineDevice& device) {
        polls = static_cast<plcsim::TPpiSlave&>(device).Polls() - pollsBefore;
    });
    EXPECT_EQ(6u, polls) << "five answered E5, the sixth fetched the response";
}

TEST_F(LinkPpiTest, QueuedWriteLandsAfterTheLineComesBack) {
    Configure(kTimeoutMs, 2);
    ASSERT_TRUE(Register(0, Item(1).At(kVMemory, 0)));
    ASSERT_TRUE(Register(0, Item(2).At(kVMemory, 20).Refresh(kNoRefresh)));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(WaitUpdated(2));
    // While the line is down, WriteWord still returns 1 and the write waits in the queue until the
    // link can send it.
    LineFaults.DropLine();
    ASSERT_TRUE(Eventually([] { return IsOnLine(0) == 0; }));
    EXPECT_EQ(1u, WriteWord(2, 0x4321));
    LineFaults.RestoreLine();

    // Bytes 43 21 at V20 show the queued word written most significant byte first.
    ASSERT_TRUE(Eventually([&] { return VBytes(20, 2) == TBytes{0x43, 0x21}; }, kReconnectWaitMs));
    EXPECT_TRUE(WaitState(2, CV_STATE_DONE));
    EXPECT_TRUE(Eventually([] { return IsOnLine(0) == 1 && IsConnected(0) == 1; }));
    // A second setup shows that the write landed through a fresh connection.
    EXPECT_GE(Setups(), 2u);
}

TEST_F(LinkPpiTest, CloseLinkStopsAnExchangeTheCpuKeepsPolling) {
    // A 4 s timeout and no retries: a CloseLink that merely waited for the exchange to run out
    // could not finish inside the 3000 ms checked below.
    Configure(4000, 0);
    ASSERT_TRUE(Register(0, Item(1).At(kVMemory, 0)));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(WaitUpdated(1));
    LineFaults.SetFault(TPpiFault::AckForever, plcsim::TPpiFaults::kUntilCleared);
    // The log is cleared so that the wait below counts only a read sent while the CPU answers E5
    // forever.
    Requests.Clear();
    ASSERT_TRUE(Requests.WaitForCount(1, 2000));  // a read is under way

    const auto start = TClock::now();
    EXPECT_EQ(1, CloseLink(0));
    EXPECT_LT(MsSince(start), 3000);
    EXPECT_EQ(0, LinkOpened(0));
    EXPECT_EQ(0u, IsConnected(0));
}

// A CPU or line that misbehaves at one direct read of a connected link; the
// fault lasts until cleared, so the reconnection inside the request meets it too.
struct TFaultRow {
    const char* Name;
    TPpiFault Line;
    TReplyFault Reply;
    int Result;
};

// Builds the fault cases. Every fault lasts until cleared, so the retries and any reconnection
// meet it too. A garbled prefix still yields CV_OK, and so does the last row, whose reply fault
// sets only a count.
std::vector<TFaultRow> FaultRows() {
    const TReplyFault none;
    const TReplyFault persistent = TReplyFault().Times(TReplyFault::kUntilCleared);
    return {
        {"silence", TPpiFault::Silent, none, CV_ERR_TIMEOUT},
        {"wrong end byte", TPpiFault::WrongEndByte, none, CV_ERR_END_DELIMITER},
        {"wrong checksum", TPpiFault::WrongChecksum, none, CV_ERR_CHECKSUM},
        {"E5 without end", TPpiFault::AckForever, none, CV_ERR_TIMEOUT},
        {"frame cut in the middle", TPpiFault::CutFrame, none, CV_ERR_TIMEOUT},
        {"garbage before the response", TPpiFault::GarbageBetween, none, CV_OK},
        {"response for another station", TPpiFault::OtherStation, none, CV_ERR_TIMEOUT},
        {"length bytes differ", TPpiFault::LengthMismatch, none, CV_ERR_SHORT_PACKET},
        {"header error", TPpiFault::None,
         TReplyFault::HeaderError(0x81, 0x04).Times(TReplyFault::kUntilCleared), 0x8104},
        {"item return code", TPpiFault::None,
         TReplyFault::ItemReturnCode(0x0A).Times(TReplyFault::kUntilCleared), 10},
        {"none", TPpiFault::None, persistent, CV_OK},
    };
}

TEST_F(LinkPpiTest, EachFaultEndsInItsCodeWithinTheTimeOut) {
    TBytes pattern(64);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 37 + 11);
    Memory.SetBytes(plcsim::kAreaDataBlock, kVMemory, 0, pattern);
    for (const TFaultRow& row : FaultRows()) {
        SCOPED_TRACE(row.Name);
        // A fresh link for each row keeps a previous row's state from leaking into this one.
        LinkCount(0);
        ASSERT_EQ(1, LinkCount(1));
        Configure(kTimeoutMs, kRetries);
        OpenConnected();
        TReplyFault reply = row.Reply;
        // The reply fault is limited to read requests, so other requests, such as a setup, are
        // answered as usual.
        Faults.SetReplyFault(reply.OnlyFunction(plcsim::kFuncReadVar));
        LineFaults.SetFault(row.Line, plcsim::TPpiFaults::kUntilCleared);
        TBytes bytes(8, kUntouched);
        const auto start = TClock::now();
        // Asks for 6 bytes from V8 into an 8-byte buffer. On success the buffer holds bytes 8 to
        // 13 of the pattern and two kUntouched; on failure all 8 bytes must stay kUntouched.
        const int32_t result = ReadBytes(0, CV_AREA_DB, kVMemory, 8, 6, bytes.data());
        const int64_t took = MsSince(start);
        EXPECT_EQ(row.Result, result);
        // 600 ms of timeouts plus a 1500 ms margin, so the bound is 2100 ms.
        EXPECT_LT(took, kBoundMs + kMarginMs);
        TBytes expected =
            result == 0 ? TBytes(pattern.begin() + 8, pattern.begin() + 14) : TBytes(6, kUntouched);
        expected.resize(8, kUntouched);
        EXPECT_EQ(expected, bytes) << "only the CPU's bytes at the address asked for";
        Faults.Clear();
        LineFaults.Clear();
        // The link recovers once the CPU behaves.
        EXPECT_EQ(0, ReadBytes(0, CV_AREA_DB, kVMemory, 8, 6, bytes.data()));
    }
}

TEST_F(LinkPpiTest, ErrorTextsOfThePpiCodes) {
    char text[256] = {};
    GetErrorString(0, CV_ERR_END_DELIMITER, text);
    EXPECT_STREQ("PPI frame without end delimiter", text);
    GetErrorString(0, CV_ERR_CHECKSUM, text);
    EXPECT_STREQ("PPI frame checksum error", text);
}

// The same link through the simulated Hayes modem, the PPI slave behind it.
class LinkPpiModemTest : public ::testing::Test {
  protected:
    // The host runs the simulated Hayes modem, with the PPI slave behind it. The "modem:" prefix
    // on the device path makes link 0 dial before it talks PPI.
    void SetUp() override {
        auto slave = std::make_unique<plcsim::TPpiSlave>(
            plcsim::TPpiContext{Memory, Requests, Faults, LineFaults});
        Host = std::make_unique<plcsim::TLineHost>(
            std::make_unique<plcsim::THayesModem>(std::move(slave)));
        if (!Host->Start()) GTEST_SKIP() << "no pseudo-terminal: " << Host->Error();
        ASSERT_EQ(1, LinkCount(1));
        const std::string port = "modem:" + Host->DevicePath();
        SetConnParamCOM(0, port.c_str(), 9600, kTimeoutMs, "0123", 2000, 0);
        SetLinkParam(0, CV_LINK_PPI, 2, 2, 0, 0, 2, CV_CPU_S7_200, kRetries, 10, "");
    }

    void TearDown() override {
        LinkCount(0);
        Host->Stop();
    }

    // Runs fn on the modem inside Host->WithDevice and returns its result. The result is built
    // empty first and assigned inside, so fn's return type must be default-constructible. The cast
    // takes the device to be the THayesModem that SetUp installed.
    template <typename Fn>
    auto WithModem(Fn&& fn) {
        decltype(fn(std::declval<plcsim::THayesModem&>())) result{};
        Host->WithDevice([&](plcsim::TLineDevice& device) {
            result = fn(static_cast<plcsim::THayesModem&>(device));
        });
        return result;
    }

    plcsim::TPlcMemory Memory;
    plcsim::TRequestLog Requests;
    plcsim::TSimFaults Faults;
    plcsim::TPpiFaults LineFaults;
    std::unique_ptr<plcsim::TLineHost> Host;
};

TEST_F(LinkPpiModemTest, DialsThenCarriesTheLinkAndHangsUpOnClose) {
    Memory.SetBytes(plcsim::kAreaDataBlock, kVMemory, 0, {0x12, 0x34});
    ASSERT_TRUE(Register(0, Item(1).At(kVMemory, 0).Typed(CV_TYPE_WORD)));
    ASSERT_EQ(1, OpenLink(0));
    uint8_t updated = 0;
    ASSERT_TRUE(Eventually([&] { return GetUpdated(1, &updated) == 1 && updated == 1; }));
    int16_t word = 0;
    EXPECT_EQ(1u, ReadWord(1, &word));
    EXPECT_EQ(0x1234, word);
    // Exactly one connected call carried the first cyclic read.
    EXPECT_EQ(1, WithModem([](plcsim::THayesModem& modem) { return modem.CallsConnected(); }));
    const std::vector<std::string> commands =
        WithModem([](plcsim::THayesModem& modem) { return modem.Commands(); });
    bool dialled = false;
    // A command that starts with ATD is a dial command.
    for (const std::string& command : commands) dialled |= command.rfind("ATD", 0) == 0;
    EXPECT_TRUE(dialled);

    const uint8_t written[] = {0xA5, 0x5A};
    ASSERT_EQ(0, WriteBytes(0, CV_AREA_DB, kVMemory, 10, 2, written));
    TBytes bytes;
    Memory.GetBytes(plcsim::kAreaDataBlock, kVMemory, 10, 2, bytes);
    EXPECT_EQ((TBytes{0xA5, 0x5A}), bytes);

    EXPECT_EQ(1, CloseLink(0));
    // After CloseLink the modem leaves its call, which shows that the link hung up.
    EXPECT_TRUE(Eventually(
        [&] { return !WithModem([](plcsim::THayesModem& modem) { return modem.InCall(); }); }));
}


// CloseLink while the exchange thread waits for a response that never comes:
// the hang-up talks on the port only after the exchange has left it
// (ThreadSanitizer sees two readers otherwise), and the call still ends.
TEST_F(LinkPpiModemTest, CloseLinkDuringAWaitedResponseHangsUpAfterTheExchangeStops) {
    ASSERT_TRUE(Register(0, Item(1).At(kVMemory, 0)));
    ASSERT_EQ(1, OpenLink(0));
    uint8_t updated = 0;
    ASSERT_TRUE(Eventually([&] { return GetUpdated(1, &updated) == 1 && updated == 1; }));
    LineFaults.SetFault(TPpiFault::AckForever, plcsim::TPpiFaults::kUntilCleared);
    Requests.Clear();
    // Asks for a read of item 1 while every poll gets E5, so an exchange is left waiting when
    // CloseLink comes.
    ASSERT_EQ(1u, SetStatus(1, CV_STATE_READ));
    ASSERT_TRUE(Requests.WaitForCount(1, 2000));  // a read is under way

    const auto start = TClock::now();
    EXPECT_EQ(1, CloseLink(0));
    // The bound 3 × (600 + 2000) = 7800 ms leaves room for the exchange to stop and then for the
    // hang-up on the port.
    EXPECT_LT(MsSince(start), 3 * (kBoundMs + 2000));
    EXPECT_EQ(0, LinkOpened(0));
    EXPECT_TRUE(Eventually(
        [&] { return !WithModem([](plcsim::THayesModem& modem) { return modem.InCall(); }); }));
}

}  // namespace
}  // namespace corvane::testing
