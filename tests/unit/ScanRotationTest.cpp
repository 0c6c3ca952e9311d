#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/ScanRotation.h"

namespace corvane::testing {
namespace {

// The classes that successive scans look at, when the classes up to
// highestFilled hold items and the others none.
std::vector<int> Scanned(int highestFilled, size_t scans, int emptyClass = -1) {
    TScanRotation rotation;
    std::vector<int> classes;
    for (size_t i = 0; i < scans; ++i) {
        const int current = rotation.Current();
        classes.push_back(current);
        rotation.Advance(current <= highestFilled && current != emptyClass);
    }
    return classes;
}

struct TRotationCase {
    std::string Name;
    int HighestFilled;
    int EmptyClass;
    std::vector<int> Classes;
};

TEST(ScanRotationTest, SequenceOfScannedClasses) {
    const TRotationCase cases[] = {
        {"classes 0..4", 4, -1, {0, 0, 1, 0, 0, 1, 2, 0, 0, 1, 0, 0, 1, 2, 3, 0,
                                 0, 1, 0, 0, 1, 2, 0, 0, 1, 0, 0, 1, 2, 3, 4}},
        {"class 0 only", 0, -1, {0, 0, 1, 0, 0, 1, 0, 0, 1}},
        // Class 1 is empty, so class 2 is never reached.
        {"classes 0 and 2", 2, 1, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}},
        {"no items at all", -1, -1, {0, 0, 0, 0}},
    };
    for (const TRotationCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Classes, Scanned(c.HighestFilled, c.Classes.size(), c.EmptyClass));
    }
}

}  // namespace
}  // namespace corvane::testing
