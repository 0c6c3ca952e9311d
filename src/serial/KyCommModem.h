#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "log/LogReport.h"
#include "s7/FailureCause.h"
#include "serial/KyCommPort.h"
#include "util/Milliseconds.h"

namespace corvane {

// The serial port as the serial drivers use it: ReadData collects bytes until
// a wanted count, a time-out of silence or an abort, and the AT dialogue brings
// a modem on the line online (Dial) and offline (HangUp). Every command and
// answer line goes to ModemLog, which is also the driver's journal.
class TKyCommModem : public TKyCommPort {
  public:
    TKyCommModem();
    ~TKyCommModem();  // hangs up when online, then closes the port

    // Phone number (cut to 31 characters), time-outs and dial mode; then
    // SetBuffers(receive events, commandTimeout, 2048, 1024).
    bool SetModem(const std::string& phone, TMilliseconds commandTimeout,
                  TMilliseconds connectTimeout, bool pulseDial);
    // The same from millisecond counts (a negative one is 0).
    bool SetModem(const std::string& phone, int32_t commandTimeout, int32_t connectTimeout,
                  bool pulseDial) {
        return SetModem(phone, MillisecondsOrZero(commandTimeout),
                        MillisecondsOrZero(connectTimeout), pulseDial);
    }
    bool Open();   // clears AbortFlag, sets WaitForEvents, opens the port
    bool Close();  // hangs up when online, then closes the port
    void RequestAbort() { AbortFlag = true; }  // from any thread, no lock
    bool IsOnline() const { return Online; }

    // Collects bytes into buffer until wanted are stored (wanted 0: one pass),
    // timeoutMs pass without a byte, or an abort; returns the count stored.
    int ReadData(uint8_t* buffer, int capacity, int wanted, uint32_t timeoutMs);

    // The AT dialogue.
    std::string SendCommand(const std::string& command, const std::string& expected,
                            uint32_t timeoutMs);
    // As SendCommand, ending the wait early on any of the expected texts.
    std::string SendCommandUntil(const std::string& command,
                                 const std::vector<std::string>& expected, uint32_t timeoutMs);
    bool Dial();
    bool HangUp();

    // Caps the dialogue to end within spanMs from now, whatever the commands'
    // own time-outs, so that a request that has to dial keeps its time bound;
    // kNoDialogueLimit lifts the cap.
    static constexpr uint32_t kNoDialogueLimit = UINT32_MAX;
    void LimitDialogue(uint32_t spanMs);
    // What is left of the cap (kNoDialogueLimit without one).
    uint32_t DialogueLeftMs() const;

    bool PulseDial = false;
    std::string PhoneNumber;
    // Why the last Dial did not bring the call up (CV_CAUSE_NONE after CONNECT).
    TFailureCause DialFailure;
    std::atomic<bool> AbortFlag{false};
    bool WaitForEvents = true;
    std::atomic<bool> Online{false};
    TMilliseconds CommandTimeout{5000};
    TMilliseconds ConnectTimeout{60000};
    // Silence a modem wants before and after the escape "+++" (its S12).
    uint32_t EscapeGuardMs = 1000;
    TLogReport ModemLog;

  private:
    int AvailableBytes(uint32_t timeoutMs);
    // Collects an answer until it holds one of expected, timeoutMs of
    // silence, an abort or the dialogue's cap.
    std::string AwaitAnswer(const std::vector<std::string>& expected, uint32_t timeoutMs);
    std::string ListenFor(const char* expected, uint32_t spanMs);
    std::string EscapeAndHangUp();

    std::atomic<uint32_t> DialogueStart{0};
    std::atomic<uint32_t> DialogueSpan{kNoDialogueLimit};
};

}  // namespace corvane
