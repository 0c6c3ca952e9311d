#pragma once

#include <cstdint>
#include <string>

namespace corvane::cli {

// How a value at an address is read, written and shown.
enum class TValueKind {
    Bit,        // DB1.DBX4.1, M10.0, I0.3, Q2.7
    Byte,       // DBB, MB, IB, QB; unsigned
    Char,       // :CHAR
    Word,       // DBW, MW, IW, QW; unsigned 16 bits
    Int,        // :INT, signed 16 bits
    DWord,      // DBD, MD, ID, QD; unsigned 32 bits
    DInt,       // :DINT, signed 32 bits
    Real,       // :REAL, IEEE single
    S5Time,     // T5 (seconds), or :S5TIME on a word
    Counter,    // C3 (BCD count)
    String,     // :STRING[n], an S7 string of capacity n
    Bytes,      // :BYTES[n], raw bytes
    SInt,       // :SINT, signed 8 bits
    USInt,      // :USINT, unsigned 8 bits
    UInt,       // :UINT, unsigned 16 bits
    UDInt,      // :UDINT, unsigned 32 bits
    LReal,      // :LREAL, IEEE double (8 bytes, on a double word address)
    Time,       // :TIME, IEC time: signed 32-bit milliseconds
    Date,       // :DATE, days since 1990-01-01 (16 bits)
    TimeOfDay,  // :TIME_OF_DAY / :TOD, milliseconds since midnight (32 bits)
    DateTime,   // :DATE_AND_TIME / :DT, 8 BCD bytes (on a byte address)
};

// Which notation addresses are read in: STEP 7 for S7-300/400 (the default),
// or the S7-200's (V, VB, VW, VD, AIW, AQW ...), which --cpu 200 selects.
enum class TNotation { S7300, S7200 };

// An S7 address in the usual notation, resolved for the C interface.
struct TS7Address {
    int32_t Area = 0;      // CV_AREA_*
    int32_t DbNumber = 0;  // data blocks only
    int32_t Start = 0;     // byte address; the number of a timer or counter
    uint8_t Bit = 0;       // Bit kind only
    TValueKind Kind = TValueKind::Byte;
    int32_t Length = 0;    // String: capacity; Bytes: count
    int32_t Count = 0;     // an array TYPE[n]: its n elements; 0 for a single value
    bool VMemory = false;  // written in S7-200 notation as V memory (DB1)
    std::string Text;      // the address as written back in canonical form

    // Bytes the value takes on the PLC (a string: capacity + 2; an array: all
    // its elements; a BOOL array: the bytes its bits touch).
    int32_t Bytes() const;
    // Bytes of the value as the tool holds it: Bytes(), except a BOOL array,
    // held one byte (0 or 1) per bit as the bit requests give them.
    int32_t ValueBytes() const;
    // One element: its bytes, and the distance from one element to the next
    // in the value (a STRING element starts at an even offset, as in a data
    // block; a BOOL array holds one byte per bit).
    int32_t ElementBytes() const;
    int32_t Stride() const;
    // Element i of an array as an address of its own (Count 0).
    TS7Address Element(int32_t index) const;
    bool IsArray() const { return Count > 0; }
    // AddItem's type (CV_TYPE_*) and length argument for this address.
    int32_t ItemType() const;
    uint16_t ItemLength() const;
    // The S7 type name: BOOL, BYTE, CHAR, WORD, INT, DWORD, DINT, REAL, S5TIME,
    // COUNTER, STRING[n], BYTES[n], SINT ... DATE_AND_TIME; an array's with [n].
    std::string TypeName() const;
};

// Parses DB10.DBW4, DB10.DBX4.1, DB1.DBD8:REAL, MW20, MB0, IB0, QW2, T5, C3,
// DB1.DBB10:STRING[20], M10.0, DB2.DBW0:INT ... (case-insensitive; E and A
// are taken for I and Q, Z for C). Returns an empty text on success, else one
// line that names the address and says what is wrong.
std::string ParseS7Address(const std::string& text, TS7Address& address,
                           TNotation notation = TNotation::S7300);

// The notation of a CPU family as --cpu gives it ("200": the S7-200's).
TNotation NotationOf(const std::string& cpuFamily);

// The notation in brief, for the subcommands' help.
const char* AddressNotationHelp();

}  // namespace corvane::cli
