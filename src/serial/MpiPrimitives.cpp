// The byte and block primitives of the MPI driver's line dialogue.
#include <algorithm>

#include "corvane.h"
#include "serial/MpiFraming.h"
#include "serial/MpiTelegram.h"
#include "serial/PlexaMPI.h"

namespace corvane {

uint32_t TPlexaMPI::ReadWaitMs() const {
    return std::min(Serial.Timeout.count(), TimeLeftMs());
}

int TPlexaMPI::ReadByte(uint8_t& byte) {
    if (Line == nullptr) return CV_ERR_TIMEOUT;
    return Line->ReadExactly(&byte, 1, ReadWaitMs()) ? CV_OK : CV_ERR_TIMEOUT;
}

bool TPlexaMPI::ArrivedOtherThan(uint8_t expected) {
    uint8_t byte = 0;
    return ReadByte(byte) == CV_OK && byte != expected;
}

void TPlexaMPI::WriteControl(uint8_t byte) {
    if (Line != nullptr) Line->Write(&byte, 1);
}

void TPlexaMPI::DiscardStaleInput() {
    constexpr int kMostPasses = 4;  // a peer that never stops talking cannot hold us here
    uint8_t sink[kFrameBufferSize];
    for (int pass = 0; Line != nullptr && pass < kMostPasses; ++pass) {
        if (Line->Read(sink, kFrameBufferSize, kFrameBufferSize, 0) == 0) return;
    }
}

// How long the longest reply block (every byte doubled) takes on the line at
// its speed, with 11 bits a character.
uint32_t TPlexaMPI::BlockLineTimeMs() const {
    constexpr uint64_t kBitsPerCharacter = 11;
    constexpr uint64_t kLongestBlock = 2 * uint64_t{kMpiPduPos + kMpiMaxPdu} + kMpiBlockTrailer;
    const uint64_t baud = Serial.BaudRate > 0 ? uint64_t{Serial.BaudRate} : 1;
    const uint64_t ms = (kLongestBlock * kBitsPerCharacter * 1000 + baud - 1) / baud;
    return static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX / 2));
}

int TPlexaMPI::ReadBlock(uint8_t* dest) {
    // A block ends within one read time-out plus the time the longest block
    // takes on the line, not one time-out per byte: noise that trickles in
    // cannot keep the read going, and a long reply on a slow line still fits.
    const uint64_t span = uint64_t{ReadWaitMs()} + BlockLineTimeMs();
    const TDeadlineScope blockTime(
        *this, static_cast<uint32_t>(std::min<uint64_t>(span, kNoDeadline - 1)));
    TMpiBlockReader reader(dest, kFrameBufferSize);
    for (;;) {
        uint8_t byte = 0;
        if (ReadByte(byte) != CV_OK) return 0;
        switch (reader.Add(byte)) {
            case TMpiBlockReader::TState::More:
                break;
            case TMpiBlockReader::TState::LoneControl:
                return 1;
            case TMpiBlockReader::TState::Complete:
                return reader.CheckByteMatches() ? reader.Count() : kBrokenBlock;
            case TMpiBlockReader::TState::Overflow:
            default:
                return kBrokenBlock;
        }
    }
}

int TPlexaMPI::SendFramed(const uint8_t* payload, int32_t length) {
    uint8_t work[kFrameBufferSize];
    const int32_t framed = EncodeMpiBlock(payload, length, work, kFrameBufferSize);
    if (framed == 0 || Line == nullptr) return -1;
    return Line->Write(work, framed) ? CV_OK : -1;
}

int TPlexaMPI::SendBlock(int base, const uint8_t* payload, int32_t length) {
    WriteControl(kMpiStx);
    if (ArrivedOtherThan(kMpiDle) && ArrivedOtherThan(kMpiDle)) return base;
    SendFramed(payload, length);
    if (ArrivedOtherThan(kMpiDle)) return base + 1;
    if (ArrivedOtherThan(kMpiStx)) return base + 2;
    WriteControl(kMpiDle);
    return CV_OK;
}

int TPlexaMPI::SendTelegram(const uint8_t* payload, int32_t length) {
    uint8_t telegram[kMpiTelegramHeader + kMpiConnectRequestLength] = {};
    if (length < 0 || length > kMpiConnectRequestLength) return -1;
    PutMpiTelegramHeader(PlcFrame, telegram);
    std::copy(payload, payload + length, telegram + kMpiTelegramHeader);
    return SendFramed(telegram, kMpiTelegramHeader + length);
}

int TPlexaMPI::SendDataTelegram(TPlexaFrame& frame, int32_t length) {
    PutMpiTelegramHeader(frame, frame.SendBuffer);
    frame.SendBuffer[kMpiFunctionPos] = kMpiFunctionData;
    return SendFramed(frame.SendBuffer, kMpiTelegramHeader + length);
}

}  // namespace corvane
