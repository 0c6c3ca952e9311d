// The PLC simulator seen from the wire: raw bytes over a loopback socket.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RawWire.h"
#include "TestSocket.h"
#include "iso/IsoTcpServer.h"

namespace corvane::testing {
namespace {

using namespace plcsim;
using namespace rawwire;

class PlcSimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Data blocks 1 and 5 with 100 and 20 bytes. The range tests below count on these sizes:
        // byte 98 plus four runs past DB1, and byte 19 plus two runs past DB5.
        Config.DataBlocks = {{1, 100}, {5, 20}};
        Restart(Config);
    }
    // Replacing the unique_ptr destroys the previous server before the new one starts. A failed
    // start reports LastError.
    void Restart(const TSimConfig& config) {
        Server = std::make_unique<TIsoTcpServer>(config);
        ASSERT_TRUE(Server->Start()) << Server->LastError();
    }
    // Opens a connection with called TSAP bytes 0x01, 0x02 and reads the confirmation. Unless
    // setup is false, it then negotiates a 960-byte PDU. Tests that check the setup reply
    // themselves pass false.
    std::unique_ptr<TRawClient> Connect(bool setup = true) {
        auto client = std::make_unique<TRawClient>(Server->Port());
        TBytes frame;
        EXPECT_TRUE(client->Ok());
        EXPECT_TRUE(client->Send(ConnectRequest(0x01, 0x02)));
        EXPECT_TRUE(client->ReceiveFrame(frame));
        if (setup) Exchange(*client, SetupRequest(960));
        return client;
    }
    TReply Exchange(TRawClient& client, const TBytes& request) {
        TBytes frame;
        EXPECT_TRUE(client.Send(request));
        EXPECT_TRUE(client.ReceiveFrame(frame));
        // Dropping the first seven bytes, the TPKT and data TPDU header, leaves only the S7 PDU in
        // TReply.
        return TReply{Tail(frame, 7)};
    }
    TPlcMemory& Memory() { return Server->Memory(); }

    TSimConfig Config;
    std::unique_ptr<TIsoTcpServer> Server;
};

TEST_F(PlcSimTest, ConnectionConfirmEchoesTheTsaps) {
    TRawClient client(Server->Port());
    TBytes frame;
    ASSERT_TRUE(client.Send(ConnectRequest(0x01, 0x02)));
    ASSERT_TRUE(client.ReceiveFrame(frame));
    // The confirmation is exactly 22 bytes. Tail drops the first ten, so the last twelve bytes are
    // compared, and they carry the TSAP bytes 0x01, 0x02 back.
    ASSERT_EQ(frame.size(), 22u);
    EXPECT_EQ(TBytes(frame.begin(), frame.begin() + 8),
              (TBytes{0x03, 0x00, 0x00, 0x16, 0x11, 0xD0, 0x00, 0x01}));
    EXPECT_EQ(Tail(frame, 10),
              (TBytes{0x00, 0xC0, 0x01, 0x09, 0xC1, 0x02, 0x01, 0x00, 0xC2, 0x02, 0x01, 0x02}));
}

TEST_F(PlcSimTest, CalledTsapMustMatchRackAndSlot) {
    // A refused connection must end in a reset, which only platforms where peers see resets can
    // observe.
    if (!testsupport::PeersSeeResets()) GTEST_SKIP() << "resets show as an orderly end here (wine)";
    struct Case {
        TCpuFamily Cpu;
        int Rack, Slot;
        uint8_t Tsap0, Tsap1;
        bool Accepted;
    };
    // An S7-300 accepts only the TSAP pair listed for its rack and slot, for example 0x02, 0x03
    // for rack 1, slot 3. The S7-200 at slot 2 accepts both 0x4D, 0x57 and 0x01, 0x02, but 0x4D,
    // 0x58 at slot 1 is refused.
    const Case cases[] = {
        {TCpuFamily::S7300, 0, 2, 0x01, 0x02, true},  {TCpuFamily::S7300, 0, 2, 0x01, 0x03, false},
        {TCpuFamily::S7300, 1, 3, 0x02, 0x03, true},  {TCpuFamily::S7300, 0, 2, 0x4D, 0x57, false},
        {TCpuFamily::S7200, 0, 2, 0x4D, 0x57, true},  {TCpuFamily::S7200, 0, 2, 0x01, 0x02, true},
        {TCpuFamily::S7200, 0, 1, 0x4D, 0x58, false},
    };
    for (const Case& c : cases) {
        TSimConfig config;
        config.Cpu = c.Cpu;
        config.Rack = c.Rack;
        config.Slot = c.Slot;
        Restart(config);
        TRawClient client(Server->Port());
        TBytes frame;
        ASSERT_TRUE(client.Send(ConnectRequest(c.Tsap0, c.Tsap1)));
        if (c.Accepted) {
            // Acceptance is recognised by a 22-byte frame with 0xD0 at offset 5, as in
            // ConnectionConfirmEchoesTheTsaps.
            EXPECT_TRUE(client.ReceiveFrame(frame) && frame.size() == 22 && frame[5] == 0xD0)
                << int(c.Tsap0) << " " << int(c.Tsap1);
        } else {
            EXPECT_EQ(client.WaitForEnd(), TRawClient::TEnd::Reset)
                << int(c.Tsap0) << " " << int(c.Tsap1);
        }
    }
}

TEST_F(PlcSimTest, SetupCommunicationGrantsAtMostTheConfiguredPduSize) {
    struct Case {
        uint16_t Configured, Requested, Granted;
    };
    // Never less than 240 bytes, whatever the client asks for.
    for (const Case& c :
         {Case{240, 960, 240}, Case{960, 480, 480}, Case{960, 100, 240}, Case{960, 0, 240}}) {
        Config.PduSize = c.Configured;
        Restart(Config);
        auto client = Connect(false);
        // Reference 0x1234 must come back at offsets 4 and 5 of the reply.
        const TReply reply = Exchange(*client, SetupRequest(c.Requested, 0x1234));
        TBytes expected = {0x32, 0x03, 0x00, 0x00, 0x12, 0x34, 0x00, 0x08, 0x00,
                           0x00, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x01, 0x00, 0x01};
        Put16(expected, c.Granted);
        EXPECT_EQ(reply.Pdu, expected);
    }
}

