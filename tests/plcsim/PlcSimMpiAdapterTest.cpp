// The simulator's MPI PC adapter, fed byte by byte as a PC would write to it.
#include <gtest/gtest.h>

#include <vector>

#include "CollectingLine.h"
#include "mpi/MpiAdapter.h"
#include "mpi/MpiLineBlock.h"
#include "s7/PlcMemory.h"
#include "s7/RequestLog.h"

namespace corvane::testing {
namespace {

using namespace plcsim;
using TBytes = std::vector<uint8_t>;

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kDle = 0x10;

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

}  // namespace
}  // namespace corvane::testing
