/*
 * Turns serial failures into a cause code and a journal text. The port's recorded error code is
 * rendered by the platform and, when the device itself did not open, classified as missing, busy
 * or denied. A modem's dial answer is matched by keywords.
 */
#include "serial/SerialCause.h"

#include "platform/SerialDevice.h"

namespace corvane {

TFailureCause SerialOpenCause(const TKyCommPort& port, const std::string& portName) {
    const std::string system = platform::SerialErrorText(port.LastErrorCode);
    // The device opened but a later set-up step failed, so the port's own step text goes in beside
    // the system's.
    if (!port.DeviceNotOpened)
        return {CV_CAUSE_OTHER, portName + ": cannot be set up (" + port.LastErrorText + ": " +
                                    system + ")"};
    switch (platform::ClassifySerialOpenError(port.LastErrorCode)) {
        case platform::TSerialOpenProblem::Missing:
            return {CV_CAUSE_PORT_MISSING, portName + ": " + system};
        case platform::TSerialOpenProblem::Busy:
            return {CV_CAUSE_PORT_BUSY, portName + ": " + system + " (in use by another program?)"};
        case platform::TSerialOpenProblem::Denied:
            return {CV_CAUSE_PORT_DENIED, portName + ": " + system};
        default:
            return {CV_CAUSE_OTHER, portName + ": " + system};
    }
}

TFailureCause BaudRateCause(int32_t baudRate, const std::string& portName) {
    return {CV_CAUSE_BAD_SETTING,
            "baud rate " + std::to_string(baudRate) + " cannot be set on " + portName};
}

TFailureCause DialAnswerCause(const std::string& answer, uint32_t connectTimeoutMs) {
    const auto says = [&](const char* text) { return answer.find(text) != std::string::npos; };
    // Checks run in this order and the first keyword found wins, so an answer holding CONNECT is
    // success whatever else it says.
    if (says("CONNECT")) return {};
    if (says("NO CARRIER")) return {CV_CAUSE_MODEM_NO_CARRIER, "the modem answered NO CARRIER"};
    if (says("BUSY")) return {CV_CAUSE_MODEM_BUSY, "the modem answered BUSY"};
    if (says("NO DIALTONE") || says("NO DIAL TONE"))
        return {CV_CAUSE_MODEM_NO_DIALTONE, "the modem answered NO DIALTONE"};
    if (says("NO ANSWER")) return {CV_CAUSE_MODEM_NO_ANSWER, "the modem answered NO ANSWER"};
    if (says("ERROR")) return {CV_CAUSE_OTHER, "the modem answered ERROR to the dial"};
    // An empty or unrecognised answer is taken as no answer within the dial time-out.
    return {CV_CAUSE_MODEM_NO_ANSWER,
            "the modem gave no CONNECT within " + std::to_string(connectTimeoutMs) + " ms"};
}

}  // namespace corvane
