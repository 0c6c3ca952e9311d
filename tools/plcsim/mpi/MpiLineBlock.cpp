/*
 * Frames the adapter's blocks and unframes the PC's: a payload DLE travels doubled, DLE ETX closes
 * the block, and a check byte, the XOR of every byte before it, follows. The parser's state
 * carries across Add calls until Clear.
 */
#include "mpi/MpiLineBlock.h"

namespace corvane::plcsim {

std::vector<uint8_t> FrameLineBlock(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> block;
    // Worst case: every payload byte is a doubled DLE, plus DLE, ETX and check.
    block.reserve(payload.size() * 2 + 3);
    uint8_t sum = 0;
    for (uint8_t byte : payload) {
        block.push_back(byte);
        sum ^= byte;
        if (byte == kLineDle) {
            block.push_back(byte);
            sum ^= byte;
        }
    }
    block.push_back(kLineDle);
    block.push_back(kLineEtx);
    // Example: payload 01 is sent as 01 10 03, with check 01^10^03 = 12.
    sum ^= kLineDle ^ kLineEtx;
    block.push_back(sum);
    return block;
}

void TLineBlockParser::Clear() {
    Bytes.clear();
    Seen = 0;
    Xor = 0;
    Escape = false;
    AwaitingCheck = false;
    TooLong = false;
}

TLineBlockParser::TResult TLineBlockParser::Add(uint8_t byte) {
    ++Seen;
    if (AwaitingCheck) {
        AwaitingCheck = false;
        // Even a matching check byte gives Broken once the payload ran past kMaxPayload.
        return byte == Xor && !TooLong ? TResult::Sound : TResult::Broken;
    }
    Xor ^= byte;
    if (Escape) {
        Escape = false;
        if (byte == kLineEtx) {
            AwaitingCheck = true;
            return TResult::More;
        }
        // A doubled DLE stands for one; a single DLE before another byte is kept too.
        Keep(kLineDle);
        if (byte == kLineDle) return TResult::More;
    }
    if (byte == kLineDle) {
        Escape = true;
        return TResult::More;
    }
    Keep(byte);
    return TResult::More;
}

void TLineBlockParser::Keep(uint8_t byte) {
    if (Bytes.size() < kMaxPayload) {
        Bytes.push_back(byte);
    } else {
        TooLong = true;
    }
}

}  // namespace corvane::plcsim
