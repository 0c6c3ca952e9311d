/*
 * Tests TLogReport, a journal holding at most kCapacity entries. Each of the reader slots 0 to 255
 * keeps its own read position, every entry gets a sequence number, and text is cut to 255
 * characters and zero padded. Once the journal is full, each add drops the oldest entry and moves
 * every reader back by one, so each reader keeps its next unread entry. A listener set with
 * SetOnAdded is called after every Add or AddEntry.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "log/LogReport.h"

namespace corvane::testing {
namespace {

// Entry n holds the text "entry n", so in the full fixture an entry's sequence number and text
// agree.
std::string EntryName(int n) {
    return "entry " + std::to_string(n);
}

// A full journal holding "entry 1" .. "entry 10000".
class FullLogReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The journal is filled to exactly kCapacity, so the next add in a test drops entry 1.
        for (int n = 1; n <= static_cast<int>(TLogReport::kCapacity); ++n) Log.Add(EntryName(n), 1);
    }

    std::string ReadText(int reader) {
        TLogEntry entry{};
        return Log.ReadNext(reader, entry) ? std::string(entry.Text) : std::string("<none>");
    }

    TLogReport Log;
};

TEST_F(FullLogReportTest, DroppingOldestKeepsReadersOnTheirEntries) {
    for (int n = 1; n <= 3; ++n) ASSERT_EQ(ReadText(5), EntryName(n));
    ASSERT_EQ(Log.Count(), TLogReport::kCapacity);

    Log.Add(EntryName(10001), 1);

    EXPECT_EQ(Log.Count(), TLogReport::kCapacity);
    EXPECT_EQ(ReadText(5), EntryName(4));  // the reader had read 3; it now stands at 2
    EXPECT_EQ(ReadText(0), EntryName(2));  // a reader at 0 stays at the new oldest
}

TEST_F(FullLogReportTest, AddEntryDropsOldestAndKeepsItsTimeStamp) {
    TLogEntry given{};
    // A stamp before 2000 cannot come from Add, whose stamps are checked to be 2000 or later, so
    // matching it shows that AddEntry keeps the given time.
    given.Time = {1999, 12, 5, 31, 23, 59, 58, 999};
    std::strcpy(given.Text, "given");
    given.Kind = 7;

    Log.AddEntry(given);

    EXPECT_EQ(Log.Count(), TLogReport::kCapacity);
    EXPECT_EQ(ReadText(1), EntryName(2));
    for (int n = 3; n <= static_cast<int>(TLogReport::kCapacity); ++n)
        ASSERT_EQ(ReadText(1), EntryName(n));
    TLogEntry last{};
    ASSERT_TRUE(Log.ReadNext(1, last));
    // The whole struct is compared, including the unused text bytes, which are zero in both
    // entries.
    EXPECT_EQ(std::memcmp(&last, &given, sizeof given), 0);
    EXPECT_FALSE(Log.ReadNext(1, last));
}

// Sequence numbers go on past the capacity: after drops the oldest kept
// entry's number tells how many are gone; reading after an old number starts
// at the oldest kept one.
TEST_F(FullLogReportTest, NumberedEntriesSurviveDropsAndStartAfterTheGivenNumber) {
    Log.Add(EntryName(10001), 1);
    Log.Add(EntryName(10002), 1);
    // The two adds dropped sequences 1 and 2, so asking for entries after 0 starts at the oldest
    // kept entry, number 3.
    const auto oldest = Log.EntriesAfter(0, 2);
    ASSERT_EQ(2u, oldest.size());
    EXPECT_EQ(3u, oldest[0].Sequence);
    EXPECT_STREQ(EntryName(3).c_str(), oldest[0].Entry.Text);
    EXPECT_EQ(4u, oldest[1].Sequence);

    const auto newest = Log.EntriesAfter(10000, 10);
    ASSERT_EQ(2u, newest.size());
    EXPECT_EQ(10001u, newest[0].Sequence);
    EXPECT_STREQ(EntryName(10002).c_str(), newest[1].Entry.Text);
    EXPECT_TRUE(Log.EntriesAfter(10002, 10).empty());
    // A number past the newest entry and a limit of 0 both give an empty result.
    EXPECT_TRUE(Log.EntriesAfter(50000, 10).empty());
    EXPECT_TRUE(Log.EntriesAfter(0, 0).empty());
}

TEST(LogReportTest, ReadersOutsideSlotsFailAndLeaveEntryAlone) {
    TLogReport log;
    log.Add("x", 1);
    TLogEntry entry{};
    entry.Kind = 42;
    // Only slots 0 to 255 are valid; the entry passed to a failed read keeps its Kind of 42.
    for (const int reader : {-1, 256, 1000}) {
        EXPECT_FALSE(log.ReadNext(reader, entry)) << reader;
        EXPECT_EQ(entry.Kind, 42);
    }
    EXPECT_TRUE(log.ReadNext(255, entry));
    EXPECT_FALSE(log.ReadNext(255, entry));  // nothing unread
}

TEST(LogReportTest, TextIsCutTo255AndZeroPadded) {
    struct Case {
        std::string text;
        size_t stored;
    };
    const Case cases[] = {
        {std::string(300, 'a'), 255}, {std::string(255, 'b'), 255}, {"Connected", 9}, {"", 0}};
    TLogReport log;
    for (const Case& c : cases) {
        log.Add(c.text, 1);
        TLogEntry entry;
        // Filling the entry with 0xEE first means any zero padding must have been written by
        // ReadNext.
        std::memset(&entry, 0xEE, sizeof entry);
        ASSERT_TRUE(log.ReadNext(0, entry));
        EXPECT_EQ(std::string(entry.Text), c.text.substr(0, c.stored));
        for (size_t i = c.stored; i < kLogTextSize; ++i) ASSERT_EQ(entry.Text[i], 0) << i;
        EXPECT_EQ(entry.Kind, 1);
        EXPECT_GE(entry.Time.wYear, 2000);
    }
    // A null text is stored as an empty string.
    log.Add(static_cast<const char*>(nullptr), 1);
    TLogEntry entry{};
    ASSERT_TRUE(log.ReadNext(0, entry));
    EXPECT_EQ(entry.Text[0], 0);
}

TEST(LogReportTest, ClearResetsEntriesAndReaders) {
    TLogReport log;
    log.Add("a", 1);
    log.Add("b", 1);
    TLogEntry entry{};
    ASSERT_TRUE(log.ReadNext(3, entry));
    // Clear also resets reader 3, so its next read is the new "c" rather than a position past the
    // end.
    log.Clear();
    EXPECT_EQ(log.Count(), 0u);
    log.Add("c", 1);
    ASSERT_TRUE(log.ReadNext(3, entry));
    EXPECT_STREQ(entry.Text, "c");
}

// The listener hears every new entry and runs outside the journal's lock: it
// may read the journal (a reader woken by it does just that).
TEST(LogReportTest, ListenerHearsEachEntryOutsideTheLock) {
    TLogReport log;
    int heard = 0;
    TLogEntry read{};
    log.SetOnAdded([&] {
        ++heard;
        // Reader 0 reads each new entry as soon as it is added, so read always holds the latest
        // text.
        EXPECT_TRUE(log.ReadNext(0, read));
    });
    log.Add("first", 1);
    EXPECT_STREQ("first", read.Text);
    log.Add(std::string("second"), 1);
    EXPECT_STREQ("second", read.Text);
    TLogEntry given{};
    std::strcpy(given.Text, "third");
    log.AddEntry(given);
    EXPECT_STREQ("third", read.Text);
    EXPECT_EQ(3, heard);

    log.SetOnAdded(nullptr);
    log.Add("unheard", 1);
    EXPECT_EQ(3, heard);
}

}  // namespace
}  // namespace corvane::testing
