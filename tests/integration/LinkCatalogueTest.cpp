// The catalogue of misbehaving peers: one row per behaviour, each met by the
// direct requests and by the cyclic reads of a link's exchange thread. For
// every row: the result code, the time to failure within (Retries + 1) x
// TimeoutMs, no hang, and no value handed out that is not the PLC's bytes at
// the address asked for (every byte of DB1 differs from its neighbours).
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "LinkSimFixture.h"
#include "TestSocket.h"

namespace corvane::testing {
namespace {

using TClock = std::chrono::steady_clock;
using TBytes = std::vector<uint8_t>;
using plcsim::TReplyFault;
using plcsim::TSilentStep;

constexpr int kTimeoutMs = 250;
constexpr int kRetries = 1;
constexpr int kBoundMs = (kRetries + 1) * kTimeoutMs;
constexpr int kMarginMs = 400;  // a slow machine, or wine
constexpr int kOk = 0;
constexpr int kUntilCleared = TReplyFault::kUntilCleared;
constexpr int kAnyFunction = TReplyFault::kAnyFunction;

// DB1 byte i: no two bytes within 256 of each other are equal.
uint8_t PatternAt(size_t i) {
    return static_cast<uint8_t>(i * 37 + 11 + (i >> 8) * 101);
}

enum class TService {
    ReadBytes,
    WriteBytes,
    ReadBits,
    WriteBits,
    WriteWordMask,
    ReadDBLength,
    ReadPLCTime
};
constexpr TService kServices[] = {
    TService::ReadBytes,     TService::WriteBytes,   TService::ReadBits,   TService::WriteBits,
    TService::WriteWordMask, TService::ReadDBLength, TService::ReadPLCTime};

const char* NameOf(TService service) {
    switch (service) {
        case TService::ReadBytes:
            return "ReadBytes";
        case TService::WriteBytes:
            return "WriteBytes";
        case TService::ReadBits:
            return "ReadBits";
        case TService::WriteBits:
            return "WriteBits";
        case TService::WriteWordMask:
            return "WriteWordMask";
        case TService::ReadDBLength:
            return "ReadDBLength";
        case TService::ReadPLCTime:
            return "ReadPLCTime";
    }
    return "?";
}

uint8_t FunctionOf(TService service) {
    switch (service) {
        case TService::WriteBytes:
        case TService::WriteBits:
            return plcsim::kFuncWriteVar;
        case TService::ReadDBLength:
        case TService::ReadPLCTime:
            return plcsim::kFuncUserData;
        default:
            return plcsim::kFuncReadVar;
    }
}

// What happens before the request meets the fault.
enum class TLead {
    None,
    PeerLeaves,       // the peer closes the connection at the request: the reconnection meets it
    FirstConnection,  // armed before OpenLink: the link's first connection meets it
};

struct TRow {
    const char* Name;
    TReplyFault Fault;  // on replies to the service's function unless it names one
    int Direct;         // result of every direct request
    int Cyclic;         // an item's error code after its read failed; kOk: it never fails
    TLead Lead = TLead::None;
    TSilentStep Silent = TSilentStep::Never;
    bool NeedsResets = false;
    bool VarServicesOnly = false;  // the fault spoils read and write replies only
};

TReplyFault Persistent(TReplyFault fault) {
    return fault.Times(kUntilCleared);
}

// Builds the table. Codes: 1004 the stream is out of step or a frame cut
// short, 1005 nothing (whole) in time or the peer closed, 1000 no connection.
std::vector<TRow> Catalogue() {
    const TReplyFault none;
    return {
        // Framing that is odd but whole: taken.
        {"TPKT split in two", Persistent(TReplyFault::Split(2, 30)), kOk, kOk},
        // A dozen pieces well inside the time-out, also on a slow machine.
        {"bytes trickling in within the time-out", Persistent(TReplyFault::Split(12, 5)), kOk, kOk},
        {"TPKT padded past the PDU", Persistent(TReplyFault::OverlongFrame(200)), kOk, kOk},
        {"one empty data TPDU first", Persistent(TReplyFault::EmptyDataFirst(1)), kOk, kOk},
        {"duplicated reply", Persistent(TReplyFault::Duplicate()), kOk, kOk},
        {"previous reply again first", Persistent(TReplyFault::StaleFirst()), kOk, kOk},
        // Frames that cannot be taken.
        {"bytes trickling past the time-out", Persistent(TReplyFault::Split(1000, 40)), 1004, 1004},
        {"short TPKT", Persistent(TReplyFault::ShortFrame(16)), 1004, 1004},
        {"TPKT header cut short", Persistent(TReplyFault::ShortFrame(3)), 1004, 1004},
        {"frame shorter than its TPKT length", Persistent(TReplyFault::TruncatedFrame(20)), 1004,
         1004},
        {"overlong TPKT", Persistent(TReplyFault::OverlongFrame(3000)), 1004, 1004},
        {"connection confirm for a data TPDU", Persistent(TReplyFault::WrongTpdu(0xD0)), 1004,
         1004},
        {"disconnect request for a data TPDU", Persistent(TReplyFault::WrongTpdu(0x80)), 1004,
         1004},
        {"S7 lengths past the frame", Persistent(TReplyFault::LengthsPastFrame()), 1004, 1004},
        {"two empty data TPDUs", Persistent(TReplyFault::EmptyDataFirst(2)), 1004, 1004},
        {"noise", Persistent(TReplyFault::Garbage(64)), 1004, 1004},
        // Replies that are not the answer.
        {"reference never sent", Persistent(TReplyFault::WrongReference(0x4000)), 1004, 1004},
        // The previous request's reference (the setup's on a fresh connection) is
        // stale: skipped, and no answer comes.
        {"reply to the request before", Persistent(TReplyFault::WrongReference(-1)), 1005, 1005},
        {"wrong function", Persistent(TReplyFault::WrongFunction()), 1002, 1002},
        {"item count 0", Persistent(TReplyFault::ItemCount(0)), 1004, 1004},
        // The cyclic request carries four items: a count of 2 answers the
        // first two, and the others go again two to a request, which it answers.
        {"item count 2 for 1", Persistent(TReplyFault::ItemCount(2)), 1004, kOk, TLead::None,
         TSilentStep::Never, false, true},
        // Errors the PLC reports.
        {"header error class 0x81", Persistent(TReplyFault::HeaderError(0x81, 0x04)), 0x8104,
         0x8104},
        {"header error class 0x85", Persistent(TReplyFault::HeaderError(0x85, 0x00)), 0x8500,
         0x8500},
        {"item return code 0x0A", Persistent(TReplyFault::ItemReturnCode(0x0A)), 10, 10},
        // Silence and a peer that goes.
        {"silence", Persistent(TReplyFault::Stall(5000)), 1005, 1005},
        {"late reply, one attempt", TReplyFault::Stall(kTimeoutMs + 100), kOk, kOk},
        {"late setup reply on reconnection",
         TReplyFault::Stall(kTimeoutMs + 100).OnlyFunction(plcsim::kFuncSetupComm), kOk, kOk,
         TLead::PeerLeaves},
        {"silent after accept on reconnection", none, 1005, 1005, TLead::PeerLeaves,
         TSilentStep::AfterAccept},
        {"silent after the connection confirm on reconnection", none, 1005, 1005, TLead::PeerLeaves,
         TSilentStep::AfterConfirm},
        {"peer closes at the request, answers on reconnection", none, kOk, kOk, TLead::PeerLeaves},
        // Never connected: no exchange took place (-1 from ReadDBLength and the clock).
        {"silent after accept on the first connection", none, 1000, 1000, TLead::FirstConnection,
         TSilentStep::AfterAccept},
        {"silent after the connection confirm on the first connection", none, 1000, 1000,
         TLead::FirstConnection, TSilentStep::AfterConfirm},
        {"reset mid-reply", Persistent(TReplyFault::ResetMidReply(12)), 1004, 1004, TLead::None,
         TSilentStep::Never, true},
    };
}

class LinkCatalogueTest : public LinkSimTest {
  protected:
    void SetUp() override {
        LinkSimTest::SetUp();
        TBytes pattern(1024);
        for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = PatternAt(i);
        Sim->Memory().SetBytes(kSimDbArea, 1, 0, pattern);
        ASSERT_TRUE(Sim->Memory().SetClock({2019, 7, 14, 9, 26, 53, 250}, false));
        Configure(kTimeoutMs, kRetries);
    }

