// The MPI adapter line's block framing and telegram pieces against the wire
// bytes that an adapter expects: DLE doubling, the check byte, the stored
// form of a received block, the adapter requests, the reply templates and
// the message numbers.
#include <gtest/gtest.h>

#include <vector>

#include "MpiScriptLine.h"
#include "serial/MpiFraming.h"
#include "serial/MpiTelegram.h"

namespace corvane::testing {
namespace {

// Fills a buffer of kMpiBusParamsLength bytes through BuildMpiBusParams for one speed and local
// address.
TBytes BusParams(int32_t busSpeed, int32_t localAddress) {
    TBytes params(kMpiBusParamsLength);
    BuildMpiBusParams(busSpeed, localAddress, params.data());
    return params;
}

TBytes ConnectRequest(int32_t address, int32_t connection) {
    TPlexaFrame frame;
    frame.Address = address;
    frame.ConnectionNumber = connection;
    TBytes request(kMpiConnectRequestLength);
    BuildMpiConnectRequest(frame, request.data());
    return request;
}

struct TWireCase {
    const char* Name;
    TBytes Payload;
    TBytes Wire;
};

TEST(MpiFramingTest, PayloadsGoOutAsTheAdapterExpectsThem) {
    // Contains no DLE byte, so its wire form is the payload unchanged plus DLE, 0x03 and the check
    // byte, built with Cat.
    const TBytes setupTelegram = {0x04, 0x82, 0x80, 0x0C, 0x03, 0x14, 0xF1, 0x00, 0x32,
                                  0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00,
                                  0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x03, 0xC0};
    // Each wire form is the payload with every DLE (0x10) doubled, followed by DLE, 0x03 and a
    // check byte. The check byte is not doubled even when it equals DLE, as the second case shows.
    const std::vector<TWireCase> cases = {
        {"identify", {0x01, 0x0D, 0x02}, {0x01, 0x0D, 0x02, 0x10, 0x03, 0x1D}},
        {"doubled DLE, check byte DLE sent once",
         {0x01, 0x10, 0x02},
         {0x01, 0x10, 0x10, 0x02, 0x10, 0x03, 0x10}},
        {"bus parameters, speed 2",
         BusParams(2, 0),
         {0x01, 0x03, 0x02, 0x27, 0x00, 0x9F, 0x01, 0x3C, 0x00, 0x90, 0x01, 0x14, 0x00,
          0x00, 0x05, 0x02, 0x00, 0x1F, 0x02, 0x01, 0x01, 0x03, 0x80, 0x10, 0x03, 0x8A}},
        {"bus parameters, speed 3",
         BusParams(3, 0),
         {0x01, 0x03, 0x02, 0x27, 0x00, 0x9F, 0x01, 0x64, 0x00, 0x90, 0x01, 0x14, 0x00,
          0x00, 0x05, 0x03, 0x00, 0x1F, 0x02, 0x01, 0x01, 0x03, 0x80, 0x10, 0x03, 0xD3}},
        {"bus parameters, speed 4",
         BusParams(4, 0),
         {0x01, 0x03, 0x02, 0x27, 0x00, 0x9F, 0x01, 0x96, 0x00, 0x90, 0x01, 0x14, 0x00,
          0x00, 0x05, 0x04, 0x00, 0x1F, 0x02, 0x01, 0x01, 0x03, 0x80, 0x10, 0x03, 0x26}},
        {"connection request to 2, number 20",
         ConnectRequest(2, 20),
         {0x04, 0x82, 0x80, 0x0D, 0x00, 0x14, 0xE0, 0x04, 0x00, 0x80, 0x00,
          0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00, 0x10, 0x03, 0x68}},
        {"data telegram with setup communication", setupTelegram,
         Cat({setupTelegram, {0x10, 0x03, 0xF7}})},
        {"acknowledgement of message 0",
         {0x04, 0x82, 0x80, 0x0C, 0x03, 0x14, 0xB0, 0x01, 0x00},
         {0x04, 0x82, 0x80, 0x0C, 0x03, 0x14, 0xB0, 0x01, 0x00, 0x10, 0x03, 0xBF}},
        {"disconnect",
         {0x04, 0x82, 0x80, 0x0C, 0x03, 0x14, 0x80},
         {0x04, 0x82, 0x80, 0x0C, 0x03, 0x14, 0x80, 0x10, 0x03, 0x8E}},
    };
    for (const TWireCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(MpiWire(c.Payload), c.Wire);
    }
}

TEST(MpiFramingTest, BusParametersCarryTheLocalAddress) {
    // The local address lands in byte 16 of the parameters.
    EXPECT_EQ(BusParams(2, 5)[16], 5);
    EXPECT_EQ(BusParams(1, 0)[7], 0x3C);  // only speeds 3 and 4 change the timing byte
    // Byte 15 carries the speed value as given.
    EXPECT_EQ(BusParams(1, 0)[15], 1);
}

TEST(MpiFramingTest, EncodingThatDoesNotFitWritesNothing) {
    const TBytes payload(10, kMpiDle);  // 20 bytes doubled, 23 with the trailer
    TBytes out(22, 0xEE);
    // The output is one byte short of the 23 needed, so the call returns 0 and the 0xEE fill must
    // stay untouched. With room for 23 it writes exactly 23.
    EXPECT_EQ(EncodeMpiBlock(payload.data(), 10, out.data(), 22), 0);
    EXPECT_EQ(out, TBytes(22, 0xEE));
    out.resize(23);
    EXPECT_EQ(EncodeMpiBlock(payload.data(), 10, out.data(), 23), 23);
}

// Feeds bytes to a reader; the state after the last one.
TMpiBlockReader::TState Feed(TMpiBlockReader& reader, const TBytes& bytes) {
    // Starts as More so that an empty input reports More.
    TMpiBlockReader::TState state = TMpiBlockReader::TState::More;
    for (uint8_t byte : bytes) {
        state = reader.Add(byte);
        // Stops at the first verdict, so bytes after a complete, refused or overflowing block are
        // never fed.
        if (state != TMpiBlockReader::TState::More) break;
    }
    return state;
}

TEST(MpiFramingTest, ReceivedBlockIsStoredWithDoubledDleOnce) {
    TBytes buffer(kFrameBufferSize);
    TMpiBlockReader reader(buffer.data(), kFrameBufferSize);
    EXPECT_EQ(Feed(reader, {0x01, 0x10, 0x10, 0x02, 0x10, 0x03, 0x10}),
              TMpiBlockReader::TState::Complete);
    // Six bytes are stored: the three payload bytes with the doubled DLE kept once, then DLE, 0x03
    // and the check byte.
    EXPECT_EQ(reader.Count(), 6);
    EXPECT_EQ(TBytes(buffer.begin(), buffer.begin() + 6),
              TBytes({0x01, 0x10, 0x02, 0x10, 0x03, 0x10}));
    EXPECT_TRUE(reader.CheckByteMatches());
}

TEST(MpiFramingTest, ReaderJudgesFirstByteAndCheckByte) {
    struct TCase {
        const char* Name;
        TBytes Bytes;
        TMpiBlockReader::TState State;
        bool CheckMatches;
    };
    // A lone DLE or STX as the first byte is reported as LoneControl at once. A wrong check byte
    // still completes the block, and only CheckByteMatches reveals it.
    const std::vector<TCase> cases = {
        {"lone DLE", {0x10}, TMpiBlockReader::TState::LoneControl, false},
        {"lone STX", {0x02}, TMpiBlockReader::TState::LoneControl, false},
        {"sound block", MpiWire({0x01, 0x0D, 0x02}), TMpiBlockReader::TState::Complete, true},
        {"wrong check byte",
         {0x01, 0x0D, 0x02, 0x10, 0x03, 0x1E},
         TMpiBlockReader::TState::Complete,
         false},
        {"STX inside a block is data", MpiWire({0x01, 0x02, 0x02}),
         TMpiBlockReader::TState::Complete, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBytes buffer(kFrameBufferSize);
        TMpiBlockReader reader(buffer.data(), kFrameBufferSize);
        EXPECT_EQ(Feed(reader, c.Bytes), c.State);
        EXPECT_EQ(reader.CheckByteMatches(), c.CheckMatches);
    }
}

// The buffer is exactly the reader's capacity on the heap, so that a store
// past it is caught by the address sanitizer too.
TEST(MpiFramingTest, OverlongBlockIsRefusedWithoutStoringPastTheBuffer) {
    // The stored block is the payload plus the three-byte trailer. At capacity minus 3 it fills
    // the buffer exactly and completes. At capacity minus 2 it is one byte over and must report
    // Overflow. At capacity plus 100 it overflows well before its end.
    for (int32_t payload : {kFrameBufferSize - 3, kFrameBufferSize - 2, kFrameBufferSize + 100}) {
        SCOPED_TRACE(payload);
        std::vector<uint8_t> buffer(kFrameBufferSize);
        TMpiBlockReader reader(buffer.data(), kFrameBufferSize);
        const TMpiBlockReader::TState state = Feed(reader, MpiWire(TBytes(payload, 0x41)));
        if (payload + kMpiBlockTrailer <= kFrameBufferSize) {
            EXPECT_EQ(state, TMpiBlockReader::TState::Complete);
        } else {
            EXPECT_EQ(state, TMpiBlockReader::TState::Overflow);
        }
        // Whatever the outcome, the stored count never exceeds the capacity.
        EXPECT_LE(reader.Count(), kFrameBufferSize);
    }
}

TEST(MpiFramingTest, MessageNumbersSkipZeroAfterWrapping) {
    TPlexaFrame frame;
    std::vector<int> taken;
    // 259 numbers cover one full run from 0 to 255 and three more after wrapping. There 0 is
    // skipped and counting resumes at 1.
    for (int i = 0; i < 259; ++i) taken.push_back(TakeMpiMessageNumber(frame));
    std::vector<int> expected;
    for (int i = 0; i <= 255; ++i) expected.push_back(i);
    expected.insert(expected.end(), {1, 2, 3});
    EXPECT_EQ(taken, expected);
}

TEST(MpiFramingTest, TemplatesGiveThePositionOfTheFirstDifference) {
    const TBytes version = {0x01, 0x0D, 0x20, 0x56, 0x30, 0x30, 0x2E, 0x31, 0x32, 0x10, 0x03, 0x00};
    const TBytes error03 = {0x01, 0x03, 0x20, 0x45, 0x3D, 0x30, 0x33, 0x00, 0x00};
    const TBytes connectReply = {0x04, 0x82, 0x80, 0x0C, 0x14, 0x05, 0xD0, 0x04, 0x00,
                                 0x80, 0x00, 0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00};
    const TBytes confirmation = {0x04, 0x82, 0x80, 0x0C, 0x14, 0x05, 0x05, 0x01};
    struct TCase {
        const char* Name;
        TMpiTemplate Template;
        TBytes Block;
        int Expected;
    };
    // Copies of the good connect reply with one byte changed, at index 1 and at index 6, to place
    // the first difference.
    TBytes otherStation = connectReply;
    otherStation[1] = 0x83;
    TBytes notD0 = connectReply;
    notD0[6] = 0xD1;
    // A result of 0 means a match. Otherwise it is the 1-based position where the block first
    // departs from the template, and not every byte is compared. Error 03 differs from the version
    // reply at index 1 yet reports 4, its difference at index 3. The 8-byte confirmation first
    // differs from the connect reply at index 6, giving 7. An empty block fails at position 1.
    const std::vector<TCase> cases = {
        {"version", TMpiTemplate::Version, version, 0},
        {"error 03 is no version", TMpiTemplate::Version, error03, 4},
        {"error 03", TMpiTemplate::Error03, error03, 0},
        {"connect reply", TMpiTemplate::ConnectReply, connectReply, 0},
        {"connect reply from another station", TMpiTemplate::ConnectReply, otherStation, 2},
        {"connect reply of another kind", TMpiTemplate::ConnectReply, notD0, 7},
        {"confirmation", TMpiTemplate::ConnectConfirmation, confirmation, 0},
        {"block shorter than the template", TMpiTemplate::ConnectReply, confirmation, 7},
        {"no block", TMpiTemplate::Version, {}, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(
            MatchMpiTemplate(c.Template, 2, c.Block.data(), static_cast<int32_t>(c.Block.size())),
            c.Expected);
    }
}

}  // namespace
}  // namespace corvane::testing
