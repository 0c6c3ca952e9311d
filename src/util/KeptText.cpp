/*
 * Null gives the empty text; longer texts keep their first most characters.
 */
#include "util/KeptText.h"

namespace corvane {

std::string KeptText(const char* text, size_t most) {
    return text == nullptr ? std::string() : std::string(text).substr(0, most);
}

}  // namespace corvane
