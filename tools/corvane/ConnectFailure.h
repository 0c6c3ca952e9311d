#pragma once

#include <cstdint>
#include <string>

#include "LinkOptions.h"
#include "corvane.h"

namespace corvane::cli {

// The cause as a JSON-friendly name: "refused", "plc_refused", "port_denied" ...
std::string CauseName(int32_t cause);

// The line for a connection that was not made, from the link's last failure
// (Cause NONE when the library recorded none) and what the user typed:
// "no connection to 127.0.0.1:10199: connection refused (nothing listens on port 10199)".
std::string ConnectFailureText(const TLinkOptions& options, const CvFailure& failure,
                               int32_t waitedMs);

// A failed request of link 0 as text: the library's text and code, but for a
// request that found no connection the cause the link recorded, since the
// code's own text ("unknown PDU") does not tell what went wrong.
std::string RequestFailureText(int32_t code);

}  // namespace corvane::cli
