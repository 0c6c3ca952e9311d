/*
 * Serves read-variable and write-variable items against the PLC memory. ParseVarItems splits the
 * parameter block into items. Read and Write then pass each item through Resolve, which checks its
 * header, area, data block and transport size, and either returns a return code or fills a TTarget
 * naming a bit, a run of bytes or a run of timer/counter elements. ReadOne appends one data item
 * per request item to the reply data. WriteOne hands the value bytes to the matching TPlcMemory
 * setter, and ReturnCodeOf turns each memory result into a return code. Write walks the request's
 * data block in step with the items, so one unreadable data item spoils every item after it.
 */
#include "s7/S7VarService.h"

#include "s7/S7Constants.h"
#include "s7/S7Pdu.h"

namespace corvane::plcsim {
namespace {

// Longest item value whose length in bits still fits the 16-bit length field.
constexpr size_t kMaxItemBytes = 0xFFFF / 8;
// Each timer or counter element travels as two bytes, so with kMaxItemBytes (8191) an element item
// holds at most 4095 elements: 4095 × 2 = 8190 fits, while 4096 × 2 = 8192 does not.
constexpr size_t kElementBytes = 2;
constexpr uint16_t kVMemoryDb = 1;  // where a LOGO! serves its V memory

// These are the timer and counter transport sizes of both code families. Resolve accepts them only
// on the timer and counter areas and answers "type not supported" anywhere else.
bool IsElementTransport(uint8_t ts) {
    return ts == kTsCounter || ts == kTsTimer || ts == kTsCounter200 || ts == kTsTimer200;
}

// Gives the bytes per element of a byte-addressed transport size. A bit is handled before this is
// called, and 0 marks a size the service does not serve, which Resolve turns into "type not
// supported".
size_t ElementBytes(uint8_t ts) {
    switch (ts) {
        case kTsByte:
        case kTsChar:
            return 1;
        case kTsWord:
        case kTsInt:
            return 2;
        case kTsDword:
        case kTsDint:
        case kTsReal:
            return 4;
        default:
            return 0;
    }
}

// The data transport size a CPU answers with for an item of this transport size.
uint8_t ReplyDataType(uint8_t ts) {
    // Integer transport sizes answer with the integer data type and real with its own; byte, char,
    // word and dword all answer as plain bytes.
    if (ts == kTsInt || ts == kTsDint) return kDataInt;
    if (ts == kTsReal) return kDataReal;
    return kDataByte;
}

// An S7-300/400 has no areas 0x1E and 0x1F, an S7-200 no areas 0x1C and 0x1D.
bool IsFamilyElementArea(uint8_t area, const TCpuPersonality& cpu) {
    // Family200Codes selects which pair of timer and counter area codes this CPU answers to.
    if (cpu.Family200Codes) return area == kAreaTimers200 || area == kAreaCounters200;
    return area == kAreaTimers || area == kAreaCounters;
}

// A missing block and an unknown area both answer "object does not exist"; a value outside the
// listed results falls through to the hardware fault code.
uint8_t ReturnCodeOf(TAccessResult result) {
    switch (result) {
        case TAccessResult::Ok:
            return kRcSuccess;
        case TAccessResult::OutOfRange:
            return kRcAddressOutOfRange;
        case TAccessResult::MissingDb:
        case TAccessResult::UnknownArea:
            return kRcObjectMissing;
    }
    return kRcHardwareFault;
}

// For example, a 4-byte DINT read answers with the integer type, so the length is 32 bits; a
// 4-byte REAL answers 4; elements sent as octets count bytes.
uint16_t LengthField(uint8_t dataType, size_t valueBytes) {
    if (dataType == kDataBit) return 1;  // a single bit
    if (dataType == kDataByte || dataType == kDataInt) return static_cast<uint16_t>(valueBytes * 8);
    return static_cast<uint16_t>(valueBytes);
}

}  // namespace

// Resolve fills this for a valid item. Offset is the bit address divided by 8 for Bytes, the raw
// bit address for Bit, and the first element number for Elements. ValueBytes is how many value
// bytes the item reads, or must be written with.
struct TS7VarService::TTarget {
    enum class TKind { Bytes, Bit, Elements };
    TKind Kind = TKind::Bytes;
    size_t Offset = 0;  // byte offset, bit address or element number
    size_t ValueBytes = 0;
    uint8_t DataType = kDataNull;
};

// The total length must equal 2 + count × kVarItemSize exactly, so trailing bytes and short items
// both fail; for example, 3 items need 38 bytes. Because this is checked first, every field read
// in the loop lies inside param. items is cleared only after both checks pass, so on false it
// keeps whatever it held before.
bool ParseVarItems(TByteView param, std::vector<TVarItem>& items) {
    uint8_t count = 0;
    if (!param.U8(1, count) || count == 0) return false;
    if (param.Length() != 2 + static_cast<size_t>(count) * kVarItemSize) return false;
    items.clear();
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 2 + i * kVarItemSize;
        TVarItem item;
        param.U8(at, item.Tag);
        param.U8(at + 1, item.RestLength);
        param.U8(at + 2, item.Syntax);
        param.U8(at + 3, item.TransportSize);
        param.U16(at + 4, item.Length);
        param.U16(at + 6, item.DbNumber);
        param.U8(at + 8, item.Area);
        param.U24(at + 9, item.Address);
        items.push_back(item);
    }
    return true;
}

