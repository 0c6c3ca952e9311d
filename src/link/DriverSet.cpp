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

}  // namespace

TDriverSet::TChoice TDriverSet::Prepare(const tagLinkParam& params, TPlexaBase& current) {
    const int32_t timeout = static_cast<int32_t>(params.TimeoutMs);
    // The host text is read here, once; the drivers get host and port apart.
    auto ibh = [&](auto& driver) {
        const THostAndPort target = ParseHostAndPort(params.HostName, kIbhLinkPort);
        TChoice choice;
        choice.Driver = Configured(driver, params, [&](auto& d) {
            d.SetIbhParams(target.Host.c_str(), timeout, target.Port, params.UseWatchDog);
        });
        choice.Port = target.Port;
        return choice;
    };
    auto serial = [&](auto& driver) {
        TChoice choice;
        choice.Driver = Configured(driver, params, [&](auto& d) {
            d.SetSerialParams(params.PortName.c_str(), params.BaudRate, timeout,
                              params.PhoneNumber.c_str(), params.ConnectTimeout,
                              params.PulseDial);
        });
        choice.Port = params.Port;
        return choice;
    };
    switch (params.LinkKind) {
        case CV_LINK_ISO_TCP: {
            const THostAndPort target = ParseHostAndPort(params.HostName, kIsoTcpPort);
            TChoice choice;
            choice.Driver = Configured(Tcp, params, [&](TPlexaTCP& d) {
                d.SetTcpParams(target.Host, timeout, target.Port, params.UseWatchDog);
            });
            choice.Port = target.Port;
            return choice;
        }
        case CV_LINK_IBH_MPI:
            return ibh(IbhMpi);
        case CV_LINK_IBH_PPI:
            return ibh(IbhPpi);
        case CV_LINK_MPI:
            return serial(Mpi);
        case CV_LINK_PPI:
            return serial(Ppi);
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
