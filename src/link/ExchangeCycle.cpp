// The exchange cycle of a link: the search for what the next request
// carries, the refresh scan and the scan-class rotation. The transfers and
// their results are in ExchangeTransfer.cpp.
#include "link/ExchangeCycle.h"

#include <algorithm>
#include <mutex>

#include "corvane.h"
#include "s7/PlexaBase.h"
#include "util/Generic.h"

namespace corvane {

TExchangeCycle::TExchangeCycle(TPlexaItemTable& items, TLogReport& journal,
                               TFailureRecord& failures, TExchangeStatus& status)
    : ItemTable(items), Log(journal), Failures(failures), Status(status) {}

bool TExchangeCycle::Transfer(TPlexaBase& driver, const tagLinkParam& params) {
    Driver = &driver;
    StepParams = &params;
    TStepTransfer next = SearchTransfer();
    const bool transfer = driver.Connected() && !next.Empty() && !driver.Aborted();
    if (transfer) {
        SendTransfer(next);
        LastKind = next.Plan.Kind;
    }
    return transfer;
}

void TExchangeCycle::Scan(const tagLinkParam& params) {
    StepParams = &params;
    bool classHasItems = false;
    // The rotation counts refresh scans, not steps: an idle thread steps about
    // once per scan interval, and counting steps would then lock the rotation
    // onto whichever class the due scans happen to meet.
    if (RefreshScan(classHasItems)) Rotation.Advance(classHasItems);
}

void TExchangeCycle::Connected() {
    FailCount = 0;   // a fresh connection gets its transfer before it is judged
    Sizing.Reset();  // and requests of all the items a PLC takes, until it refuses them
}

void TExchangeCycle::StartScans() {
    LastScanTick = TickCount();
}

bool TExchangeCycle::AtStart() const {
    return Cursor == 0 || Cursor >= ItemTable.ItemsCount();
}

// ---- The search for the next transfer -------------------------------------------

bool TExchangeCycle::Wanted(const TPlexaItem& item) const {
    const int32_t state = item.State;
    const bool onPage = item.Page == 0 || item.Page == ItemTable.CurrentPage();
    return ((state == CV_STATE_READ && onPage) || state == CV_STATE_WRITE) &&
           item.ErrorCount < kItemErrorLimit;
}

// A queued write, or a read that a waiting call asked for: served by the next
// request, ahead of the refresh backlog.
bool TExchangeCycle::Urgent(TPlexaItem& item) {
    if (item.State == CV_STATE_WRITE) return true;
    if (item.Mode != CV_MODE_ON_DEMAND && item.Mode != CV_MODE_ON_DEMAND_READ) return false;
    std::lock_guard<std::mutex> value(item.ValueLock);
    return item.ReadSeq > item.ReadDoneSeq;
}

namespace {

TWantedItem DescribeWanted(TPlexaItem& item) {
    TWantedItem wanted;
    if (item.State == CV_STATE_WRITE) {
        std::lock_guard<std::mutex> value(item.ValueLock);
        wanted.WriteOrder = item.WriteOrder;
    }
    wanted.Kind = item.State == CV_STATE_WRITE ? TTransferKind::Write : TTransferKind::Read;
    wanted.Area = item.Area;
    wanted.DbNumber = item.DbNumber;
    wanted.Start = item.Start;
    wanted.Size = item.Type == CV_TYPE_BIT ? 1 : item.Size;
    wanted.Bit = item.Type == CV_TYPE_BIT;
    wanted.BitNumber = item.Bit;
    wanted.Mergeable = item.Mergeable;
    return wanted;
}

}  // namespace

bool TExchangeCycle::CollectWanted(TStepTransfer& transfer, size_t backlogLimit) {
    std::vector<TStepItem> urgent;
    std::vector<TStepItem> backlog;  // from Cursor on
    std::vector<TStepItem> before;   // ahead of Cursor: the next pass
    const bool current = ItemTable.Walk([&](int32_t i, const TPlexaItemRef& item) {
        if (!Wanted(*item)) return true;
        if (Urgent(*item)) {
            urgent.push_back({item, i, false, DescribeWanted(*item)});
            return true;
        }
        std::vector<TStepItem>& pass = i >= Cursor ? backlog : before;
        if (pass.size() < backlogLimit) pass.push_back({item, i, true, DescribeWanted(*item)});
        return true;
    });
    if (!current) return false;
    if (backlog.empty() && !before.empty()) {
        // Nothing left in this pass: the next one starts at once.
        Cursor = 0;
        Status.Percent = 0;
        backlog.swap(before);
    }
    // Reads and writes do not share a request, and the first urgent item sets
    // the kind: when both kinds wait, the kind that did not go last goes
    // first, so that a stream of writes cannot hold a waiting read back for
    // ever, nor reads the writes. Reads keep their table order.
    // Writes go in the order they were stored.
    std::stable_sort(urgent.begin(), urgent.end(), [](const TStepItem& a, const TStepItem& b) {
        return a.Want.WriteOrder < b.Want.WriteOrder;
    });
    std::stable_partition(urgent.begin(), urgent.end(),
                          [this](const TStepItem& step) { return step.Want.Kind != LastKind; });
    transfer.Wanted = std::move(urgent);
    transfer.Wanted.insert(transfer.Wanted.end(), backlog.begin(), backlog.end());
    return true;
}

void TExchangeCycle::PlanTransfer(TStepTransfer& transfer, int32_t pduSize) {
    std::vector<TWantedItem> wanted;
    wanted.reserve(transfer.Wanted.size());
    for (const TStepItem& step : transfer.Wanted) wanted.push_back(step.Want);
    TPlanLimits limits;
    limits.PduSize = pduSize;
    if (SizingReset.exchange(false)) Sizing.Reset();
    limits.MaxItems = Sizing.Limit();
    limits.WholeWords = StepParams->CpuType == CV_CPU_WORD_WRITES;
    limits.ReadItemLineBytes = ReadItemLineBytesFor(StepParams->LinkKind);
    std::vector<TPlannedTransfer> plan = TBatchPlanner(limits).Plan(wanted, 1);
    if (plan.empty()) return;
    transfer.Plan = std::move(plan.front());
    transfer.First = INT32_MAX;
    transfer.Last = 0;
    for (const TPlannedRange& range : transfer.Plan.Ranges) {
        for (const int32_t member : range.Members) {
            transfer.First = std::min(transfer.First, transfer.Wanted[member].Position);
            transfer.Last = std::max(transfer.Last, transfer.Wanted[member].Position);
        }
    }
    MoveCursor(transfer);
}

// The next step's backlog starts at the first backlog item this transfer
// leaves behind, so that none is passed over.
void TExchangeCycle::MoveCursor(const TStepTransfer& transfer) {
    std::vector<bool> carried(transfer.Wanted.size(), false);
    for (const TPlannedRange& range : transfer.Plan.Ranges) {
        for (const int32_t member : range.Members) carried[member] = true;
    }
    for (size_t k = 0; k < transfer.Wanted.size(); ++k) {
        const TStepItem& step = transfer.Wanted[k];
        if (!step.Backlog) continue;
        if (!carried[k]) {
            Cursor = step.Position;
            return;
        }
        Cursor = step.Position + 1;
    }
}

TExchangeCycle::TStepTransfer TExchangeCycle::SearchTransfer() {
    TStepTransfer transfer;
    const int32_t itemCount = ItemTable.ItemsCount();
    if (Cursor >= itemCount) Cursor = 0;
    if (Cursor == 0) Status.Percent = 0;
    TPlexaBase& driver = *Driver;
    if (driver.Connected() && !driver.Aborted()) {
        // One request carries at most about a PDU's worth of items (bytes,
        // mostly more): more of the backlog would only make the plan dearer.
        const int32_t pduSize = driver.NegotiatedPduSize();
        const auto backlogLimit = static_cast<size_t>(std::clamp(pduSize, 240, 960));
        // A table replaced during the walk is walked once more; if it changes
        // again, the next step tries.
        for (int attempt = 0; attempt < 2; ++attempt) {
            transfer = TStepTransfer();
            if (CollectWanted(transfer, backlogLimit)) {
                PlanTransfer(transfer, pduSize);
                break;
            }
            Cursor = 0;
            transfer = TStepTransfer();
        }
    }
    if (!driver.Connected()) Status.Online = false;
    if (transfer.Empty()) {
        Cursor = 0;
        if (driver.Connected()) Status.Online = true;
    }
    NoteReadRequests(transfer);
    return transfer;
}

// The read requests of waiting calls that this transfer will answer.
void TExchangeCycle::NoteReadRequests(TStepTransfer& transfer) {
    if (transfer.Plan.Kind != TTransferKind::Read) return;
    for (const TPlannedRange& range : transfer.Plan.Ranges) {
        for (const int32_t member : range.Members) {
            TPlexaItem& item = *transfer.Wanted[member].Item;
            std::lock_guard<std::mutex> value(item.ValueLock);
            item.SentReadSeq = item.ReadSeq;
        }
    }
}

// ---- Refresh scan and scan classes ----------------------------------------------------

namespace {

// A done item that a refresh scan of its class re-arms once its refresh time
// has passed: a cyclic one, or one of the current page not yet read since the
// page was selected.
bool RefreshedByScans(const TPlexaItem& item, int16_t page) {
    const bool cyclic = item.Mode == CV_MODE_CYCLIC || item.Mode == CV_MODE_CYCLIC_READ;
    return cyclic || (!item.Updated && item.Page == page);
}

}  // namespace

// Re-arms the ripe items of the current class when the scan is due, and notes
// in Refresh when a later scan will have something to re-arm.
bool TExchangeCycle::RefreshScan(bool& classHasItems) {
    const uint32_t now = TickCount();
    const bool due = TicksElapsed(LastScanTick, now) >= StepParams->ScanInterval.count();
    if (due) LastScanTick = now;
    const int16_t page = ItemTable.CurrentPage();
    TRefreshOutlookBuilder outlook;
    bool rearmed = false;
    const bool whole = ItemTable.Walk([&](int32_t, const TPlexaItemRef& record) {
        TPlexaItem& item = *record;
        if (item.State != CV_STATE_DONE) return true;
        if (item.ScanClass == Rotation.Current()) classHasItems = true;
        outlook.NoteDone(item.ScanClass);
        if (!RefreshedByScans(item, page)) return true;
        const uint32_t age = TicksElapsed(item.LastTick, now);
        const bool ripe = age >= item.RefreshMs;
        if (item.ScanClass == Rotation.Current() && due && ripe) {
            int32_t expected = CV_STATE_DONE;  // a write that came meanwhile wins
            if (item.State.compare_exchange_strong(expected, CV_STATE_READ)) rearmed = true;
        } else {
            outlook.NoteWaiting(item.ScanClass, ripe ? 0 : item.RefreshMs - age);
        }
        return true;
    });
    // A walk that met AddItem or ClearItems looks again at the next step.
    Refresh = outlook.Result(now, rearmed || !whole);
    return due;
}

}  // namespace corvane
