/*
 * Frames MPI payloads for the adapter's serial line and unframes received blocks one byte at a
 * time. EncodeMpiBlock sizes its output with MpiBlockLength before writing anything and ends the
 * block with MpiCheckByte. TMpiBlockReader undoes the DLE doubling as bytes arrive, and once Add
 * reports Complete, CheckByteMatches recomputes the check byte over the stored payload.
 */
#include "serial/MpiFraming.h"

namespace corvane {

uint8_t MpiCheckByte(const uint8_t* payload, int32_t length) {
    // DLEs are skipped, so for the payload 0x10 0x41 the check byte is 0x13 ^ 0x41 = 0x52.
    uint8_t check = kMpiCheckSeed;
    for (int32_t i = 0; i < length; ++i) {
        if (payload[i] != kMpiDle) check ^= payload[i];
    }
    return check;
}

int64_t MpiBlockLength(const uint8_t* payload, int32_t length) {
    // Kept in 64 bits because a payload near INT32_MAX made of DLEs would overflow int32_t. For
    // 0x10 0x41 the length is 2 + 3 + 1 = 6.
    int64_t needed = int64_t{length} + kMpiBlockTrailer;
    for (int32_t i = 0; i < length; ++i) {
        if (payload[i] == kMpiDle) ++needed;
    }
    return needed;
}

int32_t EncodeMpiBlock(const uint8_t* payload, int32_t length, uint8_t* out, int32_t capacity) {
    if (length < 0 || out == nullptr || (length > 0 && payload == nullptr)) return 0;
    if (MpiBlockLength(payload, length) > capacity) return 0;
    int32_t at = 0;
    for (int32_t i = 0; i < length; ++i) {
        out[at++] = payload[i];
        if (payload[i] == kMpiDle) out[at++] = kMpiDle;
    }
    out[at++] = kMpiDle;
    out[at++] = kMpiEtx;
    out[at++] = MpiCheckByte(payload, length);
    return at;
}

bool TMpiBlockReader::Store(uint8_t byte) {
    if (Stored >= Capacity) return false;
    Buffer[Stored++] = byte;
    return true;
}

TMpiBlockReader::TState TMpiBlockReader::Add(uint8_t byte) {
    if (Stored == 0 && !AfterDle && !InTrailer && (byte == kMpiDle || byte == kMpiStx)) {
        if (!Store(byte)) return TState::Overflow;
        return TState::LoneControl;
    }
    // The check byte is stored as it came, undoubled, even when it is a DLE.
    if (InTrailer) return Store(byte) ? TState::Complete : TState::Overflow;
    if (AfterDle) {
        AfterDle = false;
        if (byte == kMpiDle) return Store(byte) ? TState::More : TState::Overflow;
        if (byte == kMpiEtx) {
            InTrailer = true;
            return Store(kMpiDle) && Store(kMpiEtx) ? TState::More : TState::Overflow;
        }
        // A single DLE before another byte: both are kept as they came.
        if (!Store(kMpiDle)) return TState::Overflow;
    }
    if (byte == kMpiDle) {
        AfterDle = true;
        return TState::More;
    }
    return Store(byte) ? TState::More : TState::Overflow;
}

bool TMpiBlockReader::CheckByteMatches() const {
    if (Stored < kMpiBlockTrailer) return false;
    const int32_t payload = Stored - kMpiBlockTrailer;
    return Buffer[Stored - 1] == MpiCheckByte(Buffer, payload);
}

}  // namespace corvane
