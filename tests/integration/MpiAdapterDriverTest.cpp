// The library's MPI driver against the simulated MPI PC adapter, on a line
// that hands each write to the adapter at once (no port, no waiting), so that
// every step and every fault switch is seen without timing.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "corvane.h"
#include "log/LogReport.h"
#include "mpi/MpiAdapter.h"
#include "s7/PlcMemory.h"
#include "s7/RequestLog.h"
#include "serial/PlexaMPI.h"
#include "serial/SerialLine.h"

namespace corvane::testing {
namespace {

using namespace plcsim;
using TBytes = std::vector<uint8_t>;

// Memory keeps data blocks under this area code. It is used to read back what the driver wrote
// with CV_AREA_DB.
constexpr uint8_t kDbArea = 0x84;

// Hands each write to the adapter at once and keeps its answers for the reads.
class TAdapterLine : public TSerialLine, private TLineSender {
  public:
    explicit TAdapterLine(TMpiAdapter& adapter) : Adapter(adapter) {}

    // Every open resets the adapter, so a Connect after a full disconnect meets an adapter off the
    // bus. The settings are ignored.
    void OpenLine(const TSerialLineSettings&) override {
        Open = true;
        Adapter.Reset();
    }
    bool IsOpen() override { return Open; }
    // The line is direct: it is never online, and dialling always fails.
    bool IsOnline() override { return false; }
    bool Dial() override { return false; }
    bool CloseLine() override {
        const bool wasOpen = Open;
        Open = false;
        return wasOpen;
    }
    void RequestAbort() override {}
    // The adapter answers synchronously through Send, so its reply is queued in Input before Write
    // returns. Write reports success even when the adapter stays silent.
    bool Write(const uint8_t* data, int32_t length) override {
        Adapter.Receive(data, static_cast<size_t>(length), *this);
        return true;
    }
    // The time-out is ignored. When fewer bytes than wanted are queued, the read returns at once
    // with what is there, and the driver reports a silent adapter as CV_ERR_TIMEOUT.
    int32_t Read(uint8_t* buffer, int32_t capacity, int32_t wanted, uint32_t) override {
        int32_t count = 0;
        while (count < wanted && count < capacity && !Input.empty()) {
            buffer[count++] = Input.front();
            Input.pop_front();
        }
        return count;
    }
    TLogReport* Journal() override { return &Journal_; }

  private:
    // The adapter's answers arrive here through the private TLineSender base and wait in Input in
    // arrival order.
    void Send(const uint8_t* data, size_t length) override {
        Input.insert(Input.end(), data, data + length);
    }

    TMpiAdapter& Adapter;
    std::deque<uint8_t> Input;
    TLogReport Journal_;
    bool Open = false;
};

class MpiAdapterDriverTest : public ::testing::Test {
  protected:
    // DB 1 is 64 bytes long, enough for the reads and writes at offsets 0 to 7. The serial
    // settings reach only OpenLine, which ignores them.
    void SetUp() override {
        Memory.DefineDb(1, 64);
        Driver.Configure(CV_CPU_S7_300, CV_LINK_MPI, 2, 2, 0, 0, 2, 2);
        Driver.SetSerialParams("ttyS9", 38400, 100, "", 1000, false);
        Driver.UseLine(&Line);
    }

