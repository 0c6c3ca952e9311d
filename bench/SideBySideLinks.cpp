// snap7's headers come first: see SideBySidePlc.cpp.
// clang-format off
#include "snap7_libmain.h"
// clang-format on

#include "SideBySideLinks.h"

#include "corvane.h"

namespace corvane::bench {
namespace {

constexpr int kLinkTimeoutMs = 1000;
constexpr int kScanIntervalMs = 10;
constexpr int kMaxMultiVars = 20;

}  // namespace

// LinkCount(0) first drops any links left by an earlier measurement, so every link is set up
// afresh; all links share one address and the same ISO-on-TCP settings.
void MakeLinks(int count, const std::string& address, bool useWatchDog) {
    LinkCount(0);
    LinkCount(count);
    for (int link = 0; link < count; ++link) {
        SetConnParamTCP(link, address.c_str(), kLinkTimeoutMs, useWatchDog ? 1 : 0);
        SetLinkParam(link, CV_LINK_ISO_TCP, 2, 2, 0, 0, 2, CV_CPU_S7_300, 2, kScanIntervalMs, "");
    }
}

// Opens links 0..count-1, then polls until every one reports connected or the seconds run out;
// false means at least one link did not connect in time.
bool OpenAndConnect(int count, double seconds) {
    for (int link = 0; link < count; ++link) OpenLink(link);
    return WaitFor(
        [&] {
            for (int link = 0; link < count; ++link) {
                if (!IsConnected(link)) return false;
            }
            return true;
        },
        seconds);
}

// Adds the word only to link 0 and returns true when AddItem returns non-zero.
bool AddWordItem(uint32_t id, int db, int start, int mode, int16_t page, uint16_t refreshMs) {
    return AddItem(0, id, CV_AREA_DB, db, start, 0, "", CV_TYPE_WORD, 0, mode, 0, page, refreshMs,
                   "") != 0;
}

bool WaitForUpdates(uint32_t first, uint32_t last, double seconds) {
    // Ids are checked in order, and polling stays on the first id not yet seen updated; an id seen
    // once is not checked again, so the wait ends once the last id has been seen updated.
    uint32_t next = first;  // every id before next was seen updated
    const auto start = TBenchClock::now();
    while (next <= last) {
        uint8_t updated = 0;
        if (GetUpdated(next, &updated) && updated == 1) {
            ++next;
            continue;
        }
        if (SecondsSince(start) >= seconds) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

TSnap7Client::TSnap7Client() : Client(Cli_Create()) {}

TSnap7Client::~TSnap7Client() {
    Cli_Disconnect(Client);
    Cli_Destroy(Client);
}

// Connects to the server on the loopback address at the given port, using rack 0 and slot 2.
bool TSnap7Client::Connect(uint16_t port) {
    Cli_SetParam(Client, p_u16_RemotePort, &port);
    return Cli_ConnectTo(Client, "127.0.0.1", 0, 2) == 0;
}

int TSnap7Client::DBRead(int db, int start, int amount, void* buffer) {
    return Cli_DBRead(Client, db, start, amount, buffer);
}

int TSnap7Client::ReadWords(const int* dbs, const int* starts, int count, uint8_t* buffer) {
    // More than 20 words returns -1 without sending a request.
    if (count > kMaxMultiVars) return -1;
    TS7DataItem items[kMaxMultiVars];
    for (int i = 0; i < count; ++i) {
        items[i].Area = S7AreaDB;
        items[i].WordLen = S7WLByte;
        items[i].Result = 0;
        items[i].DBNumber = dbs[i];
        items[i].Start = starts[i];
        items[i].Amount = 2;
        items[i].pdata = buffer + 2 * i;
    }
    int result = Cli_ReadMultiVars(Client, items, count);
    // When the whole call succeeds, the first non-zero per-item result is returned instead, so one
    // unreadable word fails the batch.
    for (int i = 0; i < count && result == 0; ++i) result = items[i].Result;
    return result;
}

}  // namespace corvane::bench
