#pragma once

#include <cstdint>
#include <string>

#include "corvane.h"
#include "net/TcpPorts.h"
#include "util/Milliseconds.h"

namespace corvane {

// Limits of the settings the application gives. A value out of range is
// replaced at the setting call: time-outs of 0 or less by their default and
// above an hour by an hour; a negative scan interval by its default; retries
// below 0 by 0 and above kMostRetries by kMostRetries.
constexpr int32_t kDefaultTimeoutMs = 1000;
constexpr int32_t kDefaultConnectTimeoutMs = 60000;
constexpr int32_t kDefaultScanIntervalMs = 10;
constexpr int32_t kLongestSettingMs = 3600000;
constexpr int32_t kMostRetries = 10;

// The connection settings of one link, as the application gives them.
struct tagLinkParam {
    int32_t LinkKind = CV_LINK_ISO_TCP;  // no default of its own; the TCP driver's
    int32_t BusSpeed = 2;
    int32_t PlcAddress = 2;
    int32_t LocalAddress = 0;
    int32_t Rack = 0;
    int32_t Slot = 2;
    std::string PortName;
    std::string HostName;
    // Set by PrepareDriver, not by the application: HostName's ":port", else
    // the fixed port of the link kind; the default is that of LinkKind's default.
    int32_t Port = kIsoTcpPort;
    int32_t BaudRate = 115200;
    std::string PhoneNumber;
    TMilliseconds ConnectTimeout{kDefaultConnectTimeoutMs};
    bool PulseDial = false;
    TMilliseconds Timeout{kDefaultTimeoutMs};
    int32_t Retries = 2;
    bool UseWatchDog = false;
    int32_t CpuType = CV_CPU_S7_300;  // no default of its own; the drivers' S7-300/400
    // ISO-on-TCP TSAPs set by SetLinkTsaps; both 0: rack, slot and CPU type give them.
    uint16_t LocalTsap = 0;
    uint16_t RemoteTsap = 0;
    TMilliseconds ScanInterval{kDefaultScanIntervalMs};
    std::string LinkText;
};

TMilliseconds UsableTimeout(int32_t timeoutMs);
TMilliseconds UsableConnectTimeout(int32_t connectTimeoutMs);
TMilliseconds UsableScanInterval(int32_t scanIntervalMs);
int32_t UsableRetries(int32_t retries);

}  // namespace corvane
