// The value, string and time decoders of TS7Utils on PLC bytes, and the
// encoders on values an application hands in. The first byte picks the
// position inside the buffer; the rest is the buffer.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/S7Utils.h"

namespace {

using corvane::TS7Utils;
using corvane::TSystemTime;

void DecodeValues(const TS7Utils& utils, const std::vector<uint8_t>& bytes, int32_t pos) {
    const auto size = static_cast<uint16_t>(bytes.size());
    const std::string text = utils.GetString(pos, bytes.data(), size);
    if (text.size() > bytes.size()) std::abort();  // a string can only come from the buffer

    TSystemTime time{};
    const bool dated = utils.PLCTimeToSystemTime(&time, bytes.data() + pos, size - pos);
    uint8_t plcTime[8] = {};
    if (dated) utils.SystemTimeToPLCTime(&time, plcTime, sizeof(plcTime));

    if (size - pos >= 2) {
        utils.GetSeconds(pos, bytes.data());
        utils.GetCounter(pos, bytes.data());
        const uint16_t word = utils.GetWord(pos, bytes.data());
        utils.SecondsToS5Time(utils.S5TimeToSeconds(word));
        utils.IntToCounter(utils.CounterToInt(word));
        utils.ByteFromBCD(static_cast<uint8_t>(word));
    }
    if (size - pos >= 6) {
        utils.IECDateTimeToSystemTime(utils.GetWord(pos, bytes.data()),
                                      utils.GetDWord(pos + 2, bytes.data()), &time);
    }
}

// Encoders on values from outside: a float of any bit pattern, a clock record,
// a text with a capacity.
void EncodeValues(const TS7Utils& utils, const std::vector<uint8_t>& bytes, int32_t pos) {
    if (bytes.size() < sizeof(float) + sizeof(TSystemTime)) return;
    float seconds = 0;
    std::memcpy(&seconds, bytes.data(), sizeof(seconds));
    utils.SecondsToS5Time(seconds);
    TSystemTime time{};
    std::memcpy(&time, bytes.data() + sizeof(float), sizeof(time));
    uint8_t plcTime[8] = {};
    utils.SystemTimeToPLCTime(&time, plcTime, sizeof(plcTime));

    std::vector<uint8_t> area(bytes.size());
    const std::string text(bytes.begin(), bytes.end());
    utils.SetString(text, static_cast<uint16_t>(bytes[0]), pos, area.data(),
                    static_cast<uint16_t>(area.size()));
    utils.IntToBCDWord(utils.GetWord(0, bytes.data()));
    utils.ByteToBCD(bytes[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    const int32_t pos = data[0] % static_cast<int32_t>(bytes.size());
    const TS7Utils utils;
    DecodeValues(utils, bytes, pos);
    EncodeValues(utils, bytes, pos);
    return 0;
}
