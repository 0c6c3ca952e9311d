// TPlexaTCP against the PLC simulator on a loopback port: the S7 services end
// to end, several clients at once, and every fault the simulator can inject.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestSocket.h"
#include "iso/IsoTcpServer.h"
#include "log/LogReport.h"
#include "net/PlexaTCP.h"
#include "support/TestHelpers.h"

namespace corvane::testing {
namespace {

using plcsim::TCpuFamily;
using plcsim::TReplyFault;
using TBytes = std::vector<uint8_t>;

// Time-out handed to SetTcpParams by Aim. The stall cases scale from it: 3 * 500 = 1500 ms lies
// past it, while 500 / 5 = 100 ms stays within it.
constexpr int32_t kTimeoutMs = 500;
// CPU type values given to Configure. The S7-200 connection case expects a connection with any
// rack and slot, while the S7-300 cases must match the simulator's rack and slot.
constexpr int32_t kCpu300 = 2;
constexpr int32_t kCpu200 = 1;
constexpr int32_t kBusSpeed = 2;

// Area indexes of the services and the codes the simulator keeps them under.
constexpr int32_t kInputs = 0;
// Timers and counters get no simulator code here because the tests reach them through
// SetTimer/SetCounter and Timer/Counter instead of GetBytes/SetBytes.
constexpr int32_t kOutputs = 1;
constexpr int32_t kFlags = 2;
constexpr int32_t kDb = 3;
constexpr int32_t kCounters = 4;
constexpr int32_t kTimers = 5;
constexpr uint8_t kSimInputs = 0x81;
constexpr uint8_t kSimOutputs = 0x82;
constexpr uint8_t kSimFlags = 0x83;
constexpr uint8_t kSimDb = 0x84;

// Function codes as the simulator logs them. Counting kFunctionSetup requests tells how many
// connections got as far as setting up communication.
constexpr uint8_t kFunctionSetup = 0xF0;
constexpr uint8_t kFunctionRead = 0x04;
constexpr uint8_t kFunctionWrite = 0x05;

constexpr uint8_t kUntouched = 0xEE;  // fills caller buffers: a failed service leaves them so
// Matched against whole journal entry texts by JournalHolds, so it must be the exact text, not a
// fragment.
constexpr const char* kWatchDogEvent = "Plexa Watch Dog Event";

// Walks the log with ReadNext until it reports no further entry, and returns true at the first
// entry whose text equals the given string exactly.
bool JournalHolds(TLogReport& log, const std::string& text) {
    TLogEntry entry{};
    while (log.ReadNext(0, entry))
        if (text == entry.Text) return true;
    return false;
}

// SetUp starts a simulator with the default configuration. Tests that need another CPU, rack, slot
// or PDU size call StartSim again, which replaces Sim and with it the request log and memory.
class PlexaTcpSimTest : public ::testing::Test {
  protected:
    void SetUp() override { StartSim(DefaultConfig()); }

    // DB1 of 256 bytes and DB10 of 100 bytes. The length 100 is what block info reports for DB10
    // and what makes a read of 4 bytes at byte 98 fail. DB9 and DB7 are absent on purpose.
    static plcsim::TSimConfig DefaultConfig() {
        plcsim::TSimConfig config;
        config.DataBlocks = {{1, 256}, {10, 100}};
        return config;
    }

    // ASSERT_TRUE in a void helper returns only from StartSim. The message carries the simulator's
    // own error text.
    void StartSim(const plcsim::TSimConfig& config) {
        Sim = std::make_unique<plcsim::TIsoTcpServer>(config);
        ASSERT_TRUE(Sim->Start()) << Sim->LastError();
    }

    // Aims a driver at the simulator; Configure leaves it disconnected.
    void Aim(TPlexaTCP& driver, int32_t retries, int32_t cpuType = kCpu300, int32_t rack = 0,
             int32_t slot = 2) {
        // Always loopback on the simulator's port with kTimeoutMs. The last argument is false
        // here, while the watchdog test passes true and then finds Driver.WatchDog set.
        driver.SetTcpParams("127.0.0.1", kTimeoutMs, Sim->Port(), false);
        // Retries is the last argument. The fault tests pass 0 so the result is the code of the
        // first attempt alone.
        driver.Configure(cpuType, CV_LINK_ISO_TCP, kBusSpeed, 2, 0, rack, slot,
                         retries);
    }

    // Counts over the whole log of the current simulator, from its start or from the last
    // Requests().Clear().
    size_t RequestsOf(uint8_t function) const {
        size_t count = 0;
        for (const plcsim::TLoggedRequest& request : Sim->Requests().Requests())
            count += request.Function == function ? 1 : 0;
        return count;
    }

    // Returns a default-constructed request when nothing was logged. Callers then hit Items.at(0),
    // which throws and fails the test instead of reading garbage.
    plcsim::TLoggedRequest LastRequest() const {
        const std::vector<plcsim::TLoggedRequest> all = Sim->Requests().Requests();
        return all.empty() ? plcsim::TLoggedRequest() : all.back();
    }

