// The modem dialogue of TKyCommModem against the simulated Hayes modem on a
// pseudo-terminal, with a loopback behind the modem.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "line/LineHost.h"
#include "line/LoopbackDevice.h"
#include "modem/HayesModem.h"
#include "platform/SerialDevice.h"
#include "serial/KyCommModem.h"
#include "support/ForwardingSerialDevice.h"
#include "support/TestHelpers.h"

namespace corvane::testing {
namespace {

using namespace plcsim;
using TLines = std::vector<std::string>;

// The command time-out bounds the wait for each answer to a command, and the connect time-out
// bounds the wait after the dial command. SilentModemFailsAfterTheFirstCommand checks that a dial
// takes at least one command time-out.
constexpr int32_t kCommandTimeoutMs = 200;
constexpr int32_t kConnectTimeoutMs = 1000;
// The escape's guard time, short on both sides so that hang-ups are quick.
constexpr int kGuardMs = 100;

// Keeps every byte the line brings, in front of the device that handles them.
class TTap : public TLineDevice {
  public:
    // WithModem and Seen cast the host's device back to TTap, so the host must always be built
    // around a TTap, as SetUp does.
    explicit TTap(std::unique_ptr<THayesModem> modem) : Modem(std::move(modem)) {}
    // Bytes are appended before the modem sees them, so Seen also holds bytes the modem ignores or
    // swallows, such as the escape "+++", which has no carriage return.
    void Receive(const uint8_t* data, size_t length, TLineSender& line) override {
        Seen.append(reinterpret_cast<const char*>(data), length);
        Modem->Receive(data, length, line);
    }
    // Timing, ticks and resets pass straight to the modem, so the tap changes nothing about when
    // the modem acts.
    int NextTickMs() const override { return Modem->NextTickMs(); }
    void Tick(TLineSender& line) override { Modem->Tick(line); }
    void Reset() override { Modem->Reset(); }

    std::unique_ptr<THayesModem> Modem;
    // Seen grows for the whole test and is never cleared, so tests take a copy first and compare
    // only the part added after it.
    std::string Seen;
};

class ModemDialTest : public ::testing::Test {
  protected:
    // SetUp gives the modem and the port the same guard time. When Start fails, GTEST_SKIP skips
    // the test body, so no assertion runs against a missing line.
    void SetUp() override {
        auto modem = std::make_unique<THayesModem>(std::make_unique<TLoopbackDevice>());
        modem->SetEscapeGuardMs(kGuardMs);
        Host = std::make_unique<TLineHost>(std::make_unique<TTap>(std::move(modem)));
        if (!Host->Start()) GTEST_SKIP() << "no pseudo-terminal: " << Host->Error();
        Port.EscapeGuardMs = kGuardMs;
        ASSERT_TRUE(Port.SetPortParams("modem:" + Host->DevicePath(), 9600, 0, 8, 0, 1, false));
        // The last argument chooses pulse dialling: false gives "ATDT" and true gives "ATDP", as
        // DialsWithToneOrPulseAndLogsEveryLine shows.
        ASSERT_TRUE(Port.SetModem("0123", kCommandTimeoutMs, kConnectTimeoutMs, false));
    }

    // Runs fn with the simulated modem while the host thread is kept out.
    void WithModem(const std::function<void(THayesModem&)>& fn) {
        Host->WithDevice([&](TLineDevice& device) { fn(*static_cast<TTap&>(device).Modem); });
    }
    // The bytes the modem has been sent so far.
    std::string Seen() {
        std::string seen;
        // The copy is taken inside WithDevice so that it cannot race with the host thread, which
        // appends to Seen as bytes arrive.
        Host->WithDevice([&](TLineDevice& device) { seen = static_cast<TTap&>(device).Seen; });
        return seen;
    }
    // The log lines not read before.
    TLines NewLogLines() {
        TLines lines;
        TLogEntry entry{};
        // ReadNext consumes each entry, so every call returns only the lines added since the last
        // call. Tests call this helper and discard the result to start the next comparison empty.
        // Every entry is expected to be of kind 1.
        while (Port.ModemLog.ReadNext(0, entry)) {
            EXPECT_EQ(entry.Kind, 1);
            lines.emplace_back(entry.Text);
        }
        return lines;
    }
    // The && short-circuits, so Dial runs only when Open succeeded.
    bool OpenAndDial() { return Port.Open() && Port.Dial(); }

