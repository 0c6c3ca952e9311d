// The system status list services against a scripted PLC: the requests on the
// wire, lists in one part and in several, the PLC's error words, and replies
// whose lengths do not add up.
#include <gtest/gtest.h>

#include <string>

#include "unit/FakeTransport.h"

namespace corvane::testing {
namespace {

TBytes Word(uint16_t value) {
    return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// Reply parameters of one part: sequence number, whether more follows, error word.
TBytes PartParams(uint8_t sequence, bool more, uint16_t errorWord = 0) {
    return Cat({{0x00, 0x01, 0x12, 0x08, 0x12, 0x84, 0x01, sequence, 0x00,
                 static_cast<uint8_t>(more ? 0x01 : 0x00)},
                Word(errorWord)});
}

// An octet-string data item of the reply.
TBytes OctetItem(const TBytes& values) {
    return Cat({{0xFF, 0x09}, Word(static_cast<uint16_t>(values.size())), values});
}

TBytes SzlHeader(uint16_t id, uint16_t recordLength, uint16_t recordCount) {
    return Cat({Word(id), Word(0x0000), Word(recordLength), Word(recordCount)});
}

// A reply with the whole list in one part.
TBytes WholeList(const TBytes& header, const TBytes& records) {
    return UserDataPdu(PartParams(0x00, false), OctetItem(Cat({header, records})));
}

// A text padded to width with pad.
TBytes Padded(const std::string& text, size_t width, uint8_t pad) {
    TBytes bytes(text.begin(), text.end());
    bytes.resize(width, pad);
    return bytes;
}

// Module identification: index, order number, module type, two version words.
TBytes ModuleRecord(uint16_t index, const std::string& orderNumber, const TBytes& version) {
    return Cat({Word(index), Padded(orderNumber, 20, ' '), Word(0x0000), version});
}

TBytes ComponentRecord(uint16_t index, const std::string& text) {
    return Cat({Word(index), Padded(text, 32, 0x00)});
}

const TBytes kModuleRecords =
    Cat({ModuleRecord(0x0001, "6ES7 315-2EH14-0AB0", {0x00, 0x04, 0x00, 0x01}),
         ModuleRecord(0x0006, "6ES7 315-2EH14-0AB0", {0x00, 0x04, 0x00, 0x01}),
         ModuleRecord(0x0007, "", {'V', 0x03, 0x03, 0x0C})});  // firmware V3.3.12
const TBytes kComponentRecords = Cat(
    {ComponentRecord(1, "Plant north"), ComponentRecord(2, "PLC_1"), ComponentRecord(3, "Line 3"),
     ComponentRecord(5, "S C-X4U421302009"), ComponentRecord(7, "CPU 315-2 PN/DP")});

TBytes ModuleList() {
    return WholeList(SzlHeader(0x0011, 28, 3), kModuleRecords);
}
TBytes ComponentList() {
    return WholeList(SzlHeader(0x001C, 34, 5), kComponentRecords);
}
TBytes ModeList(uint8_t mode) {
    return WholeList(SzlHeader(0x0424, 20, 1), Cat({{0x43, 0x02, 0xFF, mode}, TBytes(16, 0x00)}));
}

// A request without its PDU reference, which is new for every request.
TBytes Unreferenced(TBytes pdu) {
    pdu[4] = pdu[5] = 0;
    return pdu;
}

// The read request of a list: userdata header, parameters, id and index.
TBytes ReadRequest(uint16_t id) {
    return Cat({{0x32, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08},
                {0x00, 0x01, 0x12, 0x04, 0x11, 0x44, 0x01, 0x00},
                {0xFF, 0x09, 0x00, 0x04},
                Word(id),
                Word(0x0000)});
}

// The request for the next part after the part of sequence number sequence.
TBytes NextPartRequest(uint8_t sequence) {
    return Cat({{0x32, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x04},
                {0x00, 0x01, 0x12, 0x08, 0x12, 0x44, 0x01, sequence, 0x00, 0x00, 0x00, 0x00},
                {0x0A, 0x00, 0x00, 0x00}});
}

class PlexaSzlServicesTest : public ::testing::Test {
  protected:
    // An identity record the services must leave alone when they fail.
    static CvCpuIdentity Untouched() {
        CvCpuIdentity identity{};
        identity.FirmwareMajor = 99;
        identity.OrderNumber[0] = 'x';
        return identity;
    }

    TFakeTransport Plc;
};

TEST_F(PlexaSzlServicesTest, IdentityFromBothLists) {
    Plc.QueueReply(ModuleList());
    Plc.QueueReply(ComponentList());
    CvCpuIdentity identity = Untouched();
    ASSERT_EQ(0, Plc.ReadCpuIdentity(&identity));

    ASSERT_EQ(2u, Plc.Requests.size());
    EXPECT_EQ(ReadRequest(0x0011), Unreferenced(Plc.Requests[0]));
    EXPECT_EQ(ReadRequest(0x001C), Unreferenced(Plc.Requests[1]));
    EXPECT_STREQ("6ES7 315-2EH14-0AB0", identity.OrderNumber);
    EXPECT_EQ(3, identity.FirmwareMajor);
    EXPECT_EQ(3, identity.FirmwareMinor);
    EXPECT_EQ(12, identity.FirmwarePatch);
    EXPECT_STREQ("Plant north", identity.StationName);
    EXPECT_STREQ("PLC_1", identity.ModuleName);
    EXPECT_STREQ("S C-X4U421302009", identity.SerialNumber);
    EXPECT_STREQ("CPU 315-2 PN/DP", identity.ModuleTypeName);
}

// Texts that fill their whole width keep every character and still end in a
// zero; records the CPU leaves out leave their fields empty.
TEST_F(PlexaSzlServicesTest, FullWidthTextsAndMissingRecords) {
    const std::string longest(32, 'N');
    Plc.QueueReply(WholeList(SzlHeader(0x0011, 28, 1),
                             ModuleRecord(0x0001, "6ES7214-1AG40-0XB0XY", {0, 0, 0, 0})));
    Plc.QueueReply(WholeList(SzlHeader(0x001C, 34, 1), ComponentRecord(2, longest)));
    CvCpuIdentity identity = Untouched();
    ASSERT_EQ(0, Plc.ReadCpuIdentity(&identity));
    EXPECT_STREQ("6ES7214-1AG40-0XB0XY", identity.OrderNumber);
    EXPECT_EQ(longest, identity.ModuleName);
    EXPECT_STREQ("", identity.StationName);
    EXPECT_EQ(0, identity.FirmwareMajor);
}

TEST_F(PlexaSzlServicesTest, ModeOfTheOperatingModeList) {
    const struct {
        uint8_t Wire;
        int32_t Mode;
    } cases[] = {{0x08, CV_CPU_MODE_RUN},     {0x04, CV_CPU_MODE_STOP},
                 {0x03, CV_CPU_MODE_STOP},    {0x05, CV_CPU_MODE_STARTUP},
                 {0x00, CV_CPU_MODE_UNKNOWN}, {0x09, CV_CPU_MODE_UNKNOWN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Wire));
        Plc.Requests.clear();
        Plc.QueueReply(ModeList(c.Wire));
        int32_t mode = -7;
        ASSERT_EQ(0, Plc.ReadCpuMode(&mode));
        EXPECT_EQ(c.Mode, mode);
        ASSERT_EQ(1u, Plc.Requests.size());
        EXPECT_EQ(ReadRequest(0x0424), Unreferenced(Plc.Requests[0]));
    }
}

// A list that does not fit one PDU comes in parts: each further part is asked
// for with the sequence number of the one before, and the parts are joined.
TEST_F(PlexaSzlServicesTest, ListInParts) {
    const TBytes all = kComponentRecords;  // 170 bytes
    const TBytes first(all.begin(), all.begin() + 60);
    const TBytes second(all.begin() + 60, all.begin() + 150);
    const TBytes third(all.begin() + 150, all.end());
    Plc.QueueReply(ModuleList());
    Plc.QueueReply(
        UserDataPdu(PartParams(0x21, true), OctetItem(Cat({SzlHeader(0x001C, 34, 5), first}))));
    Plc.QueueReply(UserDataPdu(PartParams(0x22, true), OctetItem(second)));
    Plc.QueueReply(UserDataPdu(PartParams(0x23, false), OctetItem(third)));
    CvCpuIdentity identity{};
    ASSERT_EQ(0, Plc.ReadCpuIdentity(&identity));

    ASSERT_EQ(4u, Plc.Requests.size());
    EXPECT_EQ(NextPartRequest(0x21), Unreferenced(Plc.Requests[2]));
    EXPECT_EQ(NextPartRequest(0x22), Unreferenced(Plc.Requests[3]));
    EXPECT_STREQ("Plant north", identity.StationName);
    EXPECT_STREQ("PLC_1", identity.ModuleName);  // across the first two parts
    EXPECT_STREQ("S C-X4U421302009", identity.SerialNumber);
    EXPECT_STREQ("CPU 315-2 PN/DP", identity.ModuleTypeName);  // across the last two

    TSzlList list;
    Plc.QueueReply(UserDataPdu(PartParams(0x05, true), OctetItem(SzlHeader(0x0424, 20, 1))));
    Plc.QueueReply(
        UserDataPdu(PartParams(0x06, false), OctetItem(Cat({{0, 0, 0, 0x08}, TBytes(16, 0)}))));
    ASSERT_EQ(0, Plc.ReadSzl(0x0424, 0, list)) << "a first part of the header alone";
    EXPECT_EQ(20u, list.Records.size());
}

// The PLC's refusal of a list is the result, whichever list it refuses, and
// the caller's record stays as it was.
TEST_F(PlexaSzlServicesTest, ErrorWordsOfThePlc) {
    const TBytes refused = UserDataPdu(PartParams(0x00, false, 0xD401), {0x0A, 0x00, 0x00, 0x00});
    const TBytes badIndex = UserDataPdu(PartParams(0x00, false, 0xD402), {0x0A, 0x00, 0x00, 0x00});

    CvCpuIdentity identity = Untouched();
    Plc.QueueReply(refused);
    EXPECT_EQ(0xD401, Plc.ReadCpuIdentity(&identity));
    EXPECT_EQ(1u, Plc.Requests.size()) << "the second list is not asked for";

    Plc.QueueReply(ModuleList());
    Plc.QueueReply(badIndex);
    EXPECT_EQ(0xD402, Plc.ReadCpuIdentity(&identity));
    EXPECT_EQ(99, identity.FirmwareMajor);
    EXPECT_EQ('x', identity.OrderNumber[0]);

    // Refused in a later part.
    Plc.QueueReply(UserDataPdu(PartParams(0x01, true), OctetItem(SzlHeader(0x0424, 20, 1))));
    Plc.QueueReply(UserDataPdu(PartParams(0x02, false, 0xD401), {0x0A, 0x00, 0x00, 0x00}));
    int32_t mode = 77;
    EXPECT_EQ(0xD401, Plc.ReadCpuMode(&mode));
    EXPECT_EQ(77, mode);
}

struct TMalformedCase {
    const char* Name;
    std::vector<TBytes> Replies;
    int Result;
};

// Lengths that do not add up are refused, never read past: the item's own
// length beyond the data block (the codec's 1004), and in the list a header
// cut short, fewer or more record bytes than the header states, records too
// short for the list's format, a part that brings nothing but promises more.
TEST_F(PlexaSzlServicesTest, MalformedListsAreRefused) {
    const TBytes mode = Cat({{0, 0, 0, 0x08}, TBytes(16, 0)});
    const TMalformedCase cases[] = {
        {"item longer than the data",
         {UserDataPdu(PartParams(0, false),
                      Cat({{0xFF, 0x09, 0x00, 0x30}, SzlHeader(0x0424, 20, 1), mode}))},
         CV_ERR_SHORT_PACKET},
        {"header cut short",
         {UserDataPdu(PartParams(0, false), OctetItem({0x04, 0x24, 0x00, 0x00, 0x00, 0x14}))},
         CV_ERR_NO_DATA},
        {"no values", {UserDataPdu(PartParams(0, false), OctetItem({}))}, CV_ERR_NO_DATA},
        {"fewer record bytes than stated",
         {WholeList(SzlHeader(0x0424, 20, 2), mode)},
         CV_ERR_NO_DATA},
        {"more record bytes than stated",
         {WholeList(SzlHeader(0x0424, 20, 1), Cat({mode, {0x00}}))},
         CV_ERR_NO_DATA},
        {"no record", {WholeList(SzlHeader(0x0424, 20, 0), {})}, CV_ERR_NO_DATA},
        {"record too short for the mode",
         {WholeList(SzlHeader(0x0424, 3, 1), {0, 0, 0})},
         CV_ERR_NO_DATA},
        {"a list beyond any CPU's",
         {WholeList(SzlHeader(0x0424, 0xFFFF, 2), mode)},
         CV_ERR_NO_DATA},
        {"later part beyond the stated bytes",
         {UserDataPdu(PartParams(1, true),
                      OctetItem(Cat({SzlHeader(0x0424, 20, 1), TBytes(12, 0)}))),
          UserDataPdu(PartParams(2, false), OctetItem(TBytes(9, 0)))},
         CV_ERR_NO_DATA},
        {"last part short of the stated bytes",
         {UserDataPdu(PartParams(1, true),
                      OctetItem(Cat({SzlHeader(0x0424, 20, 1), TBytes(12, 0)}))),
          UserDataPdu(PartParams(2, false), OctetItem(TBytes(7, 0)))},
         CV_ERR_NO_DATA},
        {"empty part promising more",
         {UserDataPdu(PartParams(1, true), OctetItem(SzlHeader(0x0424, 20, 1))),
          UserDataPdu(PartParams(2, true), OctetItem({}))},
         CV_ERR_NO_DATA},
        {"item without values",
         {UserDataPdu(PartParams(0, false), {0x0A, 0x00, 0x00, 0x00})},
         CV_ITEM_NOT_AVAILABLE},
    };
    for (const TMalformedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Plc.Replies.clear();
        Plc.Requests.clear();
        for (const TBytes& reply : c.Replies) Plc.QueueReply(reply);
        int32_t read = 77;
        EXPECT_EQ(c.Result, Plc.ReadCpuMode(&read));
        EXPECT_EQ(77, read);
        EXPECT_EQ(c.Replies.size(), Plc.Requests.size());
    }

    // Records shorter than the identification lists' formats.
    CvCpuIdentity identity = Untouched();
    Plc.QueueReply(WholeList(SzlHeader(0x0011, 27, 1), TBytes(27, 0x20)));
    EXPECT_EQ(CV_ERR_NO_DATA, Plc.ReadCpuIdentity(&identity));
    Plc.QueueReply(ModuleList());
    Plc.QueueReply(WholeList(SzlHeader(0x001C, 33, 1), TBytes(33, 0x41)));
    EXPECT_EQ(CV_ERR_NO_DATA, Plc.ReadCpuIdentity(&identity));
    EXPECT_EQ(99, identity.FirmwareMajor);
}

TEST_F(PlexaSzlServicesTest, NullRecordsAndNoConnection) {
    Plc.QueueReply(ModeList(0x08));
    EXPECT_EQ(CV_ERR_BAD_RECORD, Plc.ReadCpuMode(nullptr));
    EXPECT_EQ(CV_ERR_BAD_RECORD, Plc.ReadCpuIdentity(nullptr));
    EXPECT_TRUE(Plc.Requests.empty());

    // Unlike the clock's -1, a list read that found no connection gives 1000.
    Plc.SetConnected(false);
    Plc.SetRetries(1);
    int32_t mode = 0;
    EXPECT_EQ(CV_ERR_NO_EXCHANGE, Plc.ReadCpuMode(&mode));
    EXPECT_EQ(1, Plc.ConnectCalls);
    CvCpuIdentity identity{};
    EXPECT_EQ(CV_ERR_NO_EXCHANGE, Plc.ReadCpuIdentity(&identity));
    EXPECT_TRUE(Plc.Requests.empty());
}

}  // namespace
}  // namespace corvane::testing
