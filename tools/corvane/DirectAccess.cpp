/*
 * Reads and writes one address's value with the library's direct requests on link 0, choosing the
 * request by kind. A single bit goes as one bit request, and timers and counters go as one byte
 * request with block number 0. Everything else travels in pieces of at most 200 bytes. BOOL arrays
 * take their own path: a read fetches the bytes that cover the bits and unpacks one byte per bit,
 * while a write packs whole aligned bytes and writes the stray bits at either end singly. Both
 * functions stop at the first failing request and return its code.
 */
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

// Bit offset from the start of the area: byte 6 bit 1 is 6 * 8 + 1 = 49.
int32_t BitAddress(const TS7Address& address) {
    return address.Start * kBitsPerByte + address.Bit;
}

}  // namespace

int32_t ReadAddress(const TS7Address& address, std::vector<uint8_t>& bytes) {
    // Sized to ValueBytes before any request, since the requests below write into it by offset.
    bytes.assign(static_cast<size_t>(address.ValueBytes()), 0);
    if (address.Kind == TValueKind::Bit && address.IsArray()) {
        // A BOOL array: the bytes its bits lie in, then one byte per bit.
        TS7Address covering = address;
        covering.Kind = TValueKind::Bytes;
        // Count 0 makes the covering address a single value, so the recursive call takes the
        // piecewise byte path instead of coming back here.
        covering.Count = 0;
        covering.Length = address.Bytes();
        std::vector<uint8_t> raw;
        const int32_t result = ReadAddress(covering, raw);
        if (result != CV_OK) return result;
        for (int32_t i = 0; i < address.Count; ++i) {
            const int32_t bit = address.Bit + i;
            // Element i is bit Bit + i counted from the covering start: with Bit 6, element 3 is
            // bit 9, which is byte 1, bit 1.
            bytes[static_cast<size_t>(i)] =
                (raw[static_cast<size_t>(bit / kBitsPerByte)] >> (bit % kBitsPerByte)) & 1;
        }
        return CV_OK;
    }
    if (address.Kind == TValueKind::Bit) {
        return ReadBits(0, address.Area, address.DbNumber, BitAddress(address), 1, bytes.data());
    }
    // Timers and counters are addressed by element number alone, so no block number is passed.
    if (IsElement(address)) {
        return ReadBytes(0, address.Area, 0, address.Start, address.Bytes(), bytes.data());
    }
    // Pieces keep each request within the PDU: 450 bytes go as 200, 200 and 50 at Start, Start +
    // 200 and Start + 400.
    for (int32_t done = 0; done < address.Bytes(); done += kPieceBytes) {
        const int32_t piece = std::min(kPieceBytes, address.Bytes() - done);
        const int32_t result = ReadBytes(0, address.Area, address.DbNumber, address.Start + done,
                                         piece, bytes.data() + done);
        if (result != CV_OK) return result;
    }
    return CV_OK;
}

int32_t WriteAddress(const TS7Address& address, const std::vector<uint8_t>& bytes) {
    // The buffer must hold exactly ValueBytes, one byte per bit for a BOOL array; any other size
    // is refused before a request is sent.
    if (bytes.size() != static_cast<size_t>(address.ValueBytes())) return CV_ERR_PDU_SIZE;
    if (address.Kind == TValueKind::Bit && address.IsArray()) {
        // Whole bytes of the array in byte writes, the bits at either end one
        // by one, so that the bits around the array keep their values.
        int32_t i = 0;
        while (i < address.Count) {
            const int32_t bit = BitAddress(address) + i;
            const int32_t wholeBytes = (address.Count - i) / kBitsPerByte;
            // A byte write is used only at a byte-aligned bit with eight or more bits left. With
            // bit 6 and Count 20, bits 6 and 7 go singly, then bits 8 to 23 as two bytes, then
            // bits 24 and 25 singly.
            if (bit % kBitsPerByte == 0 && wholeBytes > 0) {
                std::vector<uint8_t> packed(static_cast<size_t>(wholeBytes), 0);
                for (int32_t k = 0; k < wholeBytes * kBitsPerByte; ++k) {
                    // Any non-zero input byte counts as a set bit; bit k of the run lands in byte
                    // k / 8 at bit k % 8.
                    if (bytes[static_cast<size_t>(i + k)] != 0)
                        packed[static_cast<size_t>(k / kBitsPerByte)] |=
                            static_cast<uint8_t>(1u << (k % kBitsPerByte));
                }
                TS7Address run = address;
                run.Kind = TValueKind::Bytes;
                run.Count = 0;
                run.Start = bit / kBitsPerByte;
                run.Length = wholeBytes;
                // A Bytes address with Count 0 sends the packed run through the piecewise byte
                // path below.
                const int32_t result = WriteAddress(run, packed);
                if (result != CV_OK) return result;
                i += wholeBytes * kBitsPerByte;
                continue;
            }
            const int32_t result =
                WriteBits(0, address.Area, address.DbNumber, bit, 1, bytes.data() + i);
            if (result != CV_OK) return result;
            ++i;
        }
        return CV_OK;
    }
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