    // Reassigned by StartSim, which destroys the previous server.
    std::unique_ptr<plcsim::TIsoTcpServer> Sim;
    TPlexaTCP Driver;  // after Sim: it disconnects before the simulator stops
};

// ---- Connection ----------------------------------------------------------------

TEST_F(PlexaTcpSimTest, ConnectsOnlyToTheCalledTsapOfItsRackAndSlot) {
    if (!testsupport::PeersSeeResets()) GTEST_SKIP() << "resets show as an orderly end here (wine)";
    struct TCase {
        const char* What;
        TCpuFamily Cpu;
        int SimRack, SimSlot;
        int32_t CpuType, Rack, Slot;
        int Expected;
    };
    // Expected is the Connect result: 0 on success, 1000 when the simulator refuses the called
    // TSAP. For example, "wrong slot" has the simulator at rack 0 slot 2 and the driver asking for
    // slot 3.
    const TCase cases[] = {
        {"rack 0 slot 2", TCpuFamily::S7300, 0, 2, kCpu300, 0, 2, 0},
        {"rack 1 slot 3", TCpuFamily::S7300, 1, 3, kCpu300, 1, 3, 0},
        {"wrong slot", TCpuFamily::S7300, 0, 2, kCpu300, 0, 3, 1000},
        {"wrong rack", TCpuFamily::S7300, 0, 2, kCpu300, 1, 2, 1000},
        {"S7-200, whatever rack and slot", TCpuFamily::S7200, 0, 2, kCpu200, 3, 9, 0},
        {"S7-200 TSAP at an S7-300", TCpuFamily::S7300, 0, 2, kCpu200, 0, 2, 1000},
    };
    // Each case gets a fresh simulator and a local driver. The driver is destroyed at the end of
    // the iteration, before the next StartSim replaces the server.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        plcsim::TSimConfig config = DefaultConfig();
        config.Cpu = c.Cpu;
        config.Rack = c.SimRack;
        config.Slot = c.SimSlot;
        StartSim(config);
        TPlexaTCP driver;
        Aim(driver, 2, c.CpuType, c.Rack, c.Slot);
        EXPECT_EQ(driver.Connect(), c.Expected);
        EXPECT_EQ(driver.Connected(), c.Expected == 0);
        // A refused connection is reset at once: no retries, the socket is closed.
        EXPECT_EQ(driver.Socket.IsValid(), c.Expected == 0);
        // A refused connection never reaches setup, so the fresh simulator logs no setup request
        // at all.
        EXPECT_EQ(RequestsOf(kFunctionSetup), c.Expected == 0 ? 1u : 0u);
    }
}

// The driver asks for 960, and the result is the smaller of that and what the simulator offers:
// 240 stays 240, while 1920 is cut to 960.
TEST_F(PlexaTcpSimTest, SetupCommunicationKeepsThePduSizeThePlcGrants) {
    struct TCase {
        uint16_t SimPduSize;
        int32_t Granted;  // the driver asks for 960
    };
    for (const TCase& c : {TCase{240, 240}, TCase{480, 480}, TCase{960, 960}, TCase{1920, 960}}) {
        plcsim::TSimConfig config = DefaultConfig();
        config.PduSize = c.SimPduSize;
        StartSim(config);
        TPlexaTCP driver;
        Aim(driver, 0);
        ASSERT_EQ(driver.Connect(), 0);
        EXPECT_EQ(driver.PlcFrame.MaxPduSize, c.Granted) << c.SimPduSize;
    }
}

// A second Connect on a live connection returns 0 and sends no new setup request.
// Disconnect(false) then closes the socket as well.
TEST_F(PlexaTcpSimTest, ConnectWhileConnectedKeepsTheConnection) {
    Aim(Driver, 1);
    ASSERT_EQ(Driver.Connect(), 0);
    EXPECT_EQ(Driver.Connect(), 0);
    EXPECT_EQ(RequestsOf(kFunctionSetup), 1u);
    EXPECT_EQ(Driver.Disconnect(false), 0);
    EXPECT_FALSE(Driver.Connected());
    EXPECT_FALSE(Driver.Socket.IsValid());
}

// ---- Areas -----------------------------------------------------------------------

struct TAreaCase {
    const char* What;
    int32_t Area;
    int32_t DbNumber;
    uint8_t SimArea;
    int32_t Start;  // byte
};

// The first two entries, DB10 and flags, are reused by the bit test.
const TAreaCase kByteAreas[] = {
    {"data block", kDb, 10, kSimDb, 20},
    {"flags", kFlags, 0, kSimFlags, 300},
    {"inputs", kInputs, 0, kSimInputs, 5},
    {"outputs", kOutputs, 0, kSimOutputs, 7},
};

TEST_F(PlexaTcpSimTest, WritesAndReadsBytesOfEveryArea) {
    Aim(Driver, 1);
    ASSERT_EQ(Driver.Connect(), 0);
    const TBytes written = {0x11, 0x22, 0x33, 0x44, 0x55};  // odd: the request carries a fill byte
    // One connection serves all four areas. Each area writes at Start and then reads at Start + 1,
    // so the read also crosses the written bytes.
    for (const TAreaCase& c : kByteAreas) {
        SCOPED_TRACE(c.What);
        ASSERT_EQ(Driver.WriteArea(c.Area, c.DbNumber, c.Start, 5, written.data()), 0);
        TBytes stored;
        Sim->Memory().GetBytes(c.SimArea, c.DbNumber, static_cast<size_t>(c.Start), 5, stored);
        EXPECT_EQ(stored, written);
        // For example, flags at byte 300 are logged as bit address 2400.
        EXPECT_EQ(LastRequest().Items.at(0).Start, static_cast<uint32_t>(c.Start * 8));

        const TBytes plc = {0xA1, 0xB2, 0xC3};
        Sim->Memory().SetBytes(c.SimArea, c.DbNumber, static_cast<size_t>(c.Start) + 1, plc);
        // Six bytes for a three-byte read: the driver must write exactly Count bytes and leave the
        // rest as kUntouched.
        TBytes buffer(6, kUntouched);
        ASSERT_EQ(Driver.ReadArea(c.Area, c.DbNumber, c.Start + 1, 3, buffer.data()), 0);
        EXPECT_EQ(buffer, (TBytes{0xA1, 0xB2, 0xC3, kUntouched, kUntouched, kUntouched}));
    }
}

TEST_F(PlexaTcpSimTest, WritesAndReadsSingleBits) {
    Aim(Driver, 1);
    ASSERT_EQ(Driver.Connect(), 0);
    for (const TAreaCase& c : {kByteAreas[0], kByteAreas[1]}) {
        SCOPED_TRACE(c.What);
        // Bit address is byte * 8 + bit. For DB10 at byte 20 that is 165, bit 5 of byte 20.
        const int32_t bit = c.Start * 8 + 5;
        // 0x81 has bits 7 and 0 set. Setting bit 5 must give 0xA1, which proves the write touched
        // that bit alone.
        Sim->Memory().SetBytes(c.SimArea, c.DbNumber, static_cast<size_t>(c.Start), {0x81});
        const uint8_t one = 1;
        ASSERT_EQ(Driver.WriteAreaBits(c.Area, c.DbNumber, bit, 1, &one), 0);
        TBytes stored;
        Sim->Memory().GetBytes(c.SimArea, c.DbNumber, static_cast<size_t>(c.Start), 1, stored);
        EXPECT_EQ(stored, TBytes{0xA1}) << "the neighbouring bits stay";

        // The second byte shows that a one-bit read stores exactly one byte.
        uint8_t value[2] = {kUntouched, kUntouched};
        ASSERT_EQ(Driver.ReadAreaBits(c.Area, c.DbNumber, bit, 1, value), 0);
        EXPECT_EQ(value[0], 1);
        EXPECT_EQ(value[1], kUntouched) << "one byte per bit";

        const uint8_t zero = 0;
        // Clears bit 7, so the stored byte goes from 0xA1 to 0x21. The read back returns 0 for
        // that bit.
        ASSERT_EQ(Driver.WriteAreaBits(c.Area, c.DbNumber, c.Start * 8 + 7, 1, &zero), 0);
        ASSERT_EQ(Driver.ReadAreaBits(c.Area, c.DbNumber, c.Start * 8 + 7, 1, value), 0);
        EXPECT_EQ(value[0], 0);
    }
}

// Timers and counters are read and written by element number, two bytes each.
TEST_F(PlexaTcpSimTest, TimersAndCountersAreElementsOfTwoBytes) {
    struct TCase {
        const char* What;
        TCpuFamily Cpu;
        int32_t CpuType;
        int32_t Area;
        uint8_t AreaCode;
        bool Timers;
    };
    // The test expects the same code in both the item's area and its transport size. The code
    // differs between the S7-300 and the S7-200 cases.
    const TCase cases[] = {
        {"S7-300 timers", TCpuFamily::S7300, kCpu300, kTimers, 0x1D, true},
        {"S7-300 counters", TCpuFamily::S7300, kCpu300, kCounters, 0x1C, false},
        {"S7-200 timers", TCpuFamily::S7200, kCpu200, kTimers, 0x1F, true},
        {"S7-200 counters", TCpuFamily::S7200, kCpu200, kCounters, 0x1E, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        plcsim::TSimConfig config = DefaultConfig();
        config.Cpu = c.Cpu;
        StartSim(config);
        // These lambdas pick the timer or counter store of the simulator according to the case, so
        // one body serves all four cases.
        auto set = [&](size_t n, uint16_t word) {
            return c.Timers ? Sim->Memory().SetTimer(n, word) : Sim->Memory().SetCounter(n, word);
        };
        auto get = [&](size_t n) {
            return c.Timers ? Sim->Memory().Timer(n) : Sim->Memory().Counter(n);
        };
        set(3, 0x2123);
        set(4, 0x0456);
        TPlexaTCP driver;
        Aim(driver, 1, c.CpuType);
        ASSERT_EQ(driver.Connect(), 0);

        TBytes buffer(5, kUntouched);
        // Count 2 is two elements of two bytes each, so 4 bytes arrive big-endian: 0x2123 becomes
        // 0x21, 0x23. The fifth byte stays untouched.
        ASSERT_EQ(driver.ReadArea(c.Area, 0, 3, 2, buffer.data()), 0);
        EXPECT_EQ(buffer, (TBytes{0x21, 0x23, 0x04, 0x56, kUntouched}));
        plcsim::TLoggedItem item = LastRequest().Items.at(0);
        EXPECT_EQ(item.Area, c.AreaCode);
        EXPECT_EQ(item.TransportSize, c.AreaCode);
        // Unlike byte areas, the start is the element number 3 and not a bit address.
        EXPECT_EQ(item.Start, 3u);

        const TBytes word = {0x01, 0x23};
        ASSERT_EQ(driver.WriteArea(c.Area, 0, 3, 2, word.data()), 0);
        item = LastRequest().Items.at(0);
        EXPECT_EQ(item.Start, 3u);
        EXPECT_EQ(item.Length, 1) << "one element";
        EXPECT_EQ(get(3), 0x0123);
        EXPECT_EQ(get(4), 0x0456) << "the neighbour is untouched";
    }
}

// ModifyWord reads the word, applies the mask and writes it back. From 0x1234, OR 0x0001 gives
// 0x1235, AND 0xFF00 gives 0x1200, and operation 7 writes 0x1234 back unchanged.
TEST_F(PlexaTcpSimTest, ModifyWordReadsAndWritesTheWordBack) {
    struct TCase {
        int32_t Operation;
        uint16_t Mask;
        TBytes Result;
    };
    const TCase cases[] = {
        {CV_MASK_OR, 0x0001, {0x12, 0x35}},
        {CV_MASK_AND, 0xFF00, {0x12, 0x00}},
        {7, 0x0000, {0x12, 0x34}},  // any other operation writes the word unchanged
    };
    Aim(Driver, 1);
    ASSERT_EQ(Driver.Connect(), 0);
    for (const TCase& c : cases) {
        // The word is reset and the log cleared for each case, so the log holds exactly this
        // call's read and write.
        Sim->Memory().SetBytes(kSimDb, 10, 40, {0x12, 0x34});
        Sim->Requests().Clear();
        ASSERT_EQ(Driver.ModifyWord(kDb, 10, 40, c.Operation, c.Mask), 0) << c.Operation;
        TBytes stored;
        Sim->Memory().GetBytes(kSimDb, 10, 40, 2, stored);
        EXPECT_EQ(stored, c.Result) << c.Operation;
        const std::vector<plcsim::TLoggedRequest> log = Sim->Requests().Requests();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].Function, kFunctionRead);
        EXPECT_EQ(log[1].Function, kFunctionWrite);
        // The write goes to the same word, logged as bit address 40 * 8 = 320.
        EXPECT_EQ(log[1].Items.at(0).Start, 40u * 8);
    }
    Sim->Requests().Clear();
    // The read of missing DB9 fails with item code 10, the same code a plain read of a missing DB
    // gives. The write is then never sent.
    EXPECT_EQ(Driver.ModifyWord(kDb, 9, 0, CV_MASK_OR, 1), 10) << "missing DB: nothing written";
    EXPECT_EQ(RequestsOf(kFunctionWrite), 0u);
}

