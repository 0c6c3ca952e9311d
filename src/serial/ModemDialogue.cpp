// The AT dialogue of TKyCommModem: one command and its answer, the dial
// sequence that brings the modem online and the hang-up that ends the call.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "serial/KyCommModem.h"
#include "serial/SerialCause.h"
#include "util/Generic.h"

namespace corvane {

namespace {

constexpr int kAnswerSize = 256;
constexpr uint32_t kFlushWaitMs = 100;
constexpr uint32_t kPassPauseMs = 1;
// Longest sleep of the back-off after an ERROR before the abort flag is looked at again.
constexpr uint32_t kBackOffSliceMs = 50;

const char kLogPrefix[] = "MODEM: ";
const char kHangUpCommand[] = "+++ATH\r";  // logged as one; sent in two, the escape guarded
const char kHangUpAfterEscape[] = "ATH\r";

bool Contains(const std::string& answer, const char* text) {
    return UpperText(answer).find(UpperText(text)) != std::string::npos;
}

// The answers that show the modem is (now) without a call.
bool ShowsNoCall(const std::string& answer) {
    return Contains(answer, "OK") || Contains(answer, "DISCONNECT") ||
           Contains(answer, "NO CARRIER");
}

void Log(TKyCommModem& modem, const std::string& text) {
    modem.ModemLog.Add(kLogPrefix + PrintableText(text), kLogKindEvent);
}

// Each line of an answer that has something printable in it.
void LogAnswerLines(TKyCommModem& modem, const std::string& answer) {
    std::vector<std::string> lines;
    SplitText(lines, answer, "\r", "");
    for (const std::string& line : lines)
        if (!PrintableText(line).empty()) Log(modem, line);
}

// The text in the scratch buffer: the bytes received, up to the first zero.
std::string AnswerText(const uint8_t* scratch, int received) {
    const void* zero = std::memchr(scratch, 0, static_cast<size_t>(received));
    const int length =
        zero ? static_cast<int>(static_cast<const uint8_t*>(zero) - scratch) : received;
    return std::string(reinterpret_cast<const char*>(scratch), static_cast<size_t>(length));
}

// The answer without the modem's echo of the command, if it starts with one.
std::string WithoutEcho(const std::string& answer, const std::string& command) {
    const int length = static_cast<int>(command.size());
    if (answer.size() < command.size() ||
        UpperText(SubText(answer, 1, length)) != UpperText(command))
        return answer;
    return SubText(answer, length + 1, static_cast<int>(answer.size()) - length);
}

// Logs a command of the dial sequence, sends it and logs its answer's lines.
std::string Converse(TKyCommModem& modem, const std::string& command, const char* expected,
                     uint32_t timeoutMs) {
    Log(modem, command);
    const std::string answer = modem.SendCommand(command, expected, timeoutMs);
    LogAnswerLines(modem, answer);
    return answer;
}

// The pause after a dial answered with ERROR, cut short by an abort.
void BackOff(TKyCommModem& modem) {
    const uint32_t start = TickCount();
    const uint32_t total = std::min(modem.CommandTimeout.count(), modem.DialogueLeftMs());
    for (;;) {
        const uint32_t elapsed = TicksElapsed(start, TickCount());
        if (elapsed >= total || modem.AbortFlag) return;
        const uint32_t left = total - elapsed;
        platform::SleepMs(left < kBackOffSliceMs ? left : kBackOffSliceMs);
    }
}

// Resets the modem and dials: true when the dial was answered with CONNECT.
bool RunDialSequence(TKyCommModem& modem) {
    const uint32_t commandTimeout = modem.CommandTimeout.count();
    modem.SetDtr(true);
    bool ok = ShowsNoCall(Converse(modem, kHangUpCommand, "OK", commandTimeout));
    if (ok && !modem.AbortFlag) ok = Contains(Converse(modem, "ATZ\r", "OK", commandTimeout), "OK");
    if (ok && !modem.AbortFlag) ok = Contains(Converse(modem, "ATX\r", "OK", commandTimeout), "OK");
    if (!ok && !modem.AbortFlag)
        modem.DialFailure = {CV_CAUSE_MODEM_NO_ANSWER, "the modem does not answer its AT commands"};
    if (!ok || modem.AbortFlag) return false;

    const std::string dial =
        FormatText("ATD%c %s\r", modem.PulseDial ? 'P' : 'T', modem.PhoneNumber.c_str());
    Log(modem, dial);
    const std::string answer =
        modem.SendCommand(dial, "CONNECT", modem.ConnectTimeout.count());
    if (answer.empty())
        Log(modem, "CONNECT ERROR");
    else
        LogAnswerLines(modem, answer);
    if (Contains(answer, "CONNECT")) return true;
    if (!modem.AbortFlag)
        modem.DialFailure = DialAnswerCause(UpperText(answer), modem.ConnectTimeout.count());
    if (Contains(answer, "ERROR")) BackOff(modem);
    return false;
}

}  // namespace

void TKyCommModem::LimitDialogue(uint32_t spanMs) {
    DialogueStart = TickCount();
    DialogueSpan = spanMs;
}

uint32_t TKyCommModem::DialogueLeftMs() const {
    const uint32_t span = DialogueSpan;
    if (span == kNoDialogueLimit) return kNoDialogueLimit;
    const uint32_t elapsed = TicksElapsed(DialogueStart, TickCount());
    return elapsed >= span ? 0 : span - elapsed;
}

std::string TKyCommModem::SendCommand(const std::string& command, const std::string& expected,
                                      uint32_t timeoutMs) {
    return SendCommandUntil(command, {expected}, timeoutMs);
}

std::string TKyCommModem::SendCommandUntil(const std::string& command,
                                           const std::vector<std::string>& expected,
                                           uint32_t timeoutMs) {
    uint8_t scratch[kAnswerSize];
    // Whatever came unasked goes.
    ReadData(scratch, kAnswerSize, 0, std::min(kFlushWaitMs, DialogueLeftMs()));
    Write(reinterpret_cast<const uint8_t*>(command.data()), static_cast<int>(command.size()));
    return WithoutEcho(AwaitAnswer(expected, timeoutMs), command);
}

std::string TKyCommModem::AwaitAnswer(const std::vector<std::string>& expected,
                                      uint32_t timeoutMs) {
    uint8_t scratch[kAnswerSize] = {};
    const auto answered = [&](const std::string& answer) {
        for (const std::string& text : expected)
            if (Contains(answer, text.c_str())) return true;
        return false;
    };
    uint32_t start = TickCount();
    int received = 0;
    std::string answer;
    for (;;) {
        const uint32_t wait = std::min({CommandTimeout.count(), DialogueLeftMs(), timeoutMs});
        const int got = ReadData(scratch + received, kAnswerSize - received, 0, wait);
        received += got;
        if (got > 0) {
            start = TickCount();  // the time-out counts from the last character
            answer = AnswerText(scratch, received);
            if (answered(answer)) break;
        }
        platform::SleepMs(kPassPauseMs);
        if (TicksElapsed(start, TickCount()) >= timeoutMs || AbortFlag || DialogueLeftMs() == 0)
            break;
    }
    return answer;
}

// Reads for spanMs at most, or until the answer holds expected: a guard time
// is silence from this side, which an abort must not cut short.
std::string TKyCommModem::ListenFor(const char* expected, uint32_t spanMs) {
    uint8_t scratch[kAnswerSize] = {};
    const uint32_t start = TickCount();
    int received = 0;
    std::string answer;
    for (;;) {
        const uint32_t elapsed = TicksElapsed(start, TickCount());
        const uint32_t left = std::min(elapsed >= spanMs ? 0 : spanMs - elapsed, DialogueLeftMs());
        if (left == 0 || received >= kAnswerSize || !IsOpen()) return answer;
        received += ReadData(scratch + received, kAnswerSize - received, 0, left);
        answer = AnswerText(scratch, received);
        if (Contains(answer, expected)) return answer;
    }
}

// A modem that follows DTR has dropped the call by now and is in command
// mode. One that does not needs the escape: "+++" with a guard time of
// silence before and after it (which the wait for its OK gives), then ATH.
// Any answer that confirms the hang-up ends the last wait.
std::string TKyCommModem::EscapeAndHangUp() {
    if (!ShowsNoCall(ListenFor("NO CARRIER", EscapeGuardMs))) {
        const std::string escape = "+++";
        Write(reinterpret_cast<const uint8_t*>(escape.data()), static_cast<int>(escape.size()));
        ListenFor("OK", EscapeGuardMs + CommandTimeout.count());
    }
    return SendCommandUntil(kHangUpAfterEscape, {"NO CARRIER", "OK", "DISCONNECT"},
                            ConnectTimeout.count() / 2);
}

bool TKyCommModem::Dial() {
    DialFailure = {};
    bool result = false;
    if (IsOpen() && !Online && !AbortFlag) {
        result = RunDialSequence(*this);
        if (result) Online = true;
    }
    AbortFlag = false;
    return result;
}

bool TKyCommModem::HangUp() {
    bool result = false;
    if (Online) {
        if (IsOpen()) {
            SetDtr(false);
            Log(*this, kHangUpCommand);
            result = ShowsNoCall(EscapeAndHangUp());
            Log(*this, result ? "NO CARRIER" : "DISCONNECT");
        } else {
            result = true;
        }
        Online = false;
    }
    AbortFlag = false;
    return result;
}

}  // namespace corvane
