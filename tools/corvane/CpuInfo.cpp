// The CPU's identity and operating mode as `info` shows them, read with the
// library's ReadCpuIdentity and ReadCpuMode.
#include "CpuInfo.h"

#include <cstdio>
#include <string>

#include "JsonValue.h"
#include "ResultText.h"
#include "corvane.h"

namespace corvane::cli {

namespace {

// Printed in place of any empty field, so a CPU that leaves a string blank still gets its labelled
// line.
const char kNotGiven[] = "not given";

// "V2.9.4"; empty when the CPU gave no version (0.0.0).
std::string FirmwareText(const CvCpuIdentity& cpu) {
    // A version of 0.0.0 counts as absent: the empty result makes PrintLine write "not given" and
    // IdentityJson write null.
    if (cpu.FirmwareMajor == 0 && cpu.FirmwareMinor == 0 && cpu.FirmwarePatch == 0) return "";
    return "V" + std::to_string(cpu.FirmwareMajor) + "." + std::to_string(cpu.FirmwareMinor) + "." +
           std::to_string(cpu.FirmwarePatch);
}

// The label is left-aligned in ten columns, as in "firmware   V2.9.4". An empty value prints as
// "not given".
void PrintLine(const char* label, const std::string& value) {
    std::printf("%-10s %s\n", label, value.empty() ? kNotGiven : value.c_str());
}

void PrintIdentity(const CvCpuIdentity& cpu) {
    PrintLine("cpu", cpu.ModuleTypeName);
    PrintLine("order", cpu.OrderNumber);
    PrintLine("firmware", FirmwareText(cpu));
    PrintLine("station", cpu.StationName);
    PrintLine("module", cpu.ModuleName);
    PrintLine("serial", cpu.SerialNumber);
}

// The JSON firmware drops the leading "V" through substr(1), so V2.9.4 becomes "2.9.4". An absent
// version becomes JSON null, not an empty string.
nlohmann::json IdentityJson(const CvCpuIdentity& cpu) {
    const std::string firmware = FirmwareText(cpu);
    return {{"module_type_name", cpu.ModuleTypeName},
            {"order_number", cpu.OrderNumber},
            {"firmware", firmware.empty() ? nlohmann::json() : nlohmann::json(firmware.substr(1))},
            {"station_name", cpu.StationName},
            {"module_name", cpu.ModuleName},
            {"serial_number", cpu.SerialNumber}};
}

// Any code other than the three known modes, CV_CPU_MODE_UNKNOWN included, maps to "unknown".
const char* ModeName(int32_t mode) {
    switch (mode) {
        case CV_CPU_MODE_RUN:
            return "RUN";
        case CV_CPU_MODE_STOP:
            return "STOP";
        case CV_CPU_MODE_STARTUP:
            return "STARTUP";
        default:
            return "unknown";
    }
}

}  // namespace

// On failure both the text line and the JSON carry the reason. "available": false lets a JSON
// reader tell a refused list from a CPU with blank fields.
nlohmann::json ShowCpuIdentity(bool json) {
    CvCpuIdentity cpu = {};
    const int32_t result = ReadCpuIdentity(0, &cpu);
    if (result != CV_OK) {
        if (!json) std::printf("%-10s not available: %s\n", "cpu", ResultText(result).c_str());
        return {{"available", false}, {"error", ErrorJson(result)}};
    }
    if (!json) PrintIdentity(cpu);
    nlohmann::json identity = IdentityJson(cpu);
    identity["available"] = true;
    return identity;
}

nlohmann::json ShowCpuMode(bool json) {
    // Starts at UNKNOWN so the variable is defined even though only a successful ReadCpuMode is
    // used.
    int32_t mode = CV_CPU_MODE_UNKNOWN;
    const int32_t result = ReadCpuMode(0, &mode);
    if (result != CV_OK) {
        if (!json) std::printf("%-10s not available: %s\n", "mode", ResultText(result).c_str());
        // On failure, name and code are still present as null, so the keys match those of a
        // success.
        return {{"name", nullptr}, {"code", nullptr}, {"error", ErrorJson(result)}};
    }
    if (!json) std::printf("%-10s %s\n", "mode", ModeName(mode));
    return {{"name", ModeName(mode)}, {"code", mode}};
}

}  // namespace corvane::cli
