/*
 * Registers live-view items on link 0 and samples them. Each sample reads the value with the item
 * call that matches its type, puts it back into the PLC's byte layout for FormatValue, and
 * collects the item's state, error count, error code and updated flag. The live table's headers
 * and rows are built from these samples, with an optional NAME column put first in both so the
 * cells stay aligned.
 */
#include "LiveItems.h"

#include "ResultText.h"
#include "ValueText.h"

namespace corvane::cli {

namespace {

// The value of a byte-wide, word-wide or double-word item as the PLC holds
// it: the item calls give host numbers, FormatValue wants the PLC's bytes.
bool ReadNumberBytes(uint32_t id, int32_t bytes, std::vector<uint8_t>& out) {
    // Any width other than 1 or 2 is read as a double word; out was sized by ReadPlcBytes to the
    // item's width.
    if (bytes == 1) {
        uint8_t value = 0;
        if (!ReadByte(id, &value)) return false;
        SetByte(value, 0, out.data());
    } else if (bytes == 2) {
        int16_t value = 0;
        if (!ReadWord(id, &value)) return false;
        // The cast keeps the bit pattern, so -1 is stored as 0xFFFF.
        SetWord(static_cast<uint16_t>(value), 0, out.data());
    } else {
        int32_t value = 0;
        if (!ReadDWord(id, &value)) return false;
        SetDWord(static_cast<uint32_t>(value), 0, out.data());
    }
    return true;
}

bool ReadStringBytes(uint32_t id, const TS7Address& address, std::vector<uint8_t>& out) {
    // This gives room for Length characters plus a terminating zero.
    std::vector<char> text(static_cast<size_t>(address.Length) + 1, 0);
    if (!ReadString(id, text.data())) return false;
    SetString(text.data(), -1, static_cast<uint16_t>(address.Length), 0, out.data(),
              static_cast<uint16_t>(out.size()));
    return true;
}

// One item call of the item's width; fills the PLC's bytes of the value.
bool ReadPlcBytes(uint32_t id, const TS7Address& address, std::vector<uint8_t>& out) {
    // Out starts zeroed at the item's full width, so each branch below only fills the bytes it
    // reads.
    out.assign(static_cast<size_t>(address.Bytes()), 0);
    // Block items are read raw with one ReadAny call, and a zero return means no data.
    if (address.ItemType() == CV_TYPE_BLOCK) {
        if (ReadAny(id, out.data(), static_cast<uint16_t>(out.size())) == 0) return false;
        if (address.IsArray() && address.Kind == TValueKind::Bit) {
            // The bytes the bits lie in, to one byte per bit.
            std::vector<uint8_t> bits(static_cast<size_t>(address.Count), 0);
            for (int32_t i = 0; i < address.Count; ++i) {
                // For example, with Bit 6 and Count 3, bits 6, 7 and 8 come from bit 6 of out[0],
                // bit 7 of out[0] and bit 0 of out[1].
                const int32_t bit = address.Bit + i;
                bits[static_cast<size_t>(i)] = (out[static_cast<size_t>(bit / 8)] >> (bit % 8)) & 1;
            }
            out = bits;
        }
        return true;
    }
    switch (address.Kind) {
        case TValueKind::Bit: {
            uint8_t value = 0;
            if (!ReadBool(id, &value)) return false;
            // Any nonzero boolean becomes exactly 1, the one-byte form that PlcBytes documents.
            out[0] = value != 0 ? 1 : 0;
            return true;
        }
        case TValueKind::String:
            return ReadStringBytes(id, address, out);
        case TValueKind::Bytes:
            return ReadAny(id, out.data(), static_cast<uint16_t>(out.size())) != 0;
        default:
            // The remaining kinds are numbers, and their width picks the item call.
            return ReadNumberBytes(id, address.Bytes(), out);
    }
}

}  // namespace

std::string RegisterLiveItem(const TLiveItem& item) {
    const TS7Address& a = item.Address;
    // On failure the message names the address as typed; the empty text on success is what a
    // registerItems callback of TLinkSession::Open returns for no problem.
    if (!AddItem(0, item.Id, a.Area, a.DbNumber, a.Start, a.Bit, item.Name.c_str(), a.ItemType(),
                 a.ItemLength(), item.Mode, item.ScanClass, item.Page, item.RefreshMs, ""))
        return "the library refused the item " + a.Text;
    return "";
}

TItemSample SampleLiveItem(const TLiveItem& item) {
    TItemSample sample;
    // When the read fails, Value stays empty, but the status calls below still run so the row can
    // show the item's state and error.
    sample.HasValue = ReadPlcBytes(item.Id, item.Address, sample.PlcBytes);
    if (sample.HasValue) sample.Value = FormatValue(item.Address, sample.PlcBytes.data());
    GetStatus(item.Id, &sample.State);
    GetErrorCount(item.Id, &sample.ErrorCount);
    GetErrorCode(item.Id, &sample.ErrorCode);
    // Code 0 means no error, so no library text is looked up.
    sample.ErrorText = sample.ErrorCode != 0 ? LibraryText(sample.ErrorCode) : "";
    uint8_t updated = 0;
    GetUpdated(item.Id, &updated);
    sample.Updated = updated != 0;
    return sample;
}

std::string StateName(int32_t state) {
    switch (state) {
        case CV_STATE_IDLE:
            return "idle";
        case CV_STATE_READ:
            return "read";
        case CV_STATE_WRITE:
            return "write";
        case CV_STATE_DONE:
            return "done";
    }
    // An unknown code falls back to its number, so the cell is never empty.
    return std::to_string(state);
}

std::string ModeName(int32_t mode) {
    switch (mode) {
        case CV_MODE_CYCLIC:
            return "cyclic";
        case CV_MODE_ON_DEMAND:
            return "on demand";
        case CV_MODE_CYCLIC_READ:
            return "cyclic read";
        case CV_MODE_ON_DEMAND_READ:
            return "on-demand read";
    }
    return std::to_string(mode);
}

std::vector<std::string> LiveItemColumns(bool named) {
    // The error text comes last: it is the one long cell.
    std::vector<std::string> columns = {"ADDRESS", "TYPE", "VALUE", "STATE", "UPDATED", "ERRORS"};
    // NAME goes first, and LiveItemRow inserts the name at the same place so that the cells line
    // up.
    if (named) columns.insert(columns.begin(), "NAME");
    return columns;
}

std::vector<std::string> LiveItemRow(const TLiveItem& item, const TItemSample& sample, bool named) {
    // For example, with count 3 and a nonzero code, the cell is "3 " followed by the library's
    // text for that code.
    std::string errors = std::to_string(sample.ErrorCount);
    if (sample.ErrorCode != 0) errors += " " + sample.ErrorText;
    std::vector<std::string> row = {item.Address.Text,
                                    item.Address.TypeName(),
                                    sample.HasValue ? sample.Value : "-",
                                    StateName(sample.State),
                                    sample.Updated ? "yes" : "no",
                                    errors};
    if (named) row.insert(row.begin(), item.Name);
    return row;
}

}  // namespace corvane::cli
