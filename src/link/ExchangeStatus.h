#pragma once

#include <atomic>
#include <cstdint>

namespace corvane {

// What a link shows of its exchange; the cycle and the link both write it.
struct TExchangeStatus {
    std::atomic<bool> Online{false};
    std::atomic<int32_t> Percent{0};
};

}  // namespace corvane
