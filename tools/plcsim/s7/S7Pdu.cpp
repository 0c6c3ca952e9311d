/*
 * Parses the fixed S7 header of a received PDU into views of its parameter and data blocks, and
 * serialises the two reply kinds: ack-data with error class and code, and userdata without them.
 * Data items are appended in return code, transport size, length, values order, and
 * DataItemByteCount maps a data item's length field to its value byte count.
 */
#include "s7/S7Pdu.h"

#include "s7/S7Constants.h"

namespace corvane::plcsim {

bool ParseS7Request(TByteView pdu, TS7Request& out) {
    uint8_t protocol = 0;
    uint16_t paramLength = 0;
    uint16_t dataLength = 0;
    if (!pdu.U8(0, protocol) || protocol != kS7ProtocolId) return false;
    // Ack types are rejected: a client only sends jobs or userdata.
    if (!pdu.U8(1, out.Type) || (out.Type != kPduJob && out.Type != kPduUserData)) return false;
    if (!pdu.U16(4, out.Reference) || !pdu.U16(6, paramLength) || !pdu.U16(8, dataLength))
        return false;
    // The lengths must account for every byte: with a 14-byte parameter block and no data the PDU
    // must be exactly 24 bytes, so trailing or missing bytes fail the parse.
    if (pdu.Length() != kJobHeaderSize + paramLength + dataLength) return false;
    // Both views share the received buffer; the data block starts right after the parameter block.
    out.Param = pdu.Sub(kJobHeaderSize, paramLength);
    out.Data = pdu.Sub(kJobHeaderSize + paramLength, dataLength);
    return true;
}

std::vector<uint8_t> BuildAckData(uint16_t reference, const std::vector<uint8_t>& param,
                                  const std::vector<uint8_t>& data, uint8_t errorClass,
                                  uint8_t errorCode) {
    std::vector<uint8_t> pdu;
    pdu.reserve(kAckHeaderSize + param.size() + data.size());
    PutU8(pdu, kS7ProtocolId);
    PutU8(pdu, kPduAckData);
    PutU16(pdu, 0);  // redundancy identification
    PutU16(pdu, reference);
    PutU16(pdu, static_cast<uint16_t>(param.size()));
    PutU16(pdu, static_cast<uint16_t>(data.size()));
    // These two bytes make the ack header 12 bytes; zero in both means no error.
    PutU8(pdu, errorClass);
    PutU8(pdu, errorCode);
    PutBytes(pdu, param);
    PutBytes(pdu, data);
    return pdu;
}

std::vector<uint8_t> BuildUserDataPdu(uint16_t reference, const std::vector<uint8_t>& param,
                                      const std::vector<uint8_t>& data) {
    // Userdata replies carry no error bytes, so their header is the 10-byte job layout.
    std::vector<uint8_t> pdu;
    PutU8(pdu, kS7ProtocolId);
    PutU8(pdu, kPduUserData);
    PutU16(pdu, 0);
    PutU16(pdu, reference);
    PutU16(pdu, static_cast<uint16_t>(param.size()));
    PutU16(pdu, static_cast<uint16_t>(data.size()));
    PutBytes(pdu, param);
    PutBytes(pdu, data);
    return pdu;
}

void AppendDataItem(std::vector<uint8_t>& data, uint8_t returnCode, uint8_t transportSize,
                    uint16_t length, const std::vector<uint8_t>& values) {
    PutU8(data, returnCode);
    PutU8(data, transportSize);
    PutU16(data, length);
    PutBytes(data, values);
}

bool DataItemByteCount(uint8_t transportSize, uint16_t length, size_t& bytes) {
    switch (transportSize) {
        case kDataBit:
            // Bit lengths round up to whole bytes: 1 bit gives 1 byte, 9 bits give 2.
            bytes = (length + 7u) / 8u;
            return true;
        case kDataByte:
        case kDataInt:
            // A byte or integer length that is not whole bytes fails, e.g. 12 bits.
            if (length % 8 != 0) return false;
            bytes = length / 8u;
            return true;
        case kDataReal:
        case kDataOctet:
            // Real and octet lengths already count bytes.
            bytes = length;
            return true;
        default:
            // Unknown sizes, including the null size of an empty item, give no byte count.
            return false;
    }
}

}  // namespace corvane::plcsim