// Start is the raw bit address from the wire, not a byte offset; ForcedCode and the item header
// bytes are not copied.
TLoggedItem ToLoggedItem(const TVarItem& item) {
    TLoggedItem logged;
    logged.Area = item.Area;
    logged.DbNumber = item.DbNumber;
    logged.Start = item.Address;
    logged.TransportSize = item.TransportSize;
    logged.Length = item.Length;
    return logged;
}

TS7VarService::TS7VarService(TPlcMemory& memory, const TCpuState& cpu) : Memory(memory), Cpu(cpu) {}

// The checks run in order, and the first failure gives the code: forced code, item header,
// timer/counter areas, element sizes elsewhere, data block, zero length, bit, then byte-addressed
// size. Example: DB 5, DWORD, length 3, address 80 gives 12 bytes at byte offset 10, answered as
// bytes.
uint8_t TS7VarService::Resolve(const TVarItem& item, TTarget& target) const {
    if (item.ForcedCode != 0) return item.ForcedCode;
    if (item.Tag != kVarItemTag || item.RestLength != kVarItemRestLength ||
        item.Syntax != kSyntaxAny)
        return kRcAddressOutOfRange;
    if (IsElementArea(item.Area)) {
        // The other family's code names an area this CPU lacks, as a missing block does.
        if (!IsFamilyElementArea(item.Area, Cpu.Personality())) return kRcObjectMissing;
        return ResolveElements(item, target);
    }
    // An element transport size on a byte-addressed area is refused before the data block is
    // looked at.
    if (IsElementTransport(item.TransportSize)) return kRcTypeNotSupported;
    // Only the data block area gets block checks; every other area passes straight on.
    const uint8_t block = item.Area == kAreaDataBlock ? BlockCode(item) : kRcSuccess;
    if (block != kRcSuccess) return block;
    if (item.Length == 0) return kRcAddressOutOfRange;
    if (item.TransportSize == kTsBit) {
        // A bit item reads exactly one bit. Offset keeps the whole bit address, so any bit of a
        // byte can be named.
        if (item.Length != 1) return kRcTypeNotSupported;
        target = {TTarget::TKind::Bit, item.Address, 1, kDataBit};
        return kRcSuccess;
    }
    const size_t size = ElementBytes(item.TransportSize);
    if (size == 0) return kRcTypeNotSupported;
    if (item.Address % 8 != 0) return kRcAddressOutOfRange;  // byte access needs bit 0
    const size_t bytes = size * item.Length;
    // This limit keeps the reply's length field, which counts bits, within 16 bits.
    if (bytes > kMaxItemBytes) return kRcAddressOutOfRange;
    target = {TTarget::TKind::Bytes, item.Address / 8, bytes, ReplyDataType(item.TransportSize)};
    return kRcSuccess;
}

// Whether the data block of an item can be reached at all, before its bytes are looked at.
uint8_t TS7VarService::BlockCode(const TVarItem& item) const {
    // DB 0 is answered as a missing block on every CPU.
    if (item.DbNumber == 0) return kRcObjectMissing;
    // A CPU that serves V memory as DB1 answers every other data block number as missing.
    if (Cpu.Personality().VMemoryAsDb1 && item.DbNumber != kVMemoryDb) return kRcObjectMissing;
    // PUT/GET reaches only blocks with standard access; a CPU answers "address out of range".
    if (Cpu.DbOptimized(item.DbNumber)) return kRcAddressOutOfRange;
    return kRcSuccess;
}

// On the element areas only timer and counter sizes pass. Address is used as an element number,
// without dividing by 8.
uint8_t TS7VarService::ResolveElements(const TVarItem& item, TTarget& target) const {
    if (!IsElementTransport(item.TransportSize)) return kRcTypeNotSupported;
    if (item.Length == 0 || item.Length * kElementBytes > kMaxItemBytes)
        return kRcAddressOutOfRange;
    target = {TTarget::TKind::Elements, item.Address, item.Length * kElementBytes, kDataOctet};
    return kRcSuccess;
}

