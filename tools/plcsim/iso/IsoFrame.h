#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/SimConfig.h"
#include "core/WireBytes.h"

namespace corvane::plcsim {

// RFC 1006 TPKT and ISO 8073 class 0 COTP, the parts a PLC needs.
inline constexpr uint8_t kTpktVersion = 3;
inline constexpr size_t kTpktHeaderSize = 4;
inline constexpr size_t kMaxTpktLength = 8192;  // longest frame accepted from a client
inline constexpr uint8_t kCotpConnectRequest = 0xE0;
inline constexpr uint8_t kCotpConnectConfirm = 0xD0;
inline constexpr uint8_t kCotpDisconnectRequest = 0x80;
inline constexpr uint8_t kCotpData = 0xF0;
inline constexpr uint8_t kCotpEndOfTsdu = 0x80;
inline constexpr uint8_t kCotpDataHeaderLength = 2;  // length indicator of a data TPDU
inline constexpr size_t kDataFrameHeaderSize = kTpktHeaderSize + 3;
inline constexpr uint8_t kParamTpduSize = 0xC0;
inline constexpr uint8_t kParamCallingTsap = 0xC1;
inline constexpr uint8_t kParamCalledTsap = 0xC2;
inline constexpr uint8_t kTsap200First = 0x4D;  // "MW"
inline constexpr uint8_t kTsap200Second = 0x57;
inline constexpr uint8_t kDefaultTpduSizeCode = 0x0A;  // 1024 bytes

// TPKT length from a 4-byte header; false for a wrong version or an impossible length.
bool ParseTpktHeader(const uint8_t header[kTpktHeaderSize], size_t& length);

struct TConnectRequest {
    uint16_t SourceReference = 0;
    uint8_t TpduSizeCode = kDefaultTpduSizeCode;
    std::vector<uint8_t> CallingTsap;
    std::vector<uint8_t> CalledTsap;
};

// The kind of TPDU in a whole TPKT frame (0 when there is none).
uint8_t TpduCode(const std::vector<uint8_t>& frame);

bool ParseConnectRequest(const std::vector<uint8_t>& frame, TConnectRequest& out);
// Whether a CPU of the configured family and place accepts a request with these TSAPs.
bool TsapsAccepted(const TConnectRequest& request, const TSimConfig& config);
// 22-byte connection confirm echoing the request's TSAPs.
std::vector<uint8_t> BuildConnectConfirm(const TConnectRequest& request, uint16_t ownReference);

// A data TPDU: its payload and whether it ends the TSDU; false if malformed.
bool ParseDataFrame(const std::vector<uint8_t>& frame, TByteView& payload, bool& last);
std::vector<uint8_t> BuildDataFrame(const std::vector<uint8_t>& payload);

}  // namespace corvane::plcsim
