// The road of one read: AddItem, OpenLink, and ReadWord returns the PLC's value.
// AddItem is spelt out here, in the export's own argument order; other tests
// register items through the fixture's Register.
#include "LinkSimFixture.h"

namespace corvane::testing {
namespace {

TEST_F(LinkSimTest, RoadOfOneRead) {
    Sim->Memory().SetBytes(kSimDbArea, 10, 4, {0x12, 0x34});
    // link, id, area, db, start, bit, first text, type, length, mode, scan class,
    // page, refresh ms, second text
    ASSERT_TRUE(
        AddItem(0, 100, CV_AREA_DB, 10, 4, 0, "", CV_TYPE_WORD, 0, CV_MODE_CYCLIC, 0, 0, 500, ""));
    ASSERT_EQ(1, OpenLink(0));
    uint8_t updated = 0;
    ASSERT_TRUE(Eventually([&] { return GetUpdated(100, &updated) && updated == 1; }));
    int16_t value = 0;
    ASSERT_TRUE(ReadWord(100, &value));
    EXPECT_EQ(0x1234, value);
    EXPECT_TRUE(IsConnected(0));
    EXPECT_TRUE(IsOnLine(0));
}

}  // namespace
}  // namespace corvane::testing
