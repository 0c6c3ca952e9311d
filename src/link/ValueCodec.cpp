/*
 * Converts item values between host form and PLC bytes, with DecodeValue and EncodeValue each
 * choosing by item type and, for numbers, by size. Strings go through TS7Utils, numbers through
 * the big-endian helpers, blocks by a bounded copy and bit items through one bit of the first
 * byte. Both return without touching anything when room is not positive or the item's Value is
 * empty.
 */
#include "link/ValueCodec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "util/BigEndian.h"
#include "util/Generic.h"

namespace corvane {

namespace {

// S7 string texts are bounded by the largest item buffer as well as by room.
constexpr int32_t kMaxTextRoom = 1024;

// Clamps room into 0..1024 for the S7 string helpers, e.g. 5000 gives 1024 and -3 gives 0.
uint16_t TextRoom(int32_t room) {
    return static_cast<uint16_t>(std::clamp(room, 0, kMaxTextRoom));
}

// Bytes to copy: the smaller of size and room, never negative; size 10 with room 4 gives 4, size
// -1 gives 0.
size_t Fitting(int32_t size, int32_t room) {
    return static_cast<size_t>(std::max(0, std::min(size, room)));
}

}  // namespace

void DecodeValue(TPlexaItem& item, const uint8_t* at, int32_t room, const TS7Utils& utils) {
    if (room <= 0 || item.Value.empty()) return;
    switch (item.Type) {
        case CV_TYPE_STRING: {
            // Only the item's own bytes count, never what follows them in a
            // request: the PLC's declared maximum may exceed the item's
            // capacity, so the header is judged against the largest room.
            std::array<uint8_t, kMaxTextRoom> own{};
            // own starts zeroed, so whatever lies beyond the item's size or room reads as 0 when
            // the string is parsed.
            std::memcpy(own.data(), at, Fitting(item.Size, std::min(room, kMaxTextRoom)));
            const std::string text = utils.GetString(0, own.data(), TextRoom(kMaxTextRoom));
            // Value is zeroed first so a shorter text leaves nothing of the old one behind; the
            // text is cut to MaxLen.
            std::fill(item.Value.begin(), item.Value.end(), 0);
            std::memcpy(item.Value.data(), text.data(), std::min<size_t>(text.size(), item.MaxLen));
            break;
        }
        case CV_TYPE_BIT:
            item.Value[0] = static_cast<uint8_t>(BitOf(at[0], item.Bit));
            break;
        case CV_TYPE_BLOCK:
            std::fill(item.Value.begin(), item.Value.end(), 0);
            std::memcpy(item.Value.data(), at, Fitting(item.Size, room));
            break;
        default:
            if (item.Size == 1) {
                item.Value[0] = at[0];
            } else if (item.Size == 2) {
                // Value keeps the number in host byte order and changes only when the big-endian
                // read fits in room; sizes other than 1, 2 and 4 leave it as it was.
                uint16_t word = 0;
                if (ReadBigEndian16(at, room, 0, word)) std::memcpy(item.Value.data(), &word, 2);
            } else if (item.Size == 4) {
                uint32_t value = 0;
                if (ReadBigEndian32(at, room, 0, value)) std::memcpy(item.Value.data(), &value, 4);
            }
            break;
    }
}

void EncodeValue(const TPlexaItem& item, uint8_t* at, int32_t room, const TS7Utils& utils) {
    if (room <= 0 || item.Value.empty()) return;
    switch (item.Type) {
        case CV_TYPE_STRING: {
            // The host text ends at the first zero byte, or at the end of Value when there is
            // none.
            const auto end = std::find(item.Value.begin(), item.Value.end(), 0);
            utils.SetString(std::string(item.Value.begin(), end), item.MaxLen, 0, at,
                            TextRoom(room));
            break;
        }
        case CV_TYPE_BIT:
            // Only the item's bit changes; the other bits of at[0] are kept.
            at[0] = static_cast<uint8_t>(item.Value[0] != 0 ? WithBit(at[0], item.Bit)
                                                            : WithoutBit(at[0], item.Bit));
            break;
        case CV_TYPE_BLOCK:
            std::memcpy(at, item.Value.data(), Fitting(item.Size, room));
            break;
        default:
            if (item.Size == 1) {
                at[0] = item.Value[0];
            } else if (item.Size == 2) {
                // Value's first bytes hold the number in host order; it is written big-endian only
                // as far as room allows.
                uint16_t word;
                std::memcpy(&word, item.Value.data(), 2);
                WriteBigEndian16(at, room, 0, word);
            } else if (item.Size == 4) {
                uint32_t value;
                std::memcpy(&value, item.Value.data(), 4);
                WriteBigEndian32(at, room, 0, value);
            }
            break;
    }
}

uint8_t BitValueOf(const TPlexaItem& item) {
    return !item.Value.empty() && item.Value[0] != 0 ? 1 : 0;
}

}  // namespace corvane
