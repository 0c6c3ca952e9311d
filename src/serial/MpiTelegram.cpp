/*
 * Builds the byte blocks the serial MPI driver sends to its adapter and PLC, and checks received
 * blocks against fixed reply templates. Bus parameters start from a fixed table, with the speed,
 * its timing byte and the local address patched in. Connect requests and telegram headers are
 * written from a TPlexaFrame's address and connection numbers. Templates are uint16_t arrays so
 * that an entry can hold a literal byte, kMpiAny (any byte) or kStation (the PLC's station byte),
 * which MatchMpiTemplate resolves entry by entry.
 */
#include "serial/MpiTelegram.h"

#include <algorithm>
#include <iterator>

namespace corvane {

namespace {

constexpr uint8_t kBusParams[kMpiBusParamsLength] = {0x01, 0x03, 0x02, 0x27, 0x00, 0x9F, 0x01, 0x3C,
                                                     0x00, 0x90, 0x01, 0x14, 0x00, 0x00, 0x05, 0x02,
                                                     0x00, 0x1F, 0x02, 0x01, 0x01, 0x03, 0x80};
// Offsets into kBusParams that BuildMpiBusParams overwrites after copying the table.
constexpr int32_t kBusTimingPos = 7;
constexpr int32_t kBusSpeedPos = 15;
constexpr int32_t kBusLocalAddressPos = 16;
constexpr uint8_t kTimingSpeed3 = 0x64;
constexpr uint8_t kTimingSpeed4 = 0x96;

constexpr uint8_t kStationFlag = 0x80;
constexpr uint8_t kTelegramMark = 0x04;
constexpr uint8_t kTelegramLength = 0x0C;
constexpr uint8_t kConnectRequestLength = 0x0D;
constexpr uint8_t kConnectRequestBody[] = {0xE0, 0x04, 0x00, 0x80, 0x00, 0x02,
                                           0x00, 0x02, 0x01, 0x00, 0x01, 0x00};

// The station entry of a template, filled from the PLC's address.
constexpr uint16_t kStation = 0x400;

constexpr uint16_t kVersion[] = {0x01, kMpiAny, 0x20, 0x56, 0x30, 0x30, 0x2E, kMpiAny, kMpiAny};
constexpr uint16_t kError03[] = {0x01, 0x03, 0x20, 0x45, 0x3D, 0x30, 0x33, kMpiAny, kMpiAny};
// kStation (0x400) lacks the kMpiAny bit (0x100), so MatchMpiTemplate compares this entry instead
// of skipping it.
constexpr uint16_t kConnectReply[] = {0x04, kStation, kMpiAny, 0x0C, kMpiAny, kMpiAny,
                                      0xD0, 0x04,     0x00,    0x80, 0x00,    0x02,
                                      0x00, 0x02,     0x01,    0x00, 0x01,    0x00};
constexpr uint16_t kConnectConfirmation[] = {0x04,    kStation, kMpiAny, 0x0C,
                                             kMpiAny, kMpiAny,  0x05,    0x01};

struct TTemplateView {
    const uint16_t* Entries;
    int32_t Count;
};

template <size_t N>
constexpr TTemplateView ViewOf(const uint16_t (&entries)[N]) {
    return {entries, static_cast<int32_t>(N)};
}

// Any value outside the enum falls through to the connect confirmation template.
TTemplateView TemplateOf(TMpiTemplate which) {
    switch (which) {
        case TMpiTemplate::Version:
            return ViewOf(kVersion);
        case TMpiTemplate::Error03:
            return ViewOf(kError03);
        case TMpiTemplate::ConnectReply:
            return ViewOf(kConnectReply);
        case TMpiTemplate::ConnectConfirmation:
        default:
            return ViewOf(kConnectConfirmation);
    }
}

// The address is cut to its low byte before the flag is ORed in: address 2 gives 0x82.
uint8_t StationByte(int32_t address) {
    return static_cast<uint8_t>(kStationFlag | static_cast<uint8_t>(address));
}

}  // namespace

// out must hold kMpiBusParamsLength bytes; speed codes other than 3 and 4 keep the table's timing
// byte.
void BuildMpiBusParams(int32_t busSpeed, int32_t localAddress, uint8_t* out) {
    std::copy(std::begin(kBusParams), std::end(kBusParams), out);
    if (busSpeed == 3) out[kBusTimingPos] = kTimingSpeed3;
    if (busSpeed == 4) out[kBusTimingPos] = kTimingSpeed4;
    out[kBusSpeedPos] = static_cast<uint8_t>(busSpeed);
    out[kBusLocalAddressPos] = static_cast<uint8_t>(localAddress);
}

// Writes 6 header bytes plus the 12-byte body, 18 bytes in all (kMpiConnectRequestLength).
void BuildMpiConnectRequest(const TPlexaFrame& frame, uint8_t* out) {
    out[0] = kTelegramMark;
    out[1] = StationByte(frame.Address);
    out[2] = kStationFlag;
    out[3] = kConnectRequestLength;
    out[4] = 0x00;
    out[5] = static_cast<uint8_t>(frame.ConnectionNumber);
    std::copy(std::begin(kConnectRequestBody), std::end(kConnectRequestBody), out + 6);
}

// Fills only bytes 0 to 5; the caller writes the function byte, message number and PDU after them.
void PutMpiTelegramHeader(const TPlexaFrame& frame, uint8_t* out) {
    out[0] = kTelegramMark;
    out[1] = StationByte(frame.Address);
    out[2] = kStationFlag;
    out[3] = kTelegramLength;
    out[kMpiPeerConnectionPos] = static_cast<uint8_t>(frame.PeerConnectionNumber);
    out[kMpiOwnConnectionPos] = static_cast<uint8_t>(frame.ConnectionNumber);
}

uint8_t TakeMpiMessageNumber(TPlexaFrame& frame) {
    const uint8_t taken = frame.MessageNumber;
    // 255 is followed by 1, so after the first wrap 0 never comes back; a frame starting at 0
    // hands out 0 once.
    frame.MessageNumber = taken == 0xFF ? 1 : static_cast<uint8_t>(taken + 1);
    return taken;
}

int MatchMpiTemplate(TMpiTemplate which, int32_t plcAddress, const uint8_t* block, int32_t count) {
    const TTemplateView view = TemplateOf(which);
    // An empty or null block reports position 1.
    if (count <= 0 || block == nullptr) return 1;
    for (int32_t i = 0; i < view.Count; ++i) {
        const uint16_t entry = view.Entries[i];
        // A block shorter than the template fails one past its end: 5 bytes against the 9 entries
        // of kVersion return 6. Bytes past the template's end are never compared, so a longer
        // block can still match.
        if (i >= count) return i + 1;
        if ((entry & kMpiAny) != 0) continue;
        const uint8_t expected =
            entry == kStation ? StationByte(plcAddress) : static_cast<uint8_t>(entry);
        if (block[i] != expected) return i + 1;
    }
    return 0;
}

}  // namespace corvane
