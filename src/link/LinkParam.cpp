#include "link/LinkParam.h"

namespace corvane {

void SplitHostAndPort(const std::string& text, std::string& host, int32_t& port) {
    host = text;
    port = 0;
    const size_t colon = text.rfind(':');
    // One colon only: an IPv6 literal is not a host of ours, and "a:b:c" stays as it is.
    if (colon == std::string::npos || text.find(':') != colon || colon + 1 >= text.size()) return;
    int32_t value = 0;
    for (size_t i = colon + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return;
        value = value * 10 + (c - '0');
        if (value > 65535) return;
    }
    if (value == 0) return;
    host = text.substr(0, colon);
    port = value;
}

}  // namespace corvane
