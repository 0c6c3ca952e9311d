/*
 * Collects small helpers that share no state except the tick source, a function pointer a test may
 * install that both tick calls read atomically in place of the system clock. The bit helpers wrap
 * the bit number into 0-31, and the binary search learns order only through a caller's compare
 * callback. The text helpers map ASCII letters only and split, cut or filter strings. Modem ports
 * are recognised by a name prefix or by the system's list of dial-up devices.
 */
#include "util/Generic.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/Clock.h"
#include "platform/RasDevices.h"
#include "platform/VersionResource.h"

namespace corvane {

namespace {

constexpr uint32_t kBitMask = 31;
constexpr int64_t kMillisPerSecond = 1000;
constexpr unsigned char kFirstPrintable = 32;
constexpr unsigned char kLastPrintable = 127;
constexpr char kModemDeviceType[] = "modem";
constexpr char kModemPortPrefix[] = "modem:";

// Null means the system tick; it is read on every TickCount call, so a switch takes effect at once
// on any thread.
std::atomic<TickSource> CurrentTickSource{nullptr};

uint32_t Mask(uint8_t bit) {
    // Bit 33 masks to bit 1, so the shift never reaches 32 or more.
    return uint32_t{1} << (bit & kBitMask);
}

char UpperChar(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char LowerChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// counter * 1000 / frequency, truncated, without overflowing for large counters.
int64_t CounterToMillis(int64_t counter, int64_t frequency) {
    // Splits the counter into whole seconds and a remainder so that the product with 1000 stays
    // small: counter 3,000,000,500 at 1,000,000 per second gives 3,000,000 + 0 ms.
    return counter / frequency * kMillisPerSecond +
           counter % frequency * kMillisPerSecond / frequency;
}

}  // namespace

void SetTickSource(TickSource source) {
    CurrentTickSource.store(source);
}

uint32_t TickCount() {
    const TickSource source = CurrentTickSource.load();
    return source != nullptr ? source() : platform::SystemTickMs();
}

uint32_t PreciseTickCount() {
    // With a tick source installed, the high-resolution counter is ignored, so tests see one
    // clock.
    if (CurrentTickSource.load() != nullptr) return TickCount();
    const int64_t frequency = platform::PerformanceFrequency();
    // A zero or negative frequency would divide by zero in CounterToMillis.
    if (frequency <= 0) return TickCount();
    return static_cast<uint32_t>(
        static_cast<uint64_t>(CounterToMillis(platform::PerformanceCounter(), frequency)));
}

uint32_t BitOf(uint32_t value, uint8_t bit) {
    return (value & Mask(bit)) != 0 ? 1 : 0;
}

uint32_t WithBit(uint32_t value, uint8_t bit) {
    return value | Mask(bit);
}

uint32_t WithoutBit(uint32_t value, uint8_t bit) {
    return value & ~Mask(bit);
}

int BinarySearch(int first, int end, SearchCompare compare, const void* context1,
                 const void* context2) {
    if (compare == nullptr) return -1;
    int low = first;
    int high = end - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const int order = compare(context1, context2, middle);
        if (order == 0) return middle;
        if (order < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -1;
}

void SplitText(std::vector<std::string>& list, const std::string& text, const std::string& sep1,
               const std::string& sep2) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t at1 = sep1.empty() ? std::string::npos : text.find(sep1, pos);
        const size_t at2 = sep2.empty() ? std::string::npos : text.find(sep2, pos);
        if (at1 == std::string::npos && at2 == std::string::npos) {
            list.push_back(text.substr(pos));
            return;
        }
        // A separator not found sits at npos, so the other one is taken; at equal positions sep2
        // wins.
        const bool takeSecond = at2 <= at1;
        const size_t at = takeSecond ? at2 : at1;
        list.push_back(text.substr(pos, at - pos));
        // Skips the matched separator; if that separator ended the text, the loop stops without
        // pushing an empty last piece.
        pos = at + (takeSecond ? sep2.size() : sep1.size());
    }
}

std::string SubText(const std::string& text, int start, int count) {
    if (start < 1) start = 1;
    const size_t from = static_cast<size_t>(start) - 1;
    // A start past the end or a non-positive count gives the empty text; substr itself stops at
    // the end for a long count.
    if (count <= 0 || from >= text.size()) return std::string();
    return text.substr(from, static_cast<size_t>(count));
}

std::string UpperText(const std::string& text) {
    std::string result(text);
    for (char& c : result) c = UpperChar(c);
    return result;
}

std::string LowerText(const std::string& text) {
    std::string result(text);
    for (char& c : result) c = LowerChar(c);
    return result;
}

std::string PrintableText(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= kFirstPrintable && byte <= kLastPrintable) result.push_back(c);
    }
    return result;
}

std::string FormatText(const char* format, ...) {
    if (format == nullptr) return std::string();
    va_list args;
    va_start(args, format);
    va_list measureArgs;
    va_copy(measureArgs, args);
    // A null buffer of size 0 only measures; a copy of the arguments is used since a va_list can
    // be consumed only once.
    const int length = std::vsnprintf(nullptr, 0, format, measureArgs);
    va_end(measureArgs);
    std::string result;
    // A negative length from a formatting error, like zero, leaves the text empty.
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        result.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    return result;
}

bool ListRasDevices(std::vector<std::string>& list, const std::string& deviceType) {
    list.clear();
    std::vector<platform::TRasDevice> devices;
    if (!platform::EnumRasDevices(devices)) return false;
    const std::string wanted = LowerText(deviceType);
    for (const platform::TRasDevice& device : devices)
        if (LowerText(device.Type) == wanted) list.push_back(device.Name);
    return true;
}

namespace {

bool HasModemPrefix(const std::string& name) {
    const size_t length = sizeof kModemPortPrefix - 1;
    // sizeof counts the terminating zero, hence the minus one: six characters are compared, and a
    // shorter name is compared whole.
    return LowerText(name.substr(0, length)) == kModemPortPrefix;
}

}  // namespace

std::string PortDeviceName(const std::string& name) {
    return HasModemPrefix(name) ? name.substr(sizeof kModemPortPrefix - 1) : name;
}

bool IsModemPort(const std::string& name) {
    if (HasModemPrefix(name)) return true;
    std::vector<std::string> modems;
    // Without the prefix, the system's modem list decides; a refused enumeration counts as not a
    // modem.
    if (!ListRasDevices(modems, kModemDeviceType)) return false;
    const std::string wanted = LowerText(name);
    for (const std::string& modem : modems)
        if (LowerText(modem) == wanted) return true;
    return false;
}

std::string FileVersionString(const std::string& fileName, const std::string& stringName,
                              void* fixedInfo) {
    return platform::ReadVersionString(fileName, stringName, fixedInfo, kFixedFileInfoSize);
}

}  // namespace corvane
