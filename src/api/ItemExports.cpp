// Item calls: offered to every link in index order until one accepts.
#include <cstring>
#include <string>

#include "api/ExportGuard.h"
#include "api/PlexaGroup.h"
#include "corvane.h"

using corvane::Guarded;
using corvane::Registry;
using corvane::TPlexaExchange;
using corvane::TPlexaItemTable;

namespace {

// call (table, timeoutMs) -> bool on every link until one accepts; false
// (0) also when the call failed with an exception.
template <typename TCall>
CvBool Offer(const TCall& call) noexcept {
    // DispatchItem holds the registry shared and stops at the first link whose call returns true;
    // each link is tried with its own TimeoutMs. With no links, or when every link declines, the
    // answer is 0.
    return Guarded(CvBool{0}, [&] {
        return Registry().DispatchItem(
                   [&](TPlexaExchange& x) { return call(x.Items(), x.TimeoutMs()); })
                   ? CvBool{1}
                   : CvBool{0};
    });
}

// Each attempt hands its (cleared or delivered) value to the caller's output.
template <typename T, typename TCall>
CvBool OfferRead(T* out, const TCall& call) noexcept {
    // A null output is refused before any link is asked.
    if (out == nullptr) return 0;
    return Offer([&](TPlexaItemTable& items, uint32_t timeoutMs) {
        // A fresh value for each link, copied to the output whether or not that link accepts;
        // after a failed call the output holds what the last link tried left there, after a
        // success what the accepting link delivered.
        T value{};
        const bool ok = call(items, value, timeoutMs);
        *out = value;
        return ok;
    });
}

}  // namespace

