#pragma once

// Helpers shared by every test program: bounded polling and reading PLC data
// back in host order. All tests live in namespace corvane::testing; inside it,
// GoogleTest's own namespace is spelt ::testing.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>

namespace corvane::testing {

// Longest wait for something a test expects to happen soon.
constexpr int kEventuallyMs = 5000;

// Polls `done` until it holds or timeoutMs passes; false on time-out. For
// conditions with nothing to block on (another thread's progress, the PLC's
// memory).
inline bool Eventually(const std::function<bool()>& done, int timeoutMs = kEventuallyMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The big-endian word at `at`, as the PLC holds it.
inline uint16_t PlcWord(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

// The word at `at` in host order, as the library's own records hold it
// (block info, item values).
inline uint16_t HostWord(const uint8_t* at) {
    uint16_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

}  // namespace corvane::testing
