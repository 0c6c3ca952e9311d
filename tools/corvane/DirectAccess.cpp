#include "DirectAccess.h"

#include <algorithm>

#include "corvane.h"

namespace corvane::cli {

namespace {

// Values per request: fits a read reply or a write request in the 240-byte
// PDU that every S7 CPU grants.
constexpr int32_t kPieceBytes = 200;
constexpr int32_t kBitsPerByte = 8;

bool IsElement(const TS7Address& address) {
    return address.Area == CV_AREA_TIMERS || address.Area == CV_AREA_COUNTERS;
}

int32_t BitAddress(const TS7Address& address) {
    return address.Start * kBitsPerByte + address.Bit;
}

}  // namespace

int32_t ReadAddress(const TS7Address& address, std::vector<uint8_t>& bytes) {
    bytes.assign(static_cast<size_t>(address.Bytes()), 0);
    if (address.Kind == TValueKind::Bit) {
        return ReadBits(0, address.Area, address.DbNumber, BitAddress(address), 1, bytes.data());
    }
    if (IsElement(address)) {
        return ReadBytes(0, address.Area, 0, address.Start, address.Bytes(), bytes.data());
    }
    for (int32_t done = 0; done < address.Bytes(); done += kPieceBytes) {
        const int32_t piece = std::min(kPieceBytes, address.Bytes() - done);
        const int32_t result = ReadBytes(0, address.Area, address.DbNumber, address.Start + done,
                                         piece, bytes.data() + done);
        if (result != CV_OK) return result;
    }
    return CV_OK;
}

int32_t WriteAddress(const TS7Address& address, const std::vector<uint8_t>& bytes) {
    if (bytes.size() != static_cast<size_t>(address.Bytes())) return CV_ERR_PDU_SIZE;
    if (address.Kind == TValueKind::Bit) {
        return WriteBits(0, address.Area, address.DbNumber, BitAddress(address), 1, bytes.data());
    }
    if (IsElement(address)) {
        return WriteBytes(0, address.Area, 0, address.Start, address.Bytes(), bytes.data());
    }
    for (int32_t done = 0; done < address.Bytes(); done += kPieceBytes) {
        const int32_t piece = std::min(kPieceBytes, address.Bytes() - done);
        const int32_t result = WriteBytes(0, address.Area, address.DbNumber, address.Start + done,
                                          piece, bytes.data() + done);
        if (result != CV_OK) return result;
    }
    return CV_OK;
}

}  // namespace corvane::cli
