// The simulator's MPI PC adapter: fed byte by byte as a PC would write to
// it, then with the library's MPI driver on a line that hands each write to
// the adapter at once (no port, no waiting), so that every step and every
// fault switch is seen without timing.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "CollectingLine.h"
#include "MpiAdapter.h"
#include "MpiLineBlock.h"
#include "PlcMemory.h"
#include "RequestLog.h"
#include "corvane.h"
#include "log/LogReport.h"
#include "serial/MpiLine.h"
#include "serial/PlexaMPI.h"

namespace corvane::testing {
namespace {

using namespace plcsim;
using TBytes = std::vector<uint8_t>;

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kDle = 0x10;
constexpr uint8_t kDbArea = 0x84;

class MpiAdapterWireTest : public ::testing::Test {
  protected:
    TBytes Feed(const TBytes& bytes) {
        Adapter.Receive(bytes.data(), bytes.size(), Out);
        return Out.Take();
    }
    // A whole adapter request from the PC's side: the answer block.
    TBytes Request(const TBytes& payload) {
        EXPECT_EQ(Feed({kStx}), TBytes({kDle}));
        EXPECT_EQ(Feed(FrameLineBlock(payload)), TBytes({kDle, kStx}));
        const TBytes answer = Feed({kDle});
        EXPECT_EQ(Feed({kDle}), TBytes());
        return answer;
    }

    TPlcMemory Memory;
    TRequestLog Log;
    TMpiAdapter Adapter{Memory, Log};
    TCollectingLine Out;
};

const TBytes kVersion = FrameLineBlock({0x01, 0x0D, 0x20, 'V', '0', '0', '.', '8', '3'});
const TBytes kErrorThree = FrameLineBlock({0x01, 0x03, 0x20, 'E', '=', '0', '3', 0x00, 0x00});

// The bus-parameter block with the bus speed code and the PC's station.
TBytes BusParameters(uint8_t speed, uint8_t station) {
    return {0x01, 0x03, 0x02, 0x27,  0x00,    0x9F, 0x01, 0x3C, 0x00, 0x90, 0x01, 0x14,
            0x00, 0x00, 0x05, speed, station, 0x1F, 0x02, 0x01, 0x01, 0x03, 0x80};
}

TEST_F(MpiAdapterWireTest, AnswersTheStartUpRequests) {
    const TBytes version = FrameLineBlock({0x01, 0x0D, 0x20, 'V', '0', '0', '.', '8', '3'});
    EXPECT_EQ(Request({0x01, 0x0D, 0x02}), version);
    const TBytes busParams = {0x01, 0x03, 0x02, 0x27, 0x00, 0x9F, 0x01, 0x64,
                              0x00, 0x90, 0x01, 0x14, 0x00, 0x00, 0x05, 0x03,
                              0x07, 0x1F, 0x02, 0x01, 0x01, 0x03, 0x80};
    EXPECT_EQ(Request(busParams), version);
    EXPECT_TRUE(Adapter.OnBus());
    EXPECT_EQ(Adapter.BusSpeed(), 3);
    EXPECT_EQ(Adapter.LocalStation(), 7);
    EXPECT_EQ(Request({0x01, 0x07, 0x02}).size(), 136u);
    EXPECT_EQ(Request({0x01, 0x04, 0x02}), FrameLineBlock({0x01, 0x04, 0x00}));
    EXPECT_FALSE(Adapter.OnBus());
}

TEST_F(MpiAdapterWireTest, ErrorThreeComesOnceBeforeTheVersion) {
    Adapter.AnswerError03Once();
    TBytes busParams(23, 0x00);
    busParams[0] = 0x01;
    busParams[1] = 0x03;
    busParams[2] = 0x02;
    EXPECT_EQ(Request(busParams),
              FrameLineBlock({0x01, 0x03, 0x20, 'E', '=', '0', '3', 0x00, 0x00}));
    EXPECT_FALSE(Adapter.OnBus());
    EXPECT_EQ(Request({0x01, 0x0C, 0x02}).size(), 12u);
    EXPECT_TRUE(Adapter.OnBus());
}

// An adapter already on the bus keeps the parameters it joined with: it
// answers another bus-parameter block with error 03, and the restart that
// follows leaves it on the bus as it was.
TEST_F(MpiAdapterWireTest, BusParametersWhileOnTheBusGetErrorThree) {
    ASSERT_EQ(Request(BusParameters(3, 7)), kVersion);
    EXPECT_EQ(Request(BusParameters(2, 0)), kErrorThree);
    EXPECT_EQ(Request({0x01, 0x0C, 0x02}), kVersion);
    EXPECT_TRUE(Adapter.OnBus());
    EXPECT_EQ(Adapter.BusSpeed(), 3);
    EXPECT_EQ(Adapter.LocalStation(), 7);
    EXPECT_EQ(Adapter.Counters().Restarts, 1);
}

// Once off the bus, by the leave-the-bus request or a reset of the line, the
// adapter joins again with the parameters it is given.
TEST_F(MpiAdapterWireTest, OffTheBusItJoinsWithNewParameters) {
    struct TCase {
        const char* Name;
        bool ByRequest;
    };
    for (const TCase& c : {TCase{"leave-the-bus request", true}, TCase{"line reset", false}}) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Request(BusParameters(2, 0)), kVersion);
        if (c.ByRequest) {
            Request({0x01, 0x04, 0x02});
        } else {
            Adapter.Reset();
        }
        EXPECT_FALSE(Adapter.OnBus());
        EXPECT_EQ(Request(BusParameters(4, 5)), kVersion);
        EXPECT_EQ(Adapter.BusSpeed(), 4);
        EXPECT_EQ(Adapter.LocalStation(), 5);
        Request({0x01, 0x04, 0x02});
    }
}

