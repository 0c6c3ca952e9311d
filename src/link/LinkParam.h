#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// Link kinds: the transport a link uses.
constexpr int32_t kLinkSerialMpi = 0;
constexpr int32_t kLinkSerialPpi = 1;
constexpr int32_t kLinkIsoTcp = 2;
constexpr int32_t kLinkIbhMpi = 4;
constexpr int32_t kLinkIbhPpi = 5;

constexpr int32_t kIsoTcpPort = 102;
constexpr int32_t kIbhLinkPort = 1099;

// CPU type 3: a CPU that is written only in whole words.
constexpr int32_t kCpuTypeWordWrites = 3;

// The connection settings of one link, as the application gives them.
struct tagLinkParam {
    int32_t LinkKind = kLinkIsoTcp;  // no default of its own; the TCP driver's
    int32_t BusSpeed = 2;
    int32_t PlcAddress = 2;
    int32_t LocalAddress = 0;
    int32_t Rack = 0;
    int32_t Slot = 2;
    std::string PortName;
    std::string HostName;
    int32_t Port = kIsoTcpPort;  // 0 = the fixed port of the link kind
    int32_t BaudRate = 115200;
    std::string PhoneNumber;
    uint32_t ConnectTimeout = 60000;
    bool PulseDial = false;
    uint32_t TimeoutMs = 1000;
    int32_t Retries = 2;
    bool UseWatchDog = false;
    int32_t CpuType = 2;  // no default of its own; the drivers' S7-300/400
    uint32_t ScanIntervalMs = 10;
    std::string LinkText;
};

// Splits "host:port" into its parts. Without ":port" (or with a port that is
// not a number from 1 to 65535) the whole text is the host and port is 0.
void SplitHostAndPort(const std::string& text, std::string& host, int32_t& port);

}  // namespace corvane
