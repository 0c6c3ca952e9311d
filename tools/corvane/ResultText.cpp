/*
 * Turns result codes into text for messages, asking the library through link 0 and falling back on
 * the code alone.
 */
#include "ResultText.h"

#include <cstdio>

#include "corvane.h"

namespace corvane::cli {

namespace {

constexpr int32_t kFirstErrorWord = 0x8000;  // the PLC's class * 256 + code, shown in hex

std::string CodeText(int32_t code) {
    char text[16];
    // 0x8500 is 34048, at or above 0x8000, so it shows as "0x8500"; 10 shows as "10".
    if (code >= kFirstErrorWord) {
        std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(code));
    } else {
        std::snprintf(text, sizeof text, "%d", static_cast<int>(code));
    }
    return text;
}

}  // namespace

std::string LibraryText(int32_t code) {
    char text[64] = {};  // the library needs at most 40
    // A zero return means the library gave no text.
    if (GetErrorString(0, code, text) == 0) return "";
    return text;
}

std::string ResultText(int32_t code) {
    const std::string text = LibraryText(code);
    if (text.empty()) return "error " + CodeText(code);
    return text + " (" + CodeText(code) + ")";
}

}  // namespace corvane::cli