// One driver, several threads: each read-modify-write is one step, so no
// thread's bit is lost to another's.
TEST_F(PlexaTcpSimTest, ModifyWordFromSeveralThreadsLosesNoBit) {
    // Each thread sets and clears its own bit kRounds times, then sets it once more. If two
    // read-modify-writes interleaved, one could write back a word without the other's bit.
    constexpr int kThreads = 4;
    constexpr int kRounds = 15;
    Aim(Driver, 1);
    ASSERT_EQ(Driver.Connect(), 0);
    Sim->Memory().SetBytes(kSimDb, 1, 0, {0x00, 0x00});
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const uint16_t bit = static_cast<uint16_t>(1u << t);
            for (int round = 0; round < kRounds; ++round) {
                // The comparison yields a bool, which adds 0 or 1 to the atomic counter.
                failures += Driver.ModifyWord(kDb, 1, 0, CV_MASK_OR, bit) != 0;
                failures +=
                    Driver.ModifyWord(kDb, 1, 0, CV_MASK_AND, static_cast<uint16_t>(~bit)) != 0;
            }
            failures += Driver.ModifyWord(kDb, 1, 0, CV_MASK_OR, bit) != 0;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    TBytes stored;
    Sim->Memory().GetBytes(kSimDb, 1, 0, 2, stored);
    // Bits 0 to 3 set give 0x000F, stored high byte first as 0x00, 0x0F.
    EXPECT_EQ(stored, (TBytes{0x00, 0x0F}));
}

