// The simulated Hayes modem, driven byte by byte without a serial line.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "line/LoopbackDevice.h"
#include "modem/HayesModem.h"

namespace corvane::testing {
namespace {

using namespace plcsim;

// Collects what the modem sends back up the line.
class TCapture : public TLineSender {
  public:
    void Send(const uint8_t* data, size_t length) override {
        Sent.append(reinterpret_cast<const char*>(data), length);
    }
    // Swapping the buffer out returns only what arrived since the previous Take and leaves Sent
    // empty.
    std::string Take() {
        std::string taken;
        taken.swap(Sent);
        return taken;
    }

  private:
    std::string Sent;
};

// A modem with a loopback behind it and a clock the test moves.
class HayesModemTest : public ::testing::Test {
  protected:
    // The raw pointer is taken before ownership moves into the modem, so tests can still read the
    // loopback's counters. The clock lambda reads NowMs, so the modem's time moves only when Wait
    // advances it.
    HayesModemTest() {
        auto loopback = std::make_unique<TLoopbackDevice>();
        Loopback = loopback.get();
        Modem = std::make_unique<THayesModem>(std::move(loopback), [this] { return NowMs; });
    }

    // What the modem sends at once for text.
    std::string Type(const std::string& text) {
        Modem->Receive(reinterpret_cast<const uint8_t*>(text.data()), text.size(), Line);
        return Line.Take();
    }
    // What the modem sends when ms have passed.
    std::string Wait(int ms) {
        NowMs += ms;
        // The modem is ticked only when NextTickMs reports 0, meaning work is due now; -1 means
        // nothing is pending. Wait(0) still delivers work that is already due.
        if (Modem->NextTickMs() == 0) Modem->Tick(Line);
        return Line.Take();
    }
    void Connect() {
        // Echo goes off first, so the dial's reply holds only its result. With the default
        // outcome, dialling connects at 9600.
        ASSERT_EQ(Type("ATE0\r"), "ATE0\r\r\nOK\r\n");
        ASSERT_EQ(Type("ATD5\r"), "\r\nCONNECT 9600\r\n");
        ASSERT_TRUE(Modem->InDataMode());
    }
    // The escape as a modem wants it: a second of silence, "+++", a second more.
    void Escape() {
        // The first wait is the silence before the pluses. The second is the silence after them,
        // and its tick is what releases the OK.
        Wait(kGuardMs);
        Type("+++");
        ASSERT_EQ(Wait(kGuardMs), "\r\nOK\r\n");
        ASSERT_FALSE(Modem->InDataMode());
    }

    // With S12=5 the guard becomes 100 ms instead, as RegisterTwelveSetsTheGuardTime shows.
    static constexpr int kGuardMs = 1000;

