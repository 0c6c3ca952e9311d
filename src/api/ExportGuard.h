#pragma once

namespace corvane {

// No C++ exception may reach the caller of an export: a body that throws (an
// allocation that failed, a thread that could not be started) ends the call
// with the export's failure value instead.
template <typename TResult, typename TBody>
TResult Guarded(TResult failure, TBody&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

template <typename TBody>
void Guarded(TBody&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

}  // namespace corvane
