#pragma once

#include <cstdint>
#include <vector>

#include "core/WireBytes.h"

namespace corvane::plcsim {

// A received S7 request, split into its blocks. The views point into the
// received frame and are only valid while it lives.
struct TS7Request {
    uint8_t Type = 0;
    uint16_t Reference = 0;
    TByteView Param;
    TByteView Data;
};

// Checks protocol id, PDU type (job or userdata) and that the header's
// parameter and data lengths add up to exactly the bytes received.
bool ParseS7Request(TByteView pdu, TS7Request& out);

// Ack-data (type 3, 12-byte header) with the request's PDU reference.
std::vector<uint8_t> BuildAckData(uint16_t reference, const std::vector<uint8_t>& param,
                                  const std::vector<uint8_t>& data, uint8_t errorClass = 0,
                                  uint8_t errorCode = 0);

// Userdata reply (type 7, 10-byte header) with the request's PDU reference.
std::vector<uint8_t> BuildUserDataPdu(uint16_t reference, const std::vector<uint8_t>& param,
                                      const std::vector<uint8_t>& data);

// Appends a data item: return code, transport size, length, values.
void AppendDataItem(std::vector<uint8_t>& data, uint8_t returnCode, uint8_t transportSize,
                    uint16_t length, const std::vector<uint8_t>& values);

// Byte count of the values of a data item from its transport size and length field;
// false when the size is unknown or a bit length is not whole bytes.
bool DataItemByteCount(uint8_t transportSize, uint16_t length, size_t& bytes);

}  // namespace corvane::plcsim
