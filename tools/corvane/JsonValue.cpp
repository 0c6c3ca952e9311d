/*
 * Turns the raw PLC bytes of an address into JSON and prints JSON documents. For an array,
 * ValueJson calls itself once per element with that element's address and byte offset. For a
 * single value it decodes by kind with the library's getters. Values with no finite number or
 * valid time become null. ErrorJson pairs a library result code with its text, and PrintJson
 * writes an indented document.
 */
#include "JsonValue.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "ResultText.h"
#include "TextEncoding.h"
#include "TimeText.h"
#include "ValueText.h"
#include "corvane.h"

namespace corvane::cli {

namespace {

// The float's shortest decimal form as a double, so that 12.3 shows as 12.3
// rather than as the double nearest the float, 12.300000190734863.
nlohmann::json RealJson(float value) {
    // NaN and infinities have no JSON number, so they become null.
    if (!std::isfinite(value)) return nullptr;
    char text[32];
    // Keeps the first precision from 6 to 9 digits that reads back as the same float; 9
    // significant digits always round-trip a float, so the loop ends with a match.
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return std::strtod(text, nullptr);
}

}  // namespace

nlohmann::json ValueJson(const TS7Address& address, const uint8_t* bytes) {
    if (address.IsArray()) {
        nlohmann::json list = nlohmann::json::array();
        const bool bits = address.Kind == TValueKind::Bit;
        for (int32_t i = 0; i < address.Count; ++i)
            list.push_back(
                ValueJson(address.Element(i), bytes + (bits ? i : i * address.Stride())));
        return list;
    }
    switch (address.Kind) {
        case TValueKind::Bit:
            return bytes[0] != 0;
        case TValueKind::Byte:
            return GetByte(0, bytes);
        case TValueKind::Char:
            return Latin1ToUtf8(std::string(1, static_cast<char>(bytes[0])));
        case TValueKind::Word:
            return GetWord(0, bytes);
        case TValueKind::Int:
            // The word is read unsigned and cast to get its sign: 0xFFFF shows as -1.
            return static_cast<int16_t>(GetWord(0, bytes));
        case TValueKind::DWord:
            return GetDWord(0, bytes);
        case TValueKind::DInt:
            return static_cast<int32_t>(GetDWord(0, bytes));
        case TValueKind::Real:
            return RealJson(GetFloat(0, bytes));
        case TValueKind::S5Time:
            return RealJson(S5TimeToSeconds(static_cast<uint16_t>(GetWord(0, bytes))));
        case TValueKind::Counter:
            return GetCounter(0, bytes);
        case TValueKind::String:
            return Latin1ToUtf8(S7StringBytes(address, bytes));
        case TValueKind::Bytes:
            return nlohmann::json(std::vector<uint8_t>(bytes, bytes + address.Length));
        case TValueKind::SInt:
            return static_cast<int8_t>(GetByte(0, bytes));
        case TValueKind::USInt:
            return GetByte(0, bytes);
        case TValueKind::UInt:
            return GetWord(0, bytes);
        case TValueKind::UDInt:
            return GetDWord(0, bytes);
        case TValueKind::LReal: {
            const double value = GetLReal(bytes);
            return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json();
        }
        case TValueKind::Time:  // milliseconds
            return GetInteger(0, bytes);
        case TValueKind::Date:
            return IsoDate(GetWord(0, bytes));
        case TValueKind::TimeOfDay: {
            const uint32_t ms = GetDWord(0, bytes);
            // 86400000 ms is one day; a time of day at or beyond it has no valid form and becomes
            // null.
            return ms < 86400000u ? nlohmann::json(IsoTimeOfDay(ms)) : nlohmann::json();
        }
        case TValueKind::DateTime: {
            const std::string iso = IsoDateAndTime(bytes);
            // An empty result from IsoDateAndTime becomes null.
            return iso.empty() ? nlohmann::json() : nlohmann::json(iso);
        }
    }
    // Reached only for a Kind outside the listed cases.
    return nullptr;
}

nlohmann::json ErrorJson(int32_t code) {
    return {{"code", code}, {"text", LibraryText(code)}};
}

void PrintJson(const nlohmann::json& document) {
    std::cout << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    // Flushed so each document appears whole even when output is piped.
    std::cout.flush();
}

}  // namespace corvane::cli