TEST_F(PlcSimTest, ReadsBytesOfEveryArea) {
    struct Case {
        uint8_t Area;
        uint16_t Db;
        size_t Start;
    };
    const TBytes values = {0x11, 0x22, 0x33, 0x44};
    auto client = Connect();
    for (const Case& c :
         {Case{0x81, 0, 3}, Case{0x82, 0, 0}, Case{0x83, 0, 200}, Case{0x84, 5, 16}}) {
        ASSERT_EQ(Memory().SetBytes(c.Area, c.Db, c.Start, values), TAccessResult::Ok);
        const TReply reply =
            Exchange(*client, ReadRequest({{c.Area, c.Db, uint32_t(c.Start * 8), 0x02, 4}}));
        EXPECT_EQ(reply.Param(), (TBytes{0x04, 0x01}));
        EXPECT_EQ(reply.Data(), (TBytes{0xFF, 0x04, 0x00, 0x20, 0x11, 0x22, 0x33, 0x44}))
            << int(c.Area);
    }
}

TEST_F(PlcSimTest, ReadOfSeveralItemsFillsAfterOddItemsButTheLast) {
    Memory().SetBytes(0x83, 0, 0, {1, 2, 3});
    Memory().SetBytes(0x84, 1, 10, {4, 5});
    // Bit 8 * 7 + 5 is bit 5 of byte 7.
    Memory().SetBit(0x83, 0, 8 * 7 + 5, true);
    auto client = Connect();
    // The four items are three bytes, two bytes and the same bit twice. An item of odd byte length
    // is followed by a zero fill byte unless it is the last. So the three bytes become 1, 2, 3, 0,
    // the first bit item becomes 1, 0, and the final bit item has no fill.
    const TReply reply = Exchange(*client, ReadRequest({{0x83, 0, 0, 0x02, 3},
                                                        {0x84, 1, 80, 0x02, 2},
                                                        {0x83, 0, 8 * 7 + 5, 0x01, 1},
                                                        {0x83, 0, 8 * 7 + 5, 0x01, 1}}));
    EXPECT_EQ(reply.Pdu[1], 3);
    EXPECT_EQ(reply.Word(4), 0x0100);  // PDU reference copied
    EXPECT_EQ(reply.Param(), (TBytes{0x04, 0x04}));
    EXPECT_EQ(reply.Data(), (TBytes{0xFF, 0x04, 0x00, 0x18, 1, 2, 3, 0,  //
                                    0xFF, 0x04, 0x00, 0x10, 4, 5,        //
                                    0xFF, 0x03, 0x00, 0x01, 1, 0,        //
                                    0xFF, 0x03, 0x00, 0x01, 1}));
}

TEST_F(PlcSimTest, WritesBytesAndBits) {
    auto client = Connect();
    // The data parts follow the same fill rule as read replies. The three-byte part is padded to
    // four, and the first bit part to two bytes, while the last bit part stands alone.
    const TBytes data = {0x00, 0x04, 0x00, 0x18, 0xA1, 0xA2, 0xA3, 0x00,  // 3 bytes and a fill byte
                         0x00, 0x03, 0x00, 0x01, 0x01, 0x00,              // one bit
                         0x00, 0x03, 0x00, 0x01, 0x00};                   // one bit, last
    Memory().SetBytes(0x82, 0, 2, {0xFF});
    const TReply reply = Exchange(*client, WriteRequest({{0x84, 1, 8 * 10, 0x02, 3},
                                                         {0x83, 0, 15, 0x01, 1},
                                                         {0x82, 0, 8 * 2 + 4, 0x01, 1}},
                                                        data));
    EXPECT_EQ(reply.Param(), (TBytes{0x05, 0x03}));
    EXPECT_EQ(reply.Data(), (TBytes{0xFF, 0xFF, 0xFF}));
    TBytes bytes;
    Memory().GetBytes(0x84, 1, 10, 3, bytes);
    EXPECT_EQ(bytes, (TBytes{0xA1, 0xA2, 0xA3}));
    // The bit at address 15 is bit 7 of byte 1, so writing 1 makes that byte 0x80.
    Memory().GetBytes(0x83, 0, 1, 1, bytes);
    EXPECT_EQ(bytes, TBytes{0x80});
    Memory().GetBytes(0x82, 0, 2, 1, bytes);
    // The bit at 8 * 2 + 4 is bit 4 of byte 2. Clearing it in the preset 0xFF leaves 0xEF.
    EXPECT_EQ(bytes, TBytes{0xEF});
}