TEST_F(PlexaTcpSimTest, SeveralClientsAtOnce) {
    constexpr int kClients = 4;
    constexpr int kRounds = 20;
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (int client = 0; client < kClients; ++client) {
        // Each client has its own driver and connection and its own 8-byte region of DB10 at
        // client * 8, which is 0, 8, 16 or 24. Clients therefore never share bytes.
        clients.emplace_back([&, client] {
            TPlexaTCP driver;
            Aim(driver, 1);
            if (driver.Connect() != 0) {
                ++failures;
                return;
            }
            const int32_t start = client * 8;
            for (int round = 0; round < kRounds; ++round) {
                const uint8_t values[4] = {static_cast<uint8_t>(client),
                                           static_cast<uint8_t>(round), 0x5A, 0xA5};
                uint8_t back[4] = {};
                failures += driver.WriteArea(kDb, 10, start, 4, values) != 0;
                failures += driver.ReadArea(kDb, 10, start, 4, back) != 0;
                // Every round writes four bytes and reads them back. Any difference counts as a
                // failure.
                failures += std::memcmp(values, back, sizeof back) != 0;
            }
        });
    }
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(failures.load(), 0);
    // One setup per client: no client reconnected during its rounds.
    EXPECT_EQ(RequestsOf(kFunctionSetup), static_cast<size_t>(kClients));
    for (int client = 0; client < kClients; ++client) {
        TBytes stored;
        Sim->Memory().GetBytes(kSimDb, 10, static_cast<size_t>(client) * 8, 2, stored);
        // The last round wrote the client number and kRounds - 1 = 19 into the first two bytes.
        EXPECT_EQ(stored, (TBytes{static_cast<uint8_t>(client), kRounds - 1}));
    }
}

