#pragma once

#include <string>
#include <vector>

namespace corvane::platform {

// One dial-up (remote access) device as the system lists it.
struct TRasDevice {
    std::string Type;  // for example "modem"
    std::string Name;
};

// Appends the system's dial-up devices to devices. False when the system
// refused the enumeration; a system without such devices gives true and none.
bool EnumRasDevices(std::vector<TRasDevice>& devices);

}  // namespace corvane::platform