TEST_F(PlcSimTest, ItemsFailWithTheCpuReturnCodes) {
    struct Case {
        const char* What;
        TItem Item;
        TBytes WriteData;  // empty: read
        uint8_t Code;
    };
    // A read failure returns the code and three zero bytes, while a write failure returns only the
    // code. DB 0 counts as missing. Flags end before byte 1024 and timers before number 256. Data
    // shorter than the item, or byte data for a bit item, gives 0x07.
    const Case cases[] = {
        {"missing data block", {0x84, 9, 0, 0x02, 2}, {}, 0x0A},
        {"data block 0", {0x84, 0, 0, 0x02, 2}, {}, 0x0A},
        {"past the end of DB1", {0x84, 1, 8 * 98, 0x02, 4}, {}, 0x05},
        {"past the flags", {0x83, 0, 8 * 1024, 0x02, 1}, {}, 0x05},
        {"timer beyond the last", {0x1D, 0, 256, 0x1D, 1}, {}, 0x05},
        {"several bits", {0x83, 0, 0, 0x01, 2}, {}, 0x06},
        {"write to a missing block", {0x84, 9, 0, 0x02, 2}, {0x00, 0x04, 0x00, 0x10, 1, 2}, 0x0A},
        {"write beyond DB5", {0x84, 5, 8 * 19, 0x02, 2}, {0x00, 0x04, 0x00, 0x10, 1, 2}, 0x05},
        {"write data too short", {0x84, 1, 0, 0x02, 4}, {0x00, 0x04, 0x00, 0x10, 1, 2}, 0x07},
        {"bit write with byte data", {0x83, 0, 3, 0x01, 1}, {0x00, 0x04, 0x00, 0x08, 1}, 0x07},
    };
    auto client = Connect();
    for (const Case& c : cases) {
        if (c.WriteData.empty()) {
            const TReply reply = Exchange(*client, ReadRequest({c.Item}));
            EXPECT_EQ(reply.Data(), (TBytes{c.Code, 0x00, 0x00, 0x00})) << c.What;
        } else {
            const TReply reply = Exchange(*client, WriteRequest({c.Item}, c.WriteData));
            EXPECT_EQ(reply.Data(), TBytes{c.Code}) << c.What;
        }
    }
}

// A bad item among good ones fails alone, with the code a CPU gives for it.
TEST_F(PlcSimTest, EachItemOfARequestHasItsOwnReturnCode) {
    Memory().SetBytes(0x84, 1, 0, {0x11, 0x22});
    Memory().SetBytes(0x83, 0, 4, {0x33});
    auto client = Connect();
    // The four items are good, a missing block, a read past DB1 and good. The two failures get
    // their own codes in place while the good items around them are served, including the fill
    // byte after the first.
    const TReply read = Exchange(*client, ReadRequest({{0x84, 1, 0, 0x02, 2},
                                                       {0x84, 9, 0, 0x02, 2},
                                                       {0x84, 1, 8 * 98, 0x02, 4},
                                                       {0x83, 0, 8 * 4, 0x02, 1}}));
    EXPECT_EQ(read.Param(), (TBytes{0x04, 0x04}));
    EXPECT_EQ(read.Data(), (TBytes{0xFF, 0x04, 0x00, 0x10, 0x11, 0x22,  //
                                   0x0A, 0x00, 0x00, 0x00,              //
                                   0x05, 0x00, 0x00, 0x00,              //
                                   0xFF, 0x04, 0x00, 0x08, 0x33}));
    const TBytes data = {0x00, 0x04, 0x00, 0x10, 1, 2,  //
                         0x00, 0x04, 0x00, 0x10, 3, 4};
    const TReply write =
        Exchange(*client, WriteRequest({{0x84, 9, 0, 0x02, 2}, {0x84, 1, 8 * 10, 0x02, 2}}, data));
    // The write to missing DB9 fails alone, and the second item still lands at DB1 byte 10.
    EXPECT_EQ(write.Data(), (TBytes{0x0A, 0xFF}));
    TBytes bytes;
    Memory().GetBytes(0x84, 1, 10, 2, bytes);
    EXPECT_EQ(bytes, (TBytes{3, 4}));
}

