// No C++ exception crosses an export: with every allocation of the calling
// thread failing, each export returns its failure value instead of throwing
// into a C caller. Its own program, since it replaces the global allocator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "corvane.h"

namespace corvane::testing {
namespace {

thread_local bool FailAllocations = false;

// Arms the allocation failure for the lifetime of the object.
struct TFailingAllocations {
    TFailingAllocations() { FailAllocations = true; }
    ~TFailingAllocations() { FailAllocations = false; }
};

}  // namespace
}  // namespace corvane::testing

void* operator new(std::size_t size) {
    if (corvane::testing::FailAllocations) throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace corvane::testing {
namespace {

class ExportBoundaryTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(1, LinkCount(1)); }
    void TearDown() override { LinkCount(0); }
};

TEST_F(ExportBoundaryTest, LinkAndRegistryCallsFailQuietly) {
    {
        TFailingAllocations failing;
        EXPECT_NO_THROW(EXPECT_EQ(0u, AddItem(0, 1, CV_AREA_DB, 1, 0, 0, "", CV_TYPE_WORD, 0,
                                              CV_MODE_CYCLIC, 0, 0, 0, "")));
        EXPECT_NO_THROW(EXPECT_EQ(0, OpenLink(0)));
        EXPECT_NO_THROW(
            SetConnParamTCP(0, "a host name longer than any small string buffer", 100, 0));
    }
    EXPECT_EQ(0, ItemsCount());
    EXPECT_EQ(0, LinkOpened(0));
    // Once memory is there again, the same calls work.
    EXPECT_EQ(1u,
              AddItem(0, 1, CV_AREA_DB, 1, 0, 0, "", CV_TYPE_WORD, 0, CV_MODE_CYCLIC, 0, 0, 0, ""));
    EXPECT_EQ(1, OpenLink(0));
    EXPECT_EQ(1, LinkOpened(0));
    EXPECT_EQ(1, CloseLink(0));
}

TEST_F(ExportBoundaryTest, LinkCountReportsTheLinksThatExist) {
    TFailingAllocations failing;
    int32_t count = -1;
    EXPECT_NO_THROW(count = LinkCount(3));
    EXPECT_GE(count, 0);
    EXPECT_LE(count, 3);
}

TEST_F(ExportBoundaryTest, ItemDirectAndTextCallsFailQuietly) {
    ASSERT_EQ(1u, AddItem(0, 1, CV_AREA_DB, 1, 0, 0, "", CV_TYPE_STRING, 20, CV_MODE_CYCLIC, 0, 0,
                          0, ""));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_EQ(1, CloseLink(0));
    TFailingAllocations failing;
    char text[64] = {};
    EXPECT_NO_THROW(WriteString(1, "a text longer than any small string buffer"));
    EXPECT_NO_THROW(ReadString(1, text));
    uint8_t bytes[4] = {};
    int32_t result = 0;
    EXPECT_NO_THROW(result = ReadBytes(0, CV_AREA_DB, 1, 0, 4, bytes));
    EXPECT_EQ(CV_ERR_NO_EXCHANGE, result);
    const uint8_t s7String[] = {30,  28,  'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h',
                                'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r',
                                's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '0', '1'};
    EXPECT_NO_THROW(GetString(text, sizeof text, 0, s7String, sizeof s7String));
    uint8_t target[40] = {};
    EXPECT_NO_THROW(
        SetString("a text longer than any small string buffer", -1, 36, 0, target, sizeof target));
}

}  // namespace
}  // namespace corvane::testing
