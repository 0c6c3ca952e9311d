/*
 * Runs the three-step MPI handshake through the gateway. Each step builds a challenge from an IBH
 * header and a constant body, sends it through GatewayStep, and checks the reply against a byte
 * pattern in which kIbhAnyByte entries match any value. The steps share state in driver.PlcFrame:
 * step 1 raises GatewaySourceConnection until the gateway reports that reference free, and steps 2
 * and 3 send it with the station and store the gateway's reference from byte 9 of their answer.
 * Step 3 sends the reference that step 2 learned, so the order is fixed.
 */
#include "net/IbhHandshake.h"

#include <algorithm>
#include <iterator>

#include "corvane.h"
#include "net/IbhPacket.h"

namespace corvane {

namespace {

constexpr uint16_t kAny = kIbhAnyByte;
// GatewayStep reports a fitting packet by its try index 0-4, so this count of reads keeps those
// results apart from kIbhStepNoAnswer (5).
constexpr int kStepReads = 5;

// Step 1: which source reference is free. The answer's byte 9 is 0 for a free one.
constexpr uint8_t kStep1LengthByte = 0x06;
constexpr uint8_t kStep1PacketNumber = 0x01;
constexpr uint8_t kStep1Body[] = {0xFF, 0xF0, 0xF0, 0xF0, 0xF0};  // after the source reference
// 8 + 1 + 5 = 14 bytes: the header, the source reference at byte 8, then the body at bytes 9-13;
// the length byte 0x06 is the 14 - 8 bytes after the header.
constexpr int32_t kStep1Length = kIbhSourceRefPos + 1 + sizeof(kStep1Body);
constexpr uint16_t kStep1Answer[] = {0xFF, kAny, 0x02, 0x01, 0x97, 0x00, 0x00, 0x00, kAny, kAny};
constexpr int32_t kBusyPos = 9;
// Busy answers cause a retry with the next reference, at most this many times.
constexpr int kSourceReferenceTries = 10;

// Step 2: the connection request to the PLC; the answer carries the gateway's reference.
constexpr uint8_t kStep2LengthByte = 0x11;
constexpr uint8_t kStep2PacketNumber = 0x02;
constexpr uint8_t kStep2Body[] = {0x01, 0x0C, 0xE0, 0x04, 0x00, 0x80, 0x00,
                                  0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00};  // after the station
// 10 + 1 + 14 = 25 bytes, of which 17 (0x11) follow the header; step 3 likewise gives 10 + 1 + 4 =
// 15 and 0x07.
constexpr int32_t kStep2Length = kIbhStationPos + 1 + sizeof(kStep2Body);
constexpr uint16_t kStep2Answer[] = {0xFF, 0x07, 0x13, 0x00, 0x00, 0x00, 0xC2, 0x02, kAny,
                                     kAny, kAny, kAny, 0x00, 0x22, 0x0C, 0xD0, 0x04, 0x00,
                                     0x80, 0x00, 0x02, 0x00, kAny, 0x01, 0x00, 0x01, 0x00};

// Step 3: the confirmation of the connection.
constexpr uint8_t kStep3LengthByte = 0x07;
constexpr uint8_t kStep3PacketNumber = 0x03;
constexpr uint8_t kStep3Body[] = {0x00, 0x02, 0x05, 0x01};  // after the station
constexpr int32_t kStep3Length = kIbhStationPos + 1 + sizeof(kStep3Body);
constexpr uint16_t kStep3Answer[] = {0xFF, 0x07, 0x09, 0x00, 0x00, 0x00, 0xC2, 0x02, kAny,
                                     kAny, kAny, kAny, 0x00, 0x22, 0x02, 0x05, 0x01};

// The gateway's reference in the answers to steps 2 and 3.
constexpr int32_t kGatewayReferencePos = 9;

// Keeps the low 8 bits, so a value of 300 goes out as 44.
uint8_t ByteOf(int32_t value) {
    return static_cast<uint8_t>(value);
}

// A challenge: header, the references and station where given, then body.
template <size_t N>
void PutChallenge(uint8_t* packet, uint8_t lengthByte, uint8_t packetNumber, uint16_t flags,
                  const uint8_t (&body)[N], int32_t bodyPos) {
    // Only the header and body are written; the reference and station bytes between them stay zero
    // from the caller's zeroed array until the caller sets them.
    PutIbhHeader(packet, lengthByte, packetNumber, flags);
    std::copy(std::begin(body), std::end(body), packet + bodyPos);
}

// Excludes kIbhStepNoAnswer, kIbhStepWrongAnswer, kIbhStepNotSent and negative values.
bool Answered(int step) {
    return step >= 0 && step < kIbhStepNoAnswer;
}

int SearchSourceReference(TPlexaBase& driver, TIbhGateway& gateway) {
    TPlexaFrame& frame = driver.PlcFrame;
    uint8_t challenge[kStep1Length] = {};
    PutChallenge(challenge, kStep1LengthByte, kStep1PacketNumber, kIbhFlagsGatewayStep, kStep1Body,
                 kIbhSourceRefPos + 1);
    for (int attempt = 0; attempt < kSourceReferenceTries; ++attempt) {
        // Raised before every try, so each try offers a new reference and the one kept in the
        // frame is the last one sent.
        ++frame.GatewaySourceConnection;
        challenge[kIbhSourceRefPos] = ByteOf(frame.GatewaySourceConnection);
        const int step = GatewayStep(driver, gateway, challenge, kStep1Length, kStep1Answer,
                                     std::size(kStep1Answer));
        if (!Answered(step) || gateway.MustStop()) {
            // A fitting answer followed by MustStop passes false here, as does a step that got no
            // answer or could not be sent.
            gateway.NoteGatewayCause(step == kIbhStepWrongAnswer);
            return CV_ERR_NO_EXCHANGE;
        }
        // The fitting answer is still in RecvBuffer, and its 10-entry pattern guarantees that byte
        // 9 arrived.
        if (frame.RecvBuffer[kBusyPos] == 0) break;
    }
    // All ten busy: the last one is tried, the gateway's answers decide.
    return CV_OK;
}

int RequestPlcConnection(TPlexaBase& driver, TIbhGateway& gateway) {
    TPlexaFrame& frame = driver.PlcFrame;
    uint8_t challenge[kStep2Length] = {};
    PutChallenge(challenge, kStep2LengthByte, kStep2PacketNumber, kIbhFlagsMpi, kStep2Body,
                 kIbhStationPos + 1);
    challenge[kIbhSourceRefPos] = ByteOf(frame.GatewaySourceConnection);
    // The gateway's reference is only learned from this step's answer, so 0 goes out in its place.
    challenge[kIbhDestRefPos] = 0x00;
    challenge[kIbhStationPos] = ByteOf(frame.Address);
    const int step = GatewayStep(driver, gateway, challenge, kStep2Length, kStep2Answer,
                                 std::size(kStep2Answer));
    if (!Answered(step) || gateway.MustStop()) {
        gateway.NoteStationCause(frame.Address, "MPI");
        return CV_ERR_NO_EXCHANGE;
    }
    frame.GatewayDestConnection = frame.RecvBuffer[kGatewayReferencePos];
    return CV_OK;
}

int ConfirmPlcConnection(TPlexaBase& driver, TIbhGateway& gateway) {
    TPlexaFrame& frame = driver.PlcFrame;
    uint8_t challenge[kStep3Length] = {};
    PutChallenge(challenge, kStep3LengthByte, kStep3PacketNumber, kIbhFlagsMpi, kStep3Body,
                 kIbhStationPos + 1);
    challenge[kIbhSourceRefPos] = ByteOf(frame.GatewaySourceConnection);
    challenge[kIbhDestRefPos] = ByteOf(frame.GatewayDestConnection);
    challenge[kIbhStationPos] = ByteOf(frame.Address);
    const int step = GatewayStep(driver, gateway, challenge, kStep3Length, kStep3Answer,
                                 std::size(kStep3Answer));
    if (!Answered(step) || gateway.MustStop()) {
        gateway.NoteStationCause(frame.Address, "MPI");
        return CV_ERR_NO_EXCHANGE;
    }
    // The confirmation's reference replaces the one stored after step 2.
    frame.GatewayDestConnection = frame.RecvBuffer[kGatewayReferencePos];
    return CV_OK;
}

}  // namespace

bool MatchesIbhPattern(const uint8_t* packet, int32_t length, const uint16_t* pattern,
                       size_t count) {
    // A short or negative length fails before any byte is read, so the loop never reads past the
    // received bytes.
    if (length < 0 || static_cast<size_t>(length) < count) return false;
    for (size_t i = 0; i < count; ++i) {
        // Example: pattern {0xFF, kIbhAnyByte} accepts FF 12 and FF 00 but refuses FE 12.
        if ((pattern[i] & kIbhAnyByte) == 0 && packet[i] != ByteOf(pattern[i])) return false;
    }
    return true;
}

int GatewayStep(TPlexaBase& driver, TIbhGateway& gateway, const uint8_t* challenge, int32_t length,
                const uint16_t* pattern, size_t count) {
    if (!gateway.SendPacket(challenge, length)) return kIbhStepNotSent;
    const TPlexaBase::TDeadlineScope answerTime(driver, gateway.AnswerWaitMs());
    TPlexaFrame& frame = driver.PlcFrame;
    for (int attempt = 0; attempt < kStepReads; ++attempt) {
        int32_t received = 0;
        // Cleared first so that a failed read leaves no stale length of an earlier packet.
        frame.RecvLength = 0;
        if (gateway.ReadGatewayPacket(frame.RecvBuffer, kFrameBufferSize, received) != CV_OK)
            return attempt > 0 ? kIbhStepWrongAnswer : kIbhStepNoAnswer;
        frame.RecvLength = received;
        if (MatchesIbhPattern(frame.RecvBuffer, received, pattern, count)) return attempt;
    }
    return kIbhStepWrongAnswer;
}

int RunMpiHandshake(TPlexaBase& driver, TIbhGateway& gateway) {
    int result = SearchSourceReference(driver, gateway);
    // Each step runs only after the one before returned CV_OK; the first failing code is returned.
    if (result == CV_OK) result = RequestPlcConnection(driver, gateway);
    if (result == CV_OK) result = ConfirmPlcConnection(driver, gateway);
    return result;
}

}  // namespace corvane