    // A fresh link 0: no retry delay, no item, nothing queued from the row before.
    void FreshLink() {
        LinkCount(0);
        ASSERT_EQ(1, LinkCount(1));
        Configure(kTimeoutMs, kRetries);
    }

    void Arm(const TRow& row, uint8_t function) {
        TReplyFault fault = row.Fault;
        if (fault.Function == kAnyFunction) fault.OnlyFunction(function);
        Sim->Faults().SetReplyFault(fault);
        Sim->Faults().SetSilentAfter(row.Silent);
        if (row.Lead == TLead::PeerLeaves) Sim->Faults().CloseAfter(0);
    }

    // One direct request of the service at an address of its own; checks what
    // it handed back against the simulator's bytes. Returns the result.
    int32_t Call(TService service, int round) {
        const int start = 16 + 24 * (round % 20);
        switch (service) {
            case TService::ReadBytes: {
                TBytes bytes(8, kUntouched);
                const int32_t result = ReadBytes(0, CV_AREA_DB, 1, start, 6, bytes.data());
                TBytes expected = result == kOk ? SimBytes(1, start, 6) : TBytes(6, kUntouched);
                expected.resize(8, kUntouched);
                EXPECT_EQ(expected, bytes) << "at " << start;
                return result;
            }
            case TService::WriteBytes: {
                const TBytes values = {static_cast<uint8_t>(round), 0x5A, 0xC3};
                const int at = 600 + 4 * (round % 100);
                const int32_t result = WriteBytes(0, CV_AREA_DB, 1, at, 3, values.data());
                if (result == kOk) {
                    EXPECT_EQ(values, SimBytes(1, at, 3));
                }
                return result;
            }
            case TService::ReadBits: {
                const int bit = round % 8;
                uint8_t value[2] = {kUntouched, kUntouched};
                const int32_t result = ReadBits(0, CV_AREA_DB, 1, start * 8 + bit, 1, value);
                const uint8_t expected = static_cast<uint8_t>(SimBytes(1, start, 1)[0] >> bit & 1);
                EXPECT_EQ(result == kOk ? expected : kUntouched, value[0]);
                EXPECT_EQ(kUntouched, value[1]);
                return result;
            }
            case TService::WriteBits: {
                const int at = 1000 + round % 20;
                const uint8_t before = SimBytes(1, at, 1)[0];
                const int bit = round % 8;
                const uint8_t value = static_cast<uint8_t>(~before >> bit & 1);
                const int32_t result = WriteBits(0, CV_AREA_DB, 1, at * 8 + bit, 1, &value);
                const uint8_t flipped = static_cast<uint8_t>(before ^ (1 << bit));
                if (result == kOk) {
                    EXPECT_EQ(flipped, SimBytes(1, at, 1)[0]);
                }
                return result;
            }
            case TService::WriteWordMask: {
                // The fault spoils the reading half: nothing is written when it fails.
                const int at = 900 + 2 * (round % 40);
                const uint16_t before = PlcWord(SimBytes(1, at, 2).data());
                const uint16_t mask = static_cast<uint16_t>(1u << (round % 16));
                const int32_t result = WriteWordMask(0, CV_AREA_DB, 1, at, CV_MASK_OR, mask);
                const uint16_t expected = result == kOk ? before | mask : before;
                EXPECT_EQ(expected, PlcWord(SimBytes(1, at, 2).data()));
                return result;
            }
            case TService::ReadDBLength: {
                int16_t length = -7;
                const int32_t result = ReadDBLength(0, &length, 10);
                EXPECT_EQ(result == kOk ? 100 : -7, length);
                return result;
            }
            case TService::ReadPLCTime: {
                CvSystemTime time{};
                const int32_t result = ReadPLCTime(0, &time);
                if (result == kOk) {
                    EXPECT_EQ(2019, time.wYear);
                    EXPECT_EQ(53, time.wSecond);
                    EXPECT_EQ(250, time.wMilliseconds);
                }
                return result;
            }
        }
        return -1;
    }