extern "C" {

CV_API CvBool CV_CALL WriteByte(uint32_t id, uint8_t value) {
    // Writes follow the same order: the value lands on the first link whose table accepts this id.
    return Offer([&](TPlexaItemTable& t, uint32_t ms) { return t.WriteByte(id, value, ms); });
}

CV_API CvBool CV_CALL ReadByte(uint32_t id, uint8_t* value) {
    return OfferRead<uint8_t>(
        value, [&](TPlexaItemTable& t, uint8_t& v, uint32_t ms) { return t.ReadByte(id, v, ms); });
}

CV_API CvBool CV_CALL WriteWord(uint32_t id, int16_t value) {
    return Offer([&](TPlexaItemTable& t, uint32_t ms) { return t.WriteWord(id, value, ms); });
}

CV_API CvBool CV_CALL ReadWord(uint32_t id, int16_t* value) {
    return OfferRead<int16_t>(
        value, [&](TPlexaItemTable& t, int16_t& v, uint32_t ms) { return t.ReadWord(id, v, ms); });
}

CV_API CvBool CV_CALL WriteDWord(uint32_t id, int32_t value) {
    return Offer([&](TPlexaItemTable& t, uint32_t ms) { return t.WriteDWord(id, value, ms); });
}

CV_API CvBool CV_CALL ReadDWord(uint32_t id, int32_t* value) {
    return OfferRead<int32_t>(
        value, [&](TPlexaItemTable& t, int32_t& v, uint32_t ms) { return t.ReadDWord(id, v, ms); });
}

CV_API CvBool CV_CALL WriteBool(uint32_t id, uint8_t value) {
    return Offer([&](TPlexaItemTable& t, uint32_t ms) { return t.WriteBool(id, value, ms); });
}

CV_API CvBool CV_CALL ReadBool(uint32_t id, uint8_t* value) {
    return OfferRead<uint8_t>(
        value, [&](TPlexaItemTable& t, uint8_t& v, uint32_t ms) { return t.ReadBool(id, v, ms); });
}

CV_API CvBool CV_CALL WriteReal(uint32_t id, float value) {
    return Offer([&](TPlexaItemTable& t, uint32_t ms) { return t.WriteReal(id, value, ms); });
}

CV_API CvBool CV_CALL ReadReal(uint32_t id, float* value) {
    return OfferRead<float>(
        value, [&](TPlexaItemTable& t, float& v, uint32_t ms) { return t.ReadReal(id, v, ms); });
}

CV_API CvBool CV_CALL WriteTimer(uint32_t id, float seconds) {
    return Offer([&](TPlexaItemTable& t, uint32_t ms) { return t.WriteTimer(id, seconds, ms); });
}

CV_API CvBool CV_CALL ReadTimer(uint32_t id, float* seconds) {
    return OfferRead<float>(
        seconds, [&](TPlexaItemTable& t, float& v, uint32_t ms) { return t.ReadTimer(id, v, ms); });
}

CV_API CvBool CV_CALL WriteCounter(uint32_t id, int16_t value) {
    return Offer([&](TPlexaItemTable& t, uint32_t ms) { return t.WriteCounter(id, value, ms); });
}

CV_API CvBool CV_CALL ReadCounter(uint32_t id, int16_t* value) {
    return OfferRead<int16_t>(value, [&](TPlexaItemTable& t, int16_t& v, uint32_t ms) {
        return t.ReadCounter(id, v, ms);
    });
}

CV_API CvBool CV_CALL WriteString(uint32_t id, const char* text) {
    return Guarded(CvBool{0}, [&] {
        // The text is copied once, before any link is asked, so each link sees the same string; a
        // null text is written as an empty one. The outer Guarded covers an exception from that
        // copy.
        const std::string copy = text == nullptr ? std::string() : text;
        return Offer([&](TPlexaItemTable& t, uint32_t ms) { return t.WriteString(id, copy, ms); });
    });
}

CV_API CvBool CV_CALL ReadString(uint32_t id, char* text) {
    // A null output is refused before any link is asked.
    if (text == nullptr) return 0;
    return Guarded(CvBool{0}, [&] {
        // One string is shared by every attempt and is not cleared between links.
        std::string value;
        const CvBool ok =
            Offer([&](TPlexaItemTable& t, uint32_t ms) { return t.ReadString(id, value, ms); });
        // Exactly the characters, no terminating zero; nothing when the call failed.
        if (ok) std::memcpy(text, value.data(), value.size());
        return ok;
    });
}

CV_API CvBool CV_CALL WriteAny(uint32_t id, const void* buffer, uint16_t count) {
    // Buffer and count go to the table unchecked; a null buffer is passed on as it is.
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    return Offer([&](TPlexaItemTable& t, uint32_t ms) { return t.WriteAny(id, bytes, count, ms); });
}

CV_API CvBool CV_CALL ReadAny(uint32_t id, void* buffer, uint16_t count) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    return Offer([&](TPlexaItemTable& t, uint32_t ms) { return t.ReadAny(id, bytes, count, ms); });
}

CV_API CvBool CV_CALL GetStatus(uint32_t id, int32_t* state) {
    // Status and error queries ignore the timeout argument, since the table calls take none.
    return OfferRead<int32_t>(
        state, [&](TPlexaItemTable& t, int32_t& v, uint32_t) { return t.GetStatus(id, v); });
}

CV_API CvBool CV_CALL SetStatus(uint32_t id, int32_t state) {
    return Offer([&](TPlexaItemTable& t, uint32_t) { return t.SetStatus(id, state); });
}

CV_API CvBool CV_CALL GetErrorCount(uint32_t id, uint16_t* count) {
    return OfferRead<uint16_t>(
        count, [&](TPlexaItemTable& t, uint16_t& v, uint32_t) { return t.GetErrorCount(id, v); });
}

CV_API CvBool CV_CALL GetErrorCode(uint32_t id, int32_t* code) {
    return OfferRead<int32_t>(
        code, [&](TPlexaItemTable& t, int32_t& v, uint32_t) { return t.GetErrorCode(id, v); });
}

CV_API CvBool CV_CALL GetUpdated(uint32_t id, uint8_t* updated) {
    // As with every OfferRead call, a declined id still leaves a value in updated.
    return OfferRead<uint8_t>(
        updated, [&](TPlexaItemTable& t, uint8_t& v, uint32_t) { return t.GetUpdated(id, v); });
}

}  // extern "C"
