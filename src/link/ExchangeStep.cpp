// One step of a link's exchange thread: the connection policy, then the
// exchange cycle's transfer and scan.
#include <algorithm>
#include <shared_mutex>
#include <string>
#include <utility>

#include "link/ExchangeCycle.h"
#include "link/PlexaExchange.h"
#include "s7/PlexaBase.h"
#include "util/Generic.h"

namespace corvane {

bool TPlexaExchange::ExchangeStep() {
    const uint32_t stepStart = PreciseTickCount();
    {
        std::lock_guard<std::mutex> guard(SettingsLock);
        StepParams = Params;
    }
    KeepConnected();
    TPlexaBase& driver = CurrentDriver();
    const bool transfer = Cycle->Transfer(driver, StepParams);
    if (Cycle->Failing()) {
        driver.Disconnect(true);
        Status.Online = false;
    }
    Cycle->Scan(StepParams);
    LinkTimeMs = TicksElapsed(stepStart, PreciseTickCount());
    return transfer;
}

// ---- Connection policy -----------------------------------------------------------

void TPlexaExchange::KeepConnected() {
    TPlexaBase& driver = CurrentDriver();
    if (driver.Connected() || driver.Aborted()) {
        LastAttemptTick = TickCount();
        return;
    }
    Status.Online = false;
    if (TicksElapsed(LastAttemptTick, TickCount()) >= StepParams.Timeout.count() + RetryDelayMs) {
        TryToConnect();
    }
}

void TPlexaExchange::TryToConnect() {
    // Requests that waited for the last attempt get the driver before this one.
    // A modem's dial counts into the attempt, so that a request waiting for it
    // takes its outcome rather than dialling again.
    const int32_t kind = StepParams.LinkKind;
    const bool dials =
        (kind == CV_LINK_MPI || kind == CV_LINK_PPI) && IsModemPort(StepParams.PortName);
    const uint64_t dialMs = TPlexaBase::DialSpanMs(dials, StepParams.ConnectTimeout.count(),
                                                   StepParams.Timeout.count());
    Attempt.Begin(static_cast<uint32_t>(std::min<uint64_t>(
        uint64_t{StepParams.Timeout.count()} * static_cast<uint32_t>(StepParams.Retries + 1) +
            dialMs,
        UINT32_MAX - 1)));
    LastAttemptTick = TickCount();
    PrepareDriver(StepParams);  // the step's copy: no second look at the settings
    Log.Add("Try to connect", 1);
    const bool hasTransport = kind == CV_LINK_MPI || kind == CV_LINK_PPI ||
                              kind == CV_LINK_ISO_TCP || kind == CV_LINK_IBH_MPI ||
                              kind == CV_LINK_IBH_PPI;
    bool connected = false;
    {
        // The outcome is known before the driver is free again: a request that
        // waited for this attempt takes it instead of making one of its own.
        TPlexaBase& driver = CurrentDriver();
        std::lock_guard<std::recursive_mutex> busy(driver.Lock);
        driver.Causes.Clear();
        // A link kind without a transport fails its attempts rather than
        // talking to whatever driver was used before.
        // The failure is on record before a request that waited takes the outcome.
        connected = Attempt.Conclude([&] {
            if (hasTransport && driver.Connect() == 0) return true;
            TFailureCause cause = driver.Causes.Take();
            if (!hasTransport)
                cause = {CV_CAUSE_BAD_SETTING,
                         "link kind " + std::to_string(kind) + " has no transport"};
            Failures.Record(CV_ERR_NO_EXCHANGE, std::move(cause), StepParams.Timeout.count());
            return false;
        });
    }
    // The pause before the next attempt counts from this one's end, so that a
    // slow failure leaves requests a turn at the driver between attempts.
    LastAttemptTick = TickCount();
    if (connected) {
        Log.Add("Connected", 1);
        ConnectFailures = 0;
        RetryDelayMs = kFirstRetryDelayMs;
        Cycle->Connected();
        return;
    }
    Log.Add("Failed to connect", 1);
    const int32_t failures = std::min(ConnectFailures + 1, kThirdDelayFailures);
    ConnectFailures = failures;
    if (failures >= kThirdDelayFailures) {
        RetryDelayMs = kThirdRetryDelayMs;
    } else if (failures >= kSecondDelayFailures) {
        RetryDelayMs = kSecondRetryDelayMs;
    }
}

}  // namespace corvane