    TPlcMemory Memory;
    TRequestLog Log;
    // Members are initialised in declaration order, so Memory and Log exist before the adapter,
    // and the adapter exists before the line. The 480 passed here is the PDU size that Connect
    // negotiates.
    TMpiAdapter Adapter{Memory, Log, 480, 2};
    TAdapterLine Line{Adapter};
    TPlexaMPI Driver;
};

TEST_F(MpiAdapterDriverTest, ReadsAndWritesTheCpuMemory) {
    ASSERT_EQ(Driver.Connect(), 0);
    EXPECT_EQ(Driver.NegotiatedPduSize(), 480);
    EXPECT_TRUE(Adapter.PlcConnected());
    const uint8_t written[] = {0x10, 0x02, 0x03, 0x10};  // control bytes as data
    ASSERT_EQ(Driver.WriteArea(CV_AREA_DB, 1, 4, 4, written), 0);
    std::vector<uint8_t> stored;
    Memory.GetBytes(kDbArea, 1, 4, 4, stored);
    EXPECT_EQ(stored, TBytes(written, written + 4));
    uint8_t read[4] = {};
    ASSERT_EQ(Driver.ReadArea(CV_AREA_DB, 1, 4, 4, read), 0);
    EXPECT_EQ(TBytes(read, read + 4), stored);
    EXPECT_EQ(Adapter.Counters().AckMismatches, 0);
    EXPECT_EQ(Adapter.Counters().AcksReceived, 3);  // setup, write, read
}

// Disconnect(true) ends only the PLC connection: the adapter stays on the bus and the line stays
// open. A new Connect still repeats the identification and the connect request. Disconnect(false)
// takes the adapter off the bus and closes the line.
TEST_F(MpiAdapterDriverTest, PlcOnlyDisconnectThenReconnectionRepeatsTheStartUp) {
    ASSERT_EQ(Driver.Connect(), 0);
    ASSERT_EQ(Driver.Disconnect(true), 0);
    EXPECT_EQ(Adapter.Counters().Disconnects, 1);
    EXPECT_TRUE(Adapter.OnBus());
    EXPECT_TRUE(Line.IsOpen());
    ASSERT_EQ(Driver.Connect(), 0);
    EXPECT_EQ(Adapter.Counters().Identifies, 2);
    EXPECT_EQ(Adapter.Counters().ConnectRequests, 2);
    EXPECT_EQ(Driver.Disconnect(false), 0);
    EXPECT_FALSE(Adapter.OnBus());
    EXPECT_FALSE(Line.IsOpen());
}

// Error 03 is answered once. The driver then restarts instead of repeating the start-up, so there
// is still only one identification.
TEST_F(MpiAdapterDriverTest, ErrorThreeTakesTheRestartPath) {
    Adapter.AnswerError03Once();
    ASSERT_EQ(Driver.Connect(), 0);
    EXPECT_EQ(Adapter.Counters().Restarts, 1);
    EXPECT_EQ(Adapter.Counters().Identifies, 1);
}

// After a PLC-only disconnect the adapter is still on the bus, so the
// reconnection's start-up meets error 03 and goes on with the restart.
TEST_F(MpiAdapterDriverTest, ReconnectionOnTheBusGoesThroughErrorThree) {
    ASSERT_EQ(Driver.Connect(), 0);
    ASSERT_EQ(Driver.Disconnect(true), 0);
    ASSERT_EQ(Driver.Connect(), 0);
    EXPECT_EQ(Adapter.Counters().BusParameters, 2);
    EXPECT_EQ(Adapter.Counters().Restarts, 1);
    EXPECT_TRUE(Adapter.PlcConnected());
    uint8_t read[2] = {};
    EXPECT_EQ(Driver.ReadArea(CV_AREA_DB, 1, 0, 2, read), 0);
}

TEST_F(MpiAdapterDriverTest, EachFaultEndsInItsCode) {
    struct TCase {
        const char* Name;
        TMpiAdapterFault Fault;
        int Expected;
    };
    const std::vector<TCase> cases = {
        {"silence", TMpiAdapterFault::Silence, CV_ERR_TIMEOUT},
        {"wrong check byte", TMpiAdapterFault::WrongCheckByte, CV_ERR_SHORT_PACKET},
        {"reply cut in the middle", TMpiAdapterFault::CutReply, CV_ERR_TIMEOUT},
        {"dropped line", TMpiAdapterFault::DroppedLine, CV_ERR_TIMEOUT},
        {"missing DLE is tolerated", TMpiAdapterFault::MissingDle, 0},
    };
    // The fault is cleared before each Connect, so only the read meets it.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Adapter.SetFault(TMpiAdapterFault::None);
        ASSERT_EQ(Driver.Connect(), 0);
        Adapter.SetFault(c.Fault);
        uint8_t read[2] = {};
        EXPECT_EQ(Driver.ReadArea(CV_AREA_DB, 1, 0, 2, read), c.Expected);
        Adapter.SetFault(TMpiAdapterFault::None);
        // The full disconnect closes the line, and the next Connect reopens it, which resets the
        // adapter.
        Driver.Disconnect(false);
    }
}

TEST_F(MpiAdapterDriverTest, BrokenConnectReplyFailsTheConnection) {
    Adapter.SetFault(TMpiAdapterFault::BrokenConnectReply);
    // A broken connect reply gives code 3 and no connection. Once the fault is cleared, a retry
    // connects, so the failure leaves nothing behind that blocks a later Connect.
    EXPECT_EQ(Driver.Connect(), 3);
    EXPECT_FALSE(Driver.Connected());
    Adapter.SetFault(TMpiAdapterFault::None);
    EXPECT_EQ(Driver.Connect(), 0);
}

}  // namespace
}  // namespace corvane::testing
