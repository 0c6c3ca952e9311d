/*
 * Tests TKyCommModem's own failure handling by giving it a scripted TSerialDevice instead of a
 * real line. Each test fills a TScript with the answers the device will give. It then opens a
 * TScriptedPort, whose OpenDevice hook wraps that script, and checks the port's result,
 * LastErrorText and LastErrorCode against what the device was told to do. The device fails the one
 * chosen opening step with code 1000 plus that step's index. It answers reads and writes
 * alternately from two scripted results, and fails every modem-line call as a pseudo-terminal
 * would. The script is held by reference, so a test reads the device's counters and recorded calls
 * straight from it after each port call.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/SerialDevice.h"
#include "serial/KyCommModem.h"

namespace corvane::testing {
namespace {

using platform::TSerialIo;
using platform::TSerialIoStatus;
using platform::TSerialResult;
using platform::TSerialWait;
using platform::TSerialWaitStatus;

// The opening steps in their order; a scripted device fails the one chosen.
enum TStep { kCharacter, kQueues, kTimeouts, kMask, kGetState, kSetState, kPurge, kWakeup, kNone };

// What a scripted device did and will answer.
struct TScript {
    // With kNone, no opening step fails.
    TStep FailingStep = kNone;
    // Call n of Read is answered by Reads[n % 2], so a port that retries gets the second entry,
    // and a third call would get the first again.
    TSerialIo Reads[2] = {};
    TSerialIo Writes[2] = {};
    // Every Wait call returns this, whatever time-out it was given.
    TSerialWait Wait{};
    int ReadCalls = 0;
    int WriteCalls = 0;
    int BreakClears = 0;
    int QueueQueries = 0;
    // The default 4 is one of the flags that the line-error test counts. The WaitEvents test
    // expects it in status.Errors.
    uint32_t Errors = 4;                            // the error flags every queue query reports
    // Each entry records one SetDtr or SetRts call and the level that was asked for, even though
    // the call fails.
    std::vector<std::pair<char, bool>> ModemLines;  // 'D' DTR, 'R' RTS, in call order
    bool Closed = false;
};

class TScriptedDevice : public platform::TSerialDevice {
  public:
    explicit TScriptedDevice(TScript& script) : Script(script) {}

    // Each opening step goes through Step, so any one of them can be made to fail by setting
    // FailingStep.
    TSerialResult CheckCharacterDevice() override { return Step(kCharacter); }
    TSerialResult SetQueueSizes(uint32_t, uint32_t) override { return Step(kQueues); }
    TSerialResult SetImmediateReads() override { return Step(kTimeouts); }
    TSerialResult SetEventMask(uint32_t) override { return Step(kMask); }
    TSerialResult ReadLineSettings() override { return Step(kGetState); }
    TSerialResult ApplyLineSettings(const platform::TSerialLine&) override {
        return Step(kSetState);
    }
    TSerialResult Purge() override { return Step(kPurge); }
    TSerialResult CreateWakeup() override { return Step(kWakeup); }
    // Fails as on a pseudo-terminal, which has no modem lines.
    TSerialResult SetDtr(bool on) override {
        Script.ModemLines.emplace_back('D', on);
        // Returns the same failure, with code 50, on every call, whatever the level.
        return {false, 50};
    }
    TSerialResult SetRts(bool on) override {
        Script.ModemLines.emplace_back('R', on);
        return {false, 50};
    }
    TSerialResult ClearBreak() override {
        ++Script.BreakClears;
        return {true, 0};
    }
    TSerialResult QueryQueues(platform::TSerialQueues& queues) override {
        ++Script.QueueQueries;
        // The test of WaitEvents expects 7 as status.InQueue and Errors as status.Errors.
        queues = {Script.Errors, 7, 9};
        return {true, 0};
    }
    TSerialIo Read(uint8_t* buffer, uint32_t size, uint32_t) override {
        // Writes the bytes 0, 1, 2 and so on into the buffer, at most size of them. The scripted
        // Count is returned as it is, even when it is larger than size.
        const TSerialIo io = Script.Reads[Script.ReadCalls++ % 2];
        for (uint32_t i = 0; i < io.Count && i < size; ++i) buffer[i] = static_cast<uint8_t>(i);
        return io;
    }
    TSerialIo Write(const uint8_t*, uint32_t, uint32_t) override {
        // The data is ignored; only the scripted answer and the call count matter.
        return Script.Writes[Script.WriteCalls++ % 2];
    }
    TSerialWait Wait(uint32_t) override { return Script.Wait; }
    void Wake() override {}
    TSerialResult Close() override {
        Script.Closed = true;
        return {true, 0};
    }

  private:
    TSerialResult Step(TStep step) {
        // For example, kMask (index 3) fails with code 1003, which lets the test tell the steps
        // apart by their codes.
        if (step == Script.FailingStep) return {false, 1000u + step};
        return {true, 0};
    }
    TScript& Script;
};

// A port whose device is scripted, so every failure path of the port's own
// logic can be reached.
class TScriptedPort : public TKyCommModem {
  public:
    // The lambda keeps a reference to script, so the script must outlive the port. It reports
    // success and hands over a new device on every open.
    explicit TScriptedPort(TScript& script) {
        OpenDevice = [&script](const std::string&, TSerialResult& result) {
            result = {true, 0};
            return std::unique_ptr<platform::TSerialDevice>(new TScriptedDevice(script));
        };
    }
};

struct TStepCase {
    TStep Step;
    const char* Text;
};

// For each step that fails, Open must fail with that step's text, leave the port closed, and still
// close the device. The wakeup step leaves an empty text, and its code is not checked.
TEST(KyCommPortStepsTest, EachFailedOpeningStepHasItsText) {
    const TStepCase cases[] = {
        {kCharacter, "NOT IS FILE_TYPE_CHAR"},
        {kQueues, "SetupComm()"},
        {kTimeouts, "SetCommTimeouts()"},
        {kMask, "SetCommMask()"},
        {kGetState, "GetCommState()"},
        {kSetState, "SetCommState()"},
        {kPurge, "PurgeComm()"},
        {kWakeup, ""},
    };
    for (const TStepCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TScript script;
        script.FailingStep = c.Step;
        TScriptedPort port(script);
        EXPECT_FALSE(port.Open());
        EXPECT_EQ(port.LastErrorText, c.Text);
        if (c.Step != kWakeup) {
            EXPECT_EQ(port.LastErrorCode, 1000u + c.Step);
        }
        EXPECT_FALSE(port.IsOpen());
        EXPECT_TRUE(script.Closed);
    }
    TScript script;
    TScriptedPort port(script);
    // Opening with no failing step must succeed even though SetDtr and SetRts both fail.
    EXPECT_TRUE(port.Open());  // the modem lines it lacks do not matter
}

struct TTransferCase {
    TSerialIo First;
    TSerialIo Second;
    int Result;
    int Calls;
    const char* ReadText;
    const char* WriteText;
    uint32_t Code;
};

constexpr TSerialIo Done(uint32_t count) {
    return {TSerialIoStatus::Done, count, 0};
}
constexpr TSerialIo Failed(TSerialIoStatus status, uint32_t count, uint32_t error) {
    return {status, count, error};
}

TEST(KyCommPortStepsTest, ReadAndWriteNameTheirFailures) {
    using S = TSerialIoStatus;
    // First and Second are the answers to the first and second device call. Result is the byte
    // count, and Calls is how many device calls each transfer made. For example, Aborted then
    // Done(8) takes a second call and returns 8, yet keeps "Read aborted" with code 995. When both
    // calls fail, the second call's code (32, 23) is the one that is left. NoEvent ends after one
    // call with no text.
    const TTransferCase cases[] = {
        {Done(8), Done(0), 8, 1, "", "", 0},
        {Failed(S::Aborted, 0, 995), Done(8), 8, 2, "Read aborted", "Write aborted", 995},
        {Failed(S::Incomplete, 3, 996), Done(8), 3, 1, "Read incomplete", "Write incomplete", 996},
        {Failed(S::CompletionFailed, 0, 31), Failed(S::CompletionFailed, 0, 32), 0, 2,
         "GetOverlappedResults in Read()", "GetOverlappedResults in Write()", 32},
        {Failed(S::TimedOut, 0, 997), Failed(S::TimedOut, 0, 997), 0, 2, "Wait Timeout in Read()",
         "Wait Timeout in Write()", 997},
        {Failed(S::WaitFailed, 0, 6), Failed(S::WaitFailed, 0, 6), 0, 2, "Wait Failed in Read()",
         "Wait Failed in Write()", 6},
        {Failed(S::WaitUnexpected, 0, 0), Failed(S::WaitUnexpected, 0, 0), 0, 2,
         "WaitForMultipleObjects in Read()", "WaitForMultipleObjects in Write()", 0},
        {Failed(S::Refused, 0, 22), Failed(S::Refused, 0, 23), 0, 2, "Error in Read()",
         "Error in Write()", 23},
        {Failed(S::NoEvent, 0, 8), Done(8), 0, 1, "", "", 0},
    };
    for (const TTransferCase& c : cases) {
        SCOPED_TRACE(c.ReadText);
        TScript script;
        // Reads and writes get the same answers, and the script counts them apart, so one case
        // checks both directions.
        script.Reads[0] = script.Writes[0] = c.First;
        script.Reads[1] = script.Writes[1] = c.Second;
        TScriptedPort port(script);
        ASSERT_TRUE(port.Open());
        uint8_t buffer[8] = {};
        EXPECT_EQ(port.Read(buffer, 8, 8), c.Result);
        EXPECT_EQ(script.ReadCalls, c.Calls);
        EXPECT_EQ(port.LastErrorText, c.ReadText);
        EXPECT_EQ(port.LastErrorCode, c.Code);
        EXPECT_EQ(port.Write(buffer, 8), c.Result);
        EXPECT_EQ(script.WriteCalls, c.Calls);
        EXPECT_EQ(port.LastErrorText, c.WriteText);
        EXPECT_EQ(port.LastErrorCode, c.Code);
    }
}

TEST(KyCommPortStepsTest, ATimedOutTransferClearsTheBreakState) {
    TScript script;
    script.Reads[0] = script.Reads[1] = Failed(TSerialIoStatus::TimedOut, 0, 997);
    TScriptedPort port(script);
    ASSERT_TRUE(port.Open());
    // Counted after Open, so that only the clears caused by the timed-out read are compared.
    const int clearsAfterOpen = script.BreakClears;
    uint8_t byte = 0;
    EXPECT_EQ(port.Read(&byte, 1, 1), 0);
    // Both scripted reads time out; the read returns 0 and leaves two more break clears than the
    // open did.
    EXPECT_EQ(script.BreakClears - clearsAfterOpen, 2);
}

TEST(KyCommPortStepsTest, ShortWritesSayWhetherAnErrorCameFirst) {
    struct TCase {
        TSerialIo First;
        const char* Text;
    };
    // Both writes end with 5 of 8 bytes. Only the text tells whether the first device call
    // succeeded short (Done(5)) or failed (Aborted).
    const TCase cases[] = {
        {Done(5), "Write timed out. (overlapped)"},
        {Failed(TSerialIoStatus::Aborted, 0, 995), "Error writing data to port (overlapped)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TScript script;
        script.Writes[0] = c.First;
        script.Writes[1] = Done(5);
        TScriptedPort port(script);
        ASSERT_TRUE(port.Open());
        const uint8_t block[8] = {};
        EXPECT_EQ(port.Write(block, 8), 5);
        EXPECT_EQ(port.LastErrorText, c.Text);
    }
}

struct TWaitCase {
    TSerialWaitStatus Status;
    bool Result;
    const char* Text;
    bool StatusFilled;
};

TEST(KyCommPortStepsTest, WaitEventsNamesHowTheWaitEnded) {
    using W = TSerialWaitStatus;
    // StatusFilled means the port queried the queues and copied 7 and 4 into status. Refused and
    // NoEvent leave status at zero and set no text.
    const TWaitCase cases[] = {
        {W::Event, true, "", true},
        {W::Refused, false, "", false},
        {W::NoEvent, false, "", false},
        {W::CompletionFailed, false, "GetOverlappedResults in WaitEvents()", true},
        {W::Closed, false, "Close Comm WaitEvents()", true},
        {W::TimedOut, false, "Wait Timeout in WaitEvents()", true},
        {W::WaitFailed, false, "Wait Failed in WaitEvents()", true},
        {W::WaitUnexpected, false, "WaitForMultipleObjects in WaitEvents()", true},
    };
    for (const TWaitCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TScript script;
        // The mask is 1 only for an Event. The error code 77 must reach LastErrorCode on each
        // failure that also fills status.
        script.Wait = {c.Status, c.Status == W::Event ? 1u : 0u, 77};
        TScriptedPort port(script);
        ASSERT_TRUE(port.Open());
        uint32_t mask = 0;
        TCommStatus status;
        EXPECT_EQ(port.WaitEvents(mask, 10, status), c.Result);
        EXPECT_EQ(port.LastErrorText, c.Text);
        EXPECT_EQ(mask, c.Result ? 1u : 0u);
        EXPECT_EQ(status.InQueue, c.StatusFilled ? 7u : 0u);
        EXPECT_EQ(status.Errors, c.StatusFilled ? 4u : 0u);
        if (!c.Result && c.StatusFilled) {
            EXPECT_EQ(port.LastErrorCode, 77u);
        }
    }
}

// Every query of the device clears its error flags: the port counts a line
// error whichever of its calls made the query.
TEST(KyCommPortStepsTest, LineErrorCountCountsTheReportsOfLineErrors) {
    struct TCase {
        uint32_t Flags;
        bool Counted;
    };
    const TCase cases[] = {
        {0x0000, false}, {0x0001, true}, {0x0002, true},  {0x0004, true},
        {0x0008, true},  {0x0010, true}, {0x0100, false},  // output queue full: no input lost
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Flags);
        TScript script;
        script.Errors = c.Flags;
        TScriptedPort port(script);
        ASSERT_TRUE(port.Open());
        // Each LineErrorCount call queries the device itself, so the first call already counts
        // once if the flags count.
        const uint32_t before = port.LineErrorCount();
        const uint32_t step = c.Counted ? 1 : 0;
        EXPECT_EQ(before, step);  // the query of the count itself
        port.InQueue();
        // InQueue queries once and LineErrorCount queries once more, so with counted flags the
        // count grows by 2.
        EXPECT_EQ(port.LineErrorCount(), before + 2 * step);
        script.Wait = {TSerialWaitStatus::Event, 1, 0};
        uint32_t mask = 0;
        TCommStatus status;
        port.WaitEvents(mask, 10, status);
        // WaitEvents queries once and LineErrorCount once more, which adds another 2.
        EXPECT_EQ(port.LineErrorCount(), before + 4 * step);
    }
    TScript script;
    TScriptedPort port(script);
    // A port that was never opened returns 0 without querying.
    EXPECT_EQ(port.LineErrorCount(), 0u);  // closed: nothing to ask
}

TEST(KyCommPortStepsTest, OpenRaisesDtrAndDropsRtsAndCloseDropsBoth) {
    TScript script;
    TScriptedPort port(script);
    ASSERT_TRUE(port.Open());
    using TLine = std::pair<char, bool>;
    // Open must raise DTR and then drop RTS, in that order, even though both calls fail.
    EXPECT_EQ(script.ModemLines, (std::vector<TLine>{{'D', true}, {'R', false}}));
    EXPECT_FALSE(port.SetRts(true));  // the device's own answer
    EXPECT_EQ(script.ModemLines.back(), TLine('R', true));
    // The port's failed SetRts does not stop ClosePort; it drops RTS before DTR.
    ASSERT_TRUE(port.ClosePort());
    EXPECT_EQ(
        script.ModemLines,
        (std::vector<TLine>{{'D', true}, {'R', false}, {'R', true}, {'R', false}, {'D', false}}));
    EXPECT_FALSE(port.SetRts(true));  // closed
    // After the close, SetRts fails without reaching the device, so no sixth entry is recorded.
    EXPECT_EQ(script.ModemLines.size(), 5u);
}

}  // namespace
}  // namespace corvane::testing
