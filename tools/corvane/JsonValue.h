#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "S7Address.h"

namespace corvane::cli {

// The value of `address` held in the PLC's bytes, as JSON: whole numbers and
// reals as numbers (a REAL that is no finite number as null), a bit as true
// or false, a timer as its seconds, a CHAR or STRING as text (the PLC's bytes
// read as Latin-1), raw bytes as an array of numbers.
nlohmann::json ValueJson(const TS7Address& address, const uint8_t* bytes);

// A result code of the library as {"code": 10, "text": "item not available"}.
nlohmann::json ErrorJson(int32_t code);

// Writes one JSON document to standard output (bytes that are no UTF-8 are
// replaced, never thrown about).
void PrintJson(const nlohmann::json& document);

}  // namespace corvane::cli
