#include "serial/PlexaPPI.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "corvane.h"
#include "serial/ModemSerialLine.h"
#include "serial/PpiFraming.h"
#include "util/Generic.h"
#include "util/KeptText.h"

namespace corvane {

namespace {

constexpr size_t kMaxPortNameLength = 255;
constexpr size_t kMaxPhoneLength = 31;

// Line settings: a PPI cable runs 8E2 without flow control, a modem 8N1 with
// the hardware handshake. Software flow control would take the data bytes 11
// and 13 (a PDU reference of 17, values in V memory) for XON and XOFF, and
// could put an XOFF into a frame.
constexpr uint8_t kParityNone = 0;
constexpr uint8_t kParityEven = 2;
constexpr uint8_t kStopBitsOne = 0;
constexpr uint8_t kStopBitsTwo = 2;

}  // namespace

TPlexaPPI::TPlexaPPI() : TPlexaBase({kPpiAddressLength, kPpiReplyPduOffset}) {
    SetLinkKind(CV_LINK_PPI);
    SetAttemptBound(Serial.Timeout.count());
    SetTransport({[this](TPlexaFrame& frame, TPlexaPdu& pdu) { return ExchangePpi(frame, pdu); },
                  [this] { return ConnectPpi(); },
                  [this](bool plcOnly) { return DisconnectPpi(plcOnly); },
                  [this] { return PpiLinkLost(); }, [this] { AbortPpi(); }});
    OwnLine = std::make_unique<TModemSerialLine>(Modem);
    UseLine(nullptr);
}

TPlexaPPI::~TPlexaPPI() {
    AbortPpi();
    MarkAborted();
    DisconnectPpi(false);
}

void TPlexaPPI::ApplySettings(const TTransportSettings& settings) {
    Serial = settings;
    Serial.PortName = KeptText(settings.PortName.c_str(), kMaxPortNameLength);
    Serial.PhoneNumber = KeptText(settings.PhoneNumber.c_str(), kMaxPhoneLength);
    SetAttemptBound(Serial.Timeout.count(),
                    DialSpanMs(IsModemPort(Serial.PortName), Serial.ConnectTimeout.count(),
                               Serial.Timeout.count()));
}

void TPlexaPPI::SetSerialParams(const char* portName, int32_t baudRate, int32_t timeoutMs,
                                const char* phoneNumber, uint32_t connectTimeout, bool pulseDial) {
    ApplySettings(
        SerialSettings(portName, baudRate, timeoutMs, phoneNumber, connectTimeout, pulseDial));
}

void TPlexaPPI::UseLine(TSerialLine* line) {
    Line = line != nullptr ? line : OwnLine.get();
    Log = Line->Journal();
}

// RTS stays on beside DTR on a direct line: isolating RS-232/RS-485 adapters
// on a PPI port draw their supply from these two lines, and a cable that does
// not use them is not disturbed.
TSerialLineSettings TPlexaPPI::LineSettings(bool modem) const {
    TSerialLineSettings settings;
    settings.PortName = Serial.PortName;
    settings.BaudRate = Serial.BaudRate;
    settings.Parity = modem ? kParityNone : kParityEven;
    settings.StopBits = modem ? kStopBitsOne : kStopBitsTwo;
    settings.Flow = modem ? TSerialFlow::Hardware : TSerialFlow::Off;
    settings.RaiseRts = !modem;
    settings.CommandTimeout = Serial.Timeout;
    settings.PhoneNumber = Serial.PhoneNumber;
    settings.ConnectTimeout = Serial.ConnectTimeout;
    settings.PulseDial = Serial.PulseDial;
    return settings;
}

// ---- Connection ------------------------------------------------------------------

// Under Lock: the exchange thread's connect step and a direct request's
// reconnection must not open the port twice.
int TPlexaPPI::ConnectPpi() {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    if (Connected()) return -1;
    const bool modem = IsModemPort(Serial.PortName);
    // An abort left by a disconnect that found the line in use was meant for
    // that exchange, not for this connection.
    if (!Aborted()) Line->ClearAbort();
    if (!Line->IsOpen() && !Aborted()) OpenLine(modem);
    if (modem && Line->IsOpen() && !Line->IsOnline() && !Aborted() && TakeDial()) {
        LinkUp = false;
        // Within the request's bound, if one runs.
        if (!Line->DialWithin(TimeLeftMs())) Causes.Note(Line->LineFailure());
    }
    const bool lineReady = modem ? Line->IsOnline() && !LinkUp.load() : Line->IsOpen();
    if (!lineReady) return -1;
    const int result = RunSetup();
    if (result != CV_OK && !Aborted()) NoteSetupCause(result);
    return result;
}

void TPlexaPPI::NoteSetupCause(int result) {
    const std::string station = "PPI station " + std::to_string(PlcFrame.Address);
    if (result == CV_ERR_TIMEOUT || result == -1)
        Causes.Note(CV_CAUSE_STATION_SILENT, station + " does not answer on " + Serial.PortName);
    else
        Causes.Note(CV_CAUSE_SETUP_REFUSED,
                    station + " refused the communication setup: " + ErrorText(result) + " (" +
                        std::to_string(result) + ")");
}

// A line that cannot run at the wanted speed is not opened at another one:
// the attempt fails and the journal says why (the line names the baud rate).
void TPlexaPPI::OpenLine(bool modem) {
    LinkUp = false;
    Line->OpenLine(LineSettings(modem));
    if (Line->IsOpen()) {
        StartReferenceWindow();
        return;
    }
    const TPortOpenError error = Line->OpenError();
    if (error.Failed) {
        Journal("Port " + Serial.PortName + " not opened: " + error.Text + " (error " +
                std::to_string(error.Code) + ")");
    }
    Causes.Note(Line->LineFailure());
}

void TPlexaPPI::Journal(const std::string& text) {
    if (Log != nullptr) Log->Add(text, kLogKindEvent);
}

// Setup communication, up to Retries times (once at least) while the line
// stays open; all passes share the attempts' time budget.
int TPlexaPPI::RunSetup() {
    const TDeadlineScope deadline(*this, AttemptsBudgetMs(Serial.Timeout.count()));
    const int32_t passes = std::max<int32_t>(Settings().Retries, 1);
    int result = -1;
    for (int32_t pass = 0; pass < passes; ++pass) {
        TPlexaPdu reply;
        result = SetupCommunication(PlcFrame, reply);
        if (result == CV_OK) {
            PlcFrame.MaxPduSize = std::min(PlcFrame.MaxPduSize, kPpiMaxPdu);
            LinkUp = true;
            break;
        }
        if (!Line->IsOpen() || Aborted()) break;
    }
    return result;
}

int TPlexaPPI::DisconnectPpi(bool) {
    if (!Line->IsOpen()) return 0;
    Line->RequestAbort();  // ends a dialogue or read in progress
    // Closing may hang up, which talks on the line: only the thread that owns
    // the dialogue may do that. Another thread's exchange ends at its next
    // check of the abort; whoever takes the lock then closes the line (the
    // link stays up until then).
    std::unique_lock<std::recursive_mutex> owner(Lock, std::try_to_lock);
    if (!owner.owns_lock()) return -1;
    // Inside a request the hang-up keeps to the request's bound.
    if (!Line->CloseWithin(TimeLeftMs())) return -1;
    LinkUp = false;
    return 0;
}

// While a connection is being set up the modem's abort cuts its dial or
// reads short; a connected exchange ends by its own time-outs.
void TPlexaPPI::AbortPpi() {
    if (Line->IsOpen() && !Connected() && !LinkUp.load()) Line->RequestAbort();
}

// ---- Exchange --------------------------------------------------------------------

int TPlexaPPI::ExchangePpi(TPlexaFrame& frame, TPlexaPdu& pdu) {
    frame.RecvLength = 0;
    const int64_t pduLength = int64_t{pdu.HeaderLength} + pdu.ParamLength + pdu.DataLength;
    if (pduLength < 0 || pduLength > kPpiMaxPdu) return CV_ERR_PDU_SIZE;
    Line->DiscardInput();  // a late answer to an earlier request
    SendRequest(frame, static_cast<int32_t>(pduLength));
    // The acknowledgement's value is not judged: whatever came, the poll fetches the answer.
    if (ReadExactly(frame.RecvBuffer, 1) != CV_OK) return CV_ERR_TIMEOUT;
    WritePoll(frame, false);
    return ReceiveResponse(frame);
}

void TPlexaPPI::SendRequest(TPlexaFrame& frame, int32_t pduLength) {
    const int32_t le = pduLength + kPpiAddressLength;
    uint8_t* s = frame.SendBuffer;
    s[0] = static_cast<uint8_t>(frame.Address);
    s[1] = static_cast<uint8_t>(LocalFrame.Address);
    s[2] = kPpiRequestFunction;
    s[le] = PpiChecksum(s, le);
    s[le + 1] = kPpiEnd;
    const uint8_t head[kPpiHeadLength] = {kPpiStart, static_cast<uint8_t>(le),
                                          static_cast<uint8_t>(le), kPpiStart};
    // A write that fails shows as a missing acknowledgement.
    Line->Write(head, kPpiHeadLength);
    Line->Write(s, le + kPpiTrailLength);
}

void TPlexaPPI::WritePoll(const TPlexaFrame& frame, bool frameCountBit) {
    uint8_t poll[kPpiPollLength];
    BuildPpiPoll(poll, static_cast<uint8_t>(frame.Address),
                 static_cast<uint8_t>(LocalFrame.Address), frameCountBit);
    Line->Write(poll, 1);
    Line->Write(poll + 1, kPpiPollLength - 1);
}

// Until the response: E5 (not ready) is answered by a poll with the
// frame-count bit toggling, noise before a frame is passed over, and so is
// a whole frame for another station. All of that only within the time-out,
// counted from the start of the wait. A frame during which the port reported
// a line error fails like a wrong checksum: two bit errors can cancel out in
// the sum, and the parity report is the only sign of them.
int TPlexaPPI::ReceiveResponse(TPlexaFrame& frame) {
    uint8_t* r = frame.RecvBuffer;
    const uint32_t start = TickCount();
    bool frameCountBit = true;
    while (true) {
        // A disconnect from another thread asks the exchange to leave the line.
        if (Line->AbortPending()) return CV_ERR_TIMEOUT;
        const uint32_t errorsBefore = Line->LineErrorCount();
        const int first = ReadExactly(r, 1);
        if (first != CV_OK) return first;
        if (r[0] == kPpiStart) {
            int32_t length = 1;
            int result = ReadFrameRest(frame, length);
            if (result == CV_OK && Line->LineErrorCount() != errorsBefore) result = CV_ERR_CHECKSUM;
            frame.RecvLength = length;
            if (result != CV_OK || IsForUs(frame)) return result;
            frame.RecvLength = 0;
        }
        if (TicksElapsed(start, TickCount()) >= Serial.Timeout.count()) break;
        if (r[0] == kPpiShortAck) {
            WritePoll(frame, frameCountBit);
            frameCountBit = !frameCountBit;
        }
    }
    return CV_ERR_TIMEOUT;
}

// The head byte by byte, then the rest in one read; never more than the
// head announces, which always fits RecvBuffer.
int TPlexaPPI::ReadFrameRest(TPlexaFrame& frame, int32_t& length) {
    uint8_t* r = frame.RecvBuffer;
    while (length < kPpiHeadLength) {
        const int result = ReadExactly(r + length, 1);
        if (result != CV_OK) return result;
        ++length;
    }
    const int32_t whole = PpiFrameLength(r);
    if (whole == 0 || whole > kFrameBufferSize) return CV_ERR_SHORT_PACKET;
    const int result = ReadExactly(r + length, whole - length);
    if (result != CV_OK) return result;
    length = whole;
    return PpiFrameCheck(r, whole);
}

bool TPlexaPPI::IsForUs(const TPlexaFrame& frame) const {
    const uint8_t* r = frame.RecvBuffer;
    return r[kPpiHeadLength] == static_cast<uint8_t>(LocalFrame.Address) &&
           r[kPpiHeadLength + 1] == static_cast<uint8_t>(frame.Address);
}

int TPlexaPPI::ReadExactly(uint8_t* dest, int32_t count) {
    const uint32_t waitMs = ReadWaitMs();
    if (waitMs == 0) return CV_ERR_TIMEOUT;
    return Line->ReadExactly(dest, count, waitMs) ? CV_OK : CV_ERR_TIMEOUT;
}

// The read time-out, cut to what is left of the request's time.
uint32_t TPlexaPPI::ReadWaitMs() const {
    return std::min(Serial.Timeout.count(), TimeLeftMs());
}

}  // namespace corvane
