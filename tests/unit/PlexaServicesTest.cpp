/*
 * Tests the request services of the driver base against a TFakeTransport, which records each
 * request PDU in Requests and answers from queued replies or failures. A test queues one or more
 * replies, calls a service such as ReadArea, ModifyWord, SetupCommunication, ReadBlockInfo or
 * ReadClock, and then checks the result code, the caller's buffer and the bytes of the recorded
 * requests. The request-cycle tests switch connection state, retries, link loss, abort and hooks
 * on the fake, and count ConnectCalls and DisconnectCalls to pin down when the base reconnects and
 * sends again. Table tests build a fresh transport for each case so that queued replies and
 * counters do not carry over.
 */
#include <gtest/gtest.h>

#include "log/LogReport.h"
#include "unit/FakeTransport.h"

namespace corvane::testing {
namespace {

// Returns the bytes [from, from + length), or an empty vector when that range runs past the end,
// so a short request compares unequal instead of being read out of bounds. For example, on 10
// bytes, from 4 with length 2 gives bytes 4 and 5, while from 9 with length 2 gives {}.
TBytes Slice(const TBytes& bytes, size_t from, size_t length) {
    return from + length <= bytes.size() ? TBytes(bytes.begin() + static_cast<long>(from),
                                                  bytes.begin() + static_cast<long>(from + length))
                                         : TBytes{};
}

// Returns everything from `from` to the end. A `from` equal to the size gives {}, and so does one
// past it.
TBytes Tail(const TBytes& bytes, size_t from) {
    return from <= bytes.size() ? TBytes(bytes.begin() + static_cast<long>(from), bytes.end())
                                : TBytes{};
}

// Userdata reply parameters with a clean error word.
const TBytes kUserDataReplyParams = {0x00, 0x01, 0x12, 0x08, 0x12, 0x83,
                                     0x03, 0x01, 0x00, 0x00, 0x00, 0x00};

// The fixture holds one transport per test, so each TEST_F starts with empty queues and zero
// counters.
class PlexaServicesTest : public ::testing::Test {
  protected:
    TFakeTransport Plc;
};

// ---- Area services ------------------------------------------------------------------

TEST_F(PlexaServicesTest, ReadAreaFillsTheBuffer) {
    // In a read item, 0xFF is the success code and transport size 0x04 counts its length in bits,
    // so 0x0020 is 32 bits, which is the four bytes that follow.
    Plc.QueueReply(ReadReply({0xFF, 0x04, 0x00, 0x20, 0xDE, 0xAD, 0xBE, 0xEF}));
    uint8_t buffer[4] = {};
    ASSERT_EQ(0, Plc.ReadArea(3, 10, 0, 4, buffer));
    EXPECT_EQ((TBytes{0xDE, 0xAD, 0xBE, 0xEF}), TBytes(buffer, buffer + 4));
    // From byte 12 of the request comes the item spec: type 0x12 0x0A 0x10, transport size 0x02,
    // count 0x0004, DB 0x000A (the 10 passed in), area 0x84 (the area argument 3 goes out as
    // 0x84), and start address 0.
    EXPECT_EQ((TBytes{0x12, 0x0A, 0x10, 0x02, 0x00, 0x04, 0x00, 0x0A, 0x84, 0x00, 0x00, 0x00}),
              TBytes(Plc.Requests[0].begin() + 12, Plc.Requests[0].end()));

    Plc.QueueReply(ReadReply({0xFF, 0x04, 0x00, 0x20, 1, 2, 3, 4}));
    // A null buffer does not fail the read: the reply is still checked and 0 is returned.
    EXPECT_EQ(0, Plc.ReadArea(3, 10, 0, 4, nullptr));  // nothing to copy into
}

// One read through ReadArea, or through ReadAreaBits when Bits is set, with the item the fake
// answers with and the expected result.
struct TReadCase {
    const char* Name;
    int32_t Area;
    bool Bits;
    int32_t Count;
    TBytes Item;
    int Result;
    TBytes Buffer;  // 6 bytes after the call, preset to 0xEE
};

// The buffer outcomes show that the base copies exactly Count units and leaves the buffer alone
// whenever the result is not 0.
TEST_F(PlexaServicesTest, ReadResultsAndWhatReachesTheBuffer) {
    // Traced lengths: bit-sized 0x0010 means 2 bytes, which is too few for a count of 4. With
    // transport 0x03 a length of 1 is one byte, and with 0x09 the length is in bytes, so a timer
    // is 2 bytes and two counters are 4. A non-0xFF item code (0x0A, 0x05) comes back as the
    // result itself.
    const TReadCase cases[] = {
        {"item not available", 3, false, 2, {0x0A, 0x00, 0x00, 0x00}, 10, TBytes(6, 0xEE)},
        {"no values", 3, false, 2, {0xFF, 0x04, 0x00, 0x00, 0x00}, CV_ERR_NO_DATA, TBytes(6, 0xEE)},
        {"no values, item header only",
         3,
         false,
         2,
         {0xFF, 0x04, 0x00, 0x00},
         CV_ERR_NO_DATA,
         TBytes(6, 0xEE)},
        {"fewer values than asked",
         3,
         false,
         4,
         {0xFF, 0x04, 0x00, 0x10, 1, 2},
         CV_ERR_NO_DATA,
         TBytes(6, 0xEE)},
        {"more values than asked",
         3,
         false,
         2,
         {0xFF, 0x04, 0x00, 0x20, 1, 2, 3, 4},
         0,
         {1, 2, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"one bit is one byte",
         2,
         true,
         1,
         {0xFF, 0x03, 0x00, 0x01, 0x01},
         0,
         {1, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"timer is a word",
         5,
         false,
         1,
         {0xFF, 0x09, 0x00, 0x02, 0x12, 0x34},
         0,
         {0x12, 0x34, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"two counters",
         4,
         false,
         2,
         {0xFF, 0x09, 0x00, 0x04, 1, 2, 3, 4},
         0,
         {1, 2, 3, 4, 0xEE, 0xEE}},
        {"item error", 3, false, 2, {0x05, 0x00, 0x00, 0x00}, 5, TBytes(6, 0xEE)},
    };
    for (const TReadCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeTransport plc;
        plc.QueueReply(ReadReply(c.Item));
        uint8_t buffer[6];
        // The 0xEE preset exposes any byte written past the requested count or on a failed read.
        std::memset(buffer, 0xEE, sizeof(buffer));
        const int result = c.Bits ? plc.ReadAreaBits(c.Area, 0, 15, c.Count, buffer)
                                  : plc.ReadArea(c.Area, 1, 0, c.Count, buffer);
        EXPECT_EQ(c.Result, result);
        EXPECT_EQ(c.Buffer, TBytes(buffer, buffer + 6));
    }
}

// A write item code of 0xFF gives 0 and any other code is returned as is. A read reply to a write
// is refused by function. A header error word such as 0x8500 is returned unchanged.
TEST_F(PlexaServicesTest, WriteAreaResults) {
    const uint8_t values[] = {1, 2};
    Plc.QueueReply(WriteReply(0xFF));
    EXPECT_EQ(0, Plc.WriteArea(3, 1, 0, 2, values));
    Plc.QueueReply(WriteReply(0x07));
    EXPECT_EQ(7, Plc.WriteArea(3, 1, 0, 2, values));
    Plc.QueueReply(ReadReply({0xFF}));
    EXPECT_EQ(CV_ERR_UNEXPECTED_FUNCTION, Plc.WriteAreaBits(3, 1, 0, 1, values));
    Plc.QueueReply(AckDataPdu({0x05, 0x01}, {}, 0x8500));
    EXPECT_EQ(0x8500, Plc.WriteArea(3, 1, 0, 2, values));
}

// One mask operation, with the word ModifyWord is expected to write back after reading 0x1234.
struct TModifyCase {
    int32_t Operation;
    uint16_t Mask;
    TBytes Written;
};

// Worked values from 0x1234: OR 0x0001 gives 0x1235, AND 0x00F0 gives 0x0030, and an unknown
// operation (7) writes 0x1234 unchanged.
TEST_F(PlexaServicesTest, ModifyWordWritesTheMaskedWord) {
    const TModifyCase cases[] = {
        {CV_MASK_OR, 0x0001, {0x12, 0x35}},
        {CV_MASK_AND, 0x00F0, {0x00, 0x30}},
        {7, 0xFFFF, {0x12, 0x34}},  // any other operation writes the word back
    };
    for (const TModifyCase& c : cases) {
        SCOPED_TRACE(c.Operation);
        TFakeTransport plc;
        plc.QueueReply(ReadReply({0xFF, 0x04, 0x00, 0x10, 0x12, 0x34}));
        plc.QueueReply(WriteReply(0xFF));
        EXPECT_EQ(0, plc.ModifyWord(3, 10, 4, c.Operation, c.Mask));
        ASSERT_EQ(2u, plc.Requests.size());
        // Byte 10 of a request is the function code: a read (0x04) always goes first, then the
        // write (0x05).
        EXPECT_EQ(0x04, plc.Requests[0][10]);
        EXPECT_EQ(0x05, plc.Requests[1][10]);
        // The write's data item starts at byte 24: code 0x00, transport 0x04 and 0x0010 bits,
        // which is the two bytes of the word.
        EXPECT_EQ(Cat({{0x00, 0x04, 0x00, 0x10}, c.Written}), Tail(plc.Requests[1], 24));
    }
}

// A read item error (5) is returned and ends the call, so only one request is recorded.
TEST_F(PlexaServicesTest, ModifyWordWritesNothingAfterAFailedRead) {
    Plc.QueueReply(ReadReply({0x05, 0x00, 0x00, 0x00}));
    EXPECT_EQ(5, Plc.ModifyWord(3, 10, 4, CV_MASK_OR, 1));
    EXPECT_EQ(1u, Plc.Requests.size());
}

// ---- Setup communication -----------------------------------------------------------

TEST_F(PlexaServicesTest, SetupCommunicationStoresTheGrantedPduSize) {
    Plc.Configure(2, 2, 2, 2, 0, 0, 2, 2);
    // The setup ack parameters grant a PDU size of 0x01E0, which is 480.
    Plc.QueueReply(AckDataPdu({0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0xE0}, {}));
    TPlexaPdu reply;
    EXPECT_EQ(0, Plc.GrantedPduSize());
    EXPECT_EQ(0, Plc.SetupCommunication(Plc.PlcFrame, reply));
    EXPECT_EQ(480, Plc.PlcFrame.MaxPduSize);
    EXPECT_EQ(480, Plc.GrantedPduSize());
    // The request asks for 0x03C0, which is 960, with one calling and one called job, and carries
    // PDU reference 1.
    const TBytes expected = {0x32, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00,
                             0x00, 0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x03, 0xC0};
    EXPECT_EQ(expected, Plc.Requests[0]);

    Plc.QueueReply(AckDataPdu({0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0}, {}, 0x8104));
    EXPECT_EQ(0x8104, Plc.SetupCommunication(Plc.PlcFrame, reply));
    EXPECT_EQ(0, Plc.GrantedPduSize()) << "a refused setup grants nothing";
    // Setup parameters cut to six bytes lack the PDU size word.
    Plc.QueueReply(AckDataPdu({0xF0, 0x00, 0x00, 0x01, 0x00, 0x01}, {}));
    EXPECT_EQ(CV_ERR_SHORT_PACKET, Plc.SetupCommunication(Plc.PlcFrame, reply));
    Plc.QueueFailure(CV_ERR_TIMEOUT);
    EXPECT_EQ(CV_ERR_TIMEOUT, Plc.SetupCommunication(Plc.PlcFrame, reply));
    EXPECT_EQ(480, Plc.PlcFrame.MaxPduSize);

    // With no exchange hook there is nothing to send on, and setup returns -1.
    Plc.SetExchangeHook(nullptr);
    EXPECT_EQ(-1, Plc.SetupCommunication(Plc.PlcFrame, reply));
}

// ---- Block info --------------------------------------------------------------------

TBytes BlockInfoRecord() {
    // Each byte holds its own index, so any byte that is moved or altered shows. The big-endian
    // words are number 7 at 12–13 and length 0x012C (300) at 40–41.
    TBytes record(kBlockInfoSize);
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i);
    record[12] = 0x00;
    record[13] = 0x07;  // block number
    record[40] = 0x01;
    record[41] = 0x2C;  // length 300
    return record;
}

TEST_F(PlexaServicesTest, ReadBlockInfoRequestAndRecord) {
    // The data item uses transport 0x09, so 0x004E is the byte length of the whole record.
    Plc.QueueReply(
        UserDataPdu(kUserDataReplyParams, Cat({{0xFF, 0x09, 0x00, 0x4E}, BlockInfoRecord()})));
    uint8_t record[kBlockInfoSize] = {};
    ASSERT_EQ(0, Plc.ReadBlockInfo('A', record, 7));

    // The userdata header has parameter length 8 and data length 12. After the FF 09 0008 data
    // item come eight ASCII bytes: "0", the block type 'A', the number as five digits "00007", and
    // 'A'.
    const TBytes expected = {0x32, 0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00,
                             0x0C, 0x00, 0x01, 0x12, 0x04, 0x11, 0x43, 0x03, 0x00,  //
                             0xFF, 0x09, 0x00, 0x08,                                //
                             0x30, 0x41, 0x30, 0x30, 0x30, 0x30, 0x37, 0x41};
    EXPECT_EQ(expected, Plc.Requests[0]);

    uint16_t number = 0;
    uint16_t length = 0;
    std::memcpy(&number, record + kBlockInfoNumberPos, 2);
    std::memcpy(&length, record + kBlockInfoLengthPos, 2);
    EXPECT_EQ(7, number);
    EXPECT_EQ(300, length);
    EXPECT_EQ(11, record[11]);
    EXPECT_EQ(77, record[77]);
}

TEST_F(PlexaServicesTest, ReadBlockInfoRefusals) {
    // Only 0..99999 fits five decimal digits. Each number refused here leaves Requests empty.
    uint8_t record[kBlockInfoSize] = {};
    // Numbers that are not five decimal digits never reach the wire.
    for (const int32_t number : {-1, 100000, INT32_MIN}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(CV_ERR_BAD_RECORD, Plc.ReadBlockInfo('A', record, number));
    }
    EXPECT_TRUE(Plc.Requests.empty());

    // 99999 is accepted and sent as five '9' digits, and the 0x0A item code becomes
    // CV_ITEM_NOT_AVAILABLE.
    Plc.QueueReply(UserDataPdu(kUserDataReplyParams, {0x0A, 0x00, 0x00, 0x00}));
    EXPECT_EQ(CV_ITEM_NOT_AVAILABLE, Plc.ReadBlockInfo('A', record, 99999));
    EXPECT_EQ((TBytes{0x30, 0x41, 0x39, 0x39, 0x39, 0x39, 0x39, 0x41}), Tail(Plc.Requests[0], 22));

    TBytes shortRecord = BlockInfoRecord();
    shortRecord.pop_back();
    Plc.QueueReply(UserDataPdu(kUserDataReplyParams, Cat({{0xFF, 0x09, 0x00, 0x4D}, shortRecord})));
    std::memset(record, 0xEE, sizeof(record));
    EXPECT_EQ(CV_ERR_BAD_RECORD, Plc.ReadBlockInfo('A', record, 7));
    EXPECT_EQ(0xEE, record[0]);

    Plc.QueueReply(
        UserDataPdu(kUserDataReplyParams, Cat({{0xFF, 0x09, 0x00, 0x4E}, BlockInfoRecord()})));
    // A null record is refused even though a valid reply is queued.
    EXPECT_EQ(CV_ERR_BAD_RECORD, Plc.ReadBlockInfo('A', nullptr, 7));

    TBytes errorParams = kUserDataReplyParams;
    // A non-zero error word in parameter bytes 10–11 is returned in place of the item's result:
    // 0xD209.
    errorParams[10] = 0xD2;
    errorParams[11] = 0x09;
    Plc.QueueReply(UserDataPdu(errorParams, {0x0A, 0x00, 0x00, 0x00}));
    EXPECT_EQ(0xD209, Plc.ReadBlockInfo('A', record, 7));
}

// ---- Clock -----------------------------------------------------------------------------

// 2024-03-15 10:30:45.123, PLC weekday 5 (host day of week 4).
const TBytes kPlcTime = {0x24, 0x03, 0x15, 0x10, 0x30, 0x45, 0x12, 0x35};

// The item length 0x000A covers the two bytes 0x00 0x19 ahead of the eight BCD bytes of kPlcTime.
TEST_F(PlexaServicesTest, ReadClockConvertsTheDateAndTime) {
    Plc.QueueReply(
        UserDataPdu(kUserDataReplyParams, Cat({{0xFF, 0x09, 0x00, 0x0A, 0x00, 0x19}, kPlcTime})));
    TSystemTime time{};
    ASSERT_EQ(0, Plc.ReadClock(&time));
    EXPECT_EQ(2024, time.wYear);
    EXPECT_EQ(3, time.wMonth);
    EXPECT_EQ(15, time.wDay);
    EXPECT_EQ(10, time.wHour);
    EXPECT_EQ(30, time.wMinute);
    EXPECT_EQ(45, time.wSecond);
    // 123 ms comes from 0x12 and the high nibble of 0x35. The low nibble, 5, is the PLC weekday,
    // which arrives as wDayOfWeek 4, one less.
    EXPECT_EQ(123, time.wMilliseconds);
    EXPECT_EQ(4, time.wDayOfWeek);

    // Parameter byte 0x47 with subfunction 0x01 reads the clock. The data part is an empty item
    // with code 0x0A.
    const TBytes expected = {0x32, 0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x04, 0x00,
                             0x01, 0x12, 0x04, 0x11, 0x47, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x00};
    EXPECT_EQ(expected, Plc.Requests[0]);
}

TEST_F(PlexaServicesTest, ReadClockOfAnotherLength) {
    TSystemTime time{};
    time.wYear = 1999;
    // A zero-length item is CV_ERR_NO_DATA. An 8-byte item without the two leading bytes is
    // CV_ERR_BAD_RECORD, and wYear keeps 1999, so a bad reply leaves the caller's time untouched.
    Plc.QueueReply(UserDataPdu(kUserDataReplyParams, {0xFF, 0x09, 0x00, 0x00, 0x00}));
    EXPECT_EQ(CV_ERR_NO_DATA, Plc.ReadClock(&time));
    Plc.QueueReply(UserDataPdu(kUserDataReplyParams, Cat({{0xFF, 0x09, 0x00, 0x08}, kPlcTime})));
    EXPECT_EQ(CV_ERR_BAD_RECORD, Plc.ReadClock(&time));
    EXPECT_EQ(1999, time.wYear);
    Plc.QueueReply(UserDataPdu(kUserDataReplyParams, {0xFF, 0x09, 0x00, 0x00}));
    EXPECT_EQ(CV_ERR_NO_DATA, Plc.ReadClock(&time));
}

// A null record is refused before anything is sent, so the queued reply is still waiting
// (Replies.size() is 1).
TEST_F(PlexaServicesTest, ReadClockWithoutARecordSendsNothing) {
    Plc.QueueReply(
        UserDataPdu(kUserDataReplyParams, Cat({{0xFF, 0x09, 0x00, 0x0A, 0x00, 0x19}, kPlcTime})));
    EXPECT_EQ(CV_ERR_BAD_RECORD, Plc.ReadClock(nullptr));
    EXPECT_TRUE(Plc.Requests.empty());
    EXPECT_EQ(1u, Plc.Replies.size());
}

TEST_F(PlexaServicesTest, WriteClockSendsCenturyAndTime) {
    TSystemTime time{};
    time.wYear = 2024;
    time.wMonth = 3;
    time.wDay = 15;
    time.wHour = 10;
    time.wMinute = 30;
    time.wSecond = 45;
    time.wMilliseconds = 123;
    time.wDayOfWeek = 4;
    Plc.QueueReply(UserDataPdu(kUserDataReplyParams, {0x0A, 0x00, 0x00, 0x00}));
    // For a clock write the 0x0A item code counts as success.
    EXPECT_EQ(0, Plc.WriteClock(&time));  // the PLC confirms with "item not available"
    // Parameter bytes 10–17 match the read's except subfunction 0x02, which is the write.
    EXPECT_EQ((TBytes{0x00, 0x01, 0x12, 0x04, 0x11, 0x47, 0x02, 0x00}),
              TBytes(Plc.Requests[0].begin() + 10, Plc.Requests[0].begin() + 18));
    // The data written is the same 10-byte layout the read returns, built from the fields set
    // above.
    EXPECT_EQ(Cat({{0xFF, 0x09, 0x00, 0x0A, 0x00, 0x19}, kPlcTime}), Tail(Plc.Requests[0], 18));

    Plc.QueueReply(UserDataPdu(kUserDataReplyParams, {0x05, 0x00, 0x00, 0x00}));
    EXPECT_EQ(5, Plc.WriteClock(&time));

    // A record the PLC clock cannot hold is refused unsent.
    time.wYear = 1950;
    // Both refusals send nothing, so the count stays at the two requests made above.
    EXPECT_EQ(CV_ERR_BAD_RECORD, Plc.WriteClock(&time));
    EXPECT_EQ(CV_ERR_BAD_RECORD, Plc.WriteClock(nullptr));
    EXPECT_EQ(2u, Plc.Requests.size());
}

// ---- Request cycle ---------------------------------------------------------------------

TEST_F(PlexaServicesTest, ReadClockWhileDownTriesRetriesReconnections) {
    // While down with Retries 2, ReadClock calls Connect twice, sends nothing and returns -1.
    Plc.SetConnected(false);
    Plc.SetRetries(2);
    TSystemTime time{};
    EXPECT_EQ(-1, Plc.ReadClock(&time));
    EXPECT_EQ(2, Plc.ConnectCalls);
    EXPECT_TRUE(Plc.Requests.empty());

    // ReadArea tries the same two reconnections but reports CV_ERR_NO_EXCHANGE. With Retries 0 no
    // reconnection is tried at all.
    EXPECT_EQ(CV_ERR_NO_EXCHANGE, Plc.ReadArea(3, 1, 0, 2, nullptr));
    EXPECT_EQ(4, Plc.ConnectCalls);
    Plc.SetRetries(0);
    EXPECT_EQ(CV_ERR_NO_EXCHANGE, Plc.ReadArea(3, 1, 0, 2, nullptr));
    EXPECT_EQ(4, Plc.ConnectCalls);
}

TEST_F(PlexaServicesTest, FailedExchangesDisconnectAndReconnect) {
    Plc.SetRetries(2);
    Plc.ConnectSucceeds = true;
    // Retries 2 means three attempts. Each failed attempt is followed by a PLC-only disconnect,
    // and a reconnect is made only between attempts: 3 requests, 3 disconnects, 2 connects.
    EXPECT_EQ(CV_ERR_TIMEOUT, Plc.ReadArea(3, 1, 0, 2, nullptr));  // nothing queued: 1005 each time
    EXPECT_EQ(3u, Plc.Requests.size());
    EXPECT_EQ(3, Plc.PlcOnlyDisconnects);
    EXPECT_EQ(3, Plc.DisconnectCalls);
    EXPECT_EQ(2, Plc.ConnectCalls);  // none after the last attempt
}

TEST_F(PlexaServicesTest, SecondAttemptSucceedsAfterReconnection) {
    Plc.ConnectSucceeds = true;
    Plc.QueueFailure(CV_ERR_SHORT_PACKET);
    Plc.QueueReply(ReadReply({0xFF, 0x04, 0x00, 0x08, 0x42}));
    uint8_t value = 0;
    EXPECT_EQ(0, Plc.ReadArea(2, 0, 0, 1, &value));
    EXPECT_EQ(0x42, value);
    ASSERT_EQ(2u, Plc.Requests.size());
    // Rebuilt identically but for the PDU reference, which is new for every attempt.
    TBytes first = Plc.Requests[0];
    TBytes second = Plc.Requests[1];
    // Bytes 4–5 hold the PDU reference. They must differ between the two attempts, and once zeroed
    // the requests must be byte-for-byte equal.
    EXPECT_NE(Slice(first, 4, 2), Slice(second, 4, 2));
    first[4] = first[5] = second[4] = second[5] = 0;
    EXPECT_EQ(first, second);
    EXPECT_EQ(1, Plc.ConnectCalls);

    // Not connected at first: the exchange follows the first reconnection.
    TFakeTransport down;
    // A transport that starts down connects once and then sends, so an up-front reconnection takes
    // no attempt of its own.
    down.SetConnected(false);
    down.ConnectSucceeds = true;
    down.QueueReply(WriteReply(0xFF));
    EXPECT_EQ(0, down.WriteArea(2, 0, 0, 1, &value));
    EXPECT_EQ(1, down.ConnectCalls);
    EXPECT_EQ(1u, down.Requests.size());
}

// A reset connection ends the cycle at once, but closed, so that the next
// request reconnects rather than failing on the dead connection.
TEST_F(PlexaServicesTest, LostLinkEndsTheCycleDisconnected) {
    Plc.ConnectSucceeds = true;
    Plc.LinkLost = true;
    // After the link is lost, the cycle stops after one request and one disconnect, and makes no
    // reconnection inside the cycle.
    EXPECT_EQ(CV_ERR_TIMEOUT, Plc.ReadArea(3, 1, 0, 2, nullptr));
    EXPECT_EQ(1u, Plc.Requests.size());
    EXPECT_EQ(1, Plc.DisconnectCalls);
    EXPECT_FALSE(Plc.Connected());
    EXPECT_EQ(0, Plc.ConnectCalls);

    Plc.LinkLost = false;
    Plc.QueueReply(ReadReply({0xFF, 0x04, 0x00, 0x10, 1, 2}));
    // The next request finds the transport down and reconnects first, so ConnectCalls becomes 1.
    EXPECT_EQ(0, Plc.ReadArea(3, 1, 0, 2, nullptr));
    EXPECT_EQ(1, Plc.ConnectCalls);
    EXPECT_EQ(2u, Plc.Requests.size());
}

// ---- Replies matched to requests ---------------------------------------------------

TBytes WithType(TBytes pdu, uint8_t type) {
    // Byte 1 of a PDU header is its type.
    pdu[1] = type;
    return pdu;
}

TBytes WithByte(TBytes pdu, size_t pos, uint8_t value) {
    pdu[pos] = value;
    return pdu;
}

// The first reply the fake gives to a ReadArea, and what the cycle makes of it.
struct TMatchCase {
    const char* Name;
    TBytes FirstReply;
    int32_t Reference;  // of the first reply; kEchoReference: the request's
    int Result;
    // This count also fixes the connect count, since each rejected reply costs one reconnection
    // (ConnectCalls == Requests - 1).
    size_t Requests;  // 2: the first reply was not taken; the request went again
};

// Only a reply of the request's reference and of a type that answers it is
// taken; anything else is no answer, so the connection is dropped and the
// request made again on a new one.
TEST_F(PlexaServicesTest, OnlyTheAnswerIsTaken) {
    // `read` is queued behind every first reply, so a rejected first reply shows as a second
    // request answered with 0xAB 0xCD.
    const TBytes read = ReadReply({0xFF, 0x04, 0x00, 0x10, 0xAB, 0xCD});
    const TBytes other = ReadReply({0xFF, 0x04, 0x00, 0x10, 0x11, 0x22});
    constexpr int32_t kEcho = TFakeTransport::kEchoReference;
    // An ack carrying an error word is taken and its error returned, while an ack without one is
    // not an answer. A header cut to 9 bytes, or a changed protocol id or reserved byte, is
    // rejected like a wrong reference.
    const TMatchCase cases[] = {
        {"answer", read, kEcho, 0, 1},
        {"reference never sent", other, 0x7777, 0, 2},
        {"job type", WithType(other, kPduTypeJob), kEcho, 0, 2},
        {"userdata answering a job", UserDataPdu({0x04, 0x01}, {0xFF, 0x04, 0x00, 0x10, 1, 2}),
         kEcho, 0, 2},
        {"ack refusing the job", WithType(AckDataPdu({0x04, 0x00}, {}, 0x8104), kPduTypeAck), kEcho,
         0x8104, 1},
        {"ack without an error", WithType(AckDataPdu({0x04, 0x01}, {}), kPduTypeAck), kEcho, 0, 2},
        {"header cut short", TBytes(read.begin(), read.begin() + 9), kEcho, 0, 2},
        // A bit flipped in a field that every reply carries unchanged.
        {"protocol id", WithByte(read, 0, 0x33), kEcho, 0, 2},
        {"reserved word, high byte", WithByte(read, 2, 0x01), kEcho, 0, 2},
        {"reserved word, low byte", WithByte(read, 3, 0x80), kEcho, 0, 2},
    };
    for (const TMatchCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeTransport plc;
        plc.ConnectSucceeds = true;
        // kEchoReference makes the fake copy the request's own reference into the reply. Any other
        // value is forced in instead.
        if (c.Reference == kEcho) {
            plc.QueueReply(c.FirstReply);
        } else {
            plc.QueueReplyWithReference(c.FirstReply, static_cast<uint16_t>(c.Reference));
        }
        plc.QueueReply(read);
        uint8_t word[2] = {};
        EXPECT_EQ(c.Result, plc.ReadArea(3, 1, 0, 2, word));
        EXPECT_EQ(c.Requests, plc.Requests.size());
        EXPECT_EQ(static_cast<int>(c.Requests) - 1, plc.ConnectCalls);
        if (c.Result == 0) {
            EXPECT_EQ((TBytes{0xAB, 0xCD}), TBytes(word, word + 2));
        }
    }

    // A userdata request takes only a userdata reply.
    TFakeTransport plc;
    // A read clock answered with ack-data instead of userdata ends with CV_ERR_SHORT_PACKET.
    plc.QueueReply(AckDataPdu(kUserDataReplyParams, {0xFF, 0x09, 0x00, 0x00}));
    TSystemTime time{};
    EXPECT_EQ(CV_ERR_SHORT_PACKET, plc.ReadClock(&time));
}

// Every exchange carries a PDU reference of its own: setup communication,
// every request and every attempt of a request.
TEST_F(PlexaServicesTest, EveryExchangeCarriesAFreshReference) {
    Plc.ConnectSucceeds = true;
    Plc.QueueReply(AckDataPdu({0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0xE0}, {}));
    TPlexaPdu reply;
    ASSERT_EQ(0, Plc.SetupCommunication(Plc.PlcFrame, reply));
    Plc.QueueReply(ReadReply({0xFF, 0x04, 0x00, 0x08, 1}));
    // The read takes the first reply. The write's first attempt takes the failure and its second
    // attempt the write reply. Together with setup that makes four requests.
    Plc.QueueFailure(CV_ERR_TIMEOUT);
    Plc.QueueReply(WriteReply(0xFF));
    uint8_t value = 0;
    ASSERT_EQ(0, Plc.ReadArea(3, 1, 0, 1, &value));
    ASSERT_EQ(0, Plc.WriteArea(3, 1, 0, 1, &value));
    ASSERT_EQ(4u, Plc.Requests.size());
    for (size_t i = 0; i < Plc.Requests.size(); ++i) {
        // References run 0x0001 to 0x0004 in big-endian order across setup, the read and both
        // write attempts.
        EXPECT_EQ((TBytes{0x00, static_cast<uint8_t>(i + 1)}), Slice(Plc.Requests[i], 4, 2)) << i;
    }
}

TEST_F(PlexaServicesTest, AbortStopsTheCycle) {
    Plc.ConnectSucceeds = true;
    // A pending abort stops the cycle before any connect or request. ReadArea reports
    // CV_ERR_NO_EXCHANGE and ReadClock -1.
    Plc.Abort();
    EXPECT_EQ(CV_ERR_NO_EXCHANGE, Plc.ReadArea(3, 1, 0, 2, nullptr));
    TSystemTime time{};
    EXPECT_EQ(-1, Plc.ReadClock(&time));
    EXPECT_TRUE(Plc.Requests.empty());
    EXPECT_EQ(0, Plc.ConnectCalls);
    // Without this reset the abort would still block the exchange below.
    Plc.ResetAbort();

    // An abort that arrives during an exchange ends the cycle after it.
    auto exchange = Plc.Transport().Exchange;
    Plc.SetExchangeHook([&](TPlexaFrame& frame, TPlexaPdu& pdu) {
        Plc.Abort();
        return exchange(frame, pdu);
    });
    EXPECT_EQ(CV_ERR_TIMEOUT, Plc.ReadArea(3, 1, 0, 2, nullptr));
    EXPECT_EQ(1u, Plc.Requests.size());
    EXPECT_EQ(0, Plc.ConnectCalls);
    EXPECT_TRUE(Plc.Aborted());
    Plc.Connect();  // clears the abort
    EXPECT_FALSE(Plc.Aborted());
}

TEST_F(PlexaServicesTest, NoExchangeHook) {
    Plc.SetExchangeHook(nullptr);
    Plc.ConnectSucceeds = true;
    EXPECT_EQ(CV_ERR_NO_EXCHANGE, Plc.WriteArea(3, 1, 0, 0, nullptr));
    TSystemTime time{};
    EXPECT_EQ(-1, Plc.ReadClock(&time));
}

// ---- Configuration and state -------------------------------------------------------------

TEST_F(PlexaServicesTest, ConfigureResetsFramesOnly) {
    // Bytes 100 and 2047 are set to show that Configure zeroes both buffers of both frames across
    // their whole length.
    Plc.PlcFrame.SendBuffer[100] = 1;
    Plc.LocalFrame.RecvBuffer[2047] = 1;
    Plc.PlcFrame.AckNumber = -1;
    Plc.MarkAborted();
    // The arguments land as CpuType 1, LinkKind 5, BusSpeed 3, PLC address 2, Rack 1, Slot 4 and
    // Retries 7.
    Plc.Configure(1, 5, 3, 2, 0, 1, 4, 7);
    EXPECT_EQ(1, Plc.Settings().CpuType);
    EXPECT_EQ(5, Plc.Settings().LinkKind);
    EXPECT_EQ(3, Plc.Settings().BusSpeed);
    EXPECT_EQ(1, Plc.Settings().Rack);
    EXPECT_EQ(4, Plc.Settings().Slot);
    EXPECT_EQ(7, Plc.Settings().Retries);
    for (const TPlexaFrame* frame : {&Plc.LocalFrame, &Plc.PlcFrame}) {
        // Every frame gets the same defaults: connection 20, PDU 240, gateway connections 19 and
        // ack number 0.
        EXPECT_EQ(20, frame->ConnectionNumber);
        EXPECT_EQ(240, frame->MaxPduSize);
        EXPECT_EQ(19, frame->GatewaySourceConnection);
        EXPECT_EQ(19, frame->GatewayDestConnection);
        EXPECT_EQ(0, frame->AckNumber);
        EXPECT_EQ(0, frame->SendBuffer[100]);
        EXPECT_EQ(0, frame->RecvBuffer[2047]);
    }
    EXPECT_EQ(2, Plc.PlcFrame.Address);
    EXPECT_EQ(0, Plc.LocalFrame.Address);
    // Configure resets the frames but keeps the abort flag set by MarkAborted.
    EXPECT_TRUE(Plc.Aborted());
    EXPECT_EQ(7, Plc.SendPduOffset);
}

TEST_F(PlexaServicesTest, EmptyHooksAndTheAbortJournal) {
    TLogReport log;
    Plc.Log = &log;
    // With no abort hook, Abort neither requests anything nor writes to the journal.
    Plc.SetAbortHook(nullptr);
    Plc.Abort();  // no hook: nothing requested, nothing journalled
    TLogEntry entry{};
    EXPECT_FALSE(log.ReadNext(0, entry));

    Plc.SetAbortHook([] {});
    Plc.Abort();
    EXPECT_TRUE(Plc.Aborted());
    ASSERT_TRUE(log.ReadNext(0, entry));
    // With a hook set, Abort marks the base aborted and writes one kind-1 entry, "Link aborted".
    EXPECT_STREQ("Link aborted", entry.Text);
    EXPECT_EQ(1, entry.Kind);

    Plc.SetConnectHook(nullptr);
    Plc.SetDisconnectHook(nullptr);
    // Without connect or disconnect hooks both calls return -1. Connect still clears the abort
    // before it fails.
    EXPECT_EQ(-1, Plc.Connect());
    EXPECT_FALSE(Plc.Aborted());
    EXPECT_EQ(-1, Plc.Disconnect(false));
}

// The base keeps the connection state: the hooks report, and the link is up
// exactly when a connect hook succeeded and no disconnect hook closed it since.
TEST_F(PlexaServicesTest, ConnectionStateFollowsTheHooks) {
    Plc.SetConnected(false);
    // The connect hook's own error is returned and the link stays down.
    Plc.ConnectResult = CV_ERR_NO_EXCHANGE;
    EXPECT_EQ(CV_ERR_NO_EXCHANGE, Plc.Connect());
    EXPECT_FALSE(Plc.Connected());

    Plc.ConnectSucceeds = true;
    EXPECT_EQ(0, Plc.Connect());
    EXPECT_TRUE(Plc.Connected());

    // A disconnect that could not close the connection leaves the link up.
    Plc.SetDisconnectHook([](bool) { return -1; });
    EXPECT_EQ(-1, Plc.Disconnect(false));
    EXPECT_TRUE(Plc.Connected());
    Plc.SetDisconnectHook([](bool) { return 0; });
    EXPECT_EQ(0, Plc.Disconnect(true));
    EXPECT_FALSE(Plc.Connected());
}

}  // namespace
}  // namespace corvane::testing