// A PLC that takes one item per request: a request of several is refused in
// its header, or only its first item is served; a request of one is served.
TEST_F(PlcSimTest, MultiItemRefusalSwitch) {
    struct TCase {
        const char* Name;
        TMultiItemRefusal Refusal;
        uint16_t ErrorWord;
        TBytes ReadParam;
        TBytes ReadData;
        TBytes WriteData;
        TBytes Written;  // DB1 bytes 20-21 and 30-31 afterwards
    };
    // HeaderError refuses the whole job: error word 0x8104 at offset 10, an item count of 0, no
    // data and nothing written. FirstItemOnly serves and writes only the first item and reports a
    // count of 1.
    const TCase cases[] = {
        {"header error",
         TMultiItemRefusal::HeaderError,
         0x8104,
         {0x04, 0x00},
         {},
         {},
         {0, 0, 0, 0}},
        {"first item only",
         TMultiItemRefusal::FirstItemOnly,
         0,
         {0x04, 0x01},
         {0xFF, 0x04, 0x00, 0x10, 0x11, 0x22},
         {0xFF},
         {1, 2, 0, 0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Memory is reset in every case, so the Written column reflects only this case's write.
        Memory().SetBytes(0x84, 1, 0, {0x11, 0x22, 0x33, 0x44});
        Memory().SetBytes(0x84, 1, 20, {0, 0});
        Memory().SetBytes(0x84, 1, 30, {0, 0});
        Server->Faults().SetMultiItemRefusal(c.Refusal);
        auto client = Connect();
        const TReply read =
            Exchange(*client, ReadRequest({{0x84, 1, 0, 0x02, 2}, {0x84, 1, 8 * 2, 0x02, 2}}));
        EXPECT_EQ(c.ErrorWord, read.Word(10));
        EXPECT_EQ(c.ReadParam, read.Param());
        EXPECT_EQ(c.ReadData, read.Data());
        const TBytes data = {0x00, 0x04, 0x00, 0x10, 1, 2, 0x00, 0x04, 0x00, 0x10, 3, 4};
        const TReply write = Exchange(
            *client, WriteRequest({{0x84, 1, 8 * 20, 0x02, 2}, {0x84, 1, 8 * 30, 0x02, 2}}, data));
        EXPECT_EQ(c.ErrorWord, write.Word(10));
        EXPECT_EQ(c.WriteData, write.Data());
        TBytes first;
        TBytes second;
        Memory().GetBytes(0x84, 1, 20, 2, first);
        Memory().GetBytes(0x84, 1, 30, 2, second);
        first.insert(first.end(), second.begin(), second.end());
        EXPECT_EQ(c.Written, first);
        // One item is served as ever.
        const TReply single = Exchange(*client, ReadRequest({{0x84, 1, 8 * 2, 0x02, 2}}));
        EXPECT_EQ((TBytes{0xFF, 0x04, 0x00, 0x10, 0x33, 0x44}), single.Data());
        // Clear ends the switch, so the next case starts from the defaults.
        Server->Faults().Clear();
    }
}

// A PLC that serves the first items of a request and answers every later one
// with a return code, touching nothing for it. The first item is three bytes
// long: its fill byte is sent whether the item after it is served or refused.
TEST_F(PlcSimTest, SurplusItemsGetTheirReturnCode) {
    struct TCase {
        const char* Name;
        // Zero skips SetSurplusItems below, so the fault's defaults apply. This relies on the
        // Clear at the end of the case before.
        int Taken;  // 0: the defaults (1 item, 0x0A), also after the Clear of the case before
        uint8_t Code;
        TBytes ReadData;
        TBytes WriteCodes;
        TBytes Written;  // DB1 bytes 20-22, MB9, DB1 bytes 30-31 afterwards
    };
    // Two taken with code 0x05: the first two items are served, and the second, a single byte,
    // still gets a fill byte because it is not last. The third gets 0x05. With the defaults only
    // the first item is served and both others get 0x0A.
    const TCase cases[] = {
        {"two taken, address out of range",
         2,
         0x05,
         {0xFF, 0x04, 0x00, 0x18, 0x11, 0x22, 0x33, 0x00, 0xFF, 0x04, 0x00, 0x08, 0x55, 0x00, 0x05,
          0x00, 0x00, 0x00},
         {0xFF, 0xFF, 0x05},
         {1, 2, 3, 4, 0, 0}},
        {"defaults",
         0,
         0,
         {0xFF, 0x04, 0x00, 0x18, 0x11, 0x22, 0x33, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00,
          0x00},
         {0xFF, 0x0A, 0x0A},
         {1, 2, 3, 0, 0, 0}},
        {"all taken",
         3,
         0x05,
         {0xFF, 0x04, 0x00, 0x18, 0x11, 0x22, 0x33, 0x00, 0xFF, 0x04,
          0x00, 0x08, 0x55, 0x00, 0xFF, 0x04, 0x00, 0x10, 0x33, 0x44},
         {0xFF, 0xFF, 0xFF},
         {1, 2, 3, 4, 5, 6}},
    };
    const std::vector<TItem> reads = {
        {0x84, 1, 0, 0x02, 3}, {0x83, 0, 8 * 4, 0x02, 1}, {0x84, 1, 8 * 2, 0x02, 2}};
    const std::vector<TItem> writes = {
        {0x84, 1, 8 * 20, 0x02, 3}, {0x83, 0, 8 * 9, 0x02, 1}, {0x84, 1, 8 * 30, 0x02, 2}};
    // The write data pads the three-byte part and the one-byte part to even length; the last part
    // needs no fill.
    const TBytes data = {0x00, 0x04, 0x00, 0x18, 1,    2,    3,    0x00, 0x00, 0x04,
                         0x00, 0x08, 4,    0x00, 0x00, 0x04, 0x00, 0x10, 5,    6};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Memory().SetBytes(0x84, 1, 0, {0x11, 0x22, 0x33, 0x44});
        Memory().SetBytes(0x83, 0, 4, {0x55});
        Memory().SetBytes(0x84, 1, 20, {0, 0, 0});
        Memory().SetBytes(0x83, 0, 9, {0});
        Memory().SetBytes(0x84, 1, 30, {0, 0});
        Server->Faults().SetMultiItemRefusal(TMultiItemRefusal::SurplusItemCode);
        if (c.Taken > 0) Server->Faults().SetSurplusItems(c.Taken, c.Code);
        auto client = Connect();
        const TReply read = Exchange(*client, ReadRequest(reads));
        // The error word stays 0 in every case: surplus items fail in their own return codes, not
        // in the header.
        EXPECT_EQ(0, read.Word(10));
        EXPECT_EQ((TBytes{0x04, 0x03}), read.Param());
        EXPECT_EQ(c.ReadData, read.Data());
        const TReply write = Exchange(*client, WriteRequest(writes, data));
        EXPECT_EQ(0, write.Word(10));
        EXPECT_EQ((TBytes{0x05, 0x03}), write.Param());
        EXPECT_EQ(c.WriteCodes, write.Data());
        TBytes written;
        TBytes part;
        // Gathers DB1 20-22, MB9 and DB1 30-31 in that order, to compare against the Written
        // column.
        Memory().GetBytes(0x84, 1, 20, 3, written);
        Memory().GetBytes(0x83, 0, 9, 1, part);
        written.insert(written.end(), part.begin(), part.end());
        Memory().GetBytes(0x84, 1, 30, 2, part);
        written.insert(written.end(), part.begin(), part.end());
        EXPECT_EQ(c.Written, written);
        Server->Faults().Clear();
    }
}

TEST_F(PlcSimTest, TimersAndCountersTravelAsWords) {
    Memory().SetTimer(3, 0x2123);
    Memory().SetCounter(5, 0x0042);
    auto client = Connect();
    // Timers and counters are addressed by element number (3 and 5), not bit address. The reply
    // uses transport 0x09 with a length of 0x0002 that counts bytes, where byte items counted
    // bits.
    TReply reply = Exchange(*client, ReadRequest({{0x1D, 0, 3, 0x1D, 1}, {0x1C, 0, 5, 0x1C, 1}}));
    EXPECT_EQ(reply.Data(),
              (TBytes{0xFF, 0x09, 0x00, 0x02, 0x21, 0x23, 0xFF, 0x09, 0x00, 0x02, 0x00, 0x42}));
    reply = Exchange(*client,
                     WriteRequest({{0x1C, 0, 7, 0x1C, 1}}, {0x00, 0x04, 0x00, 0x10, 0x01, 0x23}));
    EXPECT_EQ(reply.Data(), TBytes{0xFF});
    EXPECT_EQ(Memory().Counter(7), 0x0123);
}

// A CPU knows the timer and counter codes of its own family only: the other
// family's codes name an area it does not have, read or written.
TEST_F(PlcSimTest, TimersAndCountersAnswerOnlyToTheirFamilysCodes) {
    struct Case {
        const char* What;
        TCpuFamily Cpu;
        uint8_t Area;
        uint8_t Code;
    };
    // Codes 0x1D and 0x1C serve only an S7-300, and 0x1F and 0x1E only an S7-200. A foreign code
    // is refused with 0x0A for both read and write.
    const Case cases[] = {
        {"S7-300 timer", TCpuFamily::S7300, 0x1D, 0xFF},
        {"S7-300 counter", TCpuFamily::S7300, 0x1C, 0xFF},
        {"S7-200 timer code on an S7-300", TCpuFamily::S7300, 0x1F, 0x0A},
        {"S7-200 counter code on an S7-300", TCpuFamily::S7300, 0x1E, 0x0A},
        {"S7-200 timer", TCpuFamily::S7200, 0x1F, 0xFF},
        {"S7-200 counter", TCpuFamily::S7200, 0x1E, 0xFF},
        {"S7-300 timer code on an S7-200", TCpuFamily::S7200, 0x1D, 0x0A},
        {"S7-300 counter code on an S7-200", TCpuFamily::S7200, 0x1C, 0x0A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Config.Cpu = c.Cpu;
        Restart(Config);
        auto client = Connect();
        const TItem element = {c.Area, 0, 4, c.Area, 1};
        const TBytes read = Exchange(*client, ReadRequest({element})).Data();
        ASSERT_FALSE(read.empty());
        EXPECT_EQ(read[0], c.Code);
        const TReply written =
            Exchange(*client, WriteRequest({element}, {0x00, 0x04, 0x00, 0x10, 0x12, 0x34}));
        EXPECT_EQ(written.Data(), TBytes{c.Code});
        const bool timer = c.Area == 0x1D || c.Area == 0x1F;
        const uint16_t stored = timer ? Memory().Timer(4) : Memory().Counter(4);
        // A refused write must leave element 4 at zero, and an accepted one must store 0x1234.
        EXPECT_EQ(stored, c.Code == 0xFF ? 0x1234 : 0);
    }
}

TEST_F(PlcSimTest, BlockInfoGivesNumberAndLengthOfADataBlock) {
    auto client = Connect();
    TReply reply =
        Exchange(*client, UserDataRequest(3, 3, {'0', 'A', '0', '0', '0', '0', '5', 'A'}));
    EXPECT_EQ(reply.Pdu[1], 7);
    EXPECT_EQ(reply.Param(),
              (TBytes{0x00, 0x01, 0x12, 0x08, 0x12, 0x83, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00}));
    const TBytes data = reply.Data();
    // Four bytes of item header, then 78 bytes of block info; 0x004E is that 78 counted in bytes.
    ASSERT_EQ(data.size(), 4u + 78u);
    EXPECT_EQ(TBytes(data.begin(), data.begin() + 4), (TBytes{0xFF, 0x09, 0x00, 0x4E}));
    // Fixed head, length of the rest, "pp", flags, language DB, sub-block type DB.
    EXPECT_EQ(TBytes(data.begin() + 4, data.begin() + 16),
              (TBytes{0x01, 0x00, 0x00, 0x4A, 0x22, 0x00, 0x70, 0x70, 0x01, 0x01, 0x05, 0x0A}));
    EXPECT_EQ(data[4 + 12] << 8 | data[4 + 13], 5);
    EXPECT_EQ(data[4 + 40] << 8 | data[4 + 41], 20);

    reply = Exchange(*client, UserDataRequest(3, 3, {'0', 'A', '0', '0', '0', '0', '7', 'A'}));
    // With '7' instead of '5' the block is not configured. The error word sits in the user-data
    // parameter, ten bytes past the header, and the item code is 0x0A.
    EXPECT_EQ(reply.Word(10 + 10), 0xD209);
    EXPECT_EQ(reply.Data(), (TBytes{0x0A, 0x00, 0x00, 0x00}));
}

TEST_F(PlcSimTest, ClockIsReadAndSetInBcd) {
    // The clock is read back in BCD. The date and time 2011-03-05 14:51:42 give the bytes 0x20,
    // 0x11 through 0x42, and the 123 milliseconds fill the first three digits of the last two
    // bytes.
    ASSERT_TRUE(Memory().SetClock({2011, 3, 5, 14, 51, 42, 123}, false));
    auto client = Connect();
    TReply reply = Exchange(*client, UserDataRequest(7, 1, {}));
    EXPECT_EQ(reply.Param()[5], 0x87);
    EXPECT_EQ(reply.Data(), (TBytes{0xFF, 0x09, 0x00, 0x0A, 0x00, 0x20, 0x11, 0x03, 0x05, 0x14,
                                    0x51, 0x42, 0x12, 0x37}));

    reply = Exchange(
        *client,
        UserDataRequest(7, 2, {0x00, 0x19, 0x99, 0x12, 0x31, 0x23, 0x59, 0x58, 0x99, 0x96}));
    EXPECT_EQ(reply.Word(10 + 10), 0);
    EXPECT_EQ(reply.Data(), (TBytes{0x0A, 0x00, 0x00, 0x00}));  // how a CPU confirms a set clock
    const TPlcClock clock = Memory().Clock();
    EXPECT_EQ(clock.Year, 1999);
    EXPECT_EQ(clock.Day, 31);
    EXPECT_EQ(clock.Second, 58);
    EXPECT_EQ(clock.Millisecond, 999);

    reply = Exchange(
        *client,
        UserDataRequest(7, 2, {0x00, 0x20, 0x21, 0x13, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}));
    // The same set with month 13 must be refused with a nonzero error word.
    EXPECT_NE(reply.Word(10 + 10), 0) << "month 13 refused";
}

TEST_F(PlcSimTest, RequestLogRecordsEveryItem) {
    auto client = Connect();
    // Clear drops the setup exchange that Connect made, so the log holds exactly the three
    // requests below.
    Server->Requests().Clear();
    Exchange(*client, ReadRequest({{0x84, 1, 8 * 4, 0x02, 6}, {0x1D, 0, 2, 0x1D, 3}}));
    Exchange(*client, WriteRequest({{0x83, 0, 8 * 9, 0x02, 2}}, {0x00, 0x04, 0x00, 0x10, 1, 2}));
    Exchange(*client, UserDataRequest(7, 1, {}));
    const std::vector<TLoggedRequest> log = Server->Requests().Requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].Function, 0x04);
    ASSERT_EQ(log[0].Items.size(), 2u);
    EXPECT_EQ(log[0].Items[0].Area, 0x84);
    EXPECT_EQ(log[0].Items[0].DbNumber, 1);
    // The start is logged as sent: 32 is the bit address of byte 4, while the timer's element
    // number 2 stays 2.
    EXPECT_EQ(log[0].Items[0].Start, 32u);
    EXPECT_EQ(log[0].Items[0].Length, 6);
    EXPECT_EQ(log[0].Items[1].TransportSize, 0x1D);
    EXPECT_EQ(log[0].Items[1].Start, 2u);
    EXPECT_EQ(log[1].Function, 0x05);
    // DataBytes counts the write item's payload, two bytes.
    EXPECT_EQ(log[1].Items.at(0).DataBytes, 2);
    EXPECT_EQ(log[2].PduType, 7);
    EXPECT_EQ(log[2].Group, 7);
    EXPECT_EQ(log[2].Subfunction, 1);
}

