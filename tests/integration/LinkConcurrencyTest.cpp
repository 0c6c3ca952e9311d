// Several application threads drive two links at once, the way an HMI with a
// few worker threads would: item reads and writes of the cyclic and on-demand
// modes, page switches, direct requests, and a thread that keeps replacing the
// items of the second link and reopening it while its exchange thread runs.
// Meant to be run under ThreadSanitizer as well; every loop is bounded in time.
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "LinkSimFixture.h"

namespace corvane::testing {
namespace {

using TClock = std::chrono::steady_clock;

constexpr auto kRunFor = std::chrono::milliseconds(1500);

// Link 0: cyclic words 1..8 at DB1.DBW0..14, on-demand words at DB1.DBW100..104,
// paged cyclic words at DB1.DBW200/202. Link 1: words 1000.. at DB10.DBW20...
constexpr uint32_t kCyclicIds = 8;
constexpr uint32_t kOnDemandId = 20;
constexpr uint32_t kOnDemandReadId = 22;
constexpr uint32_t kPagedId = 30;
constexpr uint32_t kCycledFirstId = 1000;
constexpr uint32_t kCycledIds = 4;

// Direct requests own regions that no item covers, so their values can be checked.
constexpr int kDirectStart0 = 0;   // DB10 bytes 0..7, through link 0
constexpr int kDirectStart1 = 60;  // DB10 bytes 60..67, through link 1
constexpr int kDirectBytes = 8;

bool IsBool(uint32_t result) {
    return result == 0 || result == 1;
}

// What a direct request may give while another thread closes, reopens or
// reconnects its link: success, or one of the two codes of a connection that
// went away. Anything else (a reply that answers another request, an item
// code from a healthy PLC) is a fault.
bool IsResultOfADroppedLink(int32_t code) {
    return code == 0 || code == CV_ERR_NO_EXCHANGE || code == CV_ERR_TIMEOUT;
}

// A cyclic item of a healthy link wants a transfer or is done; it never gives up.
bool IsLiveState(int32_t state) {
    return state >= 1 && state <= 3;
}

class LinkConcurrencyTest : public LinkSimTest {
  protected:
    void SetUp() override {
        LinkSimTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(2, LinkCount(2));
        const std::string host = "127.0.0.1:" + std::to_string(Sim->Port());
        // A request that times out makes the exchange thread reconnect, which
        // races with direct requests (see the last test): a loaded machine must
        // not get there.
        for (int link = 0; link < 2; ++link) {
            ASSERT_EQ(1, SetConnParamTCP(link, host.c_str(), 1000, 0));
            ASSERT_EQ(1,
                      SetLinkParam(link, CV_LINK_ISO_TCP, 2, 2, 0, 0, 2, CV_CPU_S7_300, 2, 10, ""));
        }
    }

    static bool AddWord(int link, uint32_t id, int db, int start, int mode, int16_t page = 0) {
        return Register(link, Item(id).At(db, start).InMode(mode).OnPage(page));
    }

    // Registers link 0's items, opens it and waits until it has read the cyclic words.
    void OpenStableLink() {
        for (uint32_t id = 1; id <= kCyclicIds; ++id)
            ASSERT_TRUE(AddWord(0, id, 1, static_cast<int>(2 * (id - 1)), CV_MODE_CYCLIC));
        ASSERT_TRUE(AddWord(0, kOnDemandId, 1, 100, CV_MODE_ON_DEMAND));
        ASSERT_TRUE(AddWord(0, kOnDemandId + 1, 1, 102, CV_MODE_ON_DEMAND));
        ASSERT_TRUE(AddWord(0, kOnDemandReadId, 1, 104, CV_MODE_ON_DEMAND_READ));
        ASSERT_TRUE(AddWord(0, kPagedId, 1, 200, CV_MODE_CYCLIC, 1));
        ASSERT_TRUE(AddWord(0, kPagedId + 1, 1, 202, CV_MODE_CYCLIC, 2));
        ASSERT_EQ(1, OpenLink(0));
        uint8_t updated = 0;
        ASSERT_TRUE(Eventually([&] { return GetUpdated(kCyclicIds, &updated) && updated == 1; }));
    }

    int16_t SimWord(int db, size_t start) {
        std::vector<uint8_t> bytes;
        if (Sim->Memory().GetBytes(kSimDbArea, db, start, 2, bytes) != plcsim::TAccessResult::Ok)
            return -1;
        return static_cast<int16_t>(PlcWord(bytes.data()));
    }

