#pragma once

// What the test process holds of the system: open descriptors, threads and
// heap in use, for tests that check that a long run gives back what it took.
// A count the system does not offer (or a sanitizer hides) is -1.
#include <cstdint>

#ifdef __linux__
#include <dirent.h>
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVANE_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CORVANE_TEST_SANITIZED 1
#endif
#endif

namespace corvane::testing {

// True in the sanitizer trees, where everything runs several times slower and
// the sanitizer owns the allocator.
#ifdef CORVANE_TEST_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct TProcessResources {
    long Descriptors = -1;
    long Threads = -1;
    long HeapBytes = -1;
};

#ifdef __linux__
// The entries of a /proc directory, without "." and "..".
inline long CountEntries(const char* path) {
    DIR* dir = opendir(path);
    if (dir == nullptr) return -1;
    long count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
}

// The count of /proc/self/fd includes the descriptor that lists it: one less.
inline TProcessResources SampleProcessResources() {
    TProcessResources sample;
    const long listed = CountEntries("/proc/self/fd");
    sample.Descriptors = listed < 0 ? -1 : listed - 1;
    sample.Threads = CountEntries("/proc/self/task");
    if (!kSanitized) sample.HeapBytes = static_cast<long>(mallinfo2().uordblks);
    return sample;
}
#else
inline TProcessResources SampleProcessResources() {
    return TProcessResources();
}
#endif

}  // namespace corvane::testing