    std::unique_ptr<TLineHost> Host;
    TKyCommModem Port;
};

// The result is truncated to whole milliseconds, so comparisons with ">=" against a time-out are
// conservative.
uint32_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
}

// Both cases share one fixture port and one modem, so each iteration closes the port and starts
// its byte comparison after a snapshot of Seen.
TEST_F(ModemDialTest, DialsWithToneOrPulseAndLogsEveryLine) {
    struct Case {
        bool Pulse;
        const char* DialCommand;
        const char* DialLogLine;
    };
    const Case cases[] = {{false, "ATDT 0123\r", "MODEM: ATDT 0123"},
                          {true, "ATDP 0123\r", "MODEM: ATDP 0123"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.DialCommand);
        ASSERT_TRUE(Port.SetModem("0123", kCommandTimeoutMs, kConnectTimeoutMs, c.Pulse));
        const std::string before = Seen();
        ASSERT_TRUE(OpenAndDial());
        EXPECT_TRUE(Port.IsOnline());
        // Every dial first escapes and hangs up, then sends ATZ and ATX, and only then dials.
        EXPECT_EQ(Seen().substr(before.size()), std::string("+++ATH\rATZ\rATX\r") + c.DialCommand);
        // The log holds one line per command and one per answer, each prefixed "MODEM: " and
        // without the carriage return.
        EXPECT_EQ(NewLogLines(),
                  (TLines{"MODEM: +++ATH", "MODEM: OK", "MODEM: ATZ", "MODEM: OK", "MODEM: ATX",
                          "MODEM: OK", c.DialLogLine, "MODEM: CONNECT 9600"}));
        ASSERT_TRUE(Port.Close());  // hangs up first
        EXPECT_FALSE(Port.IsOnline());
        // This drops the hang-up lines written by Close, so that the next case's log starts with
        // its own dial.
        NewLogLines();
    }
}

// SendCommand returns the modem's answer with any echo of the command removed. The echo is matched
// regardless of letter case, and the answer keeps its CR LF framing.
TEST_F(ModemDialTest, SendCommandRemovesTheEcho) {
    struct Case {
        const char* Name;
        const char* Setup;  // sent first, its answer ignored
        const char* Command;
        const char* Answer;
    };
    const Case cases[] = {
        {"echo on", "ATE1\r", "ATZ\r", "\r\nOK\r\n"},
        {"echo in other letter case", "ATE1\r", "atz\r", "\r\nOK\r\n"},
        {"echo off", "ATE0\r", "ATZ\r", "\r\nOK\r\n"},  // ATZ turns echo on after its own line
        {"no echo to remove", "ATE0\r", "ATX\r", "\r\nOK\r\n"},
    };
    ASSERT_TRUE(Port.Open());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The echo setting from Setup persists in the modem and so shapes the echo of the
        // following Command.
        Port.SendCommand(c.Setup, "OK", kCommandTimeoutMs);
        EXPECT_EQ(Port.SendCommand(c.Command, "OK", kCommandTimeoutMs), c.Answer);
    }
    EXPECT_TRUE(NewLogLines().empty());  // SendCommand alone logs nothing
}

// The log of a dial with echo off is compared with the log of a dial with echo on. They are equal
// only if echoed command lines never reach the log.
TEST_F(ModemDialTest, EchoingModemLogsOnlyTheAnswerLine) {
    ASSERT_TRUE(Port.Open());
    Port.SendCommand("ATE0\r", "OK", kCommandTimeoutMs);
    ASSERT_TRUE(Port.Dial());
    const TLines quiet = NewLogLines();
    // The hang-up's lines are read and dropped, so that they do not appear in the second
    // comparison.
    ASSERT_TRUE(Port.HangUp());
    NewLogLines();
    Port.SendCommand("ATE1\r", "OK", kCommandTimeoutMs);
    ASSERT_TRUE(Port.Dial());
    EXPECT_EQ(NewLogLines(), quiet);
}