    int64_t NowMs = 1000;
    TCapture Line;
    TLoopbackDevice* Loopback = nullptr;
    std::unique_ptr<THayesModem> Modem;
};

struct TStep {
    std::string Typed;
    std::string Answered;
};

// Setup may be null. The steps all go to one modem in order, so echo, result mode and failure
// counts carry from step to step.
struct TCommandCase {
    const char* Name;
    std::function<void(THayesModem&)> Setup;
    std::vector<TStep> Steps;
};

TEST_F(HayesModemTest, AnswersCommandLines) {
    // With echo on, the typed line comes back first, then the result framed by CR LF. V0 gives
    // bare numeric codes ended by CR (OK 0, ERROR 4, CONNECT 1), and Q1 drops results but keeps
    // the echo. FailCommand(3) counts "+++ATH" as the first line and fails only the third. A
    // Ringing outcome answers nothing, and the next line is still handled.
    const TCommandCase cases[] = {
        {"attention only", nullptr, {{"AT\r", "AT\r\r\nOK\r\n"}}},
        {"reset and extended set",
         nullptr,
         {{"ATZ\r", "ATZ\r\r\nOK\r\n"},
          {"ATX\r", "ATX\r\r\nOK\r\n"},
          {"atx4\r", "atx4\r\r\nOK\r\n"}}},
        {"escape in command mode is a plain hang-up",
         nullptr,
         {{"+++ATH\r", "+++ATH\r\r\nOK\r\n"}}},
        {"settings in one line",
         nullptr,
         {{"AT&F&C1&D2 S0=0 L1M0\r", "AT&F&C1&D2 S0=0 L1M0\r\r\nOK\r\n"}}},
        {"echo off, then reset turns it on",
         nullptr,
         {{"ATE0\r", "ATE0\r\r\nOK\r\n"},
          {"ATX\r", "\r\nOK\r\n"},
          {"ATZ\r", "\r\nOK\r\n"},
          {"AT\r", "AT\r\r\nOK\r\n"}}},
        {"numeric result codes",
         nullptr,
         {{"ATE0V0\r", "ATE0V0\r0\r"}, {"ATY\r", "4\r"}, {"ATDT1\r", "1\r"}}},
        {"quiet", nullptr, {{"ATQ1\r", "ATQ1\r"}, {"ATY\r", "ATY\r"}}},
        {"unknown command", nullptr, {{"ATY\r", "ATY\r\r\nERROR\r\n"}}},
        {"register without access", nullptr, {{"ATS7\r", "ATS7\r\r\nERROR\r\n"}}},
        {"bad character", nullptr, {{"AT?\r", "AT?\r\r\nERROR\r\n"}}},
        {"dial without number",
         nullptr,
         {{"ATD\r", "ATD\r\r\nERROR\r\n"}, {"ATDT \r", "ATDT \r\r\nERROR\r\n"}}},
        {"return online without a call", nullptr, {{"ATO\r", "ATO\r\r\nNO CARRIER\r\n"}}},
        {"text without attention is ignored", nullptr, {{"hello\r\n", "hello\r\n"}}},
        {"backspace edits the line", nullptr, {{"ATY\bZ\r", "ATY\bZ\r\r\nOK\r\n"}}},
        {"tone dial connects", nullptr, {{"ATDT 0123\r", "ATDT 0123\r\r\nCONNECT 9600\r\n"}}},
        {"pulse dial connects", nullptr, {{"ATDP0123\r", "ATDP0123\r\r\nCONNECT 9600\r\n"}}},
        {"busy line",
         [](THayesModem& m) { m.SetDialOutcome(THayesDialOutcome::Busy); },
         {{"ATDT1\r", "ATDT1\r\r\nBUSY\r\n"}}},
        {"no answer",
         [](THayesModem& m) { m.SetDialOutcome(THayesDialOutcome::NoCarrier); },
         {{"ATDT1\r", "ATDT1\r\r\nNO CARRIER\r\n"}}},
        {"dial goes unanswered",
         [](THayesModem& m) { m.SetDialOutcome(THayesDialOutcome::Ringing); },
         {{"ATDT1\r", "ATDT1\r"}, {"AT\r", "AT\r\r\nOK\r\n"}}},
        {"other speed",
         [](THayesModem& m) { m.SetConnectSpeed(19200); },
         {{"ATD1\r", "ATD1\r\r\nCONNECT 19200\r\n"}}},
        {"no speed",
         [](THayesModem& m) { m.SetConnectSpeed(0); },
         {{"ATD1\r", "ATD1\r\r\nCONNECT\r\n"}}},
        {"third command fails",
         [](THayesModem& m) { m.FailCommand(3); },
         {{"+++ATH\r", "+++ATH\r\r\nOK\r\n"},
          {"ATZ\r", "ATZ\r\r\nOK\r\n"},
          {"ATX\r", "ATX\r\r\nERROR\r\n"},
          {"ATX\r", "ATX\r\r\nOK\r\n"}}},
        {"silent", [](THayesModem& m) { m.SetSilent(true); }, {{"ATZ\r", ""}, {"ATDT1\r", ""}}},
    };
    for (const TCommandCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets its own modem with no device behind it, so no state leaks between cases.
        // The shared capture is drained after every step.
        THayesModem modem(nullptr, [this] { return NowMs; });
        if (c.Setup) c.Setup(modem);
        for (const TStep& step : c.Steps) {
            modem.Receive(reinterpret_cast<const uint8_t*>(step.Typed.data()), step.Typed.size(),
                          Line);
            EXPECT_EQ(Line.Take(), step.Answered) << "typed " << step.Typed;
        }
    }
}

TEST_F(HayesModemTest, OverlongLineAnswersError) {
    // The overlong line is still echoed in full, and ERROR replaces the result. The next line is
    // answered normally, so nothing of the long line is left over.
    const std::string line = "AT" + std::string(300, 'X') + "\r";
    EXPECT_EQ(Type(line), line + "\r\nERROR\r\n");
    EXPECT_EQ(Type("ATX\r"), "ATX\r\r\nOK\r\n");
}

TEST_F(HayesModemTest, CommandLogKeepsLinesFromTheirAttention) {
    // The log keeps each line from its attention on: "+++ATH" is logged as "ATH", and "noise" is
    // dropped. Case is kept, and lines typed while silent are still logged.
    Type("+++ATH\r");
    Type("noise\r");
    Type("atz\r");
    Modem->SetSilent(true);
    Type("ATDT 0123\r");
    EXPECT_EQ(Modem->Commands(), (std::vector<std::string>{"ATH", "atz", "ATDT 0123"}));
}

// In a call every byte goes to the loopback and straight back. "AT\r\x01\x02+" is 6 bytes and
// "++x++" is 5, giving 11 each way.
TEST_F(HayesModemTest, CallPassesBytesBothWays) {
    Connect();
    EXPECT_EQ(Loopback->ResetCount(), 1);  // a new call starts the device afresh
    EXPECT_EQ(Type("AT\r\x01\x02+"), std::string("AT\r\x01\x02+"));
    EXPECT_EQ(Type("++x++"), "++x++");  // pluses not followed by AT are data
    EXPECT_EQ(Modem->BytesToDevice(), 11u);
    EXPECT_EQ(Modem->BytesFromDevice(), 11u);
    EXPECT_EQ(Modem->CallsConnected(), 1);
}

// "+++" leaves the call only with the guard time of silence around it, so
// that data which happens to hold "+++AT" never hangs up.
TEST_F(HayesModemTest, OnlyAGuardedEscapeEndsDataMode) {
    struct TTimedBlock {
        int WaitMs;  // silence before the block
        std::string Typed;
    };
    struct Case {
        const char* Name;
        std::vector<TTimedBlock> Blocks;
        int SilenceAfterMs;
        bool Escapes;
    };
    // Gaps between the pluses shorter than the guard still count, but a gap of a full guard breaks
    // the escape. A fourth plus, or any byte within the guard after the pluses, cancels it. Even a
    // successful escape leaves the call up.
    const Case cases[] = {
        {"guarded on both sides", {{1000, "+++"}}, 1000, true},
        {"pluses a little apart", {{1000, "+"}, {300, "+"}, {300, "+"}}, 1000, true},
        {"within data", {{1000, "data+++ATH\r"}}, 1000, false},
        {"no silence before", {{0, "x"}, {200, "+++"}}, 1000, false},
        {"too short a silence after", {{1000, "+++"}, {999, "x"}}, 1000, false},
        {"four pluses", {{1000, "++++"}}, 1000, false},
        {"pluses a guard time apart", {{1000, "+"}, {1000, "++"}}, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The fixture's modem is replaced for each case, so an earlier case's escape does not
        // carry over.
        Modem = std::make_unique<THayesModem>(std::make_unique<TLoopbackDevice>(),
                                              [this] { return NowMs; });
        Connect();
        std::string passed;
        std::string typed;
        for (const TTimedBlock& block : c.Blocks) {
            passed += Wait(block.WaitMs);
            passed += Type(block.Typed);
            typed += block.Typed;
        }
        const std::string after = Wait(c.SilenceAfterMs);
        // The escape pluses themselves are still passed to the far end as data.
        EXPECT_EQ(passed, typed);  // every byte of the call reaches the far end
        EXPECT_EQ(after, c.Escapes ? "\r\nOK\r\n" : "");
        EXPECT_EQ(Modem->InDataMode(), !c.Escapes);
        EXPECT_TRUE(Modem->InCall());
    }
}

TEST_F(HayesModemTest, EscapeThenHangUpEndsTheCall) {
    Connect();
    Escape();
    EXPECT_EQ(Type("ATH\r"), "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(Modem->InCall());
    // The escape is logged as its own "+++" entry, just before the hang-up.
    EXPECT_EQ(Modem->Commands()[Modem->Commands().size() - 2], "+++");
    EXPECT_EQ(Modem->Commands().back(), "ATH");
    EXPECT_EQ(Type("AT\r"), "\r\nOK\r\n");
}

TEST_F(HayesModemTest, RegisterTwelveSetsTheGuardTime) {
    // After S12=5 the guard is 100 ms. The pluses follow 100 ms of silence, and OK comes only once
    // the full 100 ms after them has passed: at 99 ms nothing is sent.
    EXPECT_EQ(Type("ATE0S12=5\r"), "ATE0S12=5\r\r\nOK\r\n");
    ASSERT_EQ(Type("ATD5\r"), "\r\nCONNECT 9600\r\n");
    Wait(100);
    Type("+++");
    EXPECT_EQ(Wait(99), "");
    EXPECT_EQ(Wait(1), "\r\nOK\r\n");
}

TEST_F(HayesModemTest, HangUpAnswerCanBeChanged) {
    struct Case {
        THayesResult Result;
        std::string Answer;
    };
    // SetHangUpResult chooses what ATH answers when it ends a call, and None answers nothing at
    // all.
    const Case cases[] = {{THayesResult::Disconnect, "\r\nDISCONNECT\r\n"},
                          {THayesResult::Ok, "\r\nOK\r\n"},
                          {THayesResult::None, ""}};
    for (const Case& c : cases) {
        // A modem without a device behind it still connects and escapes.
        Modem = std::make_unique<THayesModem>(nullptr, [this] { return NowMs; });
        Modem->SetHangUpResult(c.Result);
        Connect();
        Escape();
        EXPECT_EQ(Type("ATH\r"), c.Answer);
        EXPECT_FALSE(Modem->InCall());
    }
}

TEST_F(HayesModemTest, ReturnsOnlineAfterEscapeWithoutHangUp) {
    Connect();
    Escape();
    EXPECT_EQ(Type("AT\r"), "\r\nOK\r\n");
    EXPECT_TRUE(Modem->InCall());
    EXPECT_FALSE(Modem->InDataMode());
    // After an escape the call stays up, so a second dial is refused. ATO resumes data mode
    // without counting a new call.
    EXPECT_EQ(Type("ATDT2\r"), "\r\nERROR\r\n");  // a call is up already
    EXPECT_EQ(Type("ATO\r"), "\r\nCONNECT 9600\r\n");
    EXPECT_EQ(Type("xy"), "xy");
    EXPECT_EQ(Modem->CallsConnected(), 1);
}

TEST_F(HayesModemTest, DroppedCallAnswersNoCarrier) {
    Connect();
    // DropCall only queues NO CARRIER, which goes out on the next tick. The device is reset a
    // second time, once at connect and once at the drop.
    Modem->DropCall();
    EXPECT_EQ(Wait(0), "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(Modem->InCall());
    EXPECT_EQ(Loopback->ResetCount(), 2);
    EXPECT_EQ(Type("AT\r"), "\r\nOK\r\n");  // bytes are commands again
    // After the drop the bytes were handled as commands, so none reached the loopback.
    EXPECT_EQ(Loopback->BytesEchoed(), 0u);
}

TEST_F(HayesModemTest, AnswerDelayHoldsResultsButNotEcho) {
    // The echo goes out at once, while the result waits 300 ms. NextTickMs counts down the rest
    // (300, then 1 after 299 ms) and returns to -1 once nothing is pending.
    Modem->SetAnswerDelayMs(300);
    EXPECT_EQ(Modem->NextTickMs(), -1);
    EXPECT_EQ(Type("ATZ\r"), "ATZ\r");
    EXPECT_EQ(Modem->NextTickMs(), 300);
    EXPECT_EQ(Wait(299), "");
    EXPECT_EQ(Modem->NextTickMs(), 1);
    EXPECT_EQ(Wait(1), "\r\nOK\r\n");
    EXPECT_EQ(Modem->NextTickMs(), -1);

    // The call starts when CONNECT goes out, not when the number is dialled.
    EXPECT_EQ(Type("ATD1\r"), "ATD1\r");
    EXPECT_FALSE(Modem->InCall());
    EXPECT_EQ(Wait(300), "\r\nCONNECT 9600\r\n");
    EXPECT_TRUE(Modem->InDataMode());
    EXPECT_EQ(Type("q"), "q");
}

// A device behind the modem that wants a tick while armed and then answers.
class TTickingDevice : public TLineDevice {
  public:
    // Any data arms the device for 40 ms. Tick disarms it and sends 'L' back up the line.
    void Receive(const uint8_t*, size_t, TLineSender&) override { DueInMs = 40; }
    int NextTickMs() const override { return DueInMs; }
    void Tick(TLineSender& line) override {
        DueInMs = -1;
        const uint8_t late = 'L';
        line.Send(&late, 1);
    }
    int DueInMs = -1;
};

TEST_F(HayesModemTest, DeviceTicksOnlyDuringTheCall) {
    auto device = std::make_unique<TTickingDevice>();
    TTickingDevice* ticking = device.get();
    Modem = std::make_unique<THayesModem>(std::move(device), [this] { return NowMs; });
    Connect();
    Type("x");
    EXPECT_EQ(Modem->NextTickMs(), 40);
    // Setting the device due now makes Wait(0) tick it, so its 'L' reaches the line.
    ticking->DueInMs = 0;
    EXPECT_EQ(Wait(0), "L");

    Type("y");  // arms the device again
    // The device is disarmed so that its tick cannot put 'L' into the OK that Escape expects.
    ticking->DueInMs = -1;
    Escape();
    ticking->DueInMs = 40;
    EXPECT_EQ(Type("ATH\r"), "\r\nNO CARRIER\r\n");
    // Once the call has ended, the modem reports -1 even though the device still asks for 40 ms.
    EXPECT_EQ(Modem->NextTickMs(), -1);  // an ended call's device is not ticked
}

TEST_F(HayesModemTest, ResetForgetsHalfLineAndCall) {
    Connect();
    Modem->Reset();
    EXPECT_FALSE(Modem->InCall());
    Type("ATY");
    Modem->Reset();
    // Reset drops the call and discards the half-typed "ATY". Unlike ATZ, it leaves echo off as
    // Connect set it.
    EXPECT_EQ(Type("Z\r"), "");  // "Z" alone is no command; echo is still off
    EXPECT_EQ(Type("AT\r"), "\r\nOK\r\n");
}

}  // namespace
}  // namespace corvane::testing
