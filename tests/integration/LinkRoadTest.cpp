// The road of one read: AddItem, OpenLink, and ReadWord returns the PLC's value.
#include "LinkSimFixture.h"

namespace corvane::testing {
namespace {

constexpr uint8_t kDb = 0x84;

TEST_F(LinkSimTest, RoadOfOneRead) {
    Sim->Memory().SetBytes(kDb, 10, 4, {0x12, 0x34});
    ASSERT_TRUE(AddItem(0, 100, 3, 10, 4, 0, "", 3, 0, 1, 0, 0, 500, ""));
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
