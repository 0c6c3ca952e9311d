#pragma once

#include <cstdint>
#include <string>

#include "s7/FailureCause.h"
#include "serial/KyCommPort.h"

namespace corvane {

// Why the serial port portName did not open: missing, busy, not permitted
// (with the system's text), or a set-up step that failed.
TFailureCause SerialOpenCause(const TKyCommPort& port, const std::string& portName);

// A baud rate the platform cannot set on portName.
TFailureCause BaudRateCause(int32_t baudRate, const std::string& portName);

// What the modem's answer to a dial tells; CV_CAUSE_NONE for CONNECT.
TFailureCause DialAnswerCause(const std::string& answer, uint32_t connectTimeoutMs);

}  // namespace corvane
