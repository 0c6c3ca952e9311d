#include "s7/CpuIdentityRecords.h"

#include <cstddef>
#include <cstring>

#include "util/BigEndian.h"

namespace corvane {

namespace {

constexpr int32_t kRecordIndexLength = 2;  // every record starts with its index

// Module identification records: index, order number (blank-padded), module
// type, and two version words. The firmware record keeps 'V' and the
// version's three numbers in its last four bytes.
constexpr int32_t kModuleRecordLength = 28;
constexpr int32_t kOrderNumberPos = 2;
constexpr int32_t kOrderNumberLength = 20;
constexpr uint16_t kModuleRecord = 0x0001;
constexpr uint16_t kFirmwareRecord = 0x0007;
constexpr int32_t kFirmwareMarkPos = 24;
constexpr uint8_t kFirmwareMark = 'V';

// Component identification records: index and a text of 32 bytes (zero-padded).
constexpr int32_t kComponentRecordLength = 34;
constexpr int32_t kComponentTextPos = 2;
constexpr int32_t kComponentTextLength = 32;
constexpr uint16_t kStationNameRecord = 1;
constexpr uint16_t kModuleNameRecord = 2;
constexpr uint16_t kSerialNumberRecord = 5;
constexpr uint16_t kModuleTypeNameRecord = 7;

// Operating mode record: event id, a reserved byte, then the mode.
constexpr int32_t kModeRecordLength = 4;
constexpr int32_t kModePos = 3;
constexpr uint8_t kModeStopUpdate = 0x03;
constexpr uint8_t kModeStop = 0x04;
constexpr uint8_t kModeStartup = 0x05;
constexpr uint8_t kModeRun = 0x08;

uint16_t RecordIndex(const uint8_t* record) {
    uint16_t index = 0;
    ReadBigEndian16(record, kRecordIndexLength, 0, index);
    return index;
}

// Copies a padded text into a zero-terminated field, without the blanks and
// zeros at its end, cut to the field.
template <size_t N>
void TakeText(char (&field)[N], const uint8_t* text, int32_t length) {
    size_t kept = static_cast<size_t>(length);
    while (kept > 0 && (text[kept - 1] == ' ' || text[kept - 1] == '\0')) --kept;
    if (kept > N - 1) kept = N - 1;
    std::memcpy(field, text, kept);
    std::memset(field + kept, 0, N - kept);
}

template <typename TTake>
int EachRecord(const TSzlList& list, int32_t leastLength, const TTake& take) {
    if (list.RecordCount > 0 && list.RecordLength < leastLength) return CV_ERR_NO_DATA;
    for (int32_t i = 0; i < list.RecordCount; ++i) {
        const uint8_t* record = list.Record(i);
        if (record == nullptr) return CV_ERR_NO_DATA;
        take(RecordIndex(record), record);
    }
    return CV_OK;
}

int32_t ModeOf(uint8_t state) {
    switch (state) {
        case kModeRun:
            return CV_CPU_MODE_RUN;
        case kModeStop:
        case kModeStopUpdate:
            return CV_CPU_MODE_STOP;
        case kModeStartup:
            return CV_CPU_MODE_STARTUP;
        default:
            return CV_CPU_MODE_UNKNOWN;
    }
}

}  // namespace

int TakeModuleIdentification(const TSzlList& list, TCpuIdentity& identity) {
    return EachRecord(list, kModuleRecordLength, [&](uint16_t index, const uint8_t* record) {
        if (index == kModuleRecord) {
            TakeText(identity.OrderNumber, record + kOrderNumberPos, kOrderNumberLength);
        } else if (index == kFirmwareRecord && record[kFirmwareMarkPos] == kFirmwareMark) {
            identity.FirmwareMajor = record[kFirmwareMarkPos + 1];
            identity.FirmwareMinor = record[kFirmwareMarkPos + 2];
            identity.FirmwarePatch = record[kFirmwareMarkPos + 3];
        }
    });
}

int TakeComponentIdentification(const TSzlList& list, TCpuIdentity& identity) {
    return EachRecord(list, kComponentRecordLength, [&](uint16_t index, const uint8_t* record) {
        const uint8_t* text = record + kComponentTextPos;
        switch (index) {
            case kStationNameRecord:
                TakeText(identity.StationName, text, kComponentTextLength);
                break;
            case kModuleNameRecord:
                TakeText(identity.ModuleName, text, kComponentTextLength);
                break;
            case kSerialNumberRecord:
                TakeText(identity.SerialNumber, text, kComponentTextLength);
                break;
            case kModuleTypeNameRecord:
                TakeText(identity.ModuleTypeName, text, kComponentTextLength);
                break;
            default:
                break;  // plant designation, copyright and the like are not kept
        }
    });
}

int TakeCpuMode(const TSzlList& list, int32_t& mode) {
    const uint8_t* record = list.Record(0);
    if (record == nullptr || list.RecordLength < kModeRecordLength) return CV_ERR_NO_DATA;
    mode = ModeOf(record[kModePos]);
    return CV_OK;
}

}  // namespace corvane
