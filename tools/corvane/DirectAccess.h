#pragma once

#include <cstdint>
#include <vector>

#include "S7Address.h"

namespace corvane::cli {

// Direct requests on link 0 for the value at one address: its bytes as the
// PLC holds them (a bit as one byte, 0 or 1), address.Bytes() of them. A value
// longer than the smallest PDU carries travels in several requests. Returns
// the library's result code of the first request that failed, 0 when all went.
int32_t ReadAddress(const TS7Address& address, std::vector<uint8_t>& bytes);
int32_t WriteAddress(const TS7Address& address, const std::vector<uint8_t>& bytes);

}  // namespace corvane::cli
