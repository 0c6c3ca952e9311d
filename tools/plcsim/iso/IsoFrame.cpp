/*
 * Parses and builds the RFC 1006 TPKT and class 0 COTP frames of a simulated CPU: a 4-byte TPKT
 * header whose bytes 2–3 hold the whole frame length, then one TPDU. A session reads the header
 * with ParseTpktHeader and tells the TPDU kind with TpduCode. During the handshake it parses the
 * connection request, checks its called TSAP with TsapsAccepted and answers with
 * BuildConnectConfirm. After that, ParseDataFrame unpacks each data TPDU and BuildDataFrame wraps
 * each reply. The builders leave the TPKT length zero and fill it in last.
 */
#include "iso/IsoFrame.h"

#include "core/CpuPersonality.h"

namespace corvane::plcsim {
namespace {

constexpr size_t kCotpFixedCr = 7;  // length indicator, code, two references, class
constexpr uint8_t kCotpClass0 = 0x00;
constexpr uint8_t kMaxTpduSizeCode = 0x0A;
constexpr uint8_t kMinTpduSizeCode = 0x07;
const std::vector<uint8_t> kLogoClientTsap = {0x01, 0x00};
const std::vector<uint8_t> kLogoServerTsap = {0x02, 0x00};

void PutTpktHeader(std::vector<uint8_t>& frame) {
    // Must run after the last byte is appended; the length covers the whole frame, so a data frame
    // with a 5-byte payload gets 12.
    SetU16(frame, 2, static_cast<uint16_t>(frame.size()));
}

}  // namespace

bool ParseTpktHeader(const uint8_t header[kTpktHeaderSize], size_t& length) {
    if (header[0] != kTpktVersion) return false;
    // Bytes 2–3 are read high byte first.
    length = static_cast<size_t>(header[2] << 8 | header[3]);
    // The frame must hold at least a length indicator and a TPDU code after the header, so 5 is
    // the smallest length accepted. The upper bound also caps what ReadFrame allocates.
    return length >= kTpktHeaderSize + 2 && length <= kMaxTpktLength;
}

uint8_t TpduCode(const std::vector<uint8_t>& frame) {
    uint8_t code = 0;
    // A frame too short for the code byte leaves 0. The low nibble is cleared so that only the
    // TPDU kind is compared.
    TByteView(frame).U8(kTpktHeaderSize + 1, code);
    return static_cast<uint8_t>(code & 0xF0);
}

bool ParseConnectRequest(const std::vector<uint8_t>& frame, TConnectRequest& out) {
    const TByteView tpdu = TByteView(frame).Sub(kTpktHeaderSize, frame.size() - kTpktHeaderSize);
    uint8_t indicator = 0;
    // The indicator counts the bytes after itself. A request with two 2-byte TSAPs and a size
    // parameter is 7+4+4+3 = 18 bytes, so its indicator is 17.
    if (!tpdu.U8(0, indicator) || indicator + 1u != tpdu.Length() || indicator + 1u < kCotpFixedCr)
        return false;
    // TPDU bytes 4–5 hold the client's source reference, which the confirm echoes as its
    // destination reference.
    tpdu.U16(4, out.SourceReference);
    // Variable part: code, length, value, until the end of the TPDU.
    for (size_t at = kCotpFixedCr; at < tpdu.Length();) {
        uint8_t code = 0;
        uint8_t size = 0;
        // A parameter running past the TPDU rejects the whole request. Unknown codes are skipped,
        // and a repeated parameter keeps its last value.
        if (!tpdu.U8(at, code) || !tpdu.U8(at + 1, size) || !tpdu.Fits(at + 2, size)) return false;
        const TByteView value = tpdu.Sub(at + 2, size);
        if (code == kParamCallingTsap) out.CallingTsap = value.Copy();
        if (code == kParamCalledTsap) out.CalledTsap = value.Copy();
        // A size parameter that is not exactly one byte long is ignored, so the default code
        // stays.
        if (code == kParamTpduSize && size == 1) value.U8(0, out.TpduSizeCode);
        at += 2 + size;
    }
    return true;
}

bool TsapsAccepted(const TConnectRequest& request, const TSimConfig& config) {
    const std::vector<uint8_t>& called = request.CalledTsap;
    // Only a two-byte called TSAP can match; an empty or missing one is refused.
    if (called.size() != 2) return false;
    // The first TSAP byte is the rack plus one: rack 0, slot 2 expects 0x01 0x02.
    const bool rackMatches = called[0] == config.Rack + 1;
    switch (PersonalityOf(config.Cpu).Tsaps) {
        case TTsapRule::RackSlot:
            return rackMatches && called[1] == config.Slot;
        case TTsapRule::RackSlotOr200:
            return (called[0] == kTsap200First && called[1] == kTsap200Second) ||
                   (rackMatches && called[1] == config.Slot);
        case TTsapRule::RackSlot0Or1:
            return rackMatches && (called[1] == 0 || called[1] == 1);
        case TTsapRule::Logo:
            // Both TSAPs must match exactly; rack and slot play no part.
            return request.CallingTsap == kLogoClientTsap && called == kLogoServerTsap;
    }
    return false;
}

std::vector<uint8_t> BuildConnectConfirm(const TConnectRequest& request, uint16_t ownReference) {
    uint8_t sizeCode = request.TpduSizeCode;
    // Codes outside 0x07–0x0A fall back to 0x0A; a request for 0x0B is confirmed with 0x0A.
    if (sizeCode > kMaxTpduSizeCode || sizeCode < kMinTpduSizeCode) sizeCode = kMaxTpduSizeCode;
    std::vector<uint8_t> frame = {kTpktVersion,       0, 0, 0, 0 /* length indicator */,
                                  kCotpConnectConfirm};
    PutU16(frame, request.SourceReference);  // destination reference: the caller's
    PutU16(frame, ownReference);
    PutU8(frame, kCotpClass0);
    frame.insert(frame.end(), {kParamTpduSize, 1, sizeCode});
    frame.insert(frame.end(), {kParamCallingTsap, 2});
    std::vector<uint8_t> calling = request.CallingTsap;
    // The TSAP is padded with zeros or cut to two bytes. The called TSAP is copied as it is; in
    // Connect it has already passed TsapsAccepted, which requires two bytes.
    calling.resize(2);  // a confirm always carries two-byte TSAPs
    PutBytes(frame, calling);
    frame.insert(frame.end(), {kParamCalledTsap, 2});
    PutBytes(frame, request.CalledTsap);
    // The indicator excludes itself: for the 22-byte confirm it is 22 − 4 − 1 = 17.
    frame[kTpktHeaderSize] = static_cast<uint8_t>(frame.size() - kTpktHeaderSize - 1);
    PutTpktHeader(frame);
    return frame;
}

bool ParseDataFrame(const std::vector<uint8_t>& frame, TByteView& payload, bool& last) {
    const TByteView view(frame);
    uint8_t indicator = 0;
    uint8_t code = 0;
    uint8_t number = 0;
    // A data TPDU has indicator 2 (the code byte and the number/EOT byte). The code is compared
    // unmasked.
    if (!view.U8(kTpktHeaderSize, indicator) || indicator != kCotpDataHeaderLength ||
        !view.U8(kTpktHeaderSize + 1, code) || code != kCotpData ||
        !view.U8(kTpktHeaderSize + 2, number))
        return false;
    // Only the EOT bit is used; the sequence number in the low bits is not checked.
    last = (number & kCotpEndOfTsdu) != 0;
    // The payload is a view into frame and stays valid only while frame is unchanged.
    payload = view.Sub(kDataFrameHeaderSize, frame.size() - kDataFrameHeaderSize);
    return true;
}

std::vector<uint8_t> BuildDataFrame(const std::vector<uint8_t>& payload) {
    // Every reply carries EOT, so it goes out as a single TPDU.
    std::vector<uint8_t> frame = {kTpktVersion,  0, 0, 0, kCotpDataHeaderLength, kCotpData,
                                  kCotpEndOfTsdu};
    PutBytes(frame, payload);
    PutTpktHeader(frame);
    return frame;
}

}  // namespace corvane::plcsim
