// A bounded soak: the simulator drops the link's connection over and over,
// alternating an orderly close and a reset, while a cyclic item is read and
// direct requests run between the drops. Every request succeeds with the
// right bytes or fails with a connection code, the link recovers after every
// drop, and the process ends with the descriptors, threads and heap it had.
// CORVANE_SOAK_DROPS sets the number of drops (scripts/soak.sh runs 1000).
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "LinkSimFixture.h"
#include "support/ProcessResources.h"

namespace corvane::testing {
namespace {

using TClock = std::chrono::steady_clock;
using plcsim::TDropKind;

// Kept well under a minute in every tree (about 45 ms a drop natively and
// under TSan, mostly waiting): fewer in the sanitizer trees, which a loaded
// machine slows most, and under wine, whose loopback is slower.
#ifdef _WIN32
constexpr int kDefaultDrops = 60;
#else
constexpr int kDefaultDrops = kSanitized ? 100 : 200;
#endif

// The cyclic item (DB1.0..15), the bytes the direct reads take (DB1.100..131)
// and the bytes the direct writes change (DB10.0..15).
constexpr int kItemDb = 1;
constexpr int kItemStart = 0;
constexpr uint16_t kItemLength = 16;
constexpr int kReadDb = 1;
constexpr int kReadStart = 100;
constexpr int kReadLength = 32;
constexpr int kWriteDb = 10;
constexpr int kWriteStart = 0;
constexpr int kWriteLength = 16;
constexpr uint32_t kItemId = 1;

// A link time-out short enough that a request on a dead connection fails fast.
constexpr int kLinkTimeoutMs = 500;
constexpr int kLinkRetries = 2;
// How long the link may take to serve a read and a write again after a drop.
constexpr int kRecoverMs = 8000;
// No progress for this long means the library hangs: the program ends.
constexpr auto kStallLimit = std::chrono::seconds(60);
// Heap that may stay in use after the run: containers that keep their capacity.
constexpr long kHeapSlackBytes = 256 * 1024;

int SoakDrops() {
    const char* text = std::getenv("CORVANE_SOAK_DROPS");
    if (text == nullptr || *text == '\0') return kDefaultDrops;
    const int drops = std::atoi(text);
    return drops > 0 ? drops : kDefaultDrops;
}

std::vector<uint8_t> Pattern(int seed, size_t length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7 + 1);
    return bytes;
}

// Codes a request may fail with when its connection goes away under it.
bool IsConnectionFailure(int32_t code) {
    return code == CV_ERR_NO_EXCHANGE || code == CV_ERR_SHORT_PACKET || code == CV_ERR_TIMEOUT;
}

// Ends the program with a message when the soak makes no progress for a while:
// a library that hangs fails the run instead of stalling it.
class TStallGuard {
  public:
    TStallGuard() : Last(TClock::now()), Watcher([this] { Watch(); }) {}
    ~TStallGuard() {
        {
            std::lock_guard<std::mutex> guard(Mutex);
            Stopped = true;
        }
        Changed.notify_all();
        Watcher.join();
    }
    TStallGuard(const TStallGuard&) = delete;
    TStallGuard& operator=(const TStallGuard&) = delete;

    void Progress(const std::string& where) {
        std::lock_guard<std::mutex> guard(Mutex);
        Where = where;
        Last = TClock::now();
    }

  private:
    void Watch() {
        std::unique_lock<std::mutex> lock(Mutex);
        while (!Stopped) {
            Changed.wait_until(lock, Last + kStallLimit);
            if (!Stopped && TClock::now() >= Last + kStallLimit) {
                std::fprintf(stderr, "soak: no progress for %lld s at %s\n",
                             static_cast<long long>(kStallLimit.count()), Where.c_str());
                std::_Exit(EXIT_FAILURE);
            }
        }
    }

    std::mutex Mutex;
    std::condition_variable Changed;
    bool Stopped = false;
    std::string Where = "start";
    TClock::time_point Last;
    std::thread Watcher;  // last: starts once the rest is ready
};

class LinkSoakTest : public LinkSimTest {
  protected:
    // Link and simulator as a fresh start, after the baseline was taken.
    void StartLinkAndSim() {
        ASSERT_TRUE(Sim->Start()) << Sim->LastError();
        ASSERT_EQ(1, LinkCount(1));
        Configure(kLinkTimeoutMs, kLinkRetries);
        Sim->Memory().SetBytes(kSimDbArea, kItemDb, kItemStart, ItemBytes);
        Sim->Memory().SetBytes(kSimDbArea, kReadDb, kReadStart, ReadBytesExpected);
        ASSERT_TRUE(
            Register(0, Item(kItemId).At(kItemDb, kItemStart).Typed(CV_TYPE_BLOCK, kItemLength)));
        ASSERT_EQ(1, OpenLink(0));
        ASSERT_TRUE(Eventually([] { return IsConnected(0) == 1; }));
    }

    void NoteFailure(int32_t code) {
        ++Failures[code];
        ASSERT_TRUE(IsConnectionFailure(code)) << "code " << code;
    }

    // True when the write succeeded, which the simulator's memory must then show.
    bool CheckedWrite(int cycle) {
        const std::vector<uint8_t> bytes = Pattern(cycle, kWriteLength);
        const int32_t result =
            WriteBytes(0, CV_AREA_DB, kWriteDb, kWriteStart, kWriteLength, bytes.data());
        if (result != 0) {
            NoteFailure(result);
            return false;
        }
        ++Writes;
        EXPECT_EQ(bytes, SimBytes(kWriteDb, kWriteStart, kWriteLength)) << "cycle " << cycle;
        return true;
    }

