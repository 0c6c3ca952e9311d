/*
 * Simulates a Hayes AT modem standing in front of a simulated line device. Receive routes each
 * byte either to the command-line editor (command mode) or, during a call in data mode, through to
 * the device until a "+++AT" escape is seen. A finished line is parsed and run, and its result is
 * queued in Pending with a due time of Now plus AnswerDelayMs. SendDue sends the answers that have
 * come due, and a CONNECT answer also brings the call up and switches to data mode. Tick and
 * NextTickMs drive both the queued answers and the device's own timers, while the device's replies
 * reach the caller through TCallLine only in data mode.
 */
#include "HayesModem.h"

#include <cctype>
#include <chrono>
#include <climits>

namespace corvane::plcsim {

namespace {

constexpr uint8_t kCarriageReturn = '\r';
constexpr uint8_t kLineFeed = '\n';
// Backspace and delete both erase the last character kept on the command line.
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kDelete = 127;
// Longest command line kept; a longer one answers ERROR.
constexpr size_t kMaxCommandLine = 255;
// "+++AT": the escape and the start of the command that follows it.
constexpr int kEscapeMatched = 5;
// States 0 to 3 count pluses; 4 means "+++A" has been seen, and kEscapeMatched means 'T' completed
// the escape.
constexpr int kEscapePluses = 3;

char Upper(uint8_t c) {
    return static_cast<char>(std::toupper(c));
}

// The next state of the "+++AT" matcher after byte.
int AdvanceEscape(int state, uint8_t byte) {
    // Tracing "+++at" gives states 1, 2, 3, 4, 5; a '+' arriving after "+++A" restarts the count
    // at 1, because it may begin a new escape.
    if (state < kEscapePluses) return byte == '+' ? state + 1 : 0;
    if (state == kEscapePluses) {
        if (byte == '+') return kEscapePluses;  // "++++AT" still escapes
        return Upper(byte) == 'A' ? kEscapePluses + 1 : 0;
    }
    if (Upper(byte) == 'T') return kEscapeMatched;
    return byte == '+' ? 1 : 0;
}

// Monotonic milliseconds, used whenever no clock was passed to the constructor.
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

// DISCONNECT shares numeric code 3 with NO CARRIER; None falls back to ERROR/4.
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
        // Device replies are dropped while the modem is in command mode (after an escape, for
        // example); only the bytes passed on are counted in FromDevice.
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

int64_t THayesModem::Now() const {
    // An injected clock gives every due time a controllable source.
    return Clock ? Clock() : SteadyMs();
}

// The mode can change in the middle of a block: for "ab+++AT\r", ReceiveData consumes through the
// 'T', then the '\r' goes to ReceiveCommandByte and runs "AT".
void THayesModem::Receive(const uint8_t* data, size_t length, TLineSender& line) {
    size_t pos = 0;
    while (pos < length) {
        if (InDataMode()) {
            size_t used = 0;
            ReceiveData(data + pos, length - pos, used, line);
            pos += used;
        } else {
            ReceiveCommandByte(data[pos++], line);
        }
    }
}

// Passes a call's bytes on until an escape; used is how many were consumed.
void THayesModem::ReceiveData(const uint8_t* data, size_t length, size_t& used, TLineSender& line) {
    for (size_t i = 0; i < length; ++i) {
        EscapeState = AdvanceEscape(EscapeState, data[i]);
        if (EscapeState != kEscapeMatched) continue;
        // The escape's bytes in this block stay with the modem; any that came
        // in an earlier block were passed on already.
        const size_t escapeLength = kEscapeMatched - 1;  // before the 'T'
        // Here i is the index of the 'T', so the escape began at i-4: in "xy+++AT", i=6 gives 2
        // and only "xy" is passed on. If i<4, the escape began in an earlier block, and nothing
        // from this block is passed.
        const size_t escapeStart = i >= escapeLength ? i - escapeLength : 0;
        PassToDevice(data, escapeStart, line);
        EscapeState = 0;
        DataMode = false;
        CommandLog.push_back("+++");
        // The 'A' and 'T' go through the command path, so they are echoed and start the command
        // line as "AT".
        ReceiveCommandByte('A', line);
        ReceiveCommandByte('T', line);
        // The caller continues in command mode just after the 'T'.
        used = i + 1;
        return;
    }
    PassToDevice(data, length, line);
    used = length;
}

void THayesModem::ReceiveCommandByte(uint8_t byte, TLineSender& line) {
    // The echo comes before any handling, so a CR and editing keys are echoed too.
    if (Echo && !Silent) line.Send(&byte, 1);
    if (byte == kCarriageReturn) {
        std::string text;
        // The swap leaves CommandLine empty before the line runs.
        text.swap(CommandLine);
        RunCommandLine(text);
        // An answer whose due time has already passed goes out at once; later ones wait for Tick.
        SendDue(line);
        return;
    }
    if (byte == kLineFeed) return;
    if (byte == kBackspace || byte == kDelete) {
        if (!CommandLine.empty()) CommandLine.pop_back();
        return;
    }
    // Further bytes are dropped and the flag makes this line answer ERROR when its CR arrives.
    if (CommandLine.size() >= kMaxCommandLine) {
        LineTooLong = true;
        return;
    }
    CommandLine.push_back(static_cast<char>(byte));
}

void THayesModem::RunCommandLine(const std::string& text) {
    // The flag is cleared before anything else, so the next line starts fresh even if this one is
    // ignored.
    const bool tooLong = LineTooLong;
    LineTooLong = false;
    const size_t at = FindAttention(text);
    if (at == std::string::npos) return;  // not a command: a modem ignores it
    const std::string command = text.substr(at);
    // The log and count include lines received while Silent.
    CommandLog.push_back(command);
    ++CommandCount;
    if (Silent) return;
    std::vector<THayesCommand> commands;
    // The line whose count equals FailingCommand answers ERROR, as does a line that was too long
    // or fails to parse; substr(2) drops the two characters at the attention point.
    if (tooLong || CommandCount == FailingCommand ||
        !ParseHayesCommands(command.substr(2), commands)) {
        Answer(THayesResult::Error);
        return;
    }
    THayesResult result = THayesResult::Ok;
    // The line stops at the first result that is not OK, so a dial that connects or fails ends it.
    for (const THayesCommand& each : commands) {
        result = RunCommand(each);
        if (result != THayesResult::Ok) break;
    }
    // Only a CONNECT answer starts the call, and it does so when the answer is sent, not when it
    // is queued.
    Answer(result, result == THayesResult::Connect);
}

THayesResult THayesModem::RunCommand(const THayesCommand& command) {
    // A name that is not exactly one character is handled as '&', which is accepted.
    const char name = command.Name.size() == 1 ? command.Name[0] : '&';
    // Value above zero means on: H1 answers OK, while H0 hangs up.
    const bool on = command.Value > 0;
    switch (name) {
        case 'D':
            return Dial(command.Argument);
        case 'H':
            return on ? THayesResult::Ok : HangUp();
        case 'O':
            return CallUp ? THayesResult::Connect : THayesResult::NoCarrier;
        case 'Z':
            // Z ends any call and restores the E/V/Q defaults.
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
        case 'X':  // result code set, speaker, register and "&" settings:
        case 'L':  // accepted, and of no effect on a simulated line
        case 'M':
        case 'S':
        case '&':
            return THayesResult::Ok;
        default:
            return THayesResult::Error;
    }
}

THayesResult THayesModem::Dial(const std::string& dialString) {
    if (CallUp || dialString.empty()) return THayesResult::Error;
    const char mode = Upper(static_cast<uint8_t>(dialString[0]));
    const bool hasMode = mode == 'T' || mode == 'P';
    // A dial string that is only a T/P mode and spaces has no number: "T  " is an error, while
    // "T5" dials.
    if (dialString.find_first_not_of(' ', hasMode ? 1 : 0) == std::string::npos)
        return THayesResult::Error;  // no number
    switch (DialOutcome) {
        case THayesDialOutcome::Busy:
            return THayesResult::Busy;
        case THayesDialOutcome::NoCarrier:
            return THayesResult::NoCarrier;
        case THayesDialOutcome::Ringing:
            // None is dropped by Answer, so a ringing dial queues no answer and no call starts.
            return THayesResult::None;
        case THayesDialOutcome::Connect:
            break;
    }
    return THayesResult::Connect;
}

THayesResult THayesModem::HangUp() {
    // Hanging up without a call succeeds; with a call up, the result is HangUpResult.
    if (!CallUp) return THayesResult::Ok;
    EndCall();
    return HangUpResult;
}

void THayesModem::DropCall() {
    if (!CallUp) return;
    EndCall();
    // An unsolicited NO CARRIER, queued like any other answer.
    Answer(THayesResult::NoCarrier);
}

void THayesModem::Answer(THayesResult result, bool startsCall) {
    // Silent suppresses every answer. Quiet queues empty bytes, so a CONNECT still starts its call
    // when due.
    if (Silent || result == THayesResult::None) return;
    std::string bytes = Quiet ? std::string() : ResultText(result);
    Pending.push_back({Now() + AnswerDelayMs, std::move(bytes), startsCall});
}

std::string THayesModem::ResultText(THayesResult result) const {
    const TResultForm form = FormOf(result);
    // In numeric form CONNECT is "1\r"; in verbose form with ConnectSpeed 9600 it is "\r\nCONNECT
    // 9600\r\n".
    if (!Verbose) return std::string(form.Code) + "\r";
    std::string text = form.Text;
    if (result == THayesResult::Connect && ConnectSpeed != 0)
        text += " " + std::to_string(ConnectSpeed);
    return "\r\n" + text + "\r\n";
}

void THayesModem::SendDue(TLineSender& line) {
    const int64_t now = Now();
    // Only the front entry is checked, so the loop stops at the first answer not yet due.
    while (!Pending.empty() && Pending.front().DueMs <= now) {
        const TPendingAnswer answer = std::move(Pending.front());
        Pending.pop_front();
        if (!answer.Bytes.empty())
            line.Send(reinterpret_cast<const uint8_t*>(answer.Bytes.data()), answer.Bytes.size());
        if (!answer.StartsCall) continue;
        // With a call already up (after ATO), data mode is re-entered without resetting the device
        // or counting another call.
        if (!CallUp) {
            CallUp = true;
            ++Calls;
            if (Device) Device->Reset();
        }
        DataMode = true;
        // Escape matching restarts, so bytes seen before the CONNECT cannot complete an escape.
        EscapeState = 0;
    }
}

void THayesModem::PassToDevice(const uint8_t* data, size_t length, TLineSender& line) {
    if (length == 0) return;
    // Bytes are counted even when there is no device to receive them.
    ToDevice += length;
    if (!Device) return;
    TCallLine call(*this, line);
    Device->Receive(data, length, call);
}

int THayesModem::NextTickMs() const {
    int next = -1;
    if (!Pending.empty()) {
        const int64_t left = Pending.front().DueMs - Now();
        // A due time already past gives 0, and a long wait is clamped to INT_MAX; -1 means nothing
        // is pending.
        next = left <= 0 ? 0 : static_cast<int>(left < INT_MAX ? left : INT_MAX);
    }
    if (InDataMode() && Device) {
        const int device = Device->NextTickMs();
        // The earlier of the answer queue's time and the device's time wins, and the device counts
        // only in data mode.
        if (device >= 0 && (next < 0 || device < next)) next = device;
    }
    return next;
}

void THayesModem::Tick(TLineSender& line) {
    SendDue(line);
    if (InDataMode() && Device && Device->NextTickMs() == 0) {
        TCallLine call(*this, line);
        Device->Tick(call);
    }
}

void THayesModem::Reset() {
    CommandLine.clear();
    LineTooLong = false;
    Pending.clear();
    // Settings such as echo and verbose survive a Reset; only the line, the queue and the call are
    // cleared.
    if (CallUp) EndCall();
}

void THayesModem::EndCall() {
    CallUp = false;
    DataMode = false;
    EscapeState = 0;
    // The device is reset at every call end, so the next call starts with it fresh.
    if (Device) Device->Reset();
}

void THayesModem::RestoreDefaults() {
    Echo = true;
    Verbose = true;
    Quiet = false;
}

}  // namespace corvane::plcsim