// ---- Item return codes ------------------------------------------------------------

TEST_F(PlexaTcpSimTest, ItemReturnCodesOfThePlcAreTheResult) {
    struct TCase {
        const char* What;
        bool Write;
        int32_t Area, DbNumber, Start, Count;
        int Expected;
    };
    // For example, DB10 is 100 bytes long, so a read of 4 bytes at 98 needs bytes 98 to 101 and
    // gets item code 5, and a write of 2 bytes at 99 reaches byte 100 and gets 5 as well. A
    // missing DB gives 10.
    const TCase cases[] = {
        {"read past the end of DB10", false, kDb, 10, 98, 4, 5},
        {"read of a missing DB", false, kDb, 9, 0, 2, 10},
        {"read past the flags", false, kFlags, 0, 1023, 2, 5},
        {"read of a timer past the last", false, kTimers, 0, 256, 1, 5},
        {"write past the end of DB10", true, kDb, 10, 99, 2, 5},
        {"write to a missing DB", true, kDb, 9, 0, 2, 10},
    };
    Aim(Driver, 1);
    ASSERT_EQ(Driver.Connect(), 0);
    for (const TCase& c : cases) {
        // For reads the buffer must stay untouched. For writes it is the source, all kUntouched,
        // and must come back the same.
        TBytes buffer(8, kUntouched);
        const int result =
            c.Write ? Driver.WriteArea(c.Area, c.DbNumber, c.Start, c.Count, buffer.data())
                    : Driver.ReadArea(c.Area, c.DbNumber, c.Start, c.Count, buffer.data());
        EXPECT_EQ(result, c.Expected) << c.What;
        EXPECT_EQ(buffer, TBytes(8, kUntouched)) << c.What;
    }
    // Item errors neither drop the connection nor trigger a reconnection; the single setup request
    // shows this.
    EXPECT_TRUE(Driver.Connected()) << "an item error keeps the connection";
    EXPECT_EQ(RequestsOf(kFunctionSetup), 1u);
}

// ---- Userdata: block info and clock -------------------------------------------------

TEST_F(PlexaTcpSimTest, BlockInfoGivesTheLengthOfADataBlock) {
    Aim(Driver, 1);
    ASSERT_EQ(Driver.Connect(), 0);
    // Filled with kUntouched, so the error cases can check that nothing was copied into the
    // record.
    uint8_t record[kBlockInfoSize];
    std::memset(record, kUntouched, sizeof record);
    ASSERT_EQ(Driver.ReadBlockInfo('A', record, 10), 0);
    // HostWord reads the block number and length out of the record. DB10 was configured with 100
    // bytes.
    EXPECT_EQ(HostWord(record + kBlockInfoNumberPos), 10);
    EXPECT_EQ(HostWord(record + kBlockInfoLengthPos), 100);
    // Block info goes out as a userdata request, logged with group 3 and subfunction 3.
    EXPECT_EQ(LastRequest().Group, 3);
    EXPECT_EQ(LastRequest().Subfunction, 3);

    std::memset(record, kUntouched, sizeof record);
    // The error word of the userdata reply, 0xD209, is the result as it stands, and the record is
    // left untouched at both ends.
    EXPECT_EQ(Driver.ReadBlockInfo('A', record, 7), 0xD209) << "block does not exist";
    EXPECT_EQ(record[0], kUntouched);
    EXPECT_EQ(record[kBlockInfoSize - 1], kUntouched);

    // A number of more than five digits is refused with 1006 before anything is sent, so the
    // request count stays the same.
    const size_t sent = Sim->Requests().Count();
    EXPECT_EQ(Driver.ReadBlockInfo('A', record, 100000), 1006) << "six digits";
    EXPECT_EQ(Sim->Requests().Count(), sent);
}

