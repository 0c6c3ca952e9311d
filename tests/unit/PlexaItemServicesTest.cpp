// Requests of several items: the bytes sent for them, and how each item is
// judged by its own answer in the reply.
#include <gtest/gtest.h>

#include "unit/FakeTransport.h"

namespace corvane::testing {
namespace {

// Returns empty when the range runs past the end, so a short request fails the comparison instead
// of being read out of bounds.
TBytes Slice(const TBytes& bytes, size_t from, size_t length) {
    return from + length <= bytes.size() ? TBytes(bytes.begin() + static_cast<long>(from),
                                                  bytes.begin() + static_cast<long>(from + length))
                                         : TBytes{};
}

// Fill for bytes the call must leave alone.
constexpr uint8_t kUntouched = 0xEE;

// Marker byte 100 (one byte, odd, so a fill byte follows its value) and
// DB5 bytes 10-11.
struct TTwoReads {
    // Two bytes for a one-byte item: the second shows whether the fill byte that follows the value
    // is kept out of the buffer.
    uint8_t Marker[2] = {kUntouched, kUntouched};
    // Three bytes for two: the third catches a write past the item.
    uint8_t Word[3] = {kUntouched, kUntouched, kUntouched};
    TAreaItem Items[2];

    TTwoReads() {
        Items[0].Area = CV_AREA_FLAGS;
        Items[0].Start = 100;
        Items[0].Count = 1;
        Items[0].Buffer = Marker;
        Items[1].Area = CV_AREA_DB;
        Items[1].DbNumber = 5;
        Items[1].Start = 10;
        Items[1].Count = 2;
        Items[1].Buffer = Word;
    }
};

TEST(PlexaItemServicesTest, ReadRequestCarriesEveryItem) {
    TFakeTransport plc;
    TTwoReads reads;
    // Each answer is code 0xFF, transport 0x04, a length in bits (8, then 16) and the values; the
    // one-byte value is followed by a fill byte 0x00.
    plc.QueueReply(AckDataPdu({0x04, 0x02}, {0xFF, 0x04, 0x00, 0x08, 0xCC, 0x00,  //
                                             0xFF, 0x04, 0x00, 0x10, 0xAA, 0xBB}));
    ASSERT_EQ(0, plc.ReadAreaItems(reads.Items, 2));
    ASSERT_EQ(1u, plc.Requests.size());
    const TBytes& sent = plc.Requests[0];
    EXPECT_EQ((TBytes{0x00, 0x1A, 0x00, 0x00}), Slice(sent, 6, 4));  // 26 parameter bytes, no data
    // Function 0x04 and 2 items, then 12 bytes per item: the flag item with count 1 and bit
    // address 0x000320 = 100 × 8, and the DB5 item with count 2 and bit address 0x50 = 10 × 8.
    EXPECT_EQ((TBytes{0x04, 0x02,                                    //
                      0x12, 0x0A, 0x10, 0x02, 0x00, 0x01, 0x00, 0x00, 0x83, 0x00, 0x03, 0x20,  //
                      0x12, 0x0A, 0x10, 0x02, 0x00, 0x02, 0x00, 0x05, 0x84, 0x00, 0x00, 0x50}),
              Slice(sent, 10, 26));
}

struct TReadCase {
    const char* Name;
    TBytes Reply;
    int Result;
    int MarkerResult;
    int WordResult;
    TBytes Marker;  // both bytes after the call
    TBytes Word;    // all three bytes after the call
};

// Marker and word are compared as whole buffers, so a fill byte or overrun written into the extra
// bytes fails the case.
TEST(PlexaItemServicesTest, EachReadItemIsJudgedByItsOwnAnswer) {
    const TBytes twoItems = {0x04, 0x02};
    const TBytes untouchedMarker = {kUntouched, kUntouched};
    const TBytes untouchedWord = {kUntouched, kUntouched, kUntouched};
    const TBytes marker = {0xCC, kUntouched};
    const TBytes word = {0xAA, 0xBB, kUntouched};
    // A refusal is a code plus three bytes, and the last one may be the bare code. Lengths 1 and 2
    // under transports 0x03 and 0x09 read the same values as 8 and 16 under 0x04, while transport
    // 0x05 has no known length, so neither item gets a value. An item count below the request's
    // lets the items it covers settle; a count above settles none.
    const TReadCase cases[] = {
        {"both answered",
         AckDataPdu(twoItems,
                    {0xFF, 0x04, 0x00, 0x08, 0xCC, 0x00, 0xFF, 0x04, 0x00, 0x10, 0xAA, 0xBB}),
         0, 0, 0, marker, word},
        {"first not available",
         AckDataPdu(twoItems, {0x0A, 0x00, 0x00, 0x00, 0xFF, 0x04, 0x00, 0x10, 0xAA, 0xBB}), 0, 10,
         0, untouchedMarker, word},
        {"second out of range",
         AckDataPdu(twoItems, {0xFF, 0x04, 0x00, 0x08, 0xCC, 0x00, 0x05, 0x00, 0x00, 0x00}), 0, 0,
         5, marker, untouchedWord},
        {"last refusal cut to its code",
         AckDataPdu(twoItems, {0xFF, 0x04, 0x00, 0x08, 0xCC, 0x00, 0x05}), 0, 0, 5, marker,
         untouchedWord},
        {"first without values",
         AckDataPdu(twoItems, {0xFF, 0x04, 0x00, 0x00, 0xFF, 0x04, 0x00, 0x10, 0xAA, 0xBB}), 0,
         CV_ERR_NO_DATA, 0, untouchedMarker, word},
        {"second shorter than asked",
         AckDataPdu(twoItems, {0xFF, 0x04, 0x00, 0x08, 0xCC, 0x00, 0xFF, 0x04, 0x00, 0x08, 0xAA}),
         0, 0, CV_ERR_NO_DATA, marker, untouchedWord},
        {"octet string and bit units",
         AckDataPdu(twoItems,
                    {0xFF, 0x03, 0x00, 0x01, 0xCC, 0x00, 0xFF, 0x09, 0x00, 0x02, 0xAA, 0xBB}),
         0, 0, 0, marker, word},
        {"unknown unit hides the rest",
         AckDataPdu(twoItems,
                    {0xFF, 0x05, 0x00, 0x08, 0xCC, 0x00, 0xFF, 0x04, 0x00, 0x10, 0xAA, 0xBB}),
         0, CV_ERR_UNKNOWN_DATA_SIZE, CV_ERR_UNKNOWN_DATA_SIZE, untouchedMarker, untouchedWord},
        // Replies that do not answer item by item: no item takes a value.
        {"data block holds one answer", AckDataPdu(twoItems, {0xFF, 0x04, 0x00, 0x08, 0xCC, 0x00}),
         CV_ERR_SHORT_PACKET, CV_ERR_SHORT_PACKET, CV_ERR_SHORT_PACKET, untouchedMarker,
         untouchedWord},
        {"values past the data block",
         AckDataPdu(twoItems,
                    {0xFF, 0x04, 0x00, 0x08, 0xCC, 0x00, 0xFF, 0x04, 0x00, 0x20, 0xAA, 0xBB}),
         CV_ERR_SHORT_PACKET, CV_ERR_SHORT_PACKET, CV_ERR_SHORT_PACKET, untouchedMarker,
         untouchedWord},
        // A PLC that answers only the first item settles that one.
        {"item count 1 for 2",
         AckDataPdu({0x04, 0x01},
                    {0xFF, 0x04, 0x00, 0x08, 0xCC, 0x00, 0xFF, 0x04, 0x00, 0x10, 0xAA, 0xBB}),
         CV_ERR_SHORT_PACKET, 0, CV_ERR_SHORT_PACKET, marker, untouchedWord},
        {"item count 1 for 2, refused", AckDataPdu({0x04, 0x01}, {0x0A, 0x00, 0x00, 0x00}),
         CV_ERR_SHORT_PACKET, 10, CV_ERR_SHORT_PACKET, untouchedMarker, untouchedWord},
        {"item count 3 for 2",
         AckDataPdu({0x04, 0x03},
                    {0xFF, 0x04, 0x00, 0x08, 0xCC, 0x00, 0xFF, 0x04, 0x00, 0x10, 0xAA, 0xBB}),
         CV_ERR_SHORT_PACKET, CV_ERR_SHORT_PACKET, CV_ERR_SHORT_PACKET, untouchedMarker,
         untouchedWord},
        {"header error", AckDataPdu({0x04, 0x00}, {}, 0x8104), 0x8104, 0x8104, 0x8104,
         untouchedMarker, untouchedWord},
        {"another function", AckDataPdu({0x05, 0x02}, {0xFF, 0xFF}), CV_ERR_UNEXPECTED_FUNCTION,
         CV_ERR_UNEXPECTED_FUNCTION, CV_ERR_UNEXPECTED_FUNCTION, untouchedMarker, untouchedWord},
    };
    // A fresh transport and fresh buffers for each case, so no case sees another's bytes.
    for (const TReadCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeTransport plc;
        TTwoReads reads;
        plc.QueueReply(c.Reply);
        bool replied = false;
        // replied is true whenever a reply came, even one that refuses every item.
        EXPECT_EQ(c.Result, plc.ReadAreaItems(reads.Items, 2, &replied));
        EXPECT_TRUE(replied);
        EXPECT_EQ(c.MarkerResult, reads.Items[0].Result);
        EXPECT_EQ(c.WordResult, reads.Items[1].Result);
        EXPECT_EQ(c.Marker, TBytes(reads.Marker, reads.Marker + 2));
        EXPECT_EQ(c.Word, TBytes(reads.Word, reads.Word + 3));
        // An item is answered when the reply judged it, well or not.
        EXPECT_EQ(c.MarkerResult != c.Result || c.Result == 0, reads.Items[0].Answered);
        EXPECT_EQ(c.WordResult != c.Result || c.Result == 0, reads.Items[1].Answered);
    }
}

TEST(PlexaItemServicesTest, NoReplyIsToldFromARefusal) {
    TFakeTransport plc;
    // With no retries, the one queued failure ends the call.
    plc.SetRetries(0);
    TTwoReads reads;
    plc.QueueFailure(CV_ERR_TIMEOUT);
    bool replied = true;
    // A failure without a reply sets replied to false and gives its code to every item.
    EXPECT_EQ(CV_ERR_TIMEOUT, plc.ReadAreaItems(reads.Items, 2, &replied));
    EXPECT_FALSE(replied);
    EXPECT_EQ(CV_ERR_TIMEOUT, reads.Items[0].Result);
    EXPECT_EQ(CV_ERR_TIMEOUT, reads.Items[1].Result);

    // Nothing that cannot be sent reaches the PLC.
    TFakeTransport idle;
    // Zero items and a negative count are both refused as CV_ERR_PDU_SIZE before anything is sent.
    EXPECT_EQ(CV_ERR_PDU_SIZE, idle.ReadAreaItems(reads.Items, 0));
    reads.Items[1].Count = -1;
    EXPECT_EQ(CV_ERR_PDU_SIZE, idle.ReadAreaItems(reads.Items, 2));
    EXPECT_TRUE(idle.Requests.empty());
}

// DB1 bytes 4-5, bit 3 of DB1 byte 10 (bit transport), marker byte 7.
struct TThreeWrites {
    uint8_t Word[2] = {0x11, 0x22};
    uint8_t Bit[1] = {1};
    uint8_t Byte[1] = {0x33};
    TAreaItem Items[3];