// The modem answers nothing. The first command, "+++ATH", therefore times out, and no later
// command is sent.
TEST_F(ModemDialTest, SilentModemFailsAfterTheFirstCommand) {
    WithModem([](THayesModem& modem) { modem.SetSilent(true); });
    ASSERT_TRUE(Port.Open());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Port.Dial());
    EXPECT_GE(MillisecondsSince(start), static_cast<uint32_t>(kCommandTimeoutMs));
    EXPECT_FALSE(Port.IsOnline());
    // The fixture is fresh, so Seen holds all bytes of this test.
    EXPECT_EQ(Seen(), "+++ATH\r");
    EXPECT_EQ(NewLogLines(), TLines{"MODEM: +++ATH"});
    EXPECT_TRUE(Port.IsOpen());  // a failed dial leaves the port open
}

// The modem's command history lasts across cases, so the failing index is offset by its current
// size. With case 1 and an empty history, command 1 ("ATH" after the escape) fails. After that
// dial the history holds one command, so case 2 fails command 1+2=3, which is this dial's ATZ.
TEST_F(ModemDialTest, FailedCommandStopsTheSequence) {
    struct Case {
        int FailingCommand;
        const char* Sent;
        TLines Log;
    };
    const Case cases[] = {
        {1, "+++ATH\r", {"MODEM: +++ATH", "MODEM: ERROR"}},
        {2, "+++ATH\rATZ\r", {"MODEM: +++ATH", "MODEM: OK", "MODEM: ATZ", "MODEM: ERROR"}},
        {3,
         "+++ATH\rATZ\rATX\r",
         {"MODEM: +++ATH", "MODEM: OK", "MODEM: ATZ", "MODEM: OK", "MODEM: ATX", "MODEM: ERROR"}},
    };
    ASSERT_TRUE(Port.Open());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FailingCommand);
        std::string before;
        WithModem([&](THayesModem& modem) {
            modem.FailCommand(static_cast<int>(modem.Commands().size()) + c.FailingCommand);
        });
        before = Seen();
        EXPECT_FALSE(Port.Dial());
        EXPECT_FALSE(Port.IsOnline());
        // Nothing is sent after the failing command, and the log ends with its ERROR.
        EXPECT_EQ(Seen().substr(before.size()), c.Sent);
        EXPECT_EQ(NewLogLines(), c.Log);
    }
}

// The modem's settings persist across cases, so each case first restores the connect speed and the
// Connect outcome and then applies its own change.
TEST_F(ModemDialTest, DialAnswerDecidesOnline) {
    struct Case {
        const char* Name;
        std::function<void(THayesModem&)> Setup;
        bool Online;
        TLines AnswerLog;  // what follows the dial command in the log
    };
    const Case cases[] = {
        {"connect with speed", [](THayesModem&) {}, true, {"MODEM: CONNECT 9600"}},
        {"connect without speed",
         [](THayesModem& m) { m.SetConnectSpeed(0); },
         true,
         {"MODEM: CONNECT"}},
        {"busy",
         [](THayesModem& m) { m.SetDialOutcome(THayesDialOutcome::Busy); },
         false,
         {"MODEM: BUSY"}},
        {"no carrier",
         [](THayesModem& m) { m.SetDialOutcome(THayesDialOutcome::NoCarrier); },
         false,
         {"MODEM: NO CARRIER"}},
        {"no answer at all",
         [](THayesModem& m) { m.SetDialOutcome(THayesDialOutcome::Ringing); },
         false,
         {"MODEM: CONNECT ERROR"}},
    };
    ASSERT_TRUE(Port.Open());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WithModem([&](THayesModem& modem) {
            modem.SetConnectSpeed(THayesModem::kDefaultSpeed);
            modem.SetDialOutcome(THayesDialOutcome::Connect);
            c.Setup(modem);
        });
        EXPECT_EQ(Port.Dial(), c.Online);
        EXPECT_EQ(Port.IsOnline(), c.Online);
        TLines log = NewLogLines();
        // Index 6 is the dial command, after six lines: "+++ATH", "OK", "ATZ", "OK", "ATX" and
        // "OK". A Ringing modem never answers, so once the connect time-out has passed the port
        // logs "CONNECT ERROR".
        ASSERT_GE(log.size(), 7u);
        EXPECT_EQ(log[6], "MODEM: ATDT 0123");
        EXPECT_EQ(TLines(log.begin() + 7, log.end()), c.AnswerLog);
        // Only a call that came up is hung up, because HangUp on an offline port returns false.
        if (c.Online) {
            ASSERT_TRUE(Port.HangUp());
        }
        NewLogLines();
    }
}

