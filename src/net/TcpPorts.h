#pragma once

#include <cstdint>

namespace corvane {

// The fixed TCP port of each network link kind; a host given as "host:port"
// uses its own port instead.
constexpr int32_t kIsoTcpPort = 102;    // ISO-on-TCP (RFC 1006), CV_LINK_ISO_TCP
constexpr int32_t kIbhLinkPort = 1099;  // IBH Link gateway, CV_LINK_IBH_MPI and CV_LINK_IBH_PPI

}  // namespace corvane
