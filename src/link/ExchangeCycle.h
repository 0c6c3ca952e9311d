#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "codec/S7Utils.h"
#include "link/BatchPlanner.h"
#include "link/ExchangePacing.h"
#include "link/ExchangeStatus.h"
#include "link/ItemsPerRequest.h"
#include "link/LinkParam.h"
#include "link/PlexaItemTable.h"
#include "link/ScanRotation.h"
#include "s7/AreaItem.h"

namespace corvane {

class TFailureRecord;
class TLogReport;
class TPlexaBase;

// An item that failed this many times in a row is given up.
constexpr uint16_t kItemErrorLimit = 4;

// The exchange cycle of one link: which items the next request carries, the
// request itself, what its reply does to the items, and the refresh scan that
// re-arms them. It works on the link's item table, journal and failure record
// with the driver and the settings its link hands each step; the connection
// is the link's. Exchange thread only, except where a member says otherwise.
class TExchangeCycle {
  public:
    TExchangeCycle(TPlexaItemTable& items, TLogReport& journal, TFailureRecord& failures,
                   TExchangeStatus& status);

    // Searches the next transfer and, when the driver is connected, sends it
    // and stores its results. True when it sent a request.
    bool Transfer(TPlexaBase& driver, const tagLinkParam& params);
    // Re-arms the items of the current scan class when their scan is due, and
    // moves the rotation on after a due scan.
    void Scan(const tagLinkParam& params);

    // A transfer of this step failed for the connection.
    bool Failing() const { return FailCount.load() > 0; }
    // A fresh connection: judged by its own transfers, with requests of all
    // the items a PLC takes until it refuses them.
    void Connected();
    // The PLC behind new settings may take more items again; any thread.
    void ResetSizing() { SizingReset = true; }
    // Starts the scan clock (when the link's thread starts).
    void StartScans();
    // The next search starts at the table's beginning.
    bool AtStart() const;
    uint32_t LastScan() const { return LastScanTick.load(); }
    TRefreshOutlook Outlook() const { return Refresh; }

  private:
    // An item of the step's wanted list; the planned ranges name them by
    // their place in the list.
    struct TStepItem {
        TPlexaItemRef Item;
        int32_t Position = 0;  // in Items
        bool Backlog = false;  // wanted by the refresh, not by a call or a write
        TWantedItem Want;      // what the planner sees of it
    };
    // What one step transfers: one planned request (or one chunked range).
    struct TStepTransfer {
        std::vector<TStepItem> Wanted;
        TPlannedTransfer Plan;
        int32_t First = 0;  // lowest and highest position carried
        int32_t Last = 0;
        bool Empty() const { return Plan.Ranges.empty(); }
    };

    // The search (ExchangeCycle.cpp).
    TStepTransfer SearchTransfer();
    // One walk over Items: calls and writes first, then at most backlogLimit
    // items of the refresh backlog from Cursor on. False when the table
    // changed during the walk.
    bool CollectWanted(TStepTransfer& transfer, size_t backlogLimit);
    void PlanTransfer(TStepTransfer& transfer, int32_t pduSize);
    void MoveCursor(const TStepTransfer& transfer);
    void NoteReadRequests(TStepTransfer& transfer);
    bool Wanted(const TPlexaItem& item) const;
    static bool Urgent(TPlexaItem& item);
    bool RefreshScan(bool& classHasItems);  // true when the scan was due

    // Transfers and results (ExchangeTransfer.cpp).
    void SendTransfer(TStepTransfer& transfer);
    void ReadTransfer(TStepTransfer& transfer);
    void WriteTransfer(TStepTransfer& transfer);
    // Sends the items in requests of as many items as the PLC takes; each
    // item's Result tells its outcome.
    void SendItems(TTransferKind kind, std::vector<TAreaItem>& items);
    struct TChunkOutcome {
        std::vector<bool> Settled;  // the reply answered the item for good
        size_t Answered = 0;        // items the reply settled
        bool Refusal = false;       // perhaps refused for its number of items
        bool Confirms = false;      // the PLC takes a request of this many items
    };
    static TChunkOutcome JudgeChunk(const std::vector<TAreaItem>& chunk, int32_t result,
                                    bool replied);
    void NoteSizing(TItemsPerRequest::TChange change, size_t refused);
    int32_t ReadChunked(const TPlannedRange& range, int32_t chunk, uint8_t* buffer);
    int32_t WriteChunked(const TPlannedRange& range, int32_t chunk, const uint8_t* buffer);
    // Reads the bytes that writes to whole words must send back unchanged.
    void ReadBeforeWrite(const TStepTransfer& transfer, uint8_t* buffer,
                         const std::vector<int32_t>& offsets, std::vector<int32_t>& results);
    void EncodeWrites(TStepTransfer& transfer, uint8_t* buffer, const std::vector<int32_t>& offsets,
                      const std::vector<int32_t>& results, std::vector<bool>& encoded);
    void NoteTransferOutcome(int32_t result);
    void StoreReadResults(TStepTransfer& transfer, const std::vector<int32_t>& results,
                          const uint8_t* buffer, const std::vector<int32_t>& offsets);
    void StoreWriteResults(TStepTransfer& transfer, const std::vector<int32_t>& results,
                           const std::vector<bool>& encoded);
    void SetPercent(int32_t position);

    TPlexaItemTable& ItemTable;
    TLogReport& Log;
    TFailureRecord& Failures;
    TExchangeStatus& Status;

    // The step under way: its driver and its link's copy of the settings,
    // which outlives the step (not copied again: a step runs every few ms).
    TPlexaBase* Driver = nullptr;
    const tagLinkParam* StepParams = nullptr;

    std::atomic<int16_t> FailCount{0};
    std::atomic<uint32_t> LastScanTick{0};
    int32_t Cursor = 0;
    TScanRotation Rotation;
    TTransferKind LastKind = TTransferKind::Read;  // of the last transfer
    // How many items a request carries: fewer after the PLC refused more.
    TItemsPerRequest Sizing;
    std::atomic<bool> SizingReset{false};
    TRefreshOutlook Refresh;  // what the last scan saw
    TS7Utils Utils;
};

}  // namespace corvane
