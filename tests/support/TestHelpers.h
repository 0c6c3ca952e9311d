#pragma once

// Helpers shared by every test program: bounded polling, reading words back,
// and items registered through AddItem. All tests live in namespace corvane::testing; inside it,
// GoogleTest's own namespace is spelt ::testing.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>

#include "corvane.h"

namespace corvane::testing {

// Longest wait for something a test expects to happen soon.
constexpr int kEventuallyMs = 5000;

// Polls `done` until it holds or timeoutMs passes; false on time-out. For
// conditions with nothing to block on (another thread's progress, the PLC's
// memory).
inline bool Eventually(const std::function<bool()>& done, int timeoutMs = kEventuallyMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Milliseconds since start on the steady clock.
inline int64_t MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

// The big-endian word at `at`, as the PLC holds it.
inline uint16_t PlcWord(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

// The word at `at` in host order, as the library's own records hold it
// (block info, item values).
inline uint16_t HostWord(const uint8_t* at) {
    uint16_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// An item's last error code, error count and state as the exports report
// them; -1 (0xFFFF for the count) for an unknown item.
inline int32_t ErrorCodeOf(uint32_t id) {
    int32_t code = -1;
    GetErrorCode(id, &code);
    return code;
}

inline uint16_t ErrorCountOf(uint32_t id) {
    uint16_t count = 0xFFFF;
    GetErrorCount(id, &count);
    return count;
}

inline int32_t StateOf(uint32_t id) {
    int32_t state = -1;
    GetStatus(id, &state);
    return state;
}

// One item to register; the defaults are a cyclic word in DB1 read at every scan.
struct TTestItem {
    uint32_t Id = 0;
    int Db = 1;
    int Start = 0;
    int Type = CV_TYPE_WORD;
    int Mode = CV_MODE_CYCLIC;
    uint16_t Length = 0;
    uint8_t Bit = 0;
    uint8_t ScanClass = 0;
    int16_t Page = 0;
    uint16_t RefreshMs = 0;
    int Area = CV_AREA_DB;

    TTestItem& At(int db, int start) {
        Db = db;
        Start = start;
        return *this;
    }
    TTestItem& Typed(int type, uint16_t length = 0) {
        Type = type;
        Length = length;
        return *this;
    }
    TTestItem& InMode(int mode) {
        Mode = mode;
        return *this;
    }
    TTestItem& AtBit(uint8_t bit) {
        Bit = bit;
        return *this;
    }
    TTestItem& InArea(int area) {
        Area = area;
        return *this;
    }
    TTestItem& OnPage(int16_t page) {
        Page = page;
        return *this;
    }
    TTestItem& Refresh(uint16_t ms) {
        RefreshMs = ms;
        return *this;
    }
};

inline TTestItem Item(uint32_t id) {
    TTestItem item;
    item.Id = id;
    return item;
}

// AddItem with the item's fields in the export's argument order.
inline bool Register(int link, const TTestItem& item) {
    return AddItem(link, item.Id, item.Area, item.Db, item.Start, item.Bit, "", item.Type,
                   item.Length, item.Mode, item.ScanClass, item.Page, item.RefreshMs, "") == 1;
}

}  // namespace corvane::testing
