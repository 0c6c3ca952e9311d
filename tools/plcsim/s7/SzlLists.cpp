/*
 * Builds the bytes of the three system status lists the simulated CPU answers, each only as a
 * whole list. BuildSzlList checks the SZL-ID and the index, then one builder writes the header
 * through PutHeader, followed by fixed-size records. Text and versions come from the CPU
 * personality's identity, and the mode comes from the CPU state. Text fields are padded or cut to
 * fixed widths, so each record matches the size its header announces.
 */
#include "s7/SzlLists.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "core/WireBytes.h"
#include "s7/S7Constants.h"

namespace corvane::plcsim {
namespace {

constexpr uint16_t kWholeList = 0x0000;
// The order number field is always 20 bytes, padded with spaces.
constexpr size_t kOrderNumberSize = 20;
// The record size adds up as index 2 + order number 20 + module type 2 + two version words of 2
// each = 28.
constexpr size_t kIdentificationRecordSize = 28;
constexpr size_t kComponentTextSize = 32;
// A component record is a 2-byte index followed by a 32-byte value, 34 bytes in all.
constexpr size_t kComponentRecordSize = 2 + kComponentTextSize;
constexpr size_t kModeRecordSize = 20;

// Record indexes of the module identification.
constexpr uint16_t kIdModule = 0x0001;
constexpr uint16_t kIdHardware = 0x0006;
constexpr uint16_t kIdFirmware = 0x0007;

// Record indexes of the component identification.
constexpr uint16_t kCompStation = 1;
constexpr uint16_t kCompModuleName = 2;
constexpr uint16_t kCompPlant = 3;
constexpr uint16_t kCompCopyright = 4;
constexpr uint16_t kCompSerial = 5;
constexpr uint16_t kCompModuleType = 7;
constexpr uint16_t kCompCardSerial = 8;
constexpr uint16_t kCompManufacturer = 9;
constexpr uint16_t kCompOemId = 10;
constexpr uint16_t kCompLocation = 11;
const char kCopyright[] = "Original Siemens Equipment";
// Manufacturer id, profile id and profile-specific type of an S7 CPU, as index 9 carries them.
const std::vector<uint8_t> kManufacturerProfile = {0x00, 0x2A, 0xF6, 0x00, 0x00, 0x01};

// Events of the mode list: the last transition, into RUN or into STOP.
constexpr uint16_t kEventToRun = 0x4433;
constexpr uint16_t kEventToStop = 0x4304;
constexpr uint8_t kModeReserved = 0xFF;

// The index written is always the whole-list index, since only whole lists are served; record size
// and count are narrowed to 16 bits.
void PutHeader(std::vector<uint8_t>& list, uint16_t id, size_t recordSize, size_t count) {
    PutU16(list, id);
    PutU16(list, kWholeList);
    PutU16(list, static_cast<uint16_t>(recordSize));
    PutU16(list, static_cast<uint16_t>(count));
}

// Copies at most size bytes of text and fills the rest, with no terminator; a 24-character order
// number keeps only its first 20.
void PutPadded(std::vector<uint8_t>& list, const std::string& text, size_t size, uint8_t fill) {
    std::vector<uint8_t> field(size, fill);
    std::memcpy(field.data(), text.data(), std::min(text.size(), size));
    PutBytes(list, field);
}

void PutIdentification(std::vector<uint8_t>& list, uint16_t index, const TCpuIdentity& id,
                       uint16_t versionHigh, uint16_t versionLow) {
    PutU16(list, index);
    PutPadded(list, id.OrderNumber, kOrderNumberSize, ' ');
    PutU16(list, 0x0000);  // module type
    PutU16(list, versionHigh);
    PutU16(list, versionLow);
}

// All three records repeat the same order number, and both the module record and the hardware
// record carry the hardware version in their low word.
void ModuleIdentification(const TCpuIdentity& id, std::vector<uint8_t>& list) {
    PutHeader(list, kSzlModuleIdentification, kIdentificationRecordSize, 3);
    PutIdentification(list, kIdModule, id, 0x0000, id.HardwareVersion);
    PutIdentification(list, kIdHardware, id, 0x0000, id.HardwareVersion);
    // The firmware version as 'V', major, minor, patch.
    PutIdentification(list, kIdFirmware, id, static_cast<uint16_t>('V' << 8 | id.Firmware[0]),
                      static_cast<uint16_t>(id.Firmware[1] << 8 | id.Firmware[2]));
}

// The value is zero-filled to 32 bytes, or cut to 32. Binary values such as the manufacturer
// profile pass through unchanged.
void PutComponent(std::vector<uint8_t>& list, uint16_t index, const std::vector<uint8_t>& value) {
    PutU16(list, index);
    std::vector<uint8_t> field(kComponentTextSize, 0);
    std::copy_n(value.begin(), std::min(value.size(), kComponentTextSize), field.begin());
    PutBytes(list, field);
}

// Gives the bytes of a null-terminated string without its terminator.
std::vector<uint8_t> Text(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

// Records with no value go out as 32 zero bytes. The header count comes from std::size(records),
// so it always matches the 10 entries.
void ComponentIdentification(const TCpuIdentity& id, std::vector<uint8_t>& list) {
    const std::pair<uint16_t, std::vector<uint8_t>> records[] = {
        {kCompStation, Text(id.StationName)},
        {kCompModuleName, Text(id.ModuleName)},
        {kCompPlant, {}},
        {kCompCopyright, Text(kCopyright)},
        {kCompSerial, Text(id.SerialNumber)},
        {kCompModuleType, Text(id.ModuleTypeName)},
        {kCompCardSerial, {}},
        {kCompManufacturer, kManufacturerProfile},
        {kCompOemId, {}},
        {kCompLocation, {}},
    };
    PutHeader(list, kSzlComponentIdentification, kComponentRecordSize, std::size(records));
    for (const auto& [index, value] : records) PutComponent(list, index, value);
}

// The Stop mode gets the to-stop event and any other mode the to-run event. The byte after the
// reserved one is the mode's enum value. Four bytes are written, and the resize adds 16 zeros to
// reach 20.
void OperatingMode(TCpuMode mode, std::vector<uint8_t>& list) {
    PutHeader(list, kSzlOperatingMode, kModeRecordSize, 1);
    const size_t start = list.size();
    PutU16(list, mode == TCpuMode::Stop ? kEventToStop : kEventToRun);
    PutU8(list, kModeReserved);
    PutU8(list, static_cast<uint8_t>(mode));
    list.resize(start + kModeRecordSize, 0);  // the rest: zeros where a CPU keeps details
}

}  // namespace

// list is cleared first, so it is empty on every error return. The ID is checked before the index,
// so an unknown ID with a nonzero index gives the ID error.
uint16_t BuildSzlList(const TCpuState& cpu, uint16_t id, uint16_t index,
                      std::vector<uint8_t>& list) {
    list.clear();
    if (id != kSzlModuleIdentification && id != kSzlComponentIdentification &&
        id != kSzlOperatingMode)
        return kUdErrSzlId;
    if (index != kWholeList) return kUdErrSzlIndex;
    const TCpuIdentity& identity = cpu.Personality().Identity;
    if (id == kSzlModuleIdentification) ModuleIdentification(identity, list);
    if (id == kSzlComponentIdentification) ComponentIdentification(identity, list);
    if (id == kSzlOperatingMode) OperatingMode(cpu.Mode(), list);
    return 0;
}

}  // namespace corvane::plcsim