    // Runs body(iteration) on its own thread until kRunFor has passed.
    void Spawn(const std::function<void(int)>& body) {
        Threads.emplace_back([body] {
            const auto until = TClock::now() + kRunFor;
            for (int i = 0; TClock::now() < until; ++i) body(i);
        });
    }

    void JoinAll() {
        for (auto& thread : Threads) thread.join();
        Threads.clear();
    }

    std::vector<std::thread> Threads;
};

// Cyclic items: every thread writes its own items; all read everyone's.
void CyclicWorker(uint32_t firstId, uint32_t lastId, int16_t* lastWritten, int iteration) {
    for (uint32_t id = firstId; id <= lastId; ++id) {
        const auto value = static_cast<int16_t>(iteration * 16 + static_cast<int>(id));
        const CvBool written = WriteWord(id, value);
        EXPECT_EQ(1u, written) << "item " << id;
        if (written) lastWritten[id - 1] = value;
    }
    for (uint32_t id = 1; id <= kCyclicIds; ++id) {
        int16_t value = 0;
        EXPECT_EQ(1u, ReadWord(id, &value)) << "item " << id;
        int32_t state = -1;
        ASSERT_TRUE(GetStatus(id, &state));
        EXPECT_TRUE(IsLiveState(state)) << "item " << id << " in state " << state;
    }
}

TEST_F(LinkConcurrencyTest, ItemsPagesDirectRequestsAndReopeningRunTogether) {
    OpenStableLink();
    if (HasFatalFailure()) return;
    // Link 1 makes its first connection before the threads start; from then on
    // only the thread that reopens it reconnects it (see the last test).
    ASSERT_EQ(1, OpenLink(1));
    ASSERT_TRUE(Eventually([] { return IsConnected(1) == 1; }));

    int16_t lastWritten[kCyclicIds] = {};
    std::atomic<int> onDemandRoundTrips{0};
    std::atomic<int> directRoundTrips{0};
    uint8_t lastDirect[kDirectBytes] = {};
    bool lastDirectOk = false;
    int16_t lastCycled[kCycledIds] = {};
    bool cycledWritten[kCycledIds] = {};

    Spawn([&](int i) { CyclicWorker(1, 4, lastWritten, i); });
    Spawn([&](int i) { CyclicWorker(5, kCyclicIds, lastWritten, i); });

    // On-demand items: a confirmed write is what a fresh read returns, as nobody
    // else writes these words.
    Spawn([&](int i) {
        const uint32_t id = kOnDemandId + static_cast<uint32_t>(i % 2);
        const auto value = static_cast<int16_t>(0x4000 + i);
        const CvBool written = WriteWord(id, value);
        int16_t back = 0;
        const CvBool read = ReadWord(id, &back);
        EXPECT_EQ(1u, written) << "item " << id;
        EXPECT_EQ(1u, read) << "item " << id;
        if (written && read) {
            EXPECT_EQ(value, back) << "item " << id;
            ++onDemandRoundTrips;
        }
        int16_t fresh = 0;
        EXPECT_EQ(1u, ReadWord(kOnDemandReadId, &fresh));
    });

    // Pages and direct requests on both links.
    Spawn([&](int i) {
        SetCurrentPage(static_cast<int16_t>(i % 3));
        EXPECT_EQ(i % 3, static_cast<int16_t>(GetCurrentPage()));
        uint8_t updated = 0;
        EXPECT_TRUE(IsBool(GetUpdated(kPagedId + static_cast<uint32_t>(i % 2), &updated)));

        uint8_t out[kDirectBytes];
        for (int b = 0; b < kDirectBytes; ++b) out[b] = static_cast<uint8_t>(i + b);
        // Link 0 stays connected all along: its direct requests succeed.
        const int32_t wrote = WriteBytes(0, CV_AREA_DB, 10, kDirectStart0, kDirectBytes, out);
        EXPECT_EQ(0, wrote);
        uint8_t in[kDirectBytes] = {};
        const int32_t read = ReadBytes(0, CV_AREA_DB, 10, kDirectStart0, kDirectBytes, in);
        EXPECT_EQ(0, read);
        if (wrote == 0 && read == 0) {
            EXPECT_EQ(0, std::memcmp(out, in, kDirectBytes));
            ++directRoundTrips;
        }
        lastDirectOk = wrote == 0;
        if (lastDirectOk) std::memcpy(lastDirect, out, kDirectBytes);
    });

    // Link 1: its items are replaced while its exchange thread transfers them,
    // then the link is reopened so that they can be found; item calls for them
    // travel through link 0 first.
    Spawn([&](int i) {
        EXPECT_EQ(1, ClearItems(1));
        for (uint32_t k = 0; k < kCycledIds; ++k) {
            EXPECT_TRUE(AddWord(1, kCycledFirstId + k, 10, 20 + 2 * static_cast<int>(k),
                                k % 2 == 0 ? CV_MODE_CYCLIC : CV_MODE_ON_DEMAND));
        }
        // Reopening an open link drops the connection under a running transfer,
        // whose retry then reconnects on the exchange thread; closing it first
        // keeps this thread the only one that reconnects link 1 (see the last test).
        EXPECT_EQ(1, CloseLink(1));
        EXPECT_EQ(1, OpenLink(1));
        // A direct request connects at once, where the exchange thread would
        // wait for its retry delay. The first may meet the exchange thread's own
        // connection attempt under way (1000), so it is repeated, within a bound.
        uint8_t bytes[kDirectBytes] = {};
        EXPECT_TRUE(Eventually([&] {
            return WriteBytes(1, CV_AREA_DB, 10, kDirectStart1, kDirectBytes, bytes) == 0;
        }));
        EXPECT_EQ(0, ReadBytes(1, CV_AREA_DB, 10, kDirectStart1, kDirectBytes, bytes));
        for (uint32_t k = 0; k < kCycledIds; ++k) {
            const uint32_t id = kCycledFirstId + k;
            const auto written = static_cast<int16_t>(i);
            int16_t value = 0;
            EXPECT_EQ(1u, WriteWord(id, written)) << "item " << id;
            lastCycled[k] = written;
            cycledWritten[k] = true;
            EXPECT_EQ(1u, ReadWord(id, &value)) << "item " << id;
            // An on-demand read comes after the confirmed write; a cyclic one
            // may still show the fresh item's zero or the value it sends.
            if (k % 2 == 1) {
                EXPECT_EQ(written, value) << "item " << id;
            }
        }
        EXPECT_EQ(kCycledIds + kCyclicIds + 5, static_cast<uint32_t>(ItemsCount()));
        EXPECT_TRUE(IsBool(IsConnected(1)));
        EXPECT_EQ(1, LinkOpened(1));
    });

    JoinAll();

    EXPECT_GT(onDemandRoundTrips.load(), 0) << "no on-demand write and read got through";
    EXPECT_GT(directRoundTrips.load(), 0) << "no direct write and read got through";
    // The last value written to each cyclic item reaches the PLC and is read back.
    for (uint32_t id = 1; id <= kCyclicIds; ++id) {
        const int16_t expected = lastWritten[id - 1];
        const size_t start = 2 * (id - 1);
        EXPECT_TRUE(Eventually([&] { return SimWord(1, start) == expected; }))
            << "item " << id << ": PLC holds " << SimWord(1, start) << ", last written "
            << expected;
        int16_t value = 0;
        EXPECT_TRUE(Eventually([&] { return ReadWord(id, &value) && value == expected; }))
            << "item " << id << " reads " << value;
    }
    if (lastDirectOk) {
        std::vector<uint8_t> bytes;
        Sim->Memory().GetBytes(kSimDbArea, 10, kDirectStart0, kDirectBytes, bytes);
        EXPECT_EQ(std::vector<uint8_t>(lastDirect, lastDirect + kDirectBytes), bytes);
    }
    // Link 1's last writes land too, each at its own item's address.
    for (uint32_t k = 0; k < kCycledIds; ++k) {
        if (!cycledWritten[k]) continue;
        const size_t start = 20 + 2 * k;
        EXPECT_TRUE(Eventually([&] { return SimWord(10, start) == lastCycled[k]; }))
            << "item " << kCycledFirstId + k << ": PLC holds " << SimWord(10, start)
            << ", last written " << lastCycled[k];
    }
    // Nothing is left failed or stuck on link 0.
    for (const uint32_t id :
         {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, kOnDemandId, kOnDemandId + 1, kOnDemandReadId}) {
        int32_t code = -1;
        EXPECT_EQ(1u, GetErrorCode(id, &code)) << "item " << id;
        EXPECT_EQ(0, code) << "item " << id;
    }
    for (const uint32_t id : {kOnDemandId, kOnDemandId + 1, kOnDemandReadId})
        EXPECT_TRUE(WaitState(id, CV_STATE_DONE)) << "item " << id;
}

// Closing and reopening a link while other threads use it: item calls and direct
// requests answer (at worst with a failure) and the link works again afterwards.
TEST_F(LinkConcurrencyTest, CloseAndReopenWhileCallsRun) {
    OpenStableLink();
    if (HasFatalFailure()) return;
    int16_t lastCyclic = 0;     // the last value written to item 1 (mode 1)
    int16_t lastOnDemand = -1;  // the last value written to the on-demand item
    int16_t lastConfirmed = -1;

    Spawn([&](int i) {
        EXPECT_EQ(1, i % 2 == 0 ? CloseLink(0) : OpenLink(0));
        EXPECT_TRUE(IsBool(LinkOpened(0)));
        EXPECT_TRUE(IsBool(IsOnLine(0)));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    Spawn([&](int i) {
        const auto value = static_cast<int16_t>(i);
        WriteWord(1, value);  // queued whatever it answers
        lastCyclic = value;
        int16_t read = 0;
        // Nobody writes item 2: it reads the PLC's zero or fails with the link.
        if (ReadWord(2, &read)) {
            EXPECT_EQ(0, read);
        }
        lastOnDemand = value;
        if (WriteWord(kOnDemandId, value)) lastConfirmed = value;
    });
    Spawn([&](int i) {
        uint8_t bytes[4] = {};
        const int32_t result = ReadBytes(0, CV_AREA_DB, 1, 0, 4, bytes);
        EXPECT_TRUE(IsResultOfADroppedLink(result)) << result;
        EXPECT_TRUE(IsBool(IsConnected(0)));
        EXPECT_GE(ReadWritePercent(0), 0);
        EXPECT_LE(ReadWritePercent(0), 100);
    });
    JoinAll();

    // Left open or closed by the toggler: open it once more and see it transfer.
    // What is checked here is that the link works again, not how fast: a
    // sanitizer build on a loaded machine (simulator in the same process) can
    // take longer than 500 ms for a setup reply, so the time-out gets room.
    Configure(3000, 2);
    ASSERT_EQ(1, OpenLink(0));
    // A direct request connects the driver at once, so the link need not wait
    // for its retry delay. Each try may wait out a connection attempt of the
    // exchange thread (up to its attempts' time), so a slow machine gets room.
    uint8_t bytes[2] = {};
    int32_t lastResult = -1;
    ASSERT_TRUE(Eventually(
        [&] { return (lastResult = ReadBytes(0, CV_AREA_DB, 1, 0, 2, bytes)) == 0; }, 30000))
        << "last result " << lastResult;
    ASSERT_TRUE(WriteWord(3, 0x2345));
    EXPECT_TRUE(Eventually([&] { return SimWord(1, 4) == 0x2345; }));
    // No write was lost: a write that timed out while the link was closed stays
    // queued and lands now, so the PLC ends with the last value of each item.
    EXPECT_TRUE(Eventually([&] { return SimWord(1, 0) == lastCyclic; }))
        << "PLC holds " << SimWord(1, 0) << ", last written " << lastCyclic;
    EXPECT_TRUE(Eventually([&] { return SimWord(1, 100) == lastOnDemand; }))
        << "PLC holds " << SimWord(1, 100) << ", last written " << lastOnDemand
        << ", last confirmed " << lastConfirmed;
    EXPECT_LE(lastConfirmed, lastOnDemand);
    EXPECT_TRUE(WaitState(kOnDemandId, CV_STATE_DONE));
}

// A direct request checks its amount against the driver's granted PDU size while
// another thread's request reconnects the driver and stores a new size.
TEST_F(LinkConcurrencyTest, DirectRequestsWhileAnotherThreadReconnects) {
    OpenStableLink();
    if (HasFatalFailure()) return;
    Sim->Memory().SetBytes(kSimDbArea, 10, 90, {0xAB, 0xCD});
    std::atomic<int> good{0};
    const auto readBack = [&] {
        uint8_t bytes[2] = {};
        const int32_t result = ReadBytes(0, CV_AREA_DB, 10, 90, 2, bytes);
        EXPECT_TRUE(IsResultOfADroppedLink(result)) << result;
        if (result == 0) {
            EXPECT_EQ(0xAB, bytes[0]);
            EXPECT_EQ(0xCD, bytes[1]);
            ++good;
        }
    };
    // Each reopening drops the connection and the next request makes a new one.
    Spawn([&](int) {
        EXPECT_EQ(1, OpenLink(0));
        readBack();
    });
    Spawn([&](int) { readBack(); });
    JoinAll();
    EXPECT_GT(good.load(), 0);
}

}  // namespace
}  // namespace corvane::testing
