#include "platform/RasDevices.h"

namespace corvane::platform {

// No dial-up device list here: every serial port is a direct line.
bool EnumRasDevices(std::vector<TRasDevice>& devices) {
    return true;
}

}  // namespace corvane::platform