TEST_F(MpiAdapterWireTest, BlockWithAWrongCheckByteGetsNoDle) {
    EXPECT_EQ(Feed({kStx}), TBytes({kDle}));
    EXPECT_EQ(Feed({0x01, 0x0D, 0x02, 0x10, 0x03, 0x1E}), TBytes());
    EXPECT_EQ(Adapter.Counters().BrokenBlocks, 1);
    EXPECT_EQ(Adapter.Counters().Identifies, 0);
}

TEST_F(MpiAdapterWireTest, TelegramsWaitForTheBus) {
    EXPECT_EQ(Feed({kStx}), TBytes({kDle}));
    const TBytes connect = {0x04, 0x82, 0x80, 0x0D, 0x00, 0x14, 0xE0, 0x04, 0x00,
                            0x80, 0x00, 0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00};
    EXPECT_EQ(Feed(FrameLineBlock(connect)), TBytes({kDle}));  // taken, not answered
    EXPECT_EQ(Adapter.Counters().ConnectRequests, 0);
}

TEST_F(MpiAdapterWireTest, DroppedLineIsSilentUntilRestored) {
    Adapter.SetFault(TMpiAdapterFault::DroppedLine);
    EXPECT_EQ(Feed({kStx}), TBytes());
    Adapter.SetFault(TMpiAdapterFault::None);
    EXPECT_EQ(Feed({kStx}), TBytes({kDle}));
}

// The line to the PC broke, not the bus: the adapter is still on it after.
TEST_F(MpiAdapterWireTest, DroppedLineLeavesTheAdapterOnTheBus) {
    ASSERT_EQ(Request(BusParameters(2, 0)), kVersion);
    Adapter.SetFault(TMpiAdapterFault::DroppedLine);
    Adapter.SetFault(TMpiAdapterFault::None);
    EXPECT_TRUE(Adapter.OnBus());
    EXPECT_EQ(Request(BusParameters(2, 0)), kErrorThree);
}

// ---- The library's driver against the adapter --------------------------------------

// Hands each write to the adapter at once and keeps its answers for the reads.
class TAdapterLine : public TMpiLine, private TLineSender {
  public:
    explicit TAdapterLine(TMpiAdapter& adapter) : Adapter(adapter) {}

    void OpenLine(const TMpiLineSettings&) override {
        Open = true;
        Adapter.Reset();
    }
    bool IsOpen() override { return Open; }
    bool IsOnline() override { return false; }
    bool Dial() override { return false; }
    void CloseLine() override { Open = false; }
    void RequestAbort() override {}
    bool Write(const uint8_t* data, int32_t length) override {
        Adapter.Receive(data, static_cast<size_t>(length), *this);
        return true;
    }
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
    void SetUp() override {
        Memory.DefineDb(1, 64);
        Driver.Configure(CV_CPU_S7_300, CV_LINK_MPI, 2, 2, 0, 0, 2, 2);
        Driver.SetSerialParams("ttyS9", 38400, 100, "", 1000, false);
        Driver.UseLine(&Line);
    }

    TPlcMemory Memory;
    TRequestLog Log;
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
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Adapter.SetFault(TMpiAdapterFault::None);
        ASSERT_EQ(Driver.Connect(), 0);
        Adapter.SetFault(c.Fault);
        uint8_t read[2] = {};
        EXPECT_EQ(Driver.ReadArea(CV_AREA_DB, 1, 0, 2, read), c.Expected);
        Adapter.SetFault(TMpiAdapterFault::None);
        Driver.Disconnect(false);
    }
}

TEST_F(MpiAdapterDriverTest, BrokenConnectReplyFailsTheConnection) {
    Adapter.SetFault(TMpiAdapterFault::BrokenConnectReply);
    EXPECT_EQ(Driver.Connect(), 3);
    EXPECT_FALSE(Driver.Connected());
    Adapter.SetFault(TMpiAdapterFault::None);
    EXPECT_EQ(Driver.Connect(), 0);
}

}  // namespace
}  // namespace corvane::testing