TEST_F(PlcSimTest, ReadBeyondThePduSizeIsRefusedInTheHeader) {
    auto client = Connect();
    // Three 100-byte items would make a reply larger than the PDU granted at setup. The whole job
    // is refused with 0x8500 in the header and no data.
    const TReply reply = Exchange(
        *client,
        ReadRequest({{0x84, 1, 0, 0x02, 100}, {0x84, 1, 0, 0x02, 100}, {0x84, 1, 0, 0x02, 100}}));
    EXPECT_EQ(reply.Word(10), 0x8500);
    EXPECT_TRUE(reply.Data().empty());
}

TEST_F(PlcSimTest, JobArrivingInPiecesIsReassembled) {
    Memory().SetBytes(0x84, 1, 0, {7, 8});
    auto client = Connect();
    const TBytes request = ReadRequest({{0x84, 1, 0, 0x02, 2}});
    // TCP segments cut anywhere, then two data TPDUs of which only the second ends the job.
    for (size_t cut : {size_t{2}, size_t{9}, request.size() - 1}) {
        ASSERT_TRUE(client->Send(TBytes(request.begin(), request.begin() + cut)));
        // The pause keeps the first piece in a segment of its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the first piece go alone
        TBytes frame;
        ASSERT_TRUE(client->Send(Tail(request, cut)));
        ASSERT_TRUE(client->ReceiveFrame(frame));
        EXPECT_EQ(Tail(frame, frame.size() - 2), (TBytes{7, 8})) << cut;
    }
    const TBytes pdu = Tail(request, 7);
    // First data TPDU with length 12, seven header bytes plus five PDU bytes. Its 0x00 marks that
    // the job is not yet complete.
    TBytes first = {0x03, 0x00, 0x00, 0x0C, 0x02, 0xF0, 0x00};
    first.insert(first.end(), pdu.begin(), pdu.begin() + 5);
    // The second data TPDU carries 0x80 to end the job. Its TPKT length is filled in once the rest
    // of the PDU has been appended.
    TBytes second = {0x03, 0x00, 0x00, 0x00, 0x02, 0xF0, 0x80};
    second.insert(second.end(), pdu.begin() + 5, pdu.end());
    second[3] = static_cast<uint8_t>(second.size());
    TBytes frame;
    ASSERT_TRUE(client->Send(first) && client->Send(second));
    ASSERT_TRUE(client->ReceiveFrame(frame));
    EXPECT_EQ(Tail(frame, frame.size() - 2), (TBytes{7, 8}));
}

