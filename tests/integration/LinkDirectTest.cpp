// Direct requests through the exports against the simulator: area reads and
// writes, bits, the masked word, block length, the clock, refused amounts,
// requests on a closed link and requests that meet the link's first attempt.
#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "LinkSimFixture.h"

namespace corvane::testing {
namespace {

constexpr int32_t kNoExchangeUserData = -1;

using LinkDirectTest = LinkSimTest;

TEST_F(LinkDirectTest, AreaReadsAndWrites) {
    OpenConnected();
    Sim->Memory().SetBytes(kSimDbArea, 10, 0, {0xDE, 0xAD, 0xBE, 0xEF});
    Sim->Memory().SetBytes(plcsim::kAreaFlags, 0, 5, {0x81});
    uint8_t bytes[4] = {};
    ASSERT_EQ(0, ReadBytes(0, CV_AREA_DB, 10, 0, 4, bytes));
    EXPECT_EQ(0, std::memcmp(bytes, "\xDE\xAD\xBE\xEF", 4));
    uint8_t flag = 0;
    ASSERT_EQ(0, ReadBytes(0, CV_AREA_FLAGS, 0, 5, 1, &flag));
    EXPECT_EQ(0x81, flag);

    // Bit addresses count bits: 15 is bit 7 of byte 1.
    Sim->Requests().Clear();
    uint8_t bit = 0;
    ASSERT_EQ(0, ReadBits(0, CV_AREA_DB, 10, 15, 1, &bit));
    EXPECT_EQ(1, bit);
    const auto logged = Sim->Requests().Requests();
    ASSERT_EQ(1u, logged.size());
    ASSERT_EQ(1u, logged[0].Items.size());
    EXPECT_EQ(15u, logged[0].Items[0].Start);
    EXPECT_EQ(plcsim::kTsBit, logged[0].Items[0].TransportSize);

    const uint8_t written[] = {1, 2, 3};
    ASSERT_EQ(0, WriteBytes(0, CV_AREA_DB, 10, 20, 3, written));
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), SimBytes(10, 20, 3));
    const uint8_t on = 1;
    ASSERT_EQ(0, WriteBits(0, CV_AREA_DB, 10, 30 * 8 + 2, 1, &on));
    EXPECT_EQ(std::vector<uint8_t>{0x04}, SimBytes(10, 30, 1));
}

TEST_F(LinkDirectTest, WriteWordMask) {
    struct TCase {
        int Operation;
        uint16_t Mask;
        std::vector<uint8_t> After;
    };
    const TCase cases[] = {
        {1, 0x0001, {0x12, 0x35}},  // OR
        {0, 0x00F0, {0x00, 0x30}},  // AND
        {7, 0x0000, {0x12, 0x34}},  // anything else: written back unchanged
    };
    OpenConnected();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Operation);
        Sim->Memory().SetBytes(kSimDbArea, 10, 40, {0x12, 0x34});
        Sim->Requests().Clear();
        ASSERT_EQ(0, WriteWordMask(0, CV_AREA_DB, 10, 40, c.Operation, c.Mask));
        EXPECT_EQ(c.After, SimBytes(10, 40, 2));
        EXPECT_EQ((std::vector<TSpan>{{40, 2}}), Reads(10));
        EXPECT_EQ((std::vector<TSpan>{{40, 2}}), Writes(10));
    }
}

TEST_F(LinkDirectTest, DataBlockLength) {
    OpenConnected();
    int16_t length = 0;
    EXPECT_EQ(0, ReadDBLength(0, &length, 10));
    EXPECT_EQ(100, length);
    EXPECT_EQ(0, ReadDBLength(0, &length, 1));
    EXPECT_EQ(1024, length);
    length = 1234;
    EXPECT_NE(0, ReadDBLength(0, &length, 7));  // no such block
    EXPECT_EQ(1234, length);
}