    void RunDirect(const TRow& row, TService service, int round) {
        SCOPED_TRACE(NameOf(service));
        FreshLink();
        if (row.Lead == TLead::FirstConnection) {
            Arm(row, FunctionOf(service));
            ASSERT_EQ(1, OpenLink(0));
        } else {
            ASSERT_EQ(1, OpenLink(0));
            ASSERT_TRUE(Eventually([] { return IsConnected(0) == 1; }));
            Arm(row, FunctionOf(service));
        }
        const auto start = TClock::now();
        // A userdata service that never got to exchange gives -1.
        const bool userData = FunctionOf(service) == plcsim::kFuncUserData;
        EXPECT_EQ(userData && row.Direct == 1000 ? -1 : row.Direct, Call(service, round));
        // On a link that is still making its first connection the request
        // shares that attempt's outcome: the same bound.
        EXPECT_LT(MsSince(start), kBoundMs + kMarginMs);
        Sim->Faults().Clear();
        // Whatever the peer left in the stream, the next request is in step.
        EXPECT_EQ(kOk, Call(service, round + 1));
    }

    // Items of DB1 read by the exchange thread in merged batches.
    static constexpr int kItemStarts[] = {0, 2, 6, 10, 64, 66};

    // Every item that holds a value holds its own address's bytes.
    void ExpectItemsHoldTheirOwnBytes() {
        for (size_t i = 0; i < std::size(kItemStarts); ++i) {
            int16_t value = 0;
            if (!ReadWord(static_cast<uint32_t>(i + 1), &value)) continue;
            const TBytes plc = SimBytes(1, kItemStarts[i], 2);
            EXPECT_EQ(PlcWord(plc.data()), static_cast<uint16_t>(value)) << kItemStarts[i];
        }
    }