TEST_F(PlcSimTest, ReplyFaultsSpoilTheNextReplyOnly) {
    struct Case {
        const char* What;
        TReplyFault Fault;
        std::function<void(const TBytes& first)> Check;  // the first frame received
    };
    // WrongReference(-1) turns reference 0x0100 into 0x00FF. LengthsPastFrame adds 1024 to the
    // true data length of 6.
    const Case cases[] = {
        {"header error", TReplyFault::HeaderError(0x81, 0x04),
         [](const TBytes& f) {
             EXPECT_EQ(Tail(f, 7 + 6), (TBytes{0x00, 0x02, 0x00, 0x00, 0x81, 0x04, 0x04, 0x00}));
         }},
        {"wrong function", TReplyFault::WrongFunction(),
         [](const TBytes& f) { EXPECT_EQ(f.at(7 + 12), 0x05); }},
        {"item code", TReplyFault::ItemReturnCode(0x03),
         [](const TBytes& f) {
             EXPECT_EQ(Tail(f, 7 + 14), (TBytes{0x03, 0x00, 0x00, 0x00}));
         }},
        {"empty data first", TReplyFault::EmptyDataFirst(1),
         [](const TBytes& f) {
             EXPECT_EQ(f, (TBytes{0x03, 0x00, 0x00, 0x07, 0x02, 0xF0, 0x80}));
         }},
        {"short frame", TReplyFault::ShortFrame(16),
         [](const TBytes& f) { EXPECT_EQ(f.size(), 16u); }},
        {"overlong frame", TReplyFault::OverlongFrame(3000),
         [](const TBytes& f) { EXPECT_EQ(f.size(), 3000u); }},
        {"lengths past frame", TReplyFault::LengthsPastFrame(),
         [](const TBytes& f) { EXPECT_EQ(f.at(7 + 8) << 8 | f.at(7 + 9), 6 + 1024); }},
        {"wrong reference", TReplyFault::WrongReference(-1),
         [](const TBytes& f) { EXPECT_EQ(f.at(7 + 4) << 8 | f.at(7 + 5), 0x0100 - 1); }},
        {"duplicate", TReplyFault::Duplicate(),
         [](const TBytes& f) { EXPECT_EQ(f.at(7 + 4) << 8 | f.at(7 + 5), 0x0100); }},
    };
    Memory().SetBytes(0x84, 1, 0, {7, 8});
    const TBytes request = ReadRequest({{0x84, 1, 0, 0x02, 2}});
    for (const Case& c : cases) {
        auto client = Connect();
        Server->Faults().SetReplyFault(c.Fault);
        TBytes frame;
        ASSERT_TRUE(client->Send(request));
        ASSERT_TRUE(client->ReceiveFrame(frame)) << c.What;
        c.Check(frame);
        // EmptyDataFirst and Duplicate each send a second frame. It must be read here, or the next
        // Exchange would take it as its own reply.
        if (c.Fault.Kind == TReplyFaultKind::EmptyDataFirst ||
            c.Fault.Kind == TReplyFaultKind::Duplicate) {
            TBytes second;
            ASSERT_TRUE(client->ReceiveFrame(second));
            if (c.Fault.Kind == TReplyFaultKind::Duplicate) {
                EXPECT_EQ(second, frame);
            }
        }
        const TReply next = Exchange(*client, request);
        // The next request is answered correctly, which shows each fault spoils only one reply.
        EXPECT_EQ(next.Data(), (TBytes{0xFF, 0x04, 0x00, 0x10, 7, 8})) << c.What;
    }
}