TEST_F(LinkDirectTest, PlcClock) {
    OpenConnected();
    plcsim::TPlcClock set;
    set.Year = 2024;
    set.Month = 5;
    set.Day = 17;  // a Friday
    set.Hour = 13;
    set.Minute = 45;
    set.Second = 30;
    set.Millisecond = 250;
    Sim->Memory().SetClock(set, false);
    CvSystemTime read{};
    ASSERT_EQ(0, ReadPLCTime(0, &read));
    EXPECT_EQ(2024, read.wYear);
    EXPECT_EQ(5, read.wMonth);
    EXPECT_EQ(17, read.wDay);
    EXPECT_EQ(5, read.wDayOfWeek);
    EXPECT_EQ(13, read.wHour);
    EXPECT_EQ(45, read.wMinute);
    EXPECT_EQ(30, read.wSecond);
    EXPECT_EQ(250, read.wMilliseconds);

    const CvSystemTime written = {2023, 12, 0, 31, 23, 59, 58, 120};
    ASSERT_EQ(0, WritePLCTime(0, &written));
    const plcsim::TPlcClock now = Sim->Memory().Clock();
    EXPECT_EQ(2023, now.Year);
    EXPECT_EQ(12, now.Month);
    EXPECT_EQ(31, now.Day);
    EXPECT_EQ(23, now.Hour);
    EXPECT_EQ(59, now.Minute);
    EXPECT_EQ(58, now.Second);
    EXPECT_EQ(120, now.Millisecond);
}

