#pragma once

#include <cstdint>

#include "codec/S7Utils.h"
#include "link/PlexaItem.h"

namespace corvane {

// An item's value between its host form (TPlexaItem::Value) and the form the
// PLC holds: numbers big-endian, strings as S7 strings, blocks as they are,
// a bit item as one bit of the byte at `at`. room is the number of bytes
// that may be read or written from `at` on; nothing beyond it is touched.
// The caller holds the item's ValueLock.
void DecodeValue(TPlexaItem& item, const uint8_t* at, int32_t room, const TS7Utils& utils);
void EncodeValue(const TPlexaItem& item, uint8_t* at, int32_t room, const TS7Utils& utils);

// The value a bit item writes with the bit transport size: 1 when its Value
// byte is not 0.
uint8_t BitValueOf(const TPlexaItem& item);

}  // namespace corvane