TEST_F(ModemDialTest, DialAnsweredWithErrorWaitsACommandTimeoutMore) {
    ASSERT_TRUE(Port.Open());
    // On a fresh fixture, command 4 is the dial, after "ATH", "ATZ" and "ATX".
    WithModem([](THayesModem& modem) { modem.FailCommand(4); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Port.Dial());
    // The dial itself is answered at once; the rest is the pause after ERROR.
    EXPECT_GE(MillisecondsSince(start), static_cast<uint32_t>(kCommandTimeoutMs));
    EXPECT_EQ(NewLogLines().back(), "MODEM: ERROR");
}

// The block holds two '+' bytes, fewer than an escape, together with bytes that are framing bytes
// elsewhere. All of them must travel through the modem to the loopback and come back unchanged.
TEST_F(ModemDialTest, OnlineLinePassesBytesToTheDeviceBehind) {
    ASSERT_TRUE(OpenAndDial());
    const std::vector<uint8_t> block = {0x10, 0x02, 0x2B, 0x2B, 0x00, 0xFF, 0x16};
    ASSERT_EQ(Port.Write(block.data(), static_cast<int>(block.size())),
              static_cast<int>(block.size()));
    std::vector<uint8_t> back(block.size());
    EXPECT_EQ(Port.ReadData(back.data(), static_cast<int>(back.size()),
                            static_cast<int>(back.size()), kConnectTimeoutMs),
              static_cast<int>(block.size()));
    EXPECT_EQ(back, block);
    // BytesToDevice equal to the block size shows that the modem forwarded every byte and kept
    // none as a command.
    WithModem([&](THayesModem& modem) { EXPECT_EQ(modem.BytesToDevice(), block.size()); });
}

TEST_F(ModemDialTest, HangUpEscapesAndEndsTheCall) {
    ASSERT_TRUE(OpenAndDial());
    NewLogLines();
    const std::string before = Seen();
    // A pseudo-terminal has no DTR line: dropping it fails, the hang-up goes on.
    EXPECT_TRUE(Port.HangUp());
    EXPECT_FALSE(Port.IsOnline());
    // The escape and ATH arrive as separate writes, as
    // DtrRisesBeforeTheDialAndDropsBeforeTheEscape shows. Seen joins them, and the log shows them
    // as one line.
    EXPECT_EQ(Seen().substr(before.size()), "+++ATH\r");
    EXPECT_EQ(NewLogLines(), (TLines{"MODEM: +++ATH", "MODEM: NO CARRIER"}));
    WithModem([](THayesModem& modem) {
        EXPECT_FALSE(modem.InCall());
        EXPECT_EQ(modem.Commands().back(), "ATH");
    });
    EXPECT_TRUE(Port.IsOpen());
}

// A Disconnect or an Ok answer confirms the hang-up. No answer makes HangUp return false, but the
// port goes offline anyway. Both confirmed answers are logged as "NO CARRIER", so the log line
// states the port's verdict rather than the modem's text.
TEST_F(ModemDialTest, HangUpJudgesTheAnswer) {
    struct Case {
        THayesResult Answer;
        bool Confirmed;
        const char* LogLine;
    };
    const Case cases[] = {
        {THayesResult::Disconnect, true, "MODEM: NO CARRIER"},
        {THayesResult::Ok, true, "MODEM: NO CARRIER"},
        {THayesResult::None, false, "MODEM: DISCONNECT"},
    };
    ASSERT_TRUE(Port.Open());
    for (const Case& c : cases) {
        // The hang-up result persists in the modem, and each case redials on the same open port.
        WithModem([&](THayesModem& modem) { modem.SetHangUpResult(c.Answer); });
        ASSERT_TRUE(Port.Dial());
        NewLogLines();
        EXPECT_EQ(Port.HangUp(), c.Confirmed);
        EXPECT_FALSE(Port.IsOnline());
        EXPECT_EQ(NewLogLines(), (TLines{"MODEM: +++ATH", c.LogLine}));
    }
}

// The port was never opened. HangUp then only clears Online and the abort flag, sends nothing and
// returns true.
TEST_F(ModemDialTest, HangUpOnClosedPortOnlyClearsOnline) {
    Port.Online = true;
    Port.RequestAbort();
    EXPECT_TRUE(Port.HangUp());
    EXPECT_FALSE(Port.IsOnline());
    EXPECT_FALSE(Port.AbortFlag);
    EXPECT_TRUE(NewLogLines().empty());
    EXPECT_FALSE(Port.HangUp());  // offline: nothing to hang up
}

// The second port reuses the same pseudo-terminal after the first has closed it. It dials, and its
// destructor must hang up. Two connected calls with none still up show that both calls existed and
// that both ended.
TEST_F(ModemDialTest, CloseAndDestructorHangUp) {
    ASSERT_TRUE(OpenAndDial());
    EXPECT_TRUE(Port.Close());
    EXPECT_FALSE(Port.IsOpen());
    WithModem([](THayesModem& modem) { EXPECT_FALSE(modem.InCall()); });

    {
        TKyCommModem other;
        ASSERT_TRUE(other.SetPortParams(Host->DevicePath(), 9600, 0, 8, 0, 1, false));
        ASSERT_TRUE(other.SetModem("0123", kCommandTimeoutMs, kConnectTimeoutMs, false));
        ASSERT_TRUE(other.Open());
        ASSERT_TRUE(other.Dial());
    }
    WithModem([](THayesModem& modem) {
        EXPECT_FALSE(modem.InCall());
        EXPECT_EQ(modem.CallsConnected(), 2);
    });
}

// Each case uses its own port, and the fixture's port is never opened. Dial must then refuse
// before writing anything, clear a pending abort and leave Online as it was.
TEST_F(ModemDialTest, DialRefusesWithoutTryingWhenItCannotStart) {
    struct Case {
        const char* Name;
        std::function<void(TKyCommModem&)> Setup;
    };
    const Case cases[] = {
        {"port closed", [](TKyCommModem&) {}},
        {"abort pending",
         [](TKyCommModem& port) {
             // A failed ASSERT here returns only from the lambda, so the loop goes on with the
             // next case.
             ASSERT_TRUE(port.Open());
             port.RequestAbort();
         }},
        {"already online",
         [](TKyCommModem& port) {
             ASSERT_TRUE(port.Open());
             port.Online = true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TKyCommModem port;
        ASSERT_TRUE(port.SetPortParams(Host->DevicePath(), 9600, 0, 8, 0, 1, false));
        ASSERT_TRUE(port.SetModem("0123", kCommandTimeoutMs, kConnectTimeoutMs, false));
        c.Setup(port);
        const bool wasOnline = port.IsOnline();
        EXPECT_FALSE(port.Dial());
        EXPECT_FALSE(port.AbortFlag);
        EXPECT_EQ(port.IsOnline(), wasOnline);
        // Clearing Online also keeps the destructor from writing, which the final check on Seen
        // relies on.
        port.Online = false;  // nothing to hang up on the way out
    }
    EXPECT_EQ(Seen(), "");
}

// A second thread waits until the dial command has reached the modem and then requests an abort.
// Dial must return long before the connect time-out and leave the abort flag cleared.
TEST_F(ModemDialTest, RequestAbortEndsTheDialWait) {
    // A dial that is never answered would wait the whole connect time-out.
    constexpr int32_t kLongConnectMs = 20000;
    ASSERT_TRUE(Port.SetModem("0123", kCommandTimeoutMs, kLongConnectMs, false));
    WithModem([](THayesModem& modem) { modem.SetDialOutcome(THayesDialOutcome::Ringing); });
    ASSERT_TRUE(Port.Open());
    std::thread aborter([&] {
        const bool dialling = Eventually([&] { return Seen().find("ATDT") != std::string::npos; });
        EXPECT_TRUE(dialling);
        Port.RequestAbort();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Port.Dial());
    // The thread is joined before the checks, so its expectation has run and Port is no longer
    // used by it.
    aborter.join();
    EXPECT_LT(MillisecondsSince(start), static_cast<uint32_t>(kLongConnectMs / 2));
    EXPECT_FALSE(Port.AbortFlag);
    EXPECT_FALSE(Port.IsOnline());
}

// The system's device with its DTR changes and writes noted, in order.
class TNotingDevice : public TForwardingSerialDevice {
  public:
    // Notes is held by reference and must outlive the device. Each note is written before the call
    // is forwarded, so a call that fails is still noted in order.
    TNotingDevice(std::unique_ptr<platform::TSerialDevice> inner, TLines& notes)
        : TForwardingSerialDevice(std::move(inner)), Notes(notes) {}

    platform::TSerialResult SetDtr(bool on) override {
        Notes.push_back(on ? "DTR on" : "DTR off");
        return Inner->SetDtr(on);
    }
    // Each Write call gives one note, so the notes show how the port splits its output into
    // writes.
    platform::TSerialIo Write(const uint8_t* data, uint32_t length, uint32_t timeoutMs) override {
        Notes.push_back("write " + std::string(reinterpret_cast<const char*>(data), length));
        return Inner->Write(data, length, timeoutMs);
    }

  private:
    TLines& Notes;
};

class TNotingPort : public TKyCommModem {
  public:
    explicit TNotingPort(TLines& notes) {
        // The factory captures notes by reference. When OpenSerialDevice fails, it returns an
        // empty pointer and leaves the error in result.
        OpenDevice = [&notes](const std::string& path, platform::TSerialResult& result) {
            std::unique_ptr<platform::TSerialDevice> device;
            auto inner = platform::OpenSerialDevice(path, result);
            if (inner) device = std::make_unique<TNotingDevice>(std::move(inner), notes);
            return device;
        };
    }
};

// A program that ends while its modem still dials closes the port, which
// drops DTR: the modem gives the dial up, and no call comes up later.
TEST(ModemLineCloseTest, ClosingThePortEndsADialInProgress) {
    // Here the host's device is the modem itself, without a tap, so the casts below are to
    // THayesModem. The answer delay keeps the dial pending for 300 ms.
    auto modem = std::make_unique<THayesModem>(std::make_unique<TLoopbackDevice>());
    constexpr int kAnswerDelayMs = 300;
    modem->SetAnswerDelayMs(kAnswerDelayMs);
    TLineHost host(std::move(modem));
    host.ResetWhenClosed();
    if (!host.Start()) GTEST_SKIP() << "no pseudo-terminal: " << host.Error();
    TKyCommModem port;
    ASSERT_TRUE(port.SetPortParams(host.DevicePath(), 9600, 0, 8, 0, 1, false));
    ASSERT_TRUE(port.Open());
    // The dial command is written as raw bytes, without the port's dial dialogue.
    const std::string dial = "ATDT 0123\r";
    ASSERT_EQ(port.Write(reinterpret_cast<const uint8_t*>(dial.data()),
                         static_cast<int>(dial.size())),
              static_cast<int>(dial.size()));
    bool dialling = false;
    // The loop polls up to 100 times, 10 ms apart, until the modem has recorded the dial command.
    for (int wait = 0; wait < 100 && !dialling; ++wait) {  // at most a second
        host.WithDevice([&](TLineDevice& device) {
            dialling = !static_cast<THayesModem&>(device).Commands().empty();
        });
        if (!dialling) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(dialling);
    ASSERT_TRUE(port.ClosePort());
    // The wait is 3 × 300 = 900 ms, three times the answer delay, so a call that the close failed
    // to end would have connected by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kAnswerDelayMs));
    host.WithDevice([](TLineDevice& device) {
        EXPECT_EQ(static_cast<THayesModem&>(device).CallsConnected(), 0);
    });
}

TEST_F(ModemDialTest, DtrRisesBeforeTheDialAndDropsBeforeTheEscape) {
    TLines notes;
    TNotingPort port(notes);
    port.EscapeGuardMs = kGuardMs;
    ASSERT_TRUE(port.SetPortParams(Host->DevicePath(), 9600, 0, 8, 0, 1, false));
    ASSERT_TRUE(port.SetModem("0123", kCommandTimeoutMs, kConnectTimeoutMs, false));
    ASSERT_TRUE(port.Open());
    // Clearing the notes after Open leaves only the dial and the hang-up to compare.
    notes.clear();
    ASSERT_TRUE(port.Dial());
    EXPECT_TRUE(port.HangUp());  // though the pseudo-terminal refused the DTR change
    // DTR rises before the first write of the dial. At the hang-up DTR drops first, then "+++"
    // goes out as its own write, apart from "ATH\r".
    EXPECT_EQ(notes, (TLines{"DTR on", "write +++ATH\r", "write ATZ\r", "write ATX\r",
                             "write ATDT 0123\r", "DTR off", "write +++", "write ATH\r"}));
}

}  // namespace
}  // namespace corvane::testing