TEST_F(PlexaTcpSimTest, ReadsAndSetsTheClock) {
    // 5 March 2011 at 14:51:42.123.
    ASSERT_TRUE(Sim->Memory().SetClock({2011, 3, 5, 14, 51, 42, 123}, false));
    Aim(Driver, 1);
    ASSERT_EQ(Driver.Connect(), 0);
    TSystemTime now{};
    ASSERT_EQ(Driver.ReadClock(&now), 0);
    EXPECT_EQ(now.wYear, 2011);
    EXPECT_EQ(now.wMonth, 3);
    EXPECT_EQ(now.wDay, 5);
    EXPECT_EQ(now.wDayOfWeek, 6) << "a Saturday";
    EXPECT_EQ(now.wHour, 14);
    EXPECT_EQ(now.wMinute, 51);
    EXPECT_EQ(now.wSecond, 42);
    EXPECT_EQ(now.wMilliseconds, 123);

    // The fields run year, month, day of week, day, then hour to milliseconds. The two cases are
    // 31 December 1999, a Friday, and the leap day 29 February 2024, a Thursday. The day of week
    // is not compared with the simulator's clock.
    for (const TSystemTime& set :
         {TSystemTime{1999, 12, 5, 31, 23, 59, 58, 999}, TSystemTime{2024, 2, 4, 29, 6, 7, 8, 9}}) {
        ASSERT_EQ(Driver.WriteClock(&set), 0) << set.wYear;
        const plcsim::TPlcClock clock = Sim->Memory().Clock();
        EXPECT_EQ(clock.Year, set.wYear);
        EXPECT_EQ(clock.Month, set.wMonth);
        EXPECT_EQ(clock.Day, set.wDay);
        EXPECT_EQ(clock.Hour, set.wHour);
        EXPECT_EQ(clock.Minute, set.wMinute);
        EXPECT_EQ(clock.Second, set.wSecond);
        EXPECT_EQ(clock.Millisecond, set.wMilliseconds);
    }
}

// ---- Faults -------------------------------------------------------------------------

TEST_F(PlexaTcpSimTest, RefusedConnectionsGive1000) {
    if (!testsupport::PeersSeeResets()) GTEST_SKIP() << "resets show as an orderly end here (wine)";
    // The simulator refuses every connection until this is switched off again.
    Sim->Faults().SetRefuseConnections(true);
    Aim(Driver, 2);
    EXPECT_EQ(Driver.Connect(), 1000);
    EXPECT_FALSE(Driver.Connected());
    EXPECT_FALSE(Driver.Socket.IsValid());
    uint8_t buffer[2];
    // A request on a disconnected driver connects inside its own cycle. With 2 retries every
    // attempt is refused, and the simulator logs no request.
    EXPECT_EQ(Driver.ReadArea(kDb, 1, 0, 2, buffer), 1000) << "Retries reconnections, all refused";
    EXPECT_EQ(Sim->Requests().Count(), 0u);

    Sim->Faults().SetRefuseConnections(false);
    // The same call on the same driver now connects and reads, with no explicit Connect.
    EXPECT_EQ(Driver.ReadArea(kDb, 1, 0, 2, buffer), 0) << "reconnects inside the request";

    // The port is kept before Stop, so the new driver aims at a port where nothing listens.
    const uint16_t port = Sim->Port();
    Sim->Stop();
    TPlexaTCP driver;
    driver.SetTcpParams("127.0.0.1", kTimeoutMs, port, false);
    driver.Configure(kCpu300, CV_LINK_ISO_TCP, kBusSpeed, 2, 0, 0, 2, 1);
    EXPECT_EQ(driver.Connect(), 1000) << "nobody listening";
}

