#include "link/DriverSet.h"

#include <mutex>

#include "link/HostAndPort.h"
#include "link/LinkParam.h"

namespace corvane {

namespace {

// Under the driver's lock: its transport settings, then the common ones.
template <typename TDriver, typename TSetTransport>
TPlexaBase* Configured(TDriver& driver, const tagLinkParam& params,
                       const TSetTransport& setTransport) {
    std::lock_guard<std::recursive_mutex> busy(driver.Lock);
    setTransport(driver);
    driver.Configure(params.CpuType, params.LinkKind, params.BusSpeed, params.PlcAddress,
                     params.LocalAddress, params.Rack, params.Slot, params.Retries);
    return &driver;
}

// The transport's part of the settings, in the one shape every driver takes.
TTransportSettings TransportPart(const tagLinkParam& params, const THostAndPort& target) {
    TTransportSettings settings;
    settings.Host = target.Host;
    settings.Port = target.Port;
    settings.Timeout = params.Timeout;
    settings.UseWatchDog = params.UseWatchDog;
    settings.LocalTsap = params.LocalTsap;
    settings.RemoteTsap = params.RemoteTsap;
    settings.PortName = params.PortName;
    settings.BaudRate = params.BaudRate > 0 ? static_cast<uint32_t>(params.BaudRate) : 0u;
    settings.PhoneNumber = params.PhoneNumber;
    settings.ConnectTimeout = params.ConnectTimeout;
    settings.PulseDial = params.PulseDial;
    return settings;
}

}  // namespace

TDriverSet::TChoice TDriverSet::Prepare(const tagLinkParam& params, TPlexaBase& current) {
    // The TCP kinds read their host text here, once: the drivers get host and port apart.
    auto prepare = [&](auto& driver, const THostAndPort& target, int32_t port) {
        const TTransportSettings settings = TransportPart(params, target);
        return TChoice{Configured(driver, params, [&](auto& d) { d.ApplySettings(settings); }),
                       port};
    };
    auto tcp = [&](auto& driver, uint16_t fixedPort) {
        const THostAndPort target = ParseHostAndPort(params.HostName, fixedPort);
        return prepare(driver, target, target.Port);
    };
    switch (params.LinkKind) {
        case CV_LINK_ISO_TCP:
            return tcp(Tcp, kIsoTcpPort);
        case CV_LINK_IBH_MPI:
            return tcp(IbhMpi, kIbhLinkPort);
        case CV_LINK_IBH_PPI:
            return tcp(IbhPpi, kIbhLinkPort);
        case CV_LINK_MPI:
            return prepare(Mpi, THostAndPort{}, params.Port);
        case CV_LINK_PPI:
            return prepare(Ppi, THostAndPort{}, params.Port);
        default: {
            // No transport: the driver stays as it was; its attempts fail.
            TChoice choice;
            choice.Driver = Configured(current, params, [](TPlexaBase&) {});
            choice.Port = params.Port;
            return choice;
        }
    }
}

}  // namespace corvane
