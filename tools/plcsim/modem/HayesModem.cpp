/*
 * Simulates a dial-up modem on a line: in command mode it collects bytes into AT lines, runs them
 * and queues the answers, each due after the answer delay. Sending a queued CONNECT puts the call
 * into data mode, where bytes go to the device behind the modem and its replies come back through
 * TCallLine only while data mode lasts. A "+++" framed by the S12 guard time returns to command
 * mode. The host calls Receive for incoming bytes and Tick when NextTickMs says something is due;
 * delayed answers and the escape happen only on those calls.
 */
#include "modem/HayesModem.h"

#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>

namespace corvane::plcsim {

namespace {

constexpr uint8_t kCarriageReturn = '\r';
constexpr uint8_t kLineFeed = '\n';
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kDelete = 127;
// Longest command line kept; a longer one answers ERROR.
constexpr size_t kMaxCommandLine = 255;
// The escape "+++" counts only with silence of the guard time (register S12,
// in fiftieths of a second) before its first and after its last plus, and
// pluses less than the guard time apart: data that merely contains "+++AT"
// never leaves the call.
constexpr int kEscapePluses = 3;
constexpr int kGuardRegister = 12;
// S12 counts fiftieths of a second: S12=50 gives a guard of 50 * 20 = 1000 ms.
constexpr int kMsPerGuardUnit = 20;

char Upper(uint8_t c) {
    return static_cast<char>(std::toupper(c));
}

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Verbose text and numeric code of each result.
struct TResultForm {
    const char* Text;
    const char* Code;
};

// Anything unmatched falls back to ERROR; DISCONNECT shares numeric code 3 with NO CARRIER.
TResultForm FormOf(THayesResult result) {
    switch (result) {
        case THayesResult::Ok:
            return {"OK", "0"};
        case THayesResult::Connect:
            return {"CONNECT", "1"};
        case THayesResult::NoCarrier:
            return {"NO CARRIER", "3"};
        case THayesResult::Error:
            return {"ERROR", "4"};
        case THayesResult::Busy:
            return {"BUSY", "7"};
        case THayesResult::Disconnect:
            return {"DISCONNECT", "3"};
        case THayesResult::None:
            break;
    }
    return {"ERROR", "4"};
}

}  // namespace

// The line as the device behind the modem sees it: its answers reach the
// caller only while the call is in data mode.
class THayesModem::TCallLine : public TLineSender {
  public:
    TCallLine(THayesModem& modem, TLineSender& line) : Modem(modem), Line(line) {}
    void Send(const uint8_t* data, size_t length) override {
        // Replies of the device are dropped while the call sits in command mode after an escape.
        if (!Modem.InDataMode()) return;
        Modem.FromDevice += length;
        Line.Send(data, length);
    }

