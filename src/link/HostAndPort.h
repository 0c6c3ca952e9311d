#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// Where a TCP link connects: the host as the socket layer looks it up, and the port.
struct THostAndPort {
    std::string Host;
    uint16_t Port = 0;
};

// Reads the host text of a TCP link: "host" or "host:port"; a text that
// begins with '[' is an IPv6 literal, "[addr]" or "[addr]:port". The port is
// written in decimal digits and lies in 1..65535. Without a port, or with one
// that does not meet that rule, or when the brackets are not of that form,
// the whole text is the host and fixedPort (the link kind's port) applies;
// so is an unbracketed text with more than one colon ("a:b:c", "::1").
// The socket layer reaches IPv4 only: an IPv6 host fails its name lookup.
THostAndPort ParseHostAndPort(const std::string& text, uint16_t fixedPort);

}  // namespace corvane
