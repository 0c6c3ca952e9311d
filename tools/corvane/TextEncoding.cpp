/*
 * Converts text between Latin-1 bytes and UTF-8, and decides from the locale variables whether
 * this process's output is read as UTF-8. Utf8ToLatin1 first decodes the whole text with
 * DecodeUtf8, which uses SequenceLength on each lead byte, and only then narrows each code point
 * to one byte, so it never returns a half-converted result. OutputSpeaksUtf8 takes the first
 * non-empty value of LC_ALL, LC_CTYPE and LANG and hands it to LocaleSpeaksUtf8.
 */
#include "TextEncoding.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace corvane::cli {

namespace {

constexpr unsigned kFirstNonAscii = 0x80;
constexpr uint32_t kLastLatin1 = 0xFF;

// The length of the UTF-8 sequence a lead byte starts; 0 for no lead byte.
size_t SequenceLength(unsigned char lead) {
    if (lead < kFirstNonAscii) return 1;
    // 0xC0 and 0xC1 are refused because they could only start overlong two-byte forms of ASCII.
    if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    // Leads above 0xF4 would start code points beyond U+10FFFF.
    if ((lead & 0xF8) == 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Decodes the code points; false when the text is no valid UTF-8.
bool DecodeUtf8(const std::string& text, std::u32string& points) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = SequenceLength(lead);
        // A sequence cut off by the end of the text fails here, before any continuation byte is
        // read.
        if (length == 0 || i + length > text.size()) return false;
        // The mask keeps the payload bits of the lead: length 2 gives 0x1F, 3 gives 0x0F and 4
        // gives 0x07.
        uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = point << 6 | (next & 0x3F);
        }
        points.push_back(point);
        i += length;
    }
    return true;
}

}  // namespace

std::string Latin1ToUtf8(const std::string& text) {
    std::string utf8;
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code < kFirstNonAscii) {
            utf8 += c;
        } else {
            // The code is at least 0x80, so code >> 6 is 2 or 3; for example 0xE9 becomes C3 A9.
            utf8 += static_cast<char>(0xC0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return utf8;
}

bool LocaleSpeaksUtf8(const std::string& locale) {
    const size_t dot = locale.find('.');
    // A name with no dot names no character set, so it is taken as UTF-8.
    if (dot == std::string::npos) return true;
    std::string charset;
    // The charset ends at an '@' modifier, and hyphens are dropped and letters lowered, so
    // "UTF-8", "utf8" and "Utf-8" all match.
    for (size_t i = dot + 1; i < locale.size() && locale[i] != '@'; ++i) {
        if (locale[i] != '-')
            charset += static_cast<char>(std::tolower(static_cast<unsigned char>(locale[i])));
    }
    return charset == "utf8";
}

bool OutputSpeaksUtf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        // Only the first variable that is set and non-empty decides; the later ones are not read.
        if (value != nullptr && value[0] != '\0') return LocaleSpeaksUtf8(value);
    }
    return true;
}

std::string Utf8ToLatin1(const std::string& text, std::string& latin1) {
    std::u32string points;
    if (!DecodeUtf8(text, points)) {
        // Invalid UTF-8 counts as success, and the text is passed on unchanged as bytes.
        latin1 = text;
        return "";
    }
    std::string bytes;
    for (const char32_t point : points) {
        // The first code point above 0xFF stops the conversion, and latin1 keeps its old contents.
        if (point > kLastLatin1) {
            char name[16];
            std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(point));
            return std::string("character ") + name + " has no Latin-1 byte";
        }
        bytes += static_cast<char>(point);
    }
    latin1 = bytes;
    return "";
}

}  // namespace corvane::cli
