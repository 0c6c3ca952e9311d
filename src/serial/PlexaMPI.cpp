#include "serial/PlexaMPI.h"

#include <algorithm>

#include "corvane.h"
#include "log/LogReport.h"
#include "serial/ModemSerialLine.h"
#include "serial/MpiFraming.h"
#include "serial/MpiTelegram.h"
#include "util/Generic.h"
#include "util/KeptText.h"

namespace corvane {

namespace {

constexpr const char* kPlcOnlyText = "Disconnected PLC Only";

// Line settings: a direct line to the adapter runs with odd parity and two
// stop bits, a modem with no parity and one; both with hardware handshake.
constexpr uint8_t kParityNone = 0;
constexpr uint8_t kParityOdd = 1;
constexpr uint8_t kOneStopBit = 0;
constexpr uint8_t kTwoStopBits = 2;

constexpr int kNoConnection = -1;    // ConnectMpi: the PLC connection step never began
constexpr int kExchangeSilent = -3;  // no reply, or only part of one

// The code the caller sees for a step code: library codes pass unchanged,
// the dialogue's negative codes become the library code of what happened.
int CallerCode(int stepCode) {
    switch (stepCode) {
        case kNoConnection:
            return CV_ERR_NO_EXCHANGE;
        case kExchangeSilent:
        case TPlexaMPI::kNotWritten:
            return CV_ERR_TIMEOUT;
        default:
            return stepCode < 0 ? CV_ERR_SHORT_PACKET : stepCode;
    }
}

}  // namespace

TPlexaMPI::TPlexaMPI() : TPlexaBase({kMpiPduPos, kMpiPduPos, kMpiFunctionPos}) {
    SetLinkKind(CV_LINK_MPI);
    SetAttemptBound(kDefaultCommandTimeout.count());
    SetTransport({[this](TPlexaFrame& frame, TPlexaPdu& pdu) { return ExchangeMpi(frame, pdu); },
                  [this] { return ConnectMpi(); },
                  [this](bool plcOnly) { return DisconnectMpi(plcOnly); },
                  [this] { return MpiLinkLost(); }, [this] { AbortMpi(); }});
    Modem = std::make_unique<TKyCommModem>();
    OwnLine = std::make_unique<TModemSerialLine>(*Modem);
    UseLine(nullptr);
}

TPlexaMPI::~TPlexaMPI() {
    AbortMpi();
    MarkAborted();
    DisconnectMpi(false);
}

void TPlexaMPI::ApplySettings(const TTransportSettings& settings) {
    Serial = settings;
    Serial.PortName = KeptText(settings.PortName.c_str(), 255);
    Serial.PhoneNumber = KeptText(settings.PhoneNumber.c_str(), 31);
    const uint32_t attemptMs = Serial.Timeout.count();
    SetAttemptBound(attemptMs, DialSpanMs(IsModemPort(Serial.PortName),
                                          Serial.ConnectTimeout.count(), attemptMs));
}

void TPlexaMPI::SetSerialParams(const char* portName, int32_t baudRate, int32_t timeoutMs,
                                const char* phoneNumber, uint32_t connectTimeout, bool pulseDial) {
    ApplySettings(
        SerialSettings(portName, baudRate, timeoutMs, phoneNumber, connectTimeout, pulseDial));
}

void TPlexaMPI::UseLine(TSerialLine* line) {
    Line = line != nullptr ? line : OwnLine.get();
    Log = Line != nullptr ? Line->Journal() : nullptr;
}

TSerialLineSettings TPlexaMPI::LineSettings(bool modem) const {
    TSerialLineSettings settings;
    settings.PortName = Serial.PortName;
    settings.BaudRate = Serial.BaudRate;
    settings.Parity = modem ? kParityNone : kParityOdd;
    settings.StopBits = modem ? kOneStopBit : kTwoStopBits;
    settings.CommandTimeout = Serial.Timeout;
    settings.PhoneNumber = Serial.PhoneNumber;
    settings.ConnectTimeout = Serial.ConnectTimeout;
    settings.PulseDial = Serial.PulseDial;
    return settings;
}

// ---- Connection ----------------------------------------------------------------------

int TPlexaMPI::ConnectMpi() {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    if (Connected()) return CV_OK;
    return CallerCode(ConnectSteps());
}

// Opens the line (dials a modem), puts the adapter on the bus and connects
// to the PLC. On a direct line the start-up runs at every connection, since
// nothing tells whether the adapter kept its bus parameters.
int TPlexaMPI::ConnectSteps() {
    if (Line == nullptr) return kNoConnection;
    const bool modem = IsModemPort(Serial.PortName);
    if (!Line->IsOpen() && !Aborted()) {
        AdapterOnline = false;
        Line->OpenLine(LineSettings(modem));
        if (!Line->IsOpen()) Causes.Note(Line->LineFailure());
    }
    if (modem && Line->IsOpen() && !Line->IsOnline() && !Aborted() && TakeDial()) {
        AdapterOnline = false;
        if (!Line->DialWithin(TimeLeftMs())) Causes.Note(Line->LineFailure());
    }
    if (!Line->IsOpen() || (modem && !Line->IsOnline())) return kNoConnection;
    // The start-up and the PLC connection share one attempt's budget, however
    // the adapter answers: a silent or chattering line cannot hold the driver.
    const TDeadlineScope deadline(*this, AttemptsBudgetMs(AttemptMs()));
    if (!modem || !AdapterOnline.load()) StartAdapter();
    if (!AdapterOnline.load() && !Aborted())
        Causes.Note(CV_CAUSE_ADAPTER_SILENT,
                    "the MPI adapter on " + Serial.PortName + " does not answer");
    if (!AdapterOnline.load() || Aborted()) {
        // Through a modem, an adapter that no longer answers most likely went
        // with the call (NO CARRIER, a dead line): the next attempt dials anew.
        if (modem && !Aborted()) Line->CloseWithin(TimeLeftMs());
        return kNoConnection;
    }
    const int result = ConnectPlc();
    if (result != CV_OK && !Aborted()) NotePlcCause(result);
    if (result != CV_OK && modem && AdapterGone) {
        AdapterOnline = false;  // the next attempt asks the adapter before the PLC
    }
    return result;
}

void TPlexaMPI::NotePlcCause(int result) {
    const std::string station = "MPI station " + std::to_string(PlcFrame.Address);
    if (result == CV_ERR_TIMEOUT || result == kNoConnection || result == CV_ERR_NO_EXCHANGE)
        Causes.Note(CV_CAUSE_STATION_SILENT,
                    station + " does not answer through the adapter on " + Serial.PortName);
    else
        Causes.Note(CV_CAUSE_SETUP_REFUSED, station +
                                                " refused the connection: " + ErrorText(result) +
                                                " (" + std::to_string(result) + ")");
}

void TPlexaMPI::StartAdapter() {
    AdapterOnline = false;
    const int32_t attempts = std::max<int32_t>(Settings().Retries, 1);
    for (int32_t attempt = 0; attempt < attempts; ++attempt) {
        DiscardStaleInput();
        if (AdapterHandshake() == CV_OK) {
            AdapterOnline = true;
            uint8_t info[kMpiAdapterInfoLength] = {};
            ReadAdapterInfo(info);  // the content is not used
            return;
        }
        DisconnectAdapter();
        if (!Line->IsOpen() || Aborted() || TimeLeftMs() == 0) return;
    }
}

int TPlexaMPI::DisconnectMpi(bool plcOnly) {
    // Another thread inside an exchange owns the line's dialogue: the
    // handshakes are left out then, and closing the port ends its exchange.
    std::unique_lock<std::recursive_mutex> owner(Lock, std::try_to_lock);
    const bool mayTalk = owner.owns_lock();
    if (Line == nullptr || !Line->IsOpen()) {
        ConnectionLost();
        return CV_OK;
    }
    int result = kNoConnection;
    if (Connected()) {
        result = mayTalk ? DisconnectPlc() : CV_OK;
        ConnectionLost();
    }
    if (AdapterOnline.load() && !plcOnly) {
        result = mayTalk ? DisconnectAdapter() : CV_OK;
        AdapterOnline = false;
    }
    if (!plcOnly) {
        Line->RequestAbort();
        // Closing may hang up, which talks on the line: only the thread that
        // owns the dialogue may do that. Another thread's exchange ends at its
        // next check of the abort; whoever takes the lock then closes the line.
        if (mayTalk) Line->CloseLine();
    }
    if (!Connected() && AdapterOnline.load() && Log != nullptr) {
        Log->Add(kPlcOnlyText, kLogKindEvent);
    }
    return CallerCode(result);
}

void TPlexaMPI::AbortMpi() {
    if (Line != nullptr && Line->IsOpen() && !Connected() && !AdapterOnline.load()) {
        Line->RequestAbort();
    }
}

// ---- Requests ---------------------------------------------------------------------------

int TPlexaMPI::ExchangeMpi(TPlexaFrame& frame, TPlexaPdu& pdu) {
    frame.RecvLength = 0;
    const int64_t pduLength = int64_t{pdu.HeaderLength} + pdu.ParamLength + pdu.DataLength;
    // The framed telegram must fit the work buffer, even with every header
    // byte doubled (connection and message numbers may be DLEs).
    if (pduLength < 0 || pduLength + kMpiPduPos > kFrameBufferSize ||
        MpiBlockLength(frame.SendBuffer + kMpiPduPos, static_cast<int32_t>(pduLength)) +
                2 * kMpiPduPos >
            kFrameBufferSize) {
        return CV_ERR_PDU_SIZE;
    }
    DiscardStaleInput();
    const int sent = SendRequest(frame, pdu);
    if (sent == kNotWritten || sent == kBrokenBlock) return CallerCode(sent);
    return CallerCode(ReceiveReply(frame));
}

}  // namespace corvane
