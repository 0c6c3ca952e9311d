#include "platform/RasDevices.h"

#include <windows.h>
// Needs the Windows base types first.
#include <ras.h>

#include <cstring>
#include <new>

namespace corvane::platform {

namespace {

// The system header declares the record type as a macro naming the struct.
using TRasRecord = RASDEVINFOA;

constexpr DWORD kRasBufferTooSmall = 603;
constexpr int kMaxEnumAttempts = 5;
constexpr DWORD kRecordSize = sizeof(TRasRecord);
static_assert(kRecordSize == 152, "dial-up device record must keep its system layout");

// Records of the enumeration buffer, each carrying its size as the system expects.
bool ResizeRecords(std::vector<TRasRecord>& records, DWORD bytes) {
    const DWORD count = bytes < kRecordSize ? 1 : (bytes + kRecordSize - 1) / kRecordSize;
    try {
        records.assign(count, TRasRecord{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (TRasRecord& record : records) record.dwSize = kRecordSize;
    return true;
}

std::string FixedText(const char* text, size_t size) {
    return std::string(text, strnlen(text, size));
}

}  // namespace

bool EnumRasDevices(std::vector<TRasDevice>& devices) {
    std::vector<TRasRecord> records;
    DWORD bytes = kRecordSize;
    DWORD count = 0;
    DWORD result = kRasBufferTooSmall;
    for (int attempt = 0; attempt < kMaxEnumAttempts && result == kRasBufferTooSmall; ++attempt) {
        if (!ResizeRecords(records, bytes)) return false;
        bytes = static_cast<DWORD>(records.size()) * kRecordSize;
        count = 0;
        result = RasEnumDevicesA(records.data(), &bytes, &count);
    }
    if (result != 0) return false;
    // Never trust a count beyond the records we handed over.
    if (count > records.size()) count = static_cast<DWORD>(records.size());
    for (DWORD i = 0; i < count; ++i) {
        const TRasRecord& record = records[i];
        devices.push_back({FixedText(record.szDeviceType, sizeof(record.szDeviceType)),
                           FixedText(record.szDeviceName, sizeof(record.szDeviceName))});
    }
    return true;
}

}  // namespace corvane::platform
