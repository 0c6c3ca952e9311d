#pragma once

#include <cstdint>
#include <string>

namespace corvane::cli {

// How a value at an address is read, written and shown.
enum class TValueKind {
    Bit,      // DB1.DBX4.1, M10.0, I0.3, Q2.7
    Byte,     // DBB, MB, IB, QB; unsigned
    Char,     // :CHAR
    Word,     // DBW, MW, IW, QW; unsigned 16 bits
    Int,      // :INT, signed 16 bits
    DWord,    // DBD, MD, ID, QD; unsigned 32 bits
    DInt,     // :DINT, signed 32 bits
    Real,     // :REAL, IEEE single
    S5Time,   // T5 (seconds), or :S5TIME on a word
    Counter,  // C3 (BCD count)
    String,   // :STRING[n], an S7 string of capacity n
    Bytes,    // :BYTES[n], raw bytes
};

// An S7 address in the usual notation, resolved for the C interface.
struct TS7Address {
    int32_t Area = 0;      // CV_AREA_*
    int32_t DbNumber = 0;  // data blocks only
    int32_t Start = 0;     // byte address; the number of a timer or counter
    uint8_t Bit = 0;       // Bit kind only
    TValueKind Kind = TValueKind::Byte;
    int32_t Length = 0;  // String: capacity; Bytes: count
    std::string Text;    // the address as written back in canonical form

    // Bytes the value takes on the PLC (a string: capacity + 2).
    int32_t Bytes() const;
    // AddItem's type (CV_TYPE_*) and length argument for this address.
    int32_t ItemType() const;
    uint16_t ItemLength() const;
    // The S7 type name: BOOL, BYTE, CHAR, WORD, INT, DWORD, DINT, REAL, S5TIME,
    // COUNTER, STRING[n], BYTES[n].
    std::string TypeName() const;
};

// Parses DB10.DBW4, DB10.DBX4.1, DB1.DBD8:REAL, MW20, MB0, IB0, QW2, T5, C3,
// DB1.DBB10:STRING[20], M10.0, DB2.DBW0:INT ... (case-insensitive; E and A
// are taken for I and Q, Z for C). Returns an empty text on success, else one
// line that names the address and says what is wrong.
std::string ParseS7Address(const std::string& text, TS7Address& address);

// The notation in brief, for the subcommands' help.
const char* AddressNotationHelp();

}  // namespace corvane::cli
