// Setting up the two clients of the side-by-side harness: links of our library
// through its C exports, and snap7's client as the reference.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "SideBySideStats.h"

namespace corvane::bench {

// Polls done() every millisecond until it holds (true) or seconds have passed.
template <typename TDone>
bool WaitFor(const TDone& done, double seconds) {
    const auto start = TBenchClock::now();
    while (!done()) {
        if (SecondsSince(start) >= seconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Replaces every link of the library by count ISO-on-TCP links to address
// ("host:port"), not yet open.
void MakeLinks(int count, const std::string& address, bool useWatchDog);
// Opens links 0..count-1 and waits until all are connected; false after the wait.
bool OpenAndConnect(int count, double seconds);
// Registers a word item on link 0.
bool AddWordItem(uint32_t id, int db, int start, int mode, int16_t page, uint16_t refreshMs);
// Waits until GetUpdated is 1 for every id in first..last; false after the wait.
bool WaitForUpdates(uint32_t first, uint32_t last, double seconds);

// snap7's client, connected to a loopback port as rack 0, slot 2.
class TSnap7Client {
  public:
    TSnap7Client();
    ~TSnap7Client();
    TSnap7Client(const TSnap7Client&) = delete;
    TSnap7Client& operator=(const TSnap7Client&) = delete;

    bool Connect(uint16_t port);
    // Cli_DBRead of amount bytes; 0 or snap7's error code.
    int DBRead(int db, int start, int amount, void* buffer);
    // Cli_ReadMultiVars of count words (count <= 20) at dbs[i].starts[i];
    // 0 when the request and every item succeeded.
    int ReadWords(const int* dbs, const int* starts, int count, uint8_t* buffer);

  private:
    uintptr_t Client = 0;
};

}  // namespace corvane::bench
