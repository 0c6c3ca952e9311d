// The CPU families the simulator plays, seen from the wire: the TSAPs each
// accepts, the PDU it grants, the system status lists it answers (identity,
// operating mode) and the refusals a real one gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RawWire.h"
#include "TestSocket.h"
#include "iso/IsoTcpServer.h"

namespace corvane::testing {
namespace {

using namespace plcsim;
using namespace rawwire;

const TBytes kPg = {0x01, 0x00};  // the library's calling TSAP

// How a client reaches each family with its defaults, and what it then meets.
struct TFamily {
    TCpuFamily Cpu;
    const char* Name;
    // The TSAPs Connect sends for the family: Called differs by family, Calling is kPg except on
    // the 200.
    TBytes Calling, Called;
    // The PDU size granted when the client asks for 960 and none is configured.
    uint16_t Pdu;
    const char* OrderNumber;
    // Compared with the three bytes after 'V' at bytes 24 to 27 of the firmware record.
    uint8_t Firmware[3];
    // Expected at the start of the 32-byte type field of component record 7, padded with zeros.
    const char* ModuleTypeName;
};

// Tests also reach families by position: 0 is the 300, 2 the 1200, 3 the 1500, 4 the LOGO!.
const TFamily kFamilies[] = {
    {TCpuFamily::S7300,
     "300",
     kPg,
     {0x01, 0x02},
     240,
     "6ES7 315-2EH14-0AB0",
     {3, 3, 12},
     "CPU 315-2 PN/DP"},
    {TCpuFamily::S7400,
     "400",
     kPg,
     {0x01, 0x02},
     480,
     "6ES7 414-3XM07-0AB0",
     {6, 0, 3},
     "CPU 414-3"},
    {TCpuFamily::S71200,
     "1200",
     kPg,
     {0x01, 0x01},
     240,
     "6ES7 214-1AG40-0XB0",
     {4, 4, 0},
     "CPU 1214C DC/DC/DC"},
    {TCpuFamily::S71500,
     "1500",
     kPg,
     {0x01, 0x00},
     960,
     "6ES7 516-3AN01-0AB0",
     {2, 8, 3},
     "CPU 1516-3 PN/DP"},
    {TCpuFamily::Logo,
     "logo",
     kPg,
     {0x02, 0x00},
     240,
     "6ED1052-1MD08-0BA0",
     {1, 81, 2},
     "LOGO! 12/24RCE"},
    {TCpuFamily::S7200,
     "200",
     {0x4D, 0x57},
     {0x4D, 0x57},
     240,
     "6ES7 214-2AD23-0XB0",
     {2, 2, 0},
     "CPU 224XP DC/DC/DC"},
};

// 26 bytes, so a 240-byte PDU leaves 214 bytes of list per part, 480 leaves 454 and 960 leaves
// 934.
constexpr size_t kReplyOverhead = 10 + 12 + 4;  // userdata header, reply parameters, item head

TBytes SzlRequest(uint16_t id, uint16_t index) {
    // Id then index, each big-endian: 0x0424 with index 0 gives 0x04, 0x24, 0x00, 0x00.
    TBytes values;
    Put16(values, id);
    Put16(values, index);
    return UserDataRequest(4, 1, values);
}

TBytes SzlFollowUp(uint8_t sequence) {
    // The sequence number from byte 7 of the previous reply's parameters ties the follow-up to its
    // transfer.
    return S7Frame(7, {0x00, 0x01, 0x12, 0x08, 0x12, 0x44, 0x01, sequence, 0x00, 0x00, 0x00, 0x00},
                   {0x0A, 0x00, 0x00, 0x00});
}

TBytes Slice(const TBytes& bytes, size_t from, size_t count) {
    // No bounds check: from + count must not exceed the size.
    return TBytes(bytes.begin() + from, bytes.begin() + from + count);
}

std::string Text(const TBytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// One record of a whole list (SZL header of 8 bytes, then records), by its position.
TBytes Record(const TBytes& list, size_t position) {
    // Bytes 4 and 5 of the header give the record size; for list 0x0011 with 28-byte records,
    // position 2 starts at 8 + 56 = 64.
    const size_t size = static_cast<size_t>(list.at(4) << 8 | list.at(5));
    return Slice(list, 8 + position * size, size);
}

// Start may run several times in one test; assigning Server destroys the previous server before
// the new one starts.
class PlcSimPersonalityTest : public ::testing::Test {
  protected:
    void Start(const TSimConfig& config) {
        Server = std::make_unique<TIsoTcpServer>(config);
        ASSERT_TRUE(Server->Start()) << Server->LastError();
    }
    void Start(TCpuFamily cpu) {
        TSimConfig config;
        config.Cpu = cpu;
        // DB1 of 100 bytes and DB5 of 20.
        config.DataBlocks = {{1, 100}, {5, 20}};
        Start(config);
    }
    // Connected the family's way, setup communication asking for 960 bytes.
    std::unique_ptr<TRawClient> Connect(const TFamily& family) {
        auto client = std::make_unique<TRawClient>(Server->Port());
        TBytes frame;
        EXPECT_TRUE(client->Send(ConnectRequest(family.Calling, family.Called)));
        // The connection confirm is a 22-byte frame; the setup exchange that follows is not
        // checked here.
        EXPECT_TRUE(client->ReceiveFrame(frame) && frame.size() == 22) << family.Name;
        Exchange(*client, SetupRequest(960));
        return client;
    }
    TReply Exchange(TRawClient& client, const TBytes& request) {
        TBytes frame;
        EXPECT_TRUE(client.Send(request));
        EXPECT_TRUE(client.ReceiveFrame(frame));
        return TReply{Tail(frame, 7)};
    }
    // A whole list, asking for its further parts while the replies say more follows.
    // parts receives the number of replies it took.
    TBytes ReadList(TRawClient& client, uint16_t id, size_t& parts) {
        TReply reply = Exchange(client, SzlRequest(id, 0));
        TBytes list;
        // parts counts replies as the loop runs, so it holds the total when the loop returns.
        for (parts = 1;; ++parts) {
            const TBytes param = reply.Param();
            EXPECT_EQ(param.size(), 12u);
            EXPECT_EQ(Slice(param, 0, 7), (TBytes{0x00, 0x01, 0x12, 0x08, 0x12, 0x84, 0x01}));
            EXPECT_EQ(reply.Word(20), 0) << "error word";
            EXPECT_LE(reply.Pdu.size(), Server->Configuration().PduSize);
            const TBytes data = reply.Data();
            EXPECT_EQ(Slice(data, 0, 2), (TBytes{0xFF, 0x09}));
            // Each part's item length covers exactly the bytes after its 4-byte item head, and
            // only those are appended; the list's own header is in the first part only.
            EXPECT_EQ(static_cast<size_t>(data[2] << 8 | data[3]), data.size() - 4);
            list.insert(list.end(), data.begin() + 4, data.end());
            // 0x00 at parameter byte 9 marks the last part; ten parts bound the loop if the server
            // keeps saying more follows.
            if (param[9] == 0x00 || parts == 10) return list;
            EXPECT_EQ(param[9], 0x01);
            // The follow-up carries the sequence number this reply gave at byte 7.
            reply = Exchange(client, SzlFollowUp(param[7]));
        }
    }
    TPlcMemory& Memory() { return Server->Memory(); }

    std::unique_ptr<TIsoTcpServer> Server;
};

TEST_F(PlcSimPersonalityTest, EachFamilyAcceptsItsTsapsAndResetsOthers) {
    if (!testsupport::PeersSeeResets()) GTEST_SKIP() << "resets show as an orderly end here (wine)";
    struct Case {
        TCpuFamily Cpu;
        int Slot;  // the simulator's --slot
        TBytes Calling, Called;
        bool Accepted;
    };
    const Case cases[] = {
        {TCpuFamily::S7300, 2, kPg, {0x01, 0x02}, true},
        {TCpuFamily::S7300, 2, kPg, {0x01, 0x00}, false},
        {TCpuFamily::S7400, 3, kPg, {0x01, 0x03}, true},
        {TCpuFamily::S7400, 3, kPg, {0x01, 0x02}, false},
        {TCpuFamily::S71200, 2, kPg, {0x01, 0x00}, true},
        {TCpuFamily::S71200, 2, kPg, {0x01, 0x01}, true},
        {TCpuFamily::S71200, 2, kPg, {0x01, 0x02}, false},  // its --slot plays no part
        {TCpuFamily::S71200, 2, kPg, {0x02, 0x01}, false},  // rack 1
        {TCpuFamily::S71500, 2, kPg, {0x01, 0x01}, true},
        {TCpuFamily::S71500, 2, kPg, {0x01, 0x03}, false},
        {TCpuFamily::Logo, 2, kPg, {0x02, 0x00}, true},
        {TCpuFamily::Logo, 2, {0x02, 0x00}, {0x02, 0x00}, false},  // LOGO! checks the caller too
        {TCpuFamily::Logo, 2, kPg, {0x01, 0x02}, false},
        {TCpuFamily::Logo, 2, {0x4D, 0x57}, {0x4D, 0x57}, false},
        {TCpuFamily::S7200, 2, {0x4D, 0x57}, {0x4D, 0x57}, true},
        {TCpuFamily::S7200, 2, kPg, {0x4D, 0x57}, true},
        {TCpuFamily::S7200, 2, {0x4D, 0x57}, {0x4D, 0x58}, false},
    };
    // Each case starts its own server with that family and slot.
    for (const Case& c : cases) {
        TSimConfig config;
        config.Cpu = c.Cpu;
        config.Slot = c.Slot;
        Start(config);
        TRawClient client(Server->Port());
        TBytes frame;
        const std::string what = std::string(PersonalityOf(c.Cpu).Option) + " called " +
                                 std::to_string(c.Called[0]) + "." + std::to_string(c.Called[1]);
        ASSERT_TRUE(client.Send(ConnectRequest(c.Calling, c.Called)));
        if (c.Accepted) {
            // An accepted request gets a 22-byte frame with 0xD0 at byte 5; a refused one gets no
            // frame, only a reset.
            EXPECT_TRUE(client.ReceiveFrame(frame) && frame.size() == 22 && frame[5] == 0xD0)
                << what;
        } else {
            EXPECT_EQ(client.WaitForEnd(), TRawClient::TEnd::Reset) << what;
        }
    }
}

TEST_F(PlcSimPersonalityTest, EachFamilyGrantsItsPduSizeUnlessOneIsConfigured) {
    for (const TFamily& family : kFamilies) {
        Start(family.Cpu);
        auto client = Connect(family);
        const TReply reply = Exchange(*client, SetupRequest(960));
        EXPECT_EQ(reply.Word(18), family.Pdu) << family.Name;
        // A read as long as the granted PDU allows, and not a byte more.
        uint16_t most = static_cast<uint16_t>(family.Pdu - 12 - 2 - 4);
        EXPECT_EQ(Exchange(*client, ReadRequest({{0x83, 0, 0, 0x02, most}})).Data()[0], 0xFF)
            << family.Name;
        const TReply tooLong = Exchange(*client, ReadRequest({{0x83, 0, 0, 0x02, ++most}}));
        // One byte more is refused for the whole request, with 0x8500 in the header word at byte
        // 10.
        EXPECT_EQ(tooLong.Word(10), 0x8500) << family.Name;
    }
    TSimConfig config;
    config.Cpu = TCpuFamily::S71500;
    // A configured size wins over the family's: the 1500 then grants 480, not 960.
    config.PduSize = 480;
    Start(config);
    auto client = Connect(kFamilies[3]);
    EXPECT_EQ(Exchange(*client, SetupRequest(960)).Word(18), 480);
}

TEST_F(PlcSimPersonalityTest, ModuleIdentificationNamesOrderNumberHardwareAndFirmware) {
    for (const TFamily& family : kFamilies) {
        Start(family.Cpu);
        auto client = Connect(family);
        size_t parts = 0;
        // One part on every family: 8 + 3 × 28 = 92 bytes.
        const TBytes list = ReadList(*client, 0x0011, parts);
        EXPECT_EQ(parts, 1u) << family.Name;
        ASSERT_EQ(list.size(), 8u + 3 * 28) << family.Name;
        EXPECT_EQ(Slice(list, 0, 8), (TBytes{0x00, 0x11, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x03}));
        const uint8_t indexes[] = {0x01, 0x06, 0x07};  // module, hardware, firmware
        for (size_t i = 0; i < 3; ++i) {
            const TBytes record = Record(list, i);
            EXPECT_EQ(Slice(record, 0, 2), (TBytes{0x00, indexes[i]}));
            std::string order = family.OrderNumber;
            // The order number is padded with spaces to 20 bytes.
            order.resize(20, ' ');
            EXPECT_EQ(Text(Slice(record, 2, 20)), order) << family.Name;
        }
        // The firmware record ends with 'V' and the three firmware bytes.
        EXPECT_EQ(Slice(Record(list, 2), 24, 4),
                  (TBytes{'V', family.Firmware[0], family.Firmware[1], family.Firmware[2]}))
            << family.Name;
    }
}

// Ten records of 34 bytes do not fit a PDU of 240 bytes: the second part comes on
// the follow-up request and carries the rest of the list, with no header of its own.
TEST_F(PlcSimPersonalityTest, ComponentIdentificationComesInPartsWhereThePduIsSmall) {
    for (const TFamily& family : kFamilies) {
        Start(family.Cpu);
        auto client = Connect(family);
        size_t parts = 0;
        const TBytes list = ReadList(*client, 0x001C, parts);
        ASSERT_EQ(list.size(), 8u + 10 * 34) << family.Name;
        // With a 240-byte PDU, 348 bytes at 214 per part take 2 parts; with 480 or 960, one.
        const size_t room = family.Pdu - kReplyOverhead;
        EXPECT_EQ(parts, (list.size() + room - 1) / room) << family.Name;
        EXPECT_EQ(Slice(list, 0, 8), (TBytes{0x00, 0x1C, 0x00, 0x00, 0x00, 0x22, 0x00, 0x0A}));
        const std::string typeName = family.ModuleTypeName;
        TBytes expected(32, 0);
        std::copy(typeName.begin(), typeName.end(), expected.begin());
        bool typeFound = false;
        bool serialFound = false;
        for (size_t i = 0; i < 10; ++i) {
            const TBytes record = Record(list, i);
            // Record 7 must hold the type name padded with zeros to 32 bytes; record 5 must start
            // with "S ".
            if (record[1] == 7) typeFound = Slice(record, 2, 32) == expected;
            if (record[1] == 5) serialFound = record[2] == 'S' && record[3] == ' ';
        }
        EXPECT_TRUE(typeFound && serialFound) << family.Name;
    }
}

TEST_F(PlcSimPersonalityTest, FollowUpsOfAnotherOrAFinishedTransferAreRefused) {
    Start(TCpuFamily::S7300);
    auto client = Connect(kFamilies[0]);
    TReply first = Exchange(*client, SzlRequest(0x001C, 0));
    const uint8_t sequence = first.Param()[7];
    ASSERT_EQ(first.Param()[9], 0x01);
    // A follow-up under another sequence number is refused with 0x8104 and the four bytes 0x0A, 0,
    // 0, 0, without ending the transfer.
    TReply wrong = Exchange(*client, SzlFollowUp(static_cast<uint8_t>(sequence + 1)));
    EXPECT_EQ(wrong.Word(20), 0x8104);
    EXPECT_EQ(wrong.Data(), (TBytes{0x0A, 0x00, 0x00, 0x00}));
    TReply last = Exchange(*client, SzlFollowUp(sequence));  // still served after the wrong one
    EXPECT_EQ(last.Word(20), 0);
    EXPECT_EQ(last.Param()[9], 0x00);
    // What the first part's 214 bytes left of the 348-byte list, 134 bytes, plus the 4-byte item
    // head: 138.
    EXPECT_EQ(last.Data().size(), 4u + 348 - (240 - kReplyOverhead));
    // The transfer is finished, so its sequence number is now refused.
    EXPECT_EQ(Exchange(*client, SzlFollowUp(sequence)).Word(20), 0x8104);
    // A new read starts a new transfer under a new sequence number.
    first = Exchange(*client, SzlRequest(0x001C, 0));
    EXPECT_NE(first.Param()[7], sequence);
    EXPECT_EQ(first.Param()[9], 0x01);
}

TEST_F(PlcSimPersonalityTest, UnknownListsAndIndexesAreRefusedWithTheirErrorWords) {
    Start(TCpuFamily::S71200);
    auto client = Connect(kFamilies[2]);
    struct Case {
        uint16_t Id, Index, Error;
    };
    // Unknown list ids give 0xD401; a known list with an unknown index gives 0xD402; each answer
    // is marked last and carries no list.
    for (const Case& c : {Case{0x0012, 0, 0xD401}, Case{0x0F11, 0, 0xD401}, Case{0x0011, 1, 0xD402},
                          Case{0x0424, 0x0100, 0xD402}}) {
        const TReply reply = Exchange(*client, SzlRequest(c.Id, c.Index));
        EXPECT_EQ(Slice(reply.Param(), 4, 3), (TBytes{0x12, 0x84, 0x01}));
        EXPECT_EQ(reply.Param()[9], 0x00);
        EXPECT_EQ(reply.Word(20), c.Error) << std::hex << c.Id << " " << c.Index;
        EXPECT_EQ(reply.Data(), (TBytes{0x0A, 0x00, 0x00, 0x00}));
    }
}

TEST_F(PlcSimPersonalityTest, OperatingModeListFollowsTheCpu) {
    for (const TFamily& family : kFamilies) {
        TSimConfig config;
        config.Cpu = family.Cpu;
        // Only the 400 starts in stop, so both starting modes are checked.
        config.StartInStop = family.Cpu == TCpuFamily::S7400;
        Start(config);
        auto client = Connect(family);
        size_t parts = 0;
        TBytes list = ReadList(*client, 0x0424, parts);
        ASSERT_EQ(list.size(), 8u + 20) << family.Name;
        EXPECT_EQ(Slice(list, 0, 8), (TBytes{0x04, 0x24, 0x00, 0x00, 0x00, 0x14, 0x00, 0x01}));
        // Byte 3 of the single record: 0x04 in stop, 0x08 in run.
        EXPECT_EQ(list[8 + 3], config.StartInStop ? 0x04 : 0x08) << family.Name;
        // The mode is switched on the running server and read again on the same connection.
        Server->Cpu().SetMode(config.StartInStop ? TCpuMode::Run : TCpuMode::Stop);
        list = ReadList(*client, 0x0424, parts);
        EXPECT_EQ(list.at(8 + 3), config.StartInStop ? 0x08 : 0x04) << family.Name;
    }
}

TEST_F(PlcSimPersonalityTest, WithoutPutGetAccessReadsAndWritesAreRefusedInTheHeader) {
    for (const TFamily& family : kFamilies) {
        TSimConfig config;
        config.Cpu = family.Cpu;
        config.DataBlocks = {{1, 100}};
        config.PutGetAccess = false;
        Start(config);
        auto client = Connect(family);
        // Only the 1200 and 1500 refuse; the other families ignore the setting.
        const bool refuses = family.Cpu == TCpuFamily::S71200 || family.Cpu == TCpuFamily::S71500;
        const TReply read = Exchange(*client, ReadRequest({{0x84, 1, 0, 0x02, 2}}));
        const TReply write = Exchange(
            *client, WriteRequest({{0x84, 1, 0, 0x02, 1}}, {0x00, 0x04, 0x00, 0x08, 0x5A}));
        if (refuses) {
            EXPECT_EQ(read.Word(10), 0x8104) << family.Name;
            // A refused request keeps only the function and a zero item count in its parameters,
            // and carries no data.
            EXPECT_EQ(read.Param(), (TBytes{0x04, 0x00}));
            EXPECT_TRUE(read.Data().empty());
            EXPECT_EQ(write.Word(10), 0x8104) << family.Name;
            EXPECT_EQ(write.Param(), (TBytes{0x05, 0x00}));
        } else {  // the setting does not exist there
            EXPECT_EQ(read.Word(10), 0) << family.Name;
            EXPECT_EQ(write.Data(), (TBytes{0xFF})) << family.Name;
        }
        std::vector<uint8_t> stored;
        Memory().GetBytes(0x84, 1, 0, 1, stored);
        // The write of 0x5A reaches DB1 byte 0 only where it was not refused.
        EXPECT_EQ(stored, (std::vector<uint8_t>{static_cast<uint8_t>(refuses ? 0x00 : 0x5A)}));
        // Identification still answers, as it does on a real one.
        size_t parts = 0;
        // Identification lists are served while reads and writes are refused.
        EXPECT_EQ(ReadList(*client, 0x0011, parts).size(), 8u + 3 * 28);
    }
    // Permitted while a client is connected: its next read is served.
    TSimConfig config;
    config.Cpu = TCpuFamily::S71500;
    config.PutGetAccess = false;
    Start(config);
    auto client = Connect(kFamilies[3]);
    EXPECT_EQ(Exchange(*client, ReadRequest({{0x83, 0, 0, 0x02, 2}})).Word(10), 0x8104);
    // The change applies at once to the connection already open.
    Server->Cpu().SetPutGetAllowed(true);
    EXPECT_EQ(Exchange(*client, ReadRequest({{0x83, 0, 0, 0x02, 2}})).Word(10), 0);
}

TEST_F(PlcSimPersonalityTest, OptimisedDataBlockIsOutOfRangeForEachItem) {
    for (TCpuFamily cpu : {TCpuFamily::S71200, TCpuFamily::S71500, TCpuFamily::S7300}) {
        TSimConfig config;
        config.Cpu = cpu;
        config.DataBlocks = {{1, 100}, {5, 20}};
        config.OptimizedDbs = {5};
        Start(config);
        auto client = Connect(cpu == TCpuFamily::S7300 ? kFamilies[0] : kFamilies[2]);
        // The return code of each DB5 item: 0x05 on the 1200 and 1500, 0xFF on the 300.
        const uint8_t code = cpu == TCpuFamily::S7300 ? 0xFF : 0x05;  // a 300 has no such blocks
        const TReply read =
            Exchange(*client, ReadRequest({{0x84, 1, 0, 0x02, 2}, {0x84, 5, 0, 0x02, 2}}));
        const TBytes data = read.Data();
        EXPECT_EQ(data[0], 0xFF);
        // The DB1 item takes 6 bytes (4 of head and 2 values), so DB5's return code is at byte 6.
        EXPECT_EQ(data.at(6), code);
        const TReply write = Exchange(
            *client,
            WriteRequest({{0x84, 5, 0, 0x02, 1}, {0x84, 1, 0, 0x02, 1}},
                         {0x00, 0x04, 0x00, 0x08, 0x11, 0x00, 0x00, 0x04, 0x00, 0x08, 0x22}));
        // Write return codes follow the item order: DB5 first, then DB1.
        EXPECT_EQ(write.Data(), (TBytes{code, 0xFF}));
        std::vector<uint8_t> stored;
        Memory().GetBytes(0x84, 5, 0, 1, stored);
        // Only the 300 stores 0x11 into DB5.
        EXPECT_EQ(stored[0], cpu == TCpuFamily::S7300 ? 0x11 : 0x00);
    }
    // Server still holds the 300; marking DB5 as optimised at run time changes nothing there.
    Server->Cpu().SetDbOptimized(5, true);  // the S7-300 of the last round: still no such blocks
    auto client = Connect(kFamilies[0]);
    EXPECT_EQ(Exchange(*client, ReadRequest({{0x84, 5, 0, 0x02, 2}})).Data()[0], 0xFF);
}

TEST_F(PlcSimPersonalityTest, LogoServesItsVMemoryAsDb1AndNoOtherBlock) {
    TSimConfig config;
    config.Cpu = TCpuFamily::Logo;
    Start(config);
    // Without configured blocks the LOGO! gets a DB1 of 850 bytes.
    EXPECT_EQ(Memory().DbLength(1), 850);
    ASSERT_EQ(Memory().SetBytes(0x84, 1, 10, {0xAB, 0xCD}), TAccessResult::Ok);
    auto client = Connect(kFamilies[4]);
    // Bit address 10 * 8 = 80 for byte 10.
    TBytes data = Exchange(*client, ReadRequest({{0x84, 1, 10 * 8, 0x02, 2}})).Data();
    EXPECT_EQ(data, (TBytes{0xFF, 0x04, 0x00, 0x10, 0xAB, 0xCD}));
    data =
        Exchange(*client, ReadRequest({{0x84, 2, 0, 0x02, 2}, {0x84, 1, 849 * 8, 0x02, 2}})).Data();
    // Two refused items of four bytes each: DB2 gets 0x0A, and 2 bytes from byte 849, running past
    // the 850-byte DB1, get 0x05.
    EXPECT_EQ(data, (TBytes{0x0A, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00}));

    // Blocks other than DB1 in the configuration do not exist on a LOGO!.
    config.DataBlocks = {{1, 100}, {2, 10}};
    Start(config);
    // A configured DB1 keeps its configured length.
    EXPECT_EQ(Memory().DbLength(1), 100);
    EXPECT_EQ(Memory().DbLength(2), -1);
    // FamilyMismatch reports that this configuration does not suit the family.
    EXPECT_NE(FamilyMismatch(config), "");
}

}  // namespace
}  // namespace corvane::testing
