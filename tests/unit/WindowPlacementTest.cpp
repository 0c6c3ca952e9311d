#include <gtest/gtest.h>

#include "platform/WindowPlacement.h"

namespace corvane::testing {

namespace {

TEST(WindowPlacementTest, CentresAndKeepsTheWindowOnTheScreen) {
    const struct {
        int Screen;
        int Window;
        int Origin;
    } cases[] = {
        {1024, 502, 260},  // (1023 div 2) - (503 div 2)
        {1025, 501, 261},  // odd and even sizes round down on both halves
        {800, 800, 0},     // as large as the screen: pinned to its first pixel
        {640, 1000, 0},    // larger than the screen
        {100, 97, 0},      // the far edge just fits
        {0, 10, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::CenteredOrigin(c.Screen, c.Window), c.Origin)
            << "screen " << c.Screen << ", window " << c.Window;
}

}  // namespace

}  // namespace corvane::testing
