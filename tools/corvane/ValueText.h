#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "S7Address.h"

namespace corvane::cli {

// The value of `address` held in the PLC's bytes (address.Bytes() of them, as
// a direct read returns them), as text: numbers in decimal, reals as %g,
// strings quoted (control bytes as \xNN; Latin-1 letters as themselves in
// UTF-8 when the output speaks it, else as \xNN), bits 0/1, timers in
// seconds, raw bytes in hex.
std::string FormatValue(const TS7Address& address, const uint8_t* bytes);

// The characters of an S7 string held in the PLC's bytes (its maximum, its
// current length, then the characters), as Latin-1 bytes: the whole current
// length, zero bytes included, cut to what the address holds.
std::string S7StringBytes(const TS7Address& address, const uint8_t* bytes);

// The PLC's bytes for a value given as text (characters typed in UTF-8 are
// stored as Latin-1); empty text on success, else one line that says why the
// value does not fit the address.
std::string ParseValue(const TS7Address& address, const std::string& text,
                       std::vector<uint8_t>& bytes);

// An LREAL's eight PLC bytes as a double, and back.
double GetLReal(const uint8_t* bytes);
void SetLReal(double value, uint8_t* bytes);

}  // namespace corvane::cli