// The PLC resets the connection at a request: the request cycle stops at
// once (a lost link) with the connection closed, and the next request
// reconnects inside its own cycle.
TEST_F(PlexaTcpSimTest, ResetConnectionIsALostLinkAndTheNextRequestReconnects) {
    if (!testsupport::PeersSeeResets()) GTEST_SKIP() << "resets show as an orderly end here (wine)";
    Aim(Driver, 2);
    ASSERT_EQ(Driver.Connect(), 0);
    Sim->Memory().SetBytes(kSimDb, 1, 0, {0x12, 0x34});
    // As this test uses it, the first read after ResetAfter(1) is answered and the next one meets
    // the reset.
    Sim->Faults().ResetAfter(1);
    uint8_t buffer[2] = {};
    ASSERT_EQ(Driver.ReadArea(kDb, 1, 0, 2, buffer), 0);
    std::memset(buffer, kUntouched, sizeof buffer);
    // Even with 2 retries the cycle ends at the reset with 1005 and makes no reconnection attempt.
    EXPECT_EQ(Driver.ReadArea(kDb, 1, 0, 2, buffer), 1005);
    EXPECT_FALSE(Driver.Connected());
    EXPECT_FALSE(Driver.Socket.IsValid());
    EXPECT_EQ(buffer[0], kUntouched);
    EXPECT_EQ(RequestsOf(kFunctionSetup), 1u) << "no reconnection after a reset";

    // The next request reconnects inside its own cycle, which shows as a second setup request.
    ASSERT_EQ(Driver.ReadArea(kDb, 1, 0, 2, buffer), 0);
    EXPECT_EQ(buffer[0], 0x12);
    EXPECT_EQ(buffer[1], 0x34);
    EXPECT_EQ(RequestsOf(kFunctionSetup), 2u);
}

// A reply that does not come within the time-out fails the attempt; the cycle
// disconnects, reconnects and asks again while it has retries left.
TEST_F(PlexaTcpSimTest, StalledReplyTimesOutAndARetryReconnects) {
    struct TCase {
        int32_t Retries;
        int Stalls;
        int Expected;
        size_t Setups;
    };
    // Retries 0 with one stall gives 1005 after a single setup. Retries 1 with one stall lets the
    // retry reconnect and succeed with 2 setups. Retries 1 with two stalls makes both attempts
    // time out, giving 1005 with 2 setups.
    for (const TCase& c : {TCase{0, 1, 1005, 1}, TCase{1, 1, 0, 2}, TCase{1, 2, 1005, 2}}) {
        SCOPED_TRACE(c.Retries);
        StartSim(DefaultConfig());
        TPlexaTCP driver;
        Aim(driver, c.Retries);
        ASSERT_EQ(driver.Connect(), 0);
        // A stall of 1500 ms against a 500 ms time-out. Times limits the fault to the first Stalls
        // replies.
        Sim->Faults().SetReplyFault(TReplyFault::Stall(3 * kTimeoutMs).Times(c.Stalls));
        uint8_t buffer[2];
        EXPECT_EQ(driver.ReadArea(kDb, 1, 0, 2, buffer), c.Expected);
        EXPECT_EQ(RequestsOf(kFunctionSetup), c.Setups);
        // Here the socket's own time-out ends the wait; Aim passed false, so no watchdog event may
        // be journaled.
        EXPECT_FALSE(JournalHolds(driver.Socket.Log, kWatchDogEvent));
    }
}

// The socket would wait 3 s; the watchdog, allowed TimeoutMs + 1000 ms, closes
// it long before that and journals the event.
TEST_F(PlexaTcpSimTest, WatchDogClosesAStalledConnection) {
    // A 3 s socket time-out, with true as the last argument so the driver gets a watchdog.
    Driver.SetTcpParams("127.0.0.1", 3000, Sim->Port(), true);
    Driver.Configure(kCpu300, CV_LINK_ISO_TCP, kBusSpeed, 2, 0, 0, 2, 0);
    ASSERT_EQ(Driver.Connect(), 0);
    ASSERT_NE(Driver.WatchDog, nullptr);
    // The socket keeps the 3 s it connected with; the watchdog now allows 1000 ms.
    Driver.SetTcpParams("127.0.0.1", 0, Sim->Port(), true);
    // 4000 ms outlasts both the watchdog's 1000 ms and the socket's 3000 ms, so only the watchdog
    // can end the wait early.
    Sim->Faults().SetReplyFault(TReplyFault::Stall(4000));

    uint8_t buffer[2];
    // The watchdog closing the socket ends the read with the same 1005 as a time-out, and leaves
    // the driver disconnected.
    EXPECT_EQ(Driver.ReadArea(kDb, 1, 0, 2, buffer), 1005);
    EXPECT_TRUE(JournalHolds(Driver.Socket.Log, kWatchDogEvent));
    EXPECT_FALSE(Driver.Connected());
    EXPECT_FALSE(Driver.Socket.IsValid());
}

// Selects which driver call a fault case runs against the spoilt reply.
enum class TService { Read, Write, ReadClock, BlockInfo };

struct TFaultCase {
    const char* What;
    TReplyFault Fault;
    TService Service;
    int Expected;
};