    void RegisterItems() {
        for (size_t i = 0; i < std::size(kItemStarts); ++i)
            ASSERT_TRUE(Register(0, Item(static_cast<uint32_t>(i + 1)).At(1, kItemStarts[i])));
    }

    void RunCyclic(const TRow& row) {
        SCOPED_TRACE("cyclic");
        FreshLink();
        RegisterItems();
        ASSERT_EQ(1, OpenLink(0));
        for (size_t i = 0; i < std::size(kItemStarts); ++i)
            ASSERT_TRUE(WaitUpdated(static_cast<uint32_t>(i + 1)));
        const size_t readsBefore = Reads(1).size();
        Arm(row, plcsim::kFuncReadVar);
        // Until the first item failed, or enough reads went by to be sure none does.
        const bool failed = Eventually(
            [&] {
                ExpectItemsHoldTheirOwnBytes();
                uint16_t errors = 0;
                return (GetErrorCount(1, &errors) && errors > 0) ||
                       (row.Cyclic == kOk && Reads(1).size() >= readsBefore + 8);
            },
            kBoundMs + kMarginMs + 2000);
        EXPECT_TRUE(failed) << "neither an error nor enough reads: "
                            << Reads(1).size() - readsBefore;
        EXPECT_EQ(row.Cyclic, ErrorCodeOf(1));
        // An item error gives the item up at once; a link error leaves it wanted.
        if (row.Cyclic > 255) {
            EXPECT_EQ(CV_STATE_READ, StateOf(1));
        } else if (row.Cyclic != kOk) {
            EXPECT_EQ(CV_STATE_IDLE, StateOf(1));
        }
        ExpectItemsHoldTheirOwnBytes();
        Sim->Faults().Clear();
        CloseLink(0);
    }

    // A link that never got connected leaves its items wanted, without an
    // error, at their starting zeros; once the peer answers they are read.
    void RunCyclicUnconnected(const TRow& row) {
        SCOPED_TRACE("cyclic, first connection");
        FreshLink();
        RegisterItems();
        Arm(row, plcsim::kFuncReadVar);
        ASSERT_EQ(1, OpenLink(0));
        const bool connected = Eventually([] { return IsConnected(0) == 1; }, kBoundMs + kMarginMs);
        EXPECT_FALSE(connected);
        for (size_t i = 0; i < std::size(kItemStarts); ++i) {
            const auto id = static_cast<uint32_t>(i + 1);
            int16_t value = -1;
            EXPECT_TRUE(ReadWord(id, &value));
            EXPECT_EQ(0, value);
            EXPECT_EQ(0, ErrorCodeOf(id));
            EXPECT_EQ(CV_STATE_READ, StateOf(id));
        }
        Sim->Faults().Clear();
        for (size_t i = 0; i < std::size(kItemStarts); ++i)
            EXPECT_TRUE(WaitUpdated(static_cast<uint32_t>(i + 1)));
        ExpectItemsHoldTheirOwnBytes();
        CloseLink(0);
    }
};

constexpr int LinkCatalogueTest::kItemStarts[];

TEST_F(LinkCatalogueTest, EveryMisbehavingPeerGivesItsCodeInTimeAndNoForeignValue) {
    const bool resets = testsupport::PeersSeeResets();
    int round = 0;
    for (const TRow& row : Catalogue()) {
        SCOPED_TRACE(row.Name);
        if (row.NeedsResets && !resets) continue;  // a reset shows as an orderly end (wine)
        for (const TService service : kServices) {
            if (row.VarServicesOnly && FunctionOf(service) == plcsim::kFuncUserData) continue;
            RunDirect(row, service, round);
            round += 2;
        }
        if (row.Lead == TLead::FirstConnection) {
            RunCyclicUnconnected(row);
        } else {
            RunCyclic(row);
        }
    }
}

}  // namespace
}  // namespace corvane::testing
