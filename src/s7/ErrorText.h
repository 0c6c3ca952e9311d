#pragma once

#include <cstdint>

#include "corvane.h"

namespace corvane {

// The result codes are those of corvane.h (CvResult: CV_OK, CV_ITEM_*,
// CV_ERR_*); 1-255 are item return codes of the PLC, and 0x8000 and above are
// error class * 256 + error code of an ack header or of a userdata parameter
// block. The one code that the header does not name:
constexpr int32_t kUserDataNoExchange = -1;  // a userdata service never got to exchange

// The short English text of a result code; never null, "undefined message"
// for a code without a text of its own.
const char* ErrorText(int32_t code);

}  // namespace corvane
