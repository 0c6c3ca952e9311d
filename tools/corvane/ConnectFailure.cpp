// The tool's own words for a connection that failed: named from the library's
// cause code and the options the user gave (host, port, rack, slot, TSAPs), so that
// the hint points at the option to change.
#include "ConnectFailure.h"

#include "ResultText.h"
#include "Tsap.h"

namespace corvane::cli {

namespace {

// Indexed by CvCause.
constexpr const char* kCauseNames[] = {"none",
                                       "other",
                                       "host_not_found",
                                       "refused",
                                       "unreachable",
                                       "no_tcp_answer",
                                       "no_confirm",
                                       "no_setup_answer",
                                       "plc_refused",
                                       "setup_refused",
                                       "gateway_refused",
                                       "station_silent",
                                       "adapter_silent",
                                       "port_missing",
                                       "port_busy",
                                       "port_denied",
                                       "bad_setting",
                                       "modem_no_carrier",
                                       "modem_busy",
                                       "modem_no_dialtone",
                                       "modem_no_answer",
                                       "no_reply",
                                       "connection_lost",
                                       "request_refused"};

constexpr int kIsoTcpPort = 102;
constexpr int kIbhPort = 1099;

// What the user named: the host as typed, or the serial port.
std::string Where(const TLinkOptions& options) {
    return IsSerialKind(options.Kind) ? options.Port : options.Host;
}

std::string HostName(const std::string& host) {
    const size_t colon = host.rfind(':');
    return colon == std::string::npos ? host : host.substr(0, colon);
}

// The TCP port the link goes to: the one after "host:", else the kind's own.
std::string TcpPort(const TLinkOptions& options) {
    const size_t colon = options.Host.rfind(':');
    if (colon != std::string::npos) return options.Host.substr(colon + 1);
    return std::to_string(options.Kind == "tcp" ? kIsoTcpPort : kIbhPort);
}

std::string Sent(const TLinkOptions& options) {
    uint16_t local = 0;
    uint16_t remote = 0;
    if (TsapsOf(options, local, remote)) {
        return "sent local TSAP " + TsapText(local) + ", remote TSAP " + TsapText(remote);
    }
    if (options.Kind == "tcp") {
        return "sent rack " + std::to_string(options.Rack) + ", slot " +
               std::to_string(options.Slot);
    }
    return "sent station " + std::to_string(options.PlcAddress);
}

// The options that name the PLC a refused connection asked for.
const char* OptionsThatAddress(const TLinkOptions& options) {
    uint16_t local = 0;
    uint16_t remote = 0;
    if (TsapsOf(options, local, remote)) return "--local-tsap and --remote-tsap";
    return options.Kind == "tcp" ? "--rack and --slot" : "--plc-address";
}

// The reason after "no connection to WHERE: "; empty for causes the library's
// text tells best.
std::string ReasonOf(const TLinkOptions& options, const CvFailure& failure) {
    switch (failure.Cause) {
        case CV_CAUSE_REFUSED:
            return "connection refused (nothing listens on port " + TcpPort(options) + ")";
        case CV_CAUSE_HOST_NOT_FOUND:
            return "host " + HostName(options.Host) + " not found";
        case CV_CAUSE_PLC_REFUSED: {
            const char* check = OptionsThatAddress(options);
            return std::string("the PLC refused the connection: check ") + check + " (" +
                   Sent(options) + ")";
        }
        case CV_CAUSE_PORT_DENIED:
            return std::string(failure.Text) + " (is the user in the dialout group?)";
        case CV_CAUSE_PORT_BUSY:
            return std::string(failure.Text) + " (is another program using it?)";
        default:
            return "";
    }
}

// Causes whose text from the library names the device it opened (COM1 and
// ttyS0 resolve to a path), which says more than the name the user typed.
bool NamesTheDevice(int32_t cause) {
    return cause == CV_CAUSE_PORT_MISSING || cause == CV_CAUSE_PORT_BUSY ||
           cause == CV_CAUSE_PORT_DENIED || cause == CV_CAUSE_BAD_SETTING;
}

}  // namespace

std::string CauseName(int32_t cause) {
    constexpr int32_t count = sizeof kCauseNames / sizeof kCauseNames[0];
    return cause >= 0 && cause < count ? kCauseNames[cause] : "other";
}

std::string ConnectFailureText(const TLinkOptions& options, const CvFailure& failure,
                               int32_t waitedMs) {
    const std::string reason = ReasonOf(options, failure);
    const std::string to = NamesTheDevice(failure.Cause) ? "" : " to " + Where(options);
    if (!reason.empty()) return "no connection" + to + ": " + reason;
    const bool named = failure.Cause != CV_CAUSE_NONE && failure.Cause != CV_CAUSE_OTHER;
    if (named && failure.Text[0] != '\0') return "no connection" + to + ": " + failure.Text;
    // No cause named: the full target, and how long the tool waited unless
    // the library gave up at once.
    std::string text = "no connection to " + LinkTarget(options);
    if (failure.Definite == 0) text += " within " + std::to_string(waitedMs) + " ms";
    return text + ": " + (failure.Text[0] != '\0' ? failure.Text : "no answer");
}

std::string RequestFailureText(int32_t code) {
    if (code != CV_ERR_NO_EXCHANGE) return ResultText(code);
    CvFailure failure = {};
    const bool recorded = GetLinkFailure(0, &failure) == 1 && failure.Text[0] != '\0';
    return std::string("no connection") + (recorded ? std::string(": ") + failure.Text : "") +
           " (" + std::to_string(code) + ")";
}

}  // namespace corvane::cli