  private:
    THayesModem& Modem;
    TLineSender& Line;
};

THayesModem::THayesModem(std::unique_ptr<TLineDevice> behind, TClock clock)
    : Device(std::move(behind)), Clock(std::move(clock)) {}

// Uses the clock given to the constructor when there is one, so time can be driven from outside;
// otherwise the steady clock.
int64_t THayesModem::Now() const {
    return Clock ? Clock() : SteadyMs();
}

void THayesModem::Receive(const uint8_t* data, size_t length, TLineSender& line) {
    EscapeWhenDue();  // its guard passed before these bytes came
    size_t pos = 0;
    while (pos < length) {
        // A command byte can start a call: a CONNECT due at once is sent inside
        // ReceiveCommandByte, so with no answer delay "ATD1\rXYZ" passes XYZ to the device in the
        // same call.
        if (InDataMode()) {
            size_t used = 0;
            ReceiveData(data + pos, length - pos, used, line);
            pos += used;
        } else {
            ReceiveCommandByte(data[pos++], line);
        }
    }
}

// Passes a call's bytes on (a real modem sends the pluses of an escape too)
// and watches for a guarded "+++"; used is how many were consumed.
void THayesModem::ReceiveData(const uint8_t* data, size_t length, size_t& used, TLineSender& line) {
    // One timestamp for the whole chunk: pluses in one chunk count as following closely, so "+++"
    // alone in a chunk after the guard's silence arms the escape.
    const int64_t now = Now();
    for (size_t i = 0; i < length; ++i) WatchEscape(data[i], now);
    PassToDevice(data, length, line);
    used = length;
}

void THayesModem::WatchEscape(uint8_t byte, int64_t now) {
    // With a guard of 0 every byte counts as quiet, so the second plus resets the count and the
    // escape can never arm.
    const bool quietBefore = now - LastDataMs >= EscapeGuardMs;
    LastDataMs = now;
    if (EscapeDueMs >= 0 || byte != '+') {  // a byte inside the guard after "+++" spoils it
        EscapeDueMs = -1;
        Pluses = 0;
        return;
    }
    if (Pluses == 0) {
        Pluses = quietBefore ? 1 : 0;
    } else {
        // Example with a 1000 ms guard: silence, then pluses at 2000, 2100 and 2200 ms count 1, 2
        // and 3 and set the escape due at 3200 ms; any byte before then cancels it.
        Pluses = quietBefore ? 0 : Pluses + 1;  // the pluses must follow closely
    }
    if (Pluses == kEscapePluses) EscapeDueMs = now + EscapeGuardMs;
}

// The guard after "+++" passed in silence: command mode, answered with OK.
void THayesModem::EscapeWhenDue() {
    // Leaves only in data mode; it is checked on each Receive and Tick.
    if (EscapeDueMs < 0 || Now() < EscapeDueMs || !InDataMode()) return;
    EscapeDueMs = -1;
    Pluses = 0;
    DataMode = false;
    CommandLog.push_back("+++");
    Answer(THayesResult::Ok);
}

void THayesModem::ReceiveCommandByte(uint8_t byte, TLineSender& line) {
    // Echoes every byte, carriage return and backspace included, before handling it.
    if (Echo && !Silent) line.Send(&byte, 1);
    if (byte == kCarriageReturn) {
        std::string text;
        // swap hands the line over and leaves CommandLine empty for the next one.
        text.swap(CommandLine);
        RunCommandLine(text);
        // Sends due answers at once, so a zero-delay CONNECT switches to data mode before the next
        // byte of the same buffer.
        SendDue(line);
        return;
    }
    if (byte == kLineFeed) return;
    if (byte == kBackspace || byte == kDelete) {
        if (!CommandLine.empty()) CommandLine.pop_back();
        return;
    }
    // Bytes past the limit are dropped until the carriage return; that line then answers ERROR if
    // it still holds AT.
    if (CommandLine.size() >= kMaxCommandLine) {
        LineTooLong = true;
        return;
    }
    CommandLine.push_back(static_cast<char>(byte));
}

void THayesModem::RunCommandLine(const std::string& text) {
    // Cleared before the early return, so an overlong non-command line does not spoil the next
    // line.
    const bool tooLong = LineTooLong;
    LineTooLong = false;
    const size_t at = FindAttention(text);
    if (at == std::string::npos) return;  // not a command: a modem ignores it
    const std::string command = text.substr(at);
    CommandLog.push_back(command);
    // Counts every line with AT, silent ones too; the line whose count equals FailingCommand
    // answers ERROR however well formed.
    ++CommandCount;
    // Silent logs the command but runs nothing and answers nothing.
    if (Silent) return;
    std::vector<THayesCommand> commands;
    if (tooLong || CommandCount == FailingCommand ||
        !ParseHayesCommands(command.substr(2), commands)) {
        Answer(THayesResult::Error);
        return;
    }
    THayesResult result = THayesResult::Ok;
    // Runs the commands in order and stops at the first result that is not OK; earlier effects
    // stay, so "ATE0Y" turns echo off and answers ERROR.
    for (const THayesCommand& each : commands) {
        result = RunCommand(each);
        if (result != THayesResult::Ok) break;
    }
    // Only a CONNECT result starts the call, and only once that answer is sent.
    Answer(result, result == THayesResult::Connect);
}

THayesResult THayesModem::RunCommand(const THayesCommand& command) {
    // Every two-character name is an '&' command.
    const char name = command.Name.size() == 1 ? command.Name[0] : '&';
    // A missing number (-1) counts as off, like 0: "ATE" turns echo off.
    const bool on = command.Value > 0;
    switch (name) {
        case 'D':
            return Dial(command.Argument);
        case 'H':
            // H1 answers OK and changes nothing; H and H0 hang up.
            return on ? THayesResult::Ok : HangUp();
        case 'O':
            // ATO re-enters data mode through the CONNECT answer, without a new call.
            return CallUp ? THayesResult::Connect : THayesResult::NoCarrier;
        case 'Z':
            // Z restores echo, verbose and quiet only; the guard time in S12 keeps its value.
            if (CallUp) EndCall();
            RestoreDefaults();
            return THayesResult::Ok;
        case 'E':
            Echo = on;
            return THayesResult::Ok;
        case 'V':
            Verbose = on;
            return THayesResult::Ok;
        case 'Q':
            Quiet = on;
            return THayesResult::Ok;
        case 'S':
            SetRegister(command);
            return THayesResult::Ok;
        case 'X':  // result code set, speaker and "&" settings:
        case 'L':  // accepted, and of no effect on a simulated line
        case 'M':
        case '&':
            return THayesResult::Ok;
        default:
            return THayesResult::Error;
    }
}

// "ATS12=n" sets the escape guard time; other registers are of no effect here.
void THayesModem::SetRegister(const THayesCommand& command) {
    // Reads such as "S12?" and writes to other registers are ignored. "S12=50" gives 1000 ms;
    // "S12=300" is out of range and changes nothing.
    if (command.Value != kGuardRegister || command.Argument.size() < 2 || command.Argument[0] != '=')
        return;
    const int units = std::atoi(command.Argument.c_str() + 1);
    if (units >= 0 && units <= 255) EscapeGuardMs = units * kMsPerGuardUnit;
}

THayesResult THayesModem::Dial(const std::string& dialString) {
    // The dial string was already trimmed by the parser; a dial while a call is up fails.
    if (CallUp || dialString.empty()) return THayesResult::Error;
    const char mode = Upper(static_cast<uint8_t>(dialString[0]));
    const bool hasMode = mode == 'T' || mode == 'P';
    // A tone or pulse letter alone, such as "T" or "P  ", has no number.
    if (dialString.find_first_not_of(' ', hasMode ? 1 : 0) == std::string::npos)
        return THayesResult::Error;  // no number
    // DialOutcome decides the result; Ringing yields None, which queues no answer and starts no
    // call.
    switch (DialOutcome) {
        case THayesDialOutcome::Busy:
            return THayesResult::Busy;
        case THayesDialOutcome::NoCarrier:
            return THayesResult::NoCarrier;
        case THayesDialOutcome::Ringing:
            return THayesResult::None;
        case THayesDialOutcome::Connect:
            break;
    }
    // CallUp is set only in SendDue, when the CONNECT answer goes out.
    return THayesResult::Connect;
}

THayesResult THayesModem::HangUp() {
    if (!CallUp) return THayesResult::Ok;
    EndCall();
    // HangUpResult, not OK, answers a hang-up that ended a call.
    return HangUpResult;
}

// Ends a call from the line's side and tells the caller NO CARRIER; nothing happens without a
// call.
void THayesModem::DropCall() {
    if (!CallUp) return;
    EndCall();
    Answer(THayesResult::NoCarrier);
}

void THayesModem::Answer(THayesResult result, bool startsCall) {
    // Silent drops every answer, a CONNECT too, so no call starts; None is never queued.
    if (Silent || result == THayesResult::None) return;
    // Quiet still queues an entry with no bytes, so a CONNECT still starts the call on time.
    std::string bytes = Quiet ? std::string() : ResultText(result);
    // Answers go out in queue order: a later one never overtakes an earlier one, even with a
    // shorter delay.
    Pending.push_back({Now() + AnswerDelayMs, std::move(bytes), startsCall});
}

std::string THayesModem::ResultText(THayesResult result) const {
    const TResultForm form = FormOf(result);
    // The numeric form is the code and a carriage return, such as "1\r"; the verbose form wraps
    // the text in CR LF pairs, with ConnectSpeed appended to CONNECT when it is not 0.
    if (!Verbose) return std::string(form.Code) + "\r";
    std::string text = form.Text;
    if (result == THayesResult::Connect && ConnectSpeed != 0)
        text += " " + std::to_string(ConnectSpeed);
    return "\r\n" + text + "\r\n";
}

void THayesModem::SendDue(TLineSender& line) {
    const int64_t now = Now();
    // Stops at the first answer not yet due, keeping later ones behind it.
    while (!Pending.empty() && Pending.front().DueMs <= now) {
        const TPendingAnswer answer = std::move(Pending.front());
        Pending.pop_front();
        if (!answer.Bytes.empty())
            line.Send(reinterpret_cast<const uint8_t*>(answer.Bytes.data()), answer.Bytes.size());
        if (!answer.StartsCall) continue;
        // A new call resets the device; ATO on a call already up only re-enters data mode.
        if (!CallUp) {
            CallUp = true;
            ++Calls;
            if (Device) Device->Reset();
        }
        DataMode = true;
        EscapeDueMs = -1;
        Pluses = 0;
        // Restarting the silence here means a "+++" right after CONNECT needs a full guard first.
        LastDataMs = Now();
    }
}

void THayesModem::PassToDevice(const uint8_t* data, size_t length, TLineSender& line) {
    // Bytes are counted even with no device behind the modem; then they are simply dropped.
    if (length == 0) return;
    ToDevice += length;
    if (!Device) return;
    TCallLine call(*this, line);
    Device->Receive(data, length, call);
}

// Milliseconds until the earliest of a pending answer, the escape deadline and the device's own
// tick; 0 means due now, -1 nothing scheduled, and waits are clamped to INT_MAX.
int THayesModem::NextTickMs() const {
    int next = -1;
    if (!Pending.empty()) {
        const int64_t left = Pending.front().DueMs - Now();
        next = left <= 0 ? 0 : static_cast<int>(left < INT_MAX ? left : INT_MAX);
    }
    if (InDataMode() && EscapeDueMs >= 0) {
        const int64_t left = EscapeDueMs - Now();
        const int escape = left <= 0 ? 0 : static_cast<int>(left < INT_MAX ? left : INT_MAX);
        if (next < 0 || escape < next) next = escape;
    }
    // The device is asked only during data mode.
    if (InDataMode() && Device) {
        const int device = Device->NextTickMs();
        if (device >= 0 && (next < 0 || device < next)) next = device;
    }
    return next;
}

void THayesModem::Tick(TLineSender& line) {
    // Escape first, so its OK is sent by the SendDue that follows in the same tick.
    EscapeWhenDue();
    SendDue(line);
    // The device ticks only when it reports itself due now.
    if (InDataMode() && Device && Device->NextTickMs() == 0) {
        TCallLine call(*this, line);
        Device->Tick(call);
    }
}

// Drops a partial command line and queued answers and ends any call; echo, verbose and quiet keep
// their settings.
void THayesModem::Reset() {
    CommandLine.clear();
    LineTooLong = false;
    Pending.clear();
    if (CallUp) EndCall();
}

void THayesModem::EndCall() {
    CallUp = false;
    DataMode = false;
    EscapeDueMs = -1;
    Pluses = 0;
    // Resets the device so the next call starts it fresh.
    if (Device) Device->Reset();
}

// Only these three; S12 and the dial outcome are left alone.
void THayesModem::RestoreDefaults() {
    Echo = true;
    Verbose = true;
    Quiet = false;
}

}  // namespace corvane::plcsim
