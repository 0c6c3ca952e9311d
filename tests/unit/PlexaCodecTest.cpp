/*
 * Checks the request PDUs the driver builds and how it parses and judges replies, all through
 * TFakeTransport, which records each sent PDU in Requests and hands back replies queued with
 * QueueReply. Request tests compare whole PDUs, or the item and data blocks cut out by SentItem
 * and SentData. Builder tests call PrepareWriteRequest, AttachRequest, InitPdu and the append
 * functions directly on a TPlexaPdu. Reply tests place bytes in the receive buffer through Parse
 * and set the received length. They then run ParseReply and the Check functions, including
 * truncated and overlong replies that must come back as short packets.
 */
#include <gtest/gtest.h>

#include "unit/FakeTransport.h"

namespace corvane::testing {
namespace {

// A job header is 10 bytes. In the 24-byte read request below, bytes 10 and 11 follow it and the
// 12-byte item fills bytes 12 to 23.
constexpr size_t kJobHeader = 10;
constexpr size_t kItemPos = kJobHeader + 2;  // after function and item count

TBytes Slice(const TBytes& bytes, size_t from, size_t length) {
    // Returns empty when the range runs past the end, so a request that is too short fails the
    // comparison instead of reading outside it.
    if (from + length > bytes.size()) return {};
    return TBytes(bytes.begin() + static_cast<long>(from),
                  bytes.begin() + static_cast<long>(from + length));
}

TBytes SentItem(const TBytes& request) {
    return Slice(request, kItemPos, kVarItemLength);
}

TBytes SentData(const TBytes& request) {
    const size_t dataPos = kItemPos + kVarItemLength;
    // With a single item, everything after it is the data block: its 4-byte header, the values and
    // any fill byte.
    return Slice(request, dataPos, request.size() - dataPos);
}

class PlexaCodecTest : public ::testing::Test {
  protected:
    TFakeTransport Plc;
};

TEST_F(PlexaCodecTest, ReadRequestPduOfTwoBytesOfDataBlock5) {
    // The reply's data item carries two bytes (length 0x10 in bits), which end up in buffer.
    Plc.QueueReply(ReadReply({0xFF, 0x04, 0x00, 0x10, 0x01, 0x02}));
    uint8_t buffer[2] = {};
    ASSERT_EQ(0, Plc.ReadArea(3, 5, 10, 2, buffer));
    // Bytes 6 and 7 hold the parameter length 0x0E, which is 2 bytes of function and count plus
    // the 12-byte item. Start 10 is sent as 0x50, which is 10 times 8.
    ASSERT_EQ(1u, Plc.Requests.size());
    // PDU reference 1: the first request of this driver.
    const TBytes expected = {0x32, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x0E,
                             0x00, 0x00, 0x04, 0x01, 0x12, 0x0A, 0x10, 0x02,
                             0x00, 0x02, 0x00, 0x05, 0x84, 0x00, 0x00, 0x50};
    EXPECT_EQ(expected, Plc.Requests[0]);
    // The PDU sits at the driver's send offset; the framing bytes before it stay the driver's.
    EXPECT_EQ(0x32, Plc.PlcFrame.SendBuffer[7]);
}

struct TReadItemCase {
    const char* Name;
    int32_t CpuType;
    int32_t Area;
    bool Bits;
    int32_t Start;
    int32_t Count;
    int32_t DbNumber;
    TBytes Item;
};

TEST_F(PlexaCodecTest, ReadItemsFollowAreaAndCpuFamily) {
    // The item's last three bytes carry the start. Byte areas send start times 8: 0x12345 becomes
    // 0x091A28 and 2 becomes 0x10. Bit reads and counter or timer elements send the number as
    // given (15, 3, 9). The CPU type changes the counter and timer codes, and the raw code 0x1C
    // gives the same item as area 4 on CPU type 2.
    const TReadItemCase cases[] = {
        {"db bytes",
         2,
         3,
         false,
         0,
         4,
         10,
         {0x12, 0x0A, 0x10, 0x02, 0x00, 0x04, 0x00, 0x0A, 0x84, 0x00, 0x00, 0x00}},
        {"counter S7-200",
         1,
         4,
         false,
         3,
         1,
         0,
         {0x12, 0x0A, 0x10, 0x1E, 0x00, 0x01, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x03}},
        {"counter S7-300",
         2,
         4,
         false,
         3,
         1,
         0,
         {0x12, 0x0A, 0x10, 0x1C, 0x00, 0x01, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x03}},
        {"timer S7-200",
         1,
         5,
         false,
         9,
         2,
         0,
         {0x12, 0x0A, 0x10, 0x1F, 0x00, 0x02, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x09}},
        {"timer S7-300",
         2,
         5,
         false,
         9,
         2,
         0,
         {0x12, 0x0A, 0x10, 0x1D, 0x00, 0x02, 0x00, 0x00, 0x1D, 0x00, 0x00, 0x09}},
        {"raw counter code",
         2,
         0x1C,
         false,
         3,
         1,
         0,
         {0x12, 0x0A, 0x10, 0x1C, 0x00, 0x01, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x03}},
        {"bit 7 of marker byte 1",
         2,
         2,
         true,
         15,
         1,
         0,
         {0x12, 0x0A, 0x10, 0x01, 0x00, 0x01, 0x00, 0x00, 0x83, 0x00, 0x00, 0x0F}},
        {"analog outputs (area 7)",
         1,
         7,
         false,
         2,
         1,
         0,
         {0x12, 0x0A, 0x10, 0x04, 0x00, 0x01, 0x00, 0x00, 0x07, 0x00, 0x00, 0x10}},
        {"inputs, 24-bit address",
         2,
         0,
         false,
         0x12345,
         1,
         0,
         {0x12, 0x0A, 0x10, 0x02, 0x00, 0x01, 0x00, 0x00, 0x81, 0x09, 0x1A, 0x28}},
    };
    for (const TReadItemCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeTransport plc;
        plc.SetCpuType(c.CpuType);
        // Only the request is inspected, so a null buffer is passed, no reply is queued and the
        // result is ignored.
        if (c.Bits) {
            plc.ReadAreaBits(c.Area, c.DbNumber, c.Start, c.Count, nullptr);
        } else {
            plc.ReadArea(c.Area, c.DbNumber, c.Start, c.Count, nullptr);
        }
        ASSERT_FALSE(plc.Requests.empty());
        EXPECT_EQ(c.Item, SentItem(plc.Requests[0]));
    }
}

struct TWriteItemCase {
    const char* Name;
    int32_t Area;
    bool Bits;
    int32_t Start;
    TBytes Values;
    TBytes Item;
    TBytes Data;
};

TEST_F(PlexaCodecTest, WriteItemsCarryDataItemWithFillByte) {
    // Each data block is 0x00, a transport code, a 16-bit length and the values, with a 0x00 fill
    // after an odd count. One byte gives length 8 and six bytes in all. Two bytes give 16 with no
    // fill. Three give 0x18 and a fill. A bit write uses code 0x03 and length 1.
    const TWriteItemCase cases[] = {
        {"one flag byte",
         2,
         false,
         100,
         {0xAB},
         {0x12, 0x0A, 0x10, 0x02, 0x00, 0x01, 0x00, 0x00, 0x83, 0x00, 0x03, 0x20},
         {0x00, 0x04, 0x00, 0x08, 0xAB, 0x00}},
        {"three bytes",
         3,
         false,
         0,
         {1, 2, 3},
         {0x12, 0x0A, 0x10, 0x02, 0x00, 0x03, 0x00, 0x07, 0x84, 0x00, 0x00, 0x00},
         {0x00, 0x04, 0x00, 0x18, 1, 2, 3, 0x00}},
        {"two bytes, no fill",
         1,
         false,
         1,
         {1, 2},
         {0x12, 0x0A, 0x10, 0x02, 0x00, 0x02, 0x00, 0x07, 0x82, 0x00, 0x00, 0x08},
         {0x00, 0x04, 0x00, 0x10, 1, 2}},
        {"one bit",
         2,
         true,
         15,
         {0x01},
         {0x12, 0x0A, 0x10, 0x01, 0x00, 0x01, 0x00, 0x07, 0x83, 0x00, 0x00, 0x0F},
         {0x00, 0x03, 0x00, 0x01, 0x01, 0x00}},
        {"counter word, by element number",
         4,
         false,
         3,
         {0x01, 0x23},
         {0x12, 0x0A, 0x10, 0x1C, 0x00, 0x01, 0x00, 0x07, 0x1C, 0x00, 0x00, 0x03},
         {0x00, 0x04, 0x00, 0x10, 0x01, 0x23}},
        {"area 7, length in words",
         7,
         false,
         2,
         {1, 2, 3},
         {0x12, 0x0A, 0x10, 0x04, 0x00, 0x02, 0x00, 0x07, 0x07, 0x00, 0x00, 0x10},
         {0x00, 0x04, 0x00, 0x18, 1, 2, 3, 0x00}},
    };
    for (const TWriteItemCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeTransport plc;
        plc.QueueReply(WriteReply(0xFF));
        const int32_t count = static_cast<int32_t>(c.Values.size());
        const int result =
            c.Bits ? plc.WriteAreaBits(c.Area, 7, c.Start, count, c.Values.data())
                   : plc.WriteArea(c.Area, c.Area == 2 ? 0 : 7, c.Start, count, c.Values.data());
        EXPECT_EQ(0, result);
        ASSERT_EQ(1u, plc.Requests.size());
        const TBytes& request = plc.Requests[0];
        EXPECT_EQ(c.Item, SentItem(request));
        EXPECT_EQ(c.Data, SentData(request));
        // Bytes 8 and 9 of the job header hold the data block's length, big-endian.
        EXPECT_EQ(c.Data.size(), size_t{request[8]} << 8 | request[9]);  // header data length
    }
}

TEST_F(PlexaCodecTest, SecondWriteItemMovesTheDataBlock) {
    TPlexaPdu pdu;
    const uint8_t a[] = {0xAA};
    const uint8_t b[] = {0xB1, 0xB2};
    ASSERT_EQ(0, PrepareWriteRequest(Plc.PlcFrame, Plc.SendPduOffset, pdu));
    ASSERT_EQ(0, AddWriteItem(pdu, kAreaFlags, false, a, 1, 1, 0));
    ASSERT_EQ(0, AddWriteItem(pdu, kAreaFlags, false, b, 2, 4, 0));

    // The parameter block grows to 2 + 12 + 12 = 26 bytes. The first item's single value takes 6
    // data bytes including its fill, so the second item's data starts at offset 6 and the total is
    // 12. Header bytes 7 and 9 must follow both items.
    const TBytes params(pdu.Param, pdu.Param + pdu.ParamLength);
    const TBytes expectedParams = {
        0x05, 0x02,                                                              //
        0x12, 0x0A, 0x10, 0x02, 0x00, 0x01, 0x00, 0x00, 0x83, 0x00, 0x00, 0x08,  //
        0x12, 0x0A, 0x10, 0x02, 0x00, 0x02, 0x00, 0x00, 0x83, 0x00, 0x00, 0x20};
    EXPECT_EQ(expectedParams, params);
    const TBytes data(pdu.Data, pdu.Data + pdu.DataLength);
    const TBytes expectedData = {0x00, 0x04, 0x00, 0x08, 0xAA, 0x00,
                                 0x00, 0x04, 0x00, 0x10, 0xB1, 0xB2};
    EXPECT_EQ(expectedData, data);
    EXPECT_EQ(pdu.Data + 4, pdu.ItemData);  // still the first item's values
    EXPECT_EQ(3, pdu.ItemDataLength);
    EXPECT_EQ(0x00, pdu.Header[6]);
    EXPECT_EQ(26, pdu.Header[7]);
    EXPECT_EQ(12, pdu.Header[9]);
}

TEST_F(PlexaCodecTest, RequestsThatDoNotFitAreRefusedUnsent) {
    Plc.SendPduOffset = 8;  // 2040 bytes of PDU room: 28 fixed + up to 2012 values
    std::vector<uint8_t> values(2100, 0x5A);
    Plc.QueueReply(WriteReply(0xFF));
    // 2012 values fill the room exactly: 10 header + 2 function and count + 12 item + 4 data
    // header = 28 fixed bytes, and 2012 is even, so no fill byte is added.
    EXPECT_EQ(0, Plc.WriteArea(3, 1, 0, 2012, values.data()));
    ASSERT_EQ(1u, Plc.Requests.size());
    EXPECT_EQ(2040u, Plc.Requests[0].size());

    // 2013 would need a fill byte and overflow by two bytes. The negative count and 0x10000 are
    // out of range.
    const int32_t refused[] = {2013, 2100, -1, 0x10000};
    for (const int32_t count : refused) {
        SCOPED_TRACE(count);
        EXPECT_EQ(CV_ERR_PDU_SIZE, Plc.WriteArea(3, 1, 0, count, values.data()));
    }
    EXPECT_EQ(CV_ERR_PDU_SIZE, Plc.WriteArea(3, 1, 0, 3, nullptr));
    EXPECT_EQ(CV_ERR_PDU_SIZE, Plc.ReadArea(3, 1, 0, -1, values.data()));
    // Still the single request from above, and the fake was never asked to connect or disconnect,
    // so each refusal happens before any exchange.
    EXPECT_EQ(1u, Plc.Requests.size());
    EXPECT_EQ(0, Plc.ConnectCalls);
    EXPECT_EQ(0, Plc.DisconnectCalls);
    EXPECT_STREQ("incorrect PDU size", TPlexaBase::ErrorText(CV_ERR_PDU_SIZE));
}

TEST_F(PlexaCodecTest, BuildingStopsAtTheEndOfSendBuffer) {
    TPlexaPdu pdu;
    const uint8_t bytes[300] = {};
    // Only 11 bytes remain after this offset, one fewer than InitPdu clears for a job header.
    ASSERT_EQ(0, AttachRequest(pdu, Plc.PlcFrame.SendBuffer, kFrameBufferSize - 11));
    EXPECT_EQ(CV_ERR_PDU_SIZE, InitPdu(pdu, kPduTypeJob));  // 12 bytes are zeroed
    EXPECT_EQ(CV_ERR_PDU_SIZE, AttachRequest(pdu, Plc.PlcFrame.SendBuffer, 2049));

    // This leaves 20 bytes of room. The 10-byte user-data header leaves 10, so 11 parameter bytes
    // are refused and 8 fit, leaving exactly 2 for data.
    ASSERT_EQ(0, AttachRequest(pdu, Plc.PlcFrame.SendBuffer, kFrameBufferSize - 20));
    ASSERT_EQ(0, InitPdu(pdu, kPduTypeUserData));
    EXPECT_EQ(CV_ERR_PDU_SIZE, SetPduParams(pdu, bytes, 256));  // one byte's worth at most
    EXPECT_EQ(CV_ERR_PDU_SIZE, SetPduParams(pdu, bytes, 11));
    ASSERT_EQ(0, SetPduParams(pdu, bytes, 8));
    EXPECT_EQ(CV_ERR_PDU_SIZE, AppendItemValues(pdu, bytes, 1));  // no item header yet
    EXPECT_EQ(CV_ERR_PDU_SIZE, AppendData(pdu, bytes, 3));
    // A refused append leaves DataLength at 0, and the 2 bytes that do fit end exactly at Limit.
    EXPECT_EQ(0, pdu.DataLength);
    EXPECT_EQ(0, AppendData(pdu, bytes, 2));
    EXPECT_EQ(pdu.Limit, pdu.Data + pdu.DataLength);
}

// ---- Replies --------------------------------------------------------------------

// Places a reply PDU in PlcFrame as a driver would and parses it.
int Parse(TFakeTransport& plc, const TBytes& pdu, TPlexaPdu& reply, int32_t recvLength = -1) {
    // Puts the reply at RecvPduOffset, where a driver's receive would place it.
    std::memcpy(plc.PlcFrame.RecvBuffer + plc.RecvPduOffset, pdu.data(), pdu.size());
    // Defaults to the offset plus the PDU size. A test passes its own value to fake a short or
    // oversized receive.
    plc.PlcFrame.RecvLength =
        recvLength >= 0 ? recvLength : plc.RecvPduOffset + static_cast<int32_t>(pdu.size());
    return ParseReply(plc.PlcFrame, plc.RecvPduOffset, reply);
}

TEST_F(PlexaCodecTest, ReplyHeaderErrorWord) {
    TPlexaPdu reply;
    // An ack-data header is 12 bytes, and its error word becomes the parse result.
    EXPECT_EQ(0x8104, Parse(Plc, AckDataPdu({0x04, 0x01}, {}, 0x8104), reply));
    EXPECT_EQ(12, reply.HeaderLength);
    // 0x8500 is 34048, and its text is checked to match CV_ERR_PDU_SIZE's.
    EXPECT_EQ(34048, Parse(Plc, AckDataPdu({}, {}, 0x8500), reply));
    EXPECT_STREQ("incorrect PDU size", TPlexaBase::ErrorText(34048));

    // A user-data header is 10 bytes, with the parameters straight after it and the data after the
    // 2 parameter bytes.
    EXPECT_EQ(0, Parse(Plc, UserDataPdu({0x00, 0x01}, {0x0A, 0x00, 0x00, 0x00}), reply));
    EXPECT_EQ(10, reply.HeaderLength);
    EXPECT_EQ(reply.Header + 10, reply.Param);
    EXPECT_EQ(reply.Param + 2, reply.Data);
    EXPECT_EQ(4, reply.DataLength);
}

struct TDataItemCase {
    const char* Name;
    TBytes Data;
    int Result;
    int32_t ItemDataLength;
};

TEST_F(PlexaCodecTest, ReplyDataItems) {
    // The second data byte picks the length unit: 0x04 counts bits (0x10 gives 2 bytes), 0x09
    // counts bytes (0x0A gives 10), and 0x03 is one bit. A first byte other than 0xFF is returned
    // as the result, and so is 0xFF itself when the 4-byte item header is cut to 3. A stated
    // length beyond the data is a short packet.
    const TDataItemCase cases[] = {
        {"bytes, length in bits", {0xFF, 0x04, 0x00, 0x10, 1, 2}, 0, 2},
        {"octet string", {0xFF, 0x09, 0x00, 0x0A, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 10},
        {"bit", {0xFF, 0x03, 0x00, 0x01, 0x01}, 0, 1},
        {"unknown transport size", {0xFF, 0x05, 0x00, 0x08, 0x00}, CV_ERR_UNKNOWN_DATA_SIZE, 0},
        {"item not available", {0x0A, 0x00, 0x00, 0x00}, 10, 0},
        {"success without values", {0xFF, 0x04, 0x00, 0x00}, 0, 0},
        {"success with the item header cut short", {0xFF, 0x04, 0x00}, 255, 0},
        {"item longer than data", {0xFF, 0x04, 0x00, 0x20, 1, 2}, CV_ERR_SHORT_PACKET, 0},
        {"octet length beyond", {0xFF, 0x09, 0xFF, 0xFF, 1, 2, 3, 4}, CV_ERR_SHORT_PACKET, 0},
        {"empty data block", {}, CV_ERR_SHORT_PACKET, 0},
    };
    for (const TDataItemCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPlexaPdu reply;
        // Parsing succeeds in every case, so only CheckReadReply judges the item.
        ASSERT_EQ(0, Parse(Plc, ReadReply(c.Data), reply));
        EXPECT_EQ(c.Result, CheckReadReply(reply));
        EXPECT_EQ(c.ItemDataLength, reply.ItemDataLength);
        if (c.Result == 0) {
            // On success the values start right after the 4-byte item header.
            EXPECT_EQ(reply.Data + 4, reply.ItemData);
        }
    }
}

TEST_F(PlexaCodecTest, RepliesOfAnotherFunction) {
    TPlexaPdu reply;
    // A write reply is judged by its function. The read and user-data checks refuse it. Its single
    // 0xFF byte means success, while 0x05 comes back as 5.
    ASSERT_EQ(0, Parse(Plc, WriteReply(0xFF), reply));
    EXPECT_EQ(CV_ERR_UNEXPECTED_FUNCTION, CheckReadReply(reply));
    EXPECT_EQ(CV_ERR_UNEXPECTED_FUNCTION, CheckUserDataReply(reply));
    EXPECT_EQ(0, CheckWriteReply(reply));
    ASSERT_EQ(0, Parse(Plc, WriteReply(0x05), reply));
    EXPECT_EQ(5, CheckWriteReply(reply));
    ASSERT_EQ(0, Parse(Plc, ReadReply({0xFF, 0x04, 0x00, 0x08, 0x01}), reply));
    EXPECT_EQ(CV_ERR_UNEXPECTED_FUNCTION, CheckWriteReply(reply));
}

// Each request carries one item: a reply counting 0 or 2 does not answer it,
// even when its first item is whole.
TEST_F(PlexaCodecTest, RepliesCountingOtherThanOneItem) {
    for (const uint8_t count : {0, 2}) {
        SCOPED_TRACE(count);
        TPlexaPdu reply;
        // The second parameter byte is the item count, and the first is the function, read here
        // and write below.
        ASSERT_EQ(0, Parse(Plc, AckDataPdu({0x04, count}, {0xFF, 0x04, 0x00, 0x08, 0x42}), reply));
        EXPECT_EQ(CV_ERR_SHORT_PACKET, CheckReadReply(reply));
        EXPECT_EQ(0, reply.ItemDataLength);
        ASSERT_EQ(0, Parse(Plc, AckDataPdu({0x05, count}, {0xFF}), reply));
        EXPECT_EQ(CV_ERR_SHORT_PACKET, CheckWriteReply(reply));
    }
}

TEST_F(PlexaCodecTest, UserDataReplyErrorWordInParameters) {
    const TBytes params = {0x00, 0x01, 0x12, 0x08, 0x12, 0x83, 0x03, 0x01, 0x00, 0x00, 0xD2, 0x09};
    TPlexaPdu reply;
    ASSERT_EQ(0, Parse(Plc, UserDataPdu(params, {0x0A, 0x00, 0x00, 0x00}), reply));
    // The error word sits in parameter bytes 10 and 11. With them zeroed the check passes, and the
    // octet-string item yields 2 bytes.
    EXPECT_EQ(0xD209, CheckUserDataReply(reply));

    TBytes clean = params;
    clean[10] = clean[11] = 0x00;
    ASSERT_EQ(0, Parse(Plc, UserDataPdu(clean, {0xFF, 0x09, 0x00, 0x02, 0x12, 0x34}), reply));
    EXPECT_EQ(0, CheckUserDataReply(reply));
    EXPECT_EQ(2, reply.ItemDataLength);
}

// Whatever the header claims, a parsed reply lies within the received bytes.
void ExpectInside(const TFakeTransport& plc, const TPlexaPdu& reply) {
    const uint8_t* end = plc.PlcFrame.RecvBuffer + kFrameBufferSize;
    EXPECT_LE(reply.Data + reply.DataLength, end);
    EXPECT_LE(reply.Param + reply.ParamLength, end);
}

TEST_F(PlexaCodecTest, MalformedRepliesAreShortPackets) {
    // The 20 bytes are a 12-byte header, 2 parameter bytes, a 4-byte item header and 2 values.
    const TBytes good = ReadReply({0xFF, 0x04, 0x00, 0x10, 1, 2});  // 20 bytes
    const int32_t at = Plc.RecvPduOffset;
    TPlexaPdu reply;
    EXPECT_EQ(0, Parse(Plc, good, reply));

    // Fewer bytes arrived than the header's lengths cover.
    EXPECT_EQ(CV_ERR_SHORT_PACKET, Parse(Plc, good, reply, at + 19));
    ExpectInside(Plc, reply);
    EXPECT_EQ(CV_ERR_SHORT_PACKET, Parse(Plc, good, reply, at + 11));  // not even a whole header
    EXPECT_EQ(CV_ERR_SHORT_PACKET, Parse(Plc, good, reply, 0));

    // A data length that points past the buffer.
    TBytes huge = good;
    // Data length 0xFFFF, parsed with RecvLength at the buffer size and then far above it.
    huge[8] = 0xFF;
    huge[9] = 0xFF;
    EXPECT_EQ(CV_ERR_SHORT_PACKET, Parse(Plc, huge, reply, kFrameBufferSize));
    ExpectInside(Plc, reply);
    EXPECT_EQ(CV_ERR_SHORT_PACKET, Parse(Plc, huge, reply, 100000));  // counts as a full buffer
    ExpectInside(Plc, reply);

    // The header error word still comes through; the blocks are not trusted.
    EXPECT_EQ(0x8104, Parse(Plc, AckDataPdu({0x04, 0x01}, {}, 0x8104), reply, at + 12));
    EXPECT_EQ(0, reply.ParamLength);
    EXPECT_EQ(0, reply.DataLength);

    // A receive offset with no room for a header.
    Plc.RecvPduOffset = kFrameBufferSize - 4;
    Plc.PlcFrame.RecvLength = kFrameBufferSize;
    EXPECT_EQ(CV_ERR_SHORT_PACKET, ParseReply(Plc.PlcFrame, Plc.RecvPduOffset, reply));
}

TEST_F(PlexaCodecTest, MalformedReadRepliesLeaveTheBufferAlone) {
    const TBytes good = ReadReply({0xFF, 0x04, 0x00, 0x20, 1, 2, 3, 4});
    // good has four values (0x20 bits) and is queued one byte short. longItem claims 0x0100 bits,
    // that is 32 bytes, for four values. longData's header states 0xF0 data bytes. Each read must
    // fail and leave the 9s in buffer.
    TBytes longItem = ReadReply({0xFF, 0x04, 0x01, 0x00, 1, 2, 3, 4});
    TBytes longData = good;
    longData[9] = 0xF0;
    Plc.QueueReply(good, Plc.RecvPduOffset + static_cast<int32_t>(good.size()) - 1);
    Plc.QueueReply(longItem);
    Plc.QueueReply(longData);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        uint8_t buffer[4] = {9, 9, 9, 9};
        EXPECT_EQ(CV_ERR_SHORT_PACKET, Plc.ReadArea(3, 1, 0, 4, buffer));
        EXPECT_EQ(TBytes(4, 9), TBytes(buffer, buffer + 4));
    }
}

TEST_F(PlexaCodecTest, StaleReceiveLengthIsNotTrusted) {
    // A driver that forgets to state what it received gets nothing parsed.
    Plc.PlcFrame.RecvLength = kFrameBufferSize;
    // The hook copies a whole reply but never sets frame.RecvLength, so the full-buffer value set
    // above is the only length present. The read must still fail and leave value at 0.
    Plc.SetExchangeHook([this](TPlexaFrame& frame, TPlexaPdu&) {
        const TBytes pdu = ReadReply({0xFF, 0x04, 0x00, 0x08, 0x42});
        std::memcpy(frame.RecvBuffer + Plc.RecvPduOffset, pdu.data(), pdu.size());
        return 0;
    });
    uint8_t value = 0;
    EXPECT_EQ(CV_ERR_SHORT_PACKET, Plc.ReadArea(2, 0, 0, 1, &value));
    EXPECT_EQ(0, value);
}

}  // namespace
}  // namespace corvane::testing