// What fits one request of the granted PDU (240 bytes) goes; one byte more is
// refused before anything is sent. (The PLC takes one bit per bit request.)
TEST_F(LinkDirectTest, AmountBeyondOnePduIsRefusedUnsent) {
    OpenConnected();
    std::vector<uint8_t> buffer(2048);
    struct TCase {
        const char* Name;
        std::function<int32_t(int32_t)> Request;
        int32_t Limit;  // the most that one request carries
        int32_t Good;   // an amount the PLC accepts
    };
    const TCase cases[] = {
        {"ReadBytes", [&](int32_t n) { return ReadBytes(0, CV_AREA_DB, 1, 0, n, buffer.data()); },
         222, 222},
        {"WriteBytes", [&](int32_t n) { return WriteBytes(0, CV_AREA_DB, 1, 0, n, buffer.data()); },
         212, 212},
        {"ReadBits", [&](int32_t n) { return ReadBits(0, CV_AREA_DB, 1, 0, n, buffer.data()); },
         222, 1},
        {"WriteBits", [&](int32_t n) { return WriteBits(0, CV_AREA_DB, 1, 0, n, buffer.data()); },
         212, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Sim->Requests().Clear();
        EXPECT_EQ(CV_ERR_PDU_SIZE, c.Request(1000));
        EXPECT_EQ(CV_ERR_PDU_SIZE, c.Request(c.Limit + 1));
        EXPECT_EQ(0u, Sim->Requests().Count());
        EXPECT_EQ(0, c.Request(c.Good));
        EXPECT_EQ(1u, Sim->Requests().Count());
    }
}

// After CloseLink the driver is aborted: requests end at once, unsent.
TEST_F(LinkDirectTest, RequestsOnAClosedLinkEndAtOnce) {
    OpenConnected();
    ASSERT_EQ(1, CloseLink(0));
    Sim->Requests().Clear();
    uint8_t bytes[4] = {};
    int16_t length = 55;
    CvSystemTime time{};
    EXPECT_EQ(CV_ERR_NO_EXCHANGE, ReadBytes(0, CV_AREA_DB, 10, 0, 4, bytes));
    EXPECT_EQ(CV_ERR_NO_EXCHANGE, ReadBits(0, CV_AREA_DB, 10, 0, 1, bytes));
    EXPECT_EQ(CV_ERR_NO_EXCHANGE, WriteBytes(0, CV_AREA_DB, 10, 0, 4, bytes));
    EXPECT_EQ(CV_ERR_NO_EXCHANGE, WriteBits(0, CV_AREA_DB, 10, 0, 1, bytes));
    EXPECT_EQ(CV_ERR_NO_EXCHANGE, WriteWordMask(0, CV_AREA_DB, 10, 0, 1, 1));
    EXPECT_EQ(kNoExchangeUserData, ReadDBLength(0, &length, 10));
    EXPECT_EQ(kNoExchangeUserData, ReadPLCTime(0, &time));
    const CvSystemTime someTime = {2024, 1, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(kNoExchangeUserData, WritePLCTime(0, &someTime));
    EXPECT_EQ(55, length);
    EXPECT_EQ(0u, Sim->Requests().Count());  // not even a setup of a new connection
    EXPECT_EQ(0u, IsConnected(0));
}

// ---- A request that meets the link's first connection attempt ------------------------

// (Retries + 1) x TimeoutMs is larger than the margin, so a request that made
// an attempt of its own after the link's would miss the bound.
constexpr int kAttemptTimeoutMs = 1000;
constexpr int kAttemptRetries = 2;
constexpr int kRequestBoundMs = (kAttemptRetries + 1) * kAttemptTimeoutMs;
constexpr int kSlowBuildMarginMs = 1500;  // sanitizer builds
constexpr int kAttemptSeenMs = 3000;      // the link's attempt reaches the simulator

// A peer that accepts and falls silent: the request made right after OpenLink
// shares the failure of the link's attempt under way and ends within its own
// bound, try after try (the link's next attempt is due as the first one ends).
TEST_F(LinkDirectTest, RequestDuringAFailingFirstAttemptEndsWithinItsBound) {
    struct TCase {
        const char* Name;
        plcsim::TSilentStep Silent;
    };
    const TCase cases[] = {
        {"no connection confirm", plcsim::TSilentStep::AfterAccept},
        {"no setup reply", plcsim::TSilentStep::AfterConfirm},
    };
    constexpr int kTries = 3;
    for (const TCase& c : cases) {
        for (int attempt = 0; attempt < kTries; ++attempt) {
            SCOPED_TRACE(std::string(c.Name) + ", try " + std::to_string(attempt + 1));
            LinkCount(0);  // a fresh link tries to connect at once
            ASSERT_EQ(1, LinkCount(1));
            Configure(kAttemptTimeoutMs, kAttemptRetries);
            ASSERT_TRUE(Eventually([&] { return Sim->ClientCount() == 0; }));
            Sim->Faults().SetSilentAfter(c.Silent);
            ASSERT_EQ(1, OpenLink(0));
            ASSERT_TRUE(Eventually([&] { return Sim->ClientCount() == 1; }, kAttemptSeenMs));

            uint8_t bytes[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(CV_ERR_NO_EXCHANGE, ReadBytes(0, CV_AREA_DB, 10, 0, 4, bytes));
            EXPECT_LT(MsSince(start), kRequestBoundMs + kSlowBuildMarginMs);
            EXPECT_EQ(kUntouched, bytes[0]);
            Sim->Faults().Clear();
        }
    }
}

// A peer that answers, late: the request made during the link's first attempt
// is answered over the connection that attempt made, not over one of its own.
TEST_F(LinkDirectTest, RequestDuringASucceedingFirstAttemptUsesItsConnection) {
    Configure(kAttemptTimeoutMs, kAttemptRetries);
    Sim->Memory().SetBytes(kSimDbArea, 10, 0, {0xC0, 0xFF, 0xEE});
    Sim->Faults().SetReplyFault(
        plcsim::TReplyFault::Stall(kAttemptTimeoutMs / 2).OnlyFunction(plcsim::kFuncSetupComm));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(Sim->Requests().WaitForCount(1, kAttemptSeenMs));  // its setup, held back

    uint8_t bytes[3] = {};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(0, ReadBytes(0, CV_AREA_DB, 10, 0, 3, bytes));
    EXPECT_LT(MsSince(start), kRequestBoundMs + kSlowBuildMarginMs);
    EXPECT_EQ(0, std::memcmp(bytes, "\xC0\xFF\xEE", 3));
    const auto logged = Sim->Requests().Requests();
    ASSERT_EQ(2u, logged.size());  // one setup, one read
    EXPECT_EQ(plcsim::kFuncSetupComm, logged[0].Function);
    EXPECT_EQ(plcsim::kFuncReadVar, logged[1].Function);
}

}  // namespace
}  // namespace corvane::testing