// A silent connection takes what the client sends and answers nothing, from
// the step it falls silent at; connections made after Clear answer again.
TEST_F(PlcSimTest, ConnectionsFallSilentAtTheirStep) {
    constexpr int kQuietMs = 300;
    // AfterAccept withholds even the connection confirmation. AfterConfirm sends the confirmation
    // and then ignores the setup request. Silence is judged over kQuietMs.
    Server->Faults().SetSilentAfter(TSilentStep::AfterAccept);
    {
        TRawClient client(Server->Port());
        ASSERT_TRUE(client.Send(ConnectRequest(0x01, 0x02)));
        EXPECT_TRUE(client.ReceiveSome(kQuietMs).empty());
    }
    Server->Faults().SetSilentAfter(TSilentStep::AfterConfirm);
    {
        TRawClient client(Server->Port());
        TBytes frame;
        ASSERT_TRUE(client.Send(ConnectRequest(0x01, 0x02)));
        ASSERT_TRUE(client.ReceiveFrame(frame));
        EXPECT_EQ(frame.size(), 22u);
        ASSERT_TRUE(client.Send(SetupRequest(960)));
        EXPECT_TRUE(client.ReceiveSome(kQuietMs).empty());
    }
    Server->Faults().Clear();
    auto client = Connect();
    // After Clear, a new connection gets a reply with error word 0.
    EXPECT_EQ(Exchange(*client, ReadRequest({{0x84, 1, 0, 0x02, 2}})).Word(10), 0);
}

TEST_F(PlcSimTest, ReplyFaultCanWaitForItsFunctionAndRepeat) {
    auto client = Connect();
    // The fault waits for function 0x05 and then spoils two replies. The read passes untouched,
    // the next two writes come back with function 0x04, and the third write is correct.
    Server->Faults().SetReplyFault(TReplyFault::WrongFunction().OnlyFunction(0x05).Times(2));
    const TBytes read = ReadRequest({{0x84, 1, 0, 0x02, 2}});
    const TBytes write = WriteRequest({{0x84, 1, 0, 0x02, 1}}, {0x00, 0x04, 0x00, 0x08, 1});
    EXPECT_EQ(Exchange(*client, read).Param()[0], 0x04);
    EXPECT_EQ(Exchange(*client, write).Param()[0], 0x04);
    EXPECT_EQ(Exchange(*client, write).Param()[0], 0x04);
    EXPECT_EQ(Exchange(*client, write).Param()[0], 0x05);
}

TEST_F(PlcSimTest, StalledAndSplitRepliesArriveLateButWhole) {
    const TBytes request = ReadRequest({{0x84, 1, 0, 0x02, 40}});
    auto client = Connect();
    // A clean reply first, so the stalled and split replies can be compared with it byte for byte.
    const TBytes expected = Exchange(*client, request).Pdu;

    // Stall delays the whole reply by at least 300 ms and leaves its bytes unchanged.
    Server->Faults().SetReplyFault(TReplyFault::Stall(300));
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Exchange(*client, request).Pdu, expected);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));

    // Split(3, 150) sends three pieces 150 ms apart. The first receive gets less than the full
    // frame, the PDU plus its seven header bytes, and the whole frame takes at least the two gaps
    // of 300 ms.
    Server->Faults().SetReplyFault(TReplyFault::Split(3, 150));
    started = std::chrono::steady_clock::now();
    ASSERT_TRUE(client->Send(request));
    const TBytes first = client->ReceiveSome();
    EXPECT_LT(first.size(), expected.size() + 7);
    TBytes rest;
    ASSERT_TRUE(client->ReceiveExactly(expected.size() + 7 - first.size(), rest));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    TBytes whole = first;
    whole.insert(whole.end(), rest.begin(), rest.end());
    EXPECT_EQ(Tail(whole, 7), expected);
}

