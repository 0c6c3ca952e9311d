#pragma once

#include <cstdint>

namespace corvane {

// The PPI frames of the master's side. A request is the variable frame
// 68 LE LE 68 DA SA FC PDU FCS 16, where LE counts DA, SA, FC and the PDU and
// FCS is the sum of those bytes modulo 256; the CPU acknowledges it with the
// single byte E5 and delivers its response (a variable frame as well) when
// the master polls with the fixed frame 10 DA SA FC FCS 16.
constexpr uint8_t kPpiStart = 0x68;
constexpr uint8_t kPpiPollStart = 0x10;
constexpr uint8_t kPpiEnd = 0x16;
constexpr uint8_t kPpiShortAck = 0xE5;
constexpr uint8_t kPpiRequestFunction = 0x6C;
constexpr uint8_t kPpiPollFunction = 0x5C;
constexpr uint8_t kPpiPollFunctionToggled = 0x7C;  // the frame-count bit set

constexpr int32_t kPpiHeadLength = 4;     // 68 LE LE 68
constexpr int32_t kPpiAddressLength = 3;  // DA SA FC, counted by LE
constexpr int32_t kPpiTrailLength = 2;    // FCS 16
constexpr int32_t kPpiPollLength = 6;
constexpr int32_t kPpiReplyPduOffset = kPpiHeadLength + kPpiAddressLength;
// LE is one byte: the PDU takes what DA, SA and FC leave of it.
constexpr int32_t kPpiMaxPdu = 0xFF - kPpiAddressLength;
constexpr int32_t kPpiMaxFrameLength = kPpiHeadLength + 0xFF + kPpiTrailLength;

uint8_t PpiChecksum(const uint8_t* bytes, int32_t count);

// The poll to station dest from source; FC 7C with the frame-count bit, else 5C.
void BuildPpiPoll(uint8_t (&poll)[kPpiPollLength], uint8_t dest, uint8_t source,
                  bool frameCountBit);

// The whole length of the variable frame whose four head bytes are given, or
// 0 when the head is inconsistent (start bytes or length bytes differ, or LE
// too small to hold DA, SA and FC).
int32_t PpiFrameLength(const uint8_t* head);

// Judges a whole variable frame of length bytes: 0, CV_ERR_END_DELIMITER when
// its last byte is not 16, CV_ERR_CHECKSUM when its FCS is wrong.
int PpiFrameCheck(const uint8_t* frame, int32_t length);

}  // namespace corvane