    TThreeWrites() {
        Items[0] = {CV_AREA_DB, 1, 4, 2, false, nullptr, Word, 0};
        Items[1] = {CV_AREA_DB, 1, 10 * 8 + 3, 1, true, nullptr, Bit, 0};
        Items[2] = {CV_AREA_FLAGS, 0, 7, 1, false, nullptr, Byte, 0};
    }
};

TEST(PlexaItemServicesTest, WriteRequestKeepsItemsAndDataApart) {
    TFakeTransport plc;
    TThreeWrites writes;
    plc.QueueReply(AckDataPdu({0x05, 0x03}, {0xFF, 0xFF, 0xFF}));
    ASSERT_EQ(0, plc.WriteAreaItems(writes.Items, 3));
    const TBytes& sent = plc.Requests.at(0);
    EXPECT_EQ((TBytes{0x00, 0x26, 0x00, 0x12}), Slice(sent, 6, 4));  // 38 parameter, 18 data bytes
    // Three 12-byte items after function 0x05 and count 3: the DB1 word at 0x20 = 4 × 8, the bit
    // with transport 0x01 at 0x53 = 83, and the flag byte at 0x38 = 7 × 8.
    EXPECT_EQ((TBytes{0x05, 0x03,                                    //
                      0x12, 0x0A, 0x10, 0x02, 0x00, 0x02, 0x00, 0x01, 0x84, 0x00, 0x00, 0x20,  //
                      0x12, 0x0A, 0x10, 0x01, 0x00, 0x01, 0x00, 0x01, 0x84, 0x00, 0x00, 0x53,  //
                      0x12, 0x0A, 0x10, 0x02, 0x00, 0x01, 0x00, 0x00, 0x83, 0x00, 0x00, 0x38}),
              Slice(sent, 10, 38));
    // Each data part is a zero, a transport (0x04 for bytes, 0x03 for the bit), a length in bits
    // and the value. A one-byte value takes a fill byte, even the last one, which makes 18 bytes
    // rather than 17.
    EXPECT_EQ((TBytes{0x00, 0x04, 0x00, 0x10, 0x11, 0x22,  //
                      0x00, 0x03, 0x00, 0x01, 0x01, 0x00,  //
                      0x00, 0x04, 0x00, 0x08, 0x33, 0x00}),
              Slice(sent, 48, 18));
}

struct TWriteCase {
    const char* Name;
    TBytes Reply;
    int Result;
    std::vector<int> Results;
};

TEST(PlexaItemServicesTest, EachWriteItemIsJudgedByItsOwnCode) {
    const TBytes threeItems = {0x05, 0x03};
    const int kShort = CV_ERR_SHORT_PACKET;
    // A write answer is one code per item, with 0xFF for taken. Fewer codes than items settles
    // none; an item count below three settles the items it covers, and one above settles none.
    const TWriteCase cases[] = {
        {"all taken", AckDataPdu(threeItems, {0xFF, 0xFF, 0xFF}), 0, {0, 0, 0}},
        {"the bit refused", AckDataPdu(threeItems, {0xFF, 0x06, 0xFF}), 0, {0, 6, 0}},
        {"first and last refused", AckDataPdu(threeItems, {0x0A, 0xFF, 0x05}), 0, {10, 0, 5}},
        {"two codes for three",
         AckDataPdu(threeItems, {0xFF, 0xFF}),
         kShort,
         {kShort, kShort, kShort}},
        // The first item was written and answered: it is settled, the rest not.
        {"item count 1", AckDataPdu({0x05, 0x01}, {0xFF}), kShort, {0, kShort, kShort}},
        {"item count 2, second refused",
         AckDataPdu({0x05, 0x02}, {0xFF, 0x0A}),
         kShort,
         {0, 10, kShort}},
        {"item count 4",
         AckDataPdu({0x05, 0x04}, {0xFF, 0xFF, 0xFF, 0xFF}),
         kShort,
         {kShort, kShort, kShort}},
        {"header error", AckDataPdu({0x05, 0x00}, {}, 0x8500), 0x8500, {0x8500, 0x8500, 0x8500}},
    };
    for (const TWriteCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeTransport plc;
        TThreeWrites writes;
        plc.QueueReply(c.Reply);
        bool replied = false;
        EXPECT_EQ(c.Result, plc.WriteAreaItems(writes.Items, 3, &replied));
        EXPECT_TRUE(replied);
        std::vector<int> results;
        std::vector<bool> answered;
        for (const TAreaItem& item : writes.Items) {
            results.push_back(item.Result);
            answered.push_back(item.Answered);
        }
        EXPECT_EQ(c.Results, results);
        for (size_t i = 0; i < answered.size(); ++i) {
            // An item counts as answered when its own code differs from the call's short-packet or
            // header result, or the call succeeded: in item count 2, second refused, items 0 and 1
            // are answered and item 2 is not.
            EXPECT_EQ((c.Results[i] != kShort && c.Results[i] != c.Result) || c.Result == 0,
                      answered[i])
                << i;
        }
    }
}

}  // namespace
}  // namespace corvane::testing