TEST_F(PlcSimTest, ConnectionFaults) {
    if (!testsupport::PeersSeeResets()) GTEST_SKIP() << "resets show as an orderly end here (wine)";
    // A refused connection ends with a reset instead of a confirmation.
    Server->Faults().SetRefuseConnections(true);
    {
        TRawClient client(Server->Port());
        ASSERT_TRUE(client.Send(ConnectRequest(0x01, 0x02)));
        EXPECT_EQ(client.WaitForEnd(), TRawClient::TEnd::Reset);
    }
    Server->Faults().SetRefuseConnections(false);
    auto client = Connect();
    // The connection serves one more request; the one after it resets the connection.
    Server->Faults().ResetAfter(1);
    const TBytes request = ReadRequest({{0x84, 1, 0, 0x02, 2}});
    EXPECT_EQ(Exchange(*client, request).Data().at(0), 0xFF);
    ASSERT_TRUE(client->Send(request));
    EXPECT_EQ(client->WaitForEnd(), TRawClient::TEnd::Reset);
    // One-shot: the next connection is served again.
    EXPECT_EQ(Exchange(*Connect(), request).Data().at(0), 0xFF);
}

TEST_F(PlcSimTest, GarbageDropsOnlyThatConnection) {
    // Each of these is sent before any connection exists and must end that connection one way or
    // another.
    const TBytes cases[] = {
        {0x04, 0x00, 0x00, 0x16},        // not TPKT version 3
        {0x03, 0x00, 0x00, 0x05, 0x00},  // TPKT too short
        {0x03, 0x00, 0xFF, 0xFF},        // TPKT longer than allowed
        S7Frame(1, {0x04, 0x00}, {}),    // data before a connection
    };
    // The bystander connects first and must still be served after every other connection has been
    // dropped.
    auto bystander = Connect();
    for (const TBytes& garbage : cases) {
        TRawClient client(Server->Port());
        ASSERT_TRUE(client.Send(garbage));
        // Closed, or reset when unread garbage was still queued at the server.
        EXPECT_NE(client.WaitForEnd(), TRawClient::TEnd::Open);
    }
    const TBytes afterConnect[] = {
        // not an S7 PDU
        {0x03, 0x00, 0x00, 0x0B, 0x02, 0xF0, 0x80, 0x31, 0x01, 0x00, 0x00},
        // parameter length past the frame
        {0x03, 0x00, 0x00, 0x13, 0x02, 0xF0, 0x80, 0x32, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0xFF,
         0x00, 0x00, 0x04, 0x01},
    };
    for (const TBytes& garbage : afterConnect) {
        auto client = Connect();
        ASSERT_TRUE(client->Send(garbage));
        EXPECT_NE(client->WaitForEnd(), TRawClient::TEnd::Open);
    }
    EXPECT_EQ(Exchange(*bystander, ReadRequest({{0x84, 1, 0, 0x02, 2}})).Data().at(0), 0xFF);
}

TEST_F(PlcSimTest, ServesSeveralClientsAndStopClosesThemAll) {
    std::vector<std::unique_ptr<TRawClient>> clients;
    for (int i = 0; i < 3; ++i) clients.push_back(Connect());
    // ClientCount counts the three open connections.
    EXPECT_EQ(Server->ClientCount(), 3u);
    for (auto& client : clients)
        EXPECT_EQ(Exchange(*client, ReadRequest({{0x84, 1, 0, 0x02, 2}})).Data().at(0), 0xFF);
    const auto started = std::chrono::steady_clock::now();
    Server->Stop();
    // Stop must close all open connections and its listener within two seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    for (auto& client : clients) EXPECT_EQ(client->WaitForEnd(), TRawClient::TEnd::Closed);
    EXPECT_FALSE(Server->Running());
    // After Stop the port refuses new connections.
    TRawClient late(Server->Port());
    EXPECT_FALSE(late.Ok());
}

// DropClients ends every connection the way it is asked to and goes on serving.
TEST_F(PlcSimTest, DropClientsClosesOrResetsEveryConnection) {
    const TBytes request = ReadRequest({{0x84, 1, 0, 0x02, 2}});
    std::vector<std::unique_ptr<TRawClient>> clients;
    for (int i = 0; i < 2; ++i) clients.push_back(Connect());
    // DropClients returns how many connections it ended. After an orderly drop each client sees a
    // close and none remain.
    EXPECT_EQ(Server->DropClients(TDropKind::Orderly), 2u);
    for (auto& client : clients) EXPECT_EQ(client->WaitForEnd(), TRawClient::TEnd::Closed);
    EXPECT_EQ(Server->ClientCount(), 0u);

    auto reset = Connect();
    EXPECT_EQ(Server->DropClients(TDropKind::Abortive), 1u);
    // Wine reports a reset as an orderly end.
    const TRawClient::TEnd expected =
        testsupport::PeersSeeResets() ? TRawClient::TEnd::Reset : TRawClient::TEnd::Closed;
    // An abortive drop shows as a reset wherever peers can see resets.
    EXPECT_EQ(reset->WaitForEnd(), expected);

    // The server keeps serving new connections after the drops.
    EXPECT_EQ(Exchange(*Connect(), request).Data().at(0), 0xFF);
}

TEST(PlcSimConfigTest, ListensOnLoopbackOnly) {
    TSimConfig config;
    config.Host = "0.0.0.0";
    TIsoTcpServer server(config);
    // A host other than loopback makes Start fail and leaves an error text in LastError.
    EXPECT_FALSE(server.Start());
    EXPECT_FALSE(server.LastError().empty());
}

}  // namespace
}  // namespace corvane::testing