TEST_F(PlexaTcpSimTest, SpoiltRepliesGiveTheirCodesAndTheDriverRecovers) {
    // Header errors come back as their two bytes joined into a word, so 0x81, 0x04 gives 0x8104.
    // Item return codes are returned as they stand, a wrong function gives 1002, a frame that
    // cannot be taken gives 1004, and a stall past the time-out gives 1005.
    const TFaultCase cases[] = {
        // Replies that arrive in an odd shape but whole.
        {"reply split in four", TReplyFault::Split(4, 30), TService::Read, 0},
        {"one empty data TPDU first", TReplyFault::EmptyDataFirst(1), TService::Read, 0},
        {"stall within the time-out", TReplyFault::Stall(kTimeoutMs / 5), TService::Read, 0},
        {"TPKT padded past the S7 PDU", TReplyFault::OverlongFrame(120), TService::Read, 0},
        // S7 errors.
        {"header error on a read", TReplyFault::HeaderError(0x81, 0x04), TService::Read, 0x8104},
        {"header error on a write", TReplyFault::HeaderError(0x85, 0x00), TService::Write, 0x8500},
        {"error word of a userdata reply", TReplyFault::HeaderError(0xD2, 0x09),
         TService::ReadClock, 0xD209},
        {"wrong function on a read", TReplyFault::WrongFunction(), TService::Read, 1002},
        {"wrong function on a write", TReplyFault::WrongFunction(), TService::Write, 1002},
        {"wrong function on userdata", TReplyFault::WrongFunction(), TService::BlockInfo, 1002},
        {"item return code on a read", TReplyFault::ItemReturnCode(0x03), TService::Read, 3},
        {"item return code on a write", TReplyFault::ItemReturnCode(0x07), TService::Write, 7},
        // Frames that cannot be taken.
        {"two empty data TPDUs", TReplyFault::EmptyDataFirst(2), TService::Read, 1004},
        {"reply of 16 bytes", TReplyFault::ShortFrame(16), TService::Read, 1004},
        {"TPKT header cut short", TReplyFault::ShortFrame(3), TService::Read, 1004},
        {"frame shorter than its TPKT length", TReplyFault::TruncatedFrame(20), TService::Read,
         1004},
        {"TPKT longer than the receive buffer", TReplyFault::OverlongFrame(3000), TService::Read,
         1004},
        {"S7 data length past the frame", TReplyFault::LengthsPastFrame(), TService::Read, 1004},
        {"S7 data length past the frame, userdata", TReplyFault::LengthsPastFrame(),
         TService::BlockInfo, 1004},
        {"noise whose TPKT length is 44070", TReplyFault::Garbage(64), TService::Read, 1004},
        {"stall past the time-out", TReplyFault::Stall(3 * kTimeoutMs), TService::Read, 1005},
    };
    // The bytes every successful read must return, at byte 8 of DB1.
    const TBytes plc = {0x5A, 0xA5, 0x3C};
    Sim->Memory().SetBytes(kSimDb, 1, 8, plc);
    for (const TFaultCase& c : cases) {
        SCOPED_TRACE(c.What);
        TPlexaTCP driver;
        Aim(driver, 0);  // the code of the first attempt
        ASSERT_EQ(driver.Connect(), 0);
        Sim->Faults().SetReplyFault(c.Fault);

        // Large enough for a block info record or a three-byte read, with room to spare, so a
        // stray write past either shows as a changed kUntouched byte.
        TBytes buffer(kBlockInfoSize + 8, kUntouched);
        TSystemTime clock{};
        // -1 is never an expected code, so a case that matched no service fails the check.
        int result = -1;
        switch (c.Service) {
            case TService::Read:
                result = driver.ReadArea(kDb, 1, 8, 3, buffer.data());
                break;
            case TService::Write:
                // Writes at byte 100 of DB1, away from bytes 8 to 10, so the recovery read below
                // still finds plc.
                result = driver.WriteArea(kDb, 1, 100, 3, plc.data());
                break;
            case TService::ReadClock:
                result = driver.ReadClock(&clock);
                break;
            case TService::BlockInfo:
                result = driver.ReadBlockInfo('A', buffer.data(), 1);
                break;
        }
        EXPECT_EQ(result, c.Expected);
        // A successful read fills exactly three bytes. For a failed read, or for block info, the
        // whole buffer must stay untouched. ReadClock never writes to the buffer, and a write only
        // reads from plc, so the write case is not checked.
        if (c.Service == TService::Read && result == 0) {
            EXPECT_EQ(TBytes(buffer.begin(), buffer.begin() + 4),
                      (TBytes{0x5A, 0xA5, 0x3C, kUntouched}));
        } else if (c.Service != TService::Write) {
            EXPECT_EQ(buffer, TBytes(buffer.size(), kUntouched));
        }

        // Whatever the reply left in the stream, the next request is in step.
        Sim->Faults().Clear();
        // Connect returns 0 whether the fault left the driver connected or not. On a live
        // connection it sends no new setup.
        ASSERT_EQ(driver.Connect(), 0);
        std::fill(buffer.begin(), buffer.end(), kUntouched);
        ASSERT_EQ(driver.ReadArea(kDb, 1, 8, 3, buffer.data()), 0);
        // The recovery read must find plc, which shows no leftover bytes of the spoilt reply were
        // taken as this reply.
        EXPECT_EQ(TBytes(buffer.begin(), buffer.begin() + 3), plc);
    }
}

}  // namespace
}  // namespace corvane::testing