// A failed item goes out as its return code with the null data type, length 0 and no fill byte. A
// successful item carries its values, and an odd count is followed by a fill byte unless the item
// is last; a 3-byte item in the middle thus takes its header plus 4 bytes.
void TS7VarService::ReadOne(const TVarItem& item, bool last, std::vector<uint8_t>& data) const {
    TTarget target;
    uint8_t rc = Resolve(item, target);
    std::vector<uint8_t> values;
    if (rc == kRcSuccess) {
        TAccessResult result;
        // For a bit, the stored value becomes a single byte, 0 or 1.
        if (target.Kind == TTarget::TKind::Elements) {
            result = Memory.GetElements(item.Area, target.Offset, item.Length, values);
        } else if (target.Kind == TTarget::TKind::Bit) {
            bool bit = false;
            result = Memory.GetBit(item.Area, item.DbNumber, target.Offset, bit);
            values.assign(1, bit ? 1 : 0);
        } else {
            result =
                Memory.GetBytes(item.Area, item.DbNumber, target.Offset, target.ValueBytes, values);
        }
        // A memory failure replaces the success code here, and the values read are then dropped.
        rc = ReturnCodeOf(result);
    }
    if (rc != kRcSuccess) {
        AppendDataItem(data, rc, kDataNull, 0, {});
        return;
    }
    AppendDataItem(data, rc, target.DataType, LengthField(target.DataType, values.size()), values);
    if (values.size() % 2 != 0 && !last) data.push_back(0);  // fill byte keeps items word-aligned
}

// The last flag lets ReadOne omit the fill byte after the final item.
std::vector<uint8_t> TS7VarService::Read(const std::vector<TVarItem>& items) const {
    std::vector<uint8_t> data;
    for (size_t i = 0; i < items.size(); ++i) ReadOne(items[i], i + 1 == items.size(), data);
    return data;
}

// Resolve is shared with reads, so a write reaches only what a read would. A bit item needs the
// bit data type, length field 1 and one value byte, and only that byte's low bit is stored. Any
// other item must carry exactly ValueBytes bytes in a non-bit data type; for example, a WORD item
// of length 2 needs 4 bytes. Its length field is not compared, only the byte count.
uint8_t TS7VarService::WriteOne(const TVarItem& item, uint8_t dataType, uint16_t dataLength,
                                const std::vector<uint8_t>& values) {
    TTarget target;
    const uint8_t rc = Resolve(item, target);
    if (rc != kRcSuccess) return rc;
    if (target.Kind == TTarget::TKind::Bit) {
        if (dataType != kDataBit || dataLength != 1 || values.size() != 1) return kRcSizeMismatch;
        return ReturnCodeOf(
            Memory.SetBit(item.Area, item.DbNumber, target.Offset, (values[0] & 1) != 0));
    }
    if (dataType == kDataBit || values.size() != target.ValueBytes) return kRcSizeMismatch;
    if (target.Kind == TTarget::TKind::Elements)
        return ReturnCodeOf(Memory.SetElements(item.Area, target.Offset, values));
    return ReturnCodeOf(Memory.SetBytes(item.Area, item.DbNumber, target.Offset, values));
}

// Each data item holds a return code byte at pos, the data type at pos+1, the length at pos+2 and
// the values from pos+4. DataItemByteCount turns type and length into a byte count. Once a header
// cannot be read, its length is not understood, or its values run past the data, lost stays set.
// Every later item then gets "size mismatch", with dataBytes 0 and no memory touched.
std::vector<uint8_t> TS7VarService::Write(const std::vector<TVarItem>& items, TByteView data,
                                          std::vector<uint16_t>& dataBytes) {
    std::vector<uint8_t> codes;
    dataBytes.assign(items.size(), 0);
    size_t pos = 0;
    bool lost = false;  // once the data block stops making sense, later items cannot be found
    for (size_t i = 0; i < items.size(); ++i) {
        uint8_t dataType = 0;
        uint16_t length = 0;
        size_t bytes = 0;
        lost = lost || !data.U8(pos + 1, dataType) || !data.U16(pos + 2, length) ||
               !DataItemByteCount(dataType, length, bytes) || !data.Fits(pos + 4, bytes);
        if (lost) {
            codes.push_back(kRcSizeMismatch);
            continue;
        }
        const std::vector<uint8_t> values = data.Sub(pos + 4, bytes).Copy();
        dataBytes[i] = static_cast<uint16_t>(bytes);
        // Advances past the header, the values and, after an odd count, a fill byte unless the
        // item is last; 3 value bytes in the middle advance pos by the header plus 4.
        pos += kDataItemHeaderSize + bytes + (bytes % 2 != 0 && i + 1 < items.size() ? 1 : 0);
        codes.push_back(WriteOne(items[i], dataType, length, values));
    }
    return codes;
}

}  // namespace corvane::plcsim
