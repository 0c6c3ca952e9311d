#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "line/LineDevice.h"
#include "modem/HayesCommand.h"

namespace corvane::plcsim {

// The result codes the modem answers with; None sends nothing.
enum class THayesResult { Ok, Connect, NoCarrier, Error, Busy, Disconnect, None };

// What the far end does when the modem dials.
enum class THayesDialOutcome {
    Connect,    // the call comes up: CONNECT and the line passes bytes
    Busy,       // the line is busy: BUSY
    NoCarrier,  // nobody answers: NO CARRIER
    Ringing,    // the modem keeps dialling and reports nothing
};

// A Hayes-compatible modem at the simulator's end of a serial line. In command
// mode it echoes what it is sent (ATE1, the default; ATE0 stops it) and runs
// command lines ended by CR: ATZ, ATX, ATH, ATE, ATV, ATQ, ATO, S registers,
// "&" commands, and ATD with T (tone) or P (pulse). A dial that connects
// answers CONNECT <speed> and from then on passes the line's bytes to the
// device behind it and that device's answers back, until the escape "+++",
// with a guard time of silence before and after it (register S12, 1 s by
// default), returns it to command mode (OK), or the call is dropped, which
// answers NO CARRIER. Data that contains "+++" keeps the call. Answers can be delayed; test switches
// make it silent, the line busy, or a chosen command answer ERROR.
// Called from one thread, as every TLineDevice.
class THayesModem : public TLineDevice {
  public:
    // Milliseconds on a steady clock; tests pass a clock they move by hand.
    using TClock = std::function<int64_t()>;
    static constexpr uint32_t kDefaultSpeed = 9600;

    // behind receives the bytes of a call and may be null (they are dropped then).
    explicit THayesModem(std::unique_ptr<TLineDevice> behind, TClock clock = TClock());

    void Receive(const uint8_t* data, size_t length, TLineSender& line) override;
    int NextTickMs() const override;
    void Tick(TLineSender& line) override;
    void Reset() override;  // drops a call and anything half-received or pending

    // ---- switches ----
    void SetAnswerDelayMs(int delayMs) { AnswerDelayMs = delayMs < 0 ? 0 : delayMs; }
    void SetSilent(bool silent) { Silent = silent; }  // no echo, no answers
    void SetDialOutcome(THayesDialOutcome outcome) { DialOutcome = outcome; }
    void SetConnectSpeed(uint32_t speed) { ConnectSpeed = speed; }  // 0: plain CONNECT
    // What ATH answers while a call is up (NO CARRIER unless changed).
    void SetHangUpResult(THayesResult result) { HangUpResult = result; }
    // Command line number n (counted from 1 over the modem's life) answers
    // ERROR instead of running; 0 for none.
    void FailCommand(int n) { FailingCommand = n; }
    // The escape's guard time (what ATS12 sets, in milliseconds).
    void SetEscapeGuardMs(int guardMs) { EscapeGuardMs = guardMs < 0 ? 0 : guardMs; }
    // The far end hangs up: the call ends and the modem answers NO CARRIER.
    void DropCall();

    // ---- what it saw ----
    // Every command line from its "AT" on, without the CR; "+++" for each escape.
    const std::vector<std::string>& Commands() const { return CommandLog; }
    int CallsConnected() const { return Calls; }
    bool InCall() const { return CallUp; }
    bool InDataMode() const { return CallUp && DataMode; }
    bool EchoOn() const { return Echo; }
    uint64_t BytesToDevice() const { return ToDevice; }
    uint64_t BytesFromDevice() const { return FromDevice; }
    TLineDevice* Behind() const { return Device.get(); }

  private:
    class TCallLine;
    struct TPendingAnswer {
        int64_t DueMs;
        std::string Bytes;
        bool StartsCall;
    };

    void ReceiveData(const uint8_t* data, size_t length, size_t& used, TLineSender& line);
    void WatchEscape(uint8_t byte, int64_t now);
    void EscapeWhenDue();
    void SetRegister(const THayesCommand& command);
    void ReceiveCommandByte(uint8_t byte, TLineSender& line);
    void RunCommandLine(const std::string& line);
    THayesResult RunCommand(const THayesCommand& command);
    THayesResult Dial(const std::string& dialString);
    THayesResult HangUp();
    void Answer(THayesResult result, bool startsCall = false);
    std::string ResultText(THayesResult result) const;
    void SendDue(TLineSender& line);
    void PassToDevice(const uint8_t* data, size_t length, TLineSender& line);
    void EndCall();
    void RestoreDefaults();
    int64_t Now() const;

    std::unique_ptr<TLineDevice> Device;
    TClock Clock;

    // Settings the commands change.
    bool Echo = true;
    bool Verbose = true;
    bool Quiet = false;

    // Test switches.
    int AnswerDelayMs = 0;
    bool Silent = false;
    THayesDialOutcome DialOutcome = THayesDialOutcome::Connect;
    uint32_t ConnectSpeed = kDefaultSpeed;
    THayesResult HangUpResult = THayesResult::NoCarrier;
    int FailingCommand = 0;

    // State.
    std::string CommandLine;
    bool LineTooLong = false;
    bool CallUp = false;
    bool DataMode = false;
    int EscapeGuardMs = 1000;
    int64_t LastDataMs = 0;   // when the call's last byte came
    int Pluses = 0;           // pluses of an escape so far
    int64_t EscapeDueMs = -1;  // "+++" came: command mode at this time, if silence holds
    std::deque<TPendingAnswer> Pending;

    // Observations.
    std::vector<std::string> CommandLog;
    int CommandCount = 0;
    int Calls = 0;
    uint64_t ToDevice = 0;
    uint64_t FromDevice = 0;
};

}  // namespace corvane::plcsim