    // True when the read succeeded, with the simulator's bytes.
    bool CheckedRead(int cycle) {
        std::vector<uint8_t> bytes(kReadLength, 0xEE);
        const int32_t result =
            ReadBytes(0, CV_AREA_DB, kReadDb, kReadStart, kReadLength, bytes.data());
        if (result != 0) {
            NoteFailure(result);
            return false;
        }
        ++Reads;
        EXPECT_EQ(ReadBytesExpected, bytes) << "cycle " << cycle;
        return true;
    }

    // Direct requests until a read and a write have both succeeded again; the
    // first ones meet the dropped connection.
    void RecoverWithRequests(int cycle) {
        bool read = false;
        bool written = false;
        const auto until = TClock::now() + std::chrono::milliseconds(kRecoverMs);
        while (!(read && written) && TClock::now() < until && !HasFailure()) {
            written = CheckedWrite(cycle) || written;
            read = CheckedRead(cycle) || read;
            if (!(read && written)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(read && written) << "cycle " << cycle << ": no recovery";
    }

    size_t ItemReadsLogged() const {
        size_t count = 0;
        for (const TSpan& span : LinkSimTest::Reads(kItemDb))
            count += span == TSpan{kItemStart, kItemLength} ? 1 : 0;
        return count;
    }

    // The exchange thread reads the item again on the new connection: after two
    // reads the first has been stored, and the item shows the PLC's bytes.
    void CheckCyclicItem(int cycle) {
        ASSERT_TRUE(Eventually([&] { return ItemReadsLogged() >= 2; }, kReconnectWaitMs))
            << "cycle " << cycle << ": the cyclic item is no longer read";
        std::vector<uint8_t> bytes(kItemLength, 0xEE);
        ASSERT_EQ(1u, ReadAny(kItemId, bytes.data(), kItemLength)) << "cycle " << cycle;
        ASSERT_EQ(ItemBytes, bytes) << "cycle " << cycle;
    }

    void DropCycle(int cycle) {
        const TDropKind kind = cycle % 2 == 0 ? TDropKind::Orderly : TDropKind::Abortive;
        Dropped += Sim->DropClients(kind);
        Sim->Requests().Clear();  // the dropped sessions are over: only new requests follow
        ASSERT_NO_FATAL_FAILURE(RecoverWithRequests(cycle));
        ASSERT_NO_FATAL_FAILURE(CheckCyclicItem(cycle));
    }

    void Report(int drops, TClock::duration took) const {
        std::string codes;
        for (const auto& [code, count] : Failures)
            codes += " " + std::to_string(code) + "x" + std::to_string(count);
        std::printf(
            "soak: %d drops, %llu connections ended, %ld reads and %ld writes right,"
            " failures:%s; %lld ms\n",
            drops, static_cast<unsigned long long>(Dropped), Reads, Writes,
            codes.empty() ? " none" : codes.c_str(),
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    }

    const std::vector<uint8_t> ItemBytes = Pattern(1000, kItemLength);
    const std::vector<uint8_t> ReadBytesExpected = Pattern(2000, kReadLength);
    std::map<int32_t, long> Failures;
    size_t Dropped = 0;
    long Reads = 0;
    long Writes = 0;
};

bool SameCount(long before, long after) {
    return before < 0 || after == before;
}

bool HeapWithinSlack(long before, long after) {
    return before < 0 || after <= before + kHeapSlackBytes;
}

TEST_F(LinkSoakTest, RepeatedDropsKeepRequestsRightAndResourcesSteady) {
    const int drops = SoakDrops();
    TStallGuard guard;
    // The baseline holds neither the link nor the simulator's threads and sockets.
    LinkCount(0);
    Sim->Stop();
    const TProcessResources before = SampleProcessResources();
    ASSERT_NO_FATAL_FAILURE(StartLinkAndSim());

    const auto start = TClock::now();
    for (int cycle = 0; cycle < drops; ++cycle) {
        guard.Progress("drop " + std::to_string(cycle));
        ASSERT_NO_FATAL_FAILURE(DropCycle(cycle));
    }
    Report(drops, TClock::now() - start);
    EXPECT_GE(Dropped, static_cast<size_t>(drops));

    guard.Progress("closing");
    EXPECT_EQ(1, CloseLink(0));
    LinkCount(0);
    Sim->Stop();
    TProcessResources after;
    const bool steady = Eventually([&] {
        after = SampleProcessResources();
        return SameCount(before.Descriptors, after.Descriptors) &&
               SameCount(before.Threads, after.Threads) &&
               HeapWithinSlack(before.HeapBytes, after.HeapBytes);
    });
    EXPECT_TRUE(steady) << "descriptors " << before.Descriptors << " -> " << after.Descriptors
                        << ", threads " << before.Threads << " -> " << after.Threads
                        << ", heap bytes " << before.HeapBytes << " -> " << after.HeapBytes;
    std::printf("soak: descriptors %ld -> %ld, threads %ld -> %ld, heap bytes %ld -> %ld\n",
                before.Descriptors, after.Descriptors, before.Threads, after.Threads,
                before.HeapBytes, after.HeapBytes);
}

}  // namespace
}  // namespace corvane::testing
