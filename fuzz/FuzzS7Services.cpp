// The S7 reply parsers of every service: TPlexaBase's services (the system
// status lists joined from their parts included) run against a
// scripted peer (ScriptedPeer.h) whose replies are the fuzz input. The first
// bytes pick the CPU family, the retries and the services with their
// arguments; the rest are the replies.
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"
#include "ScriptedPeer.h"

namespace {

using corvane::fuzzing::TFuzzInput;

class TFuzzDriver : public corvane::TPlexaBase {
  public:
    TFuzzDriver() : TPlexaBase({7, 7}) {}
};

constexpr int kMaxServices = 6;
constexpr int32_t kMaxCount = 600;  // past the PDU size of any CPU
constexpr int kMaxItems = 4;        // of a request of several items

// A request of one to four items, each of its own area, start and count; the
// count and start arguments of the service are the first item's.
void RunItemsService(TFuzzDriver& driver, TFuzzInput& input, bool write, int32_t area,
                     int32_t start, int32_t count) {
    static uint8_t buffers[kMaxItems][2 * kMaxCount];
    corvane::TAreaItem items[kMaxItems];
    const int used = 1 + input.Byte() % kMaxItems;
    for (int i = 0; i < used; ++i) {
        corvane::TAreaItem& item = items[i];
        item.Area = i == 0 ? area : input.Byte() % 8;
        item.DbNumber = 1;
        item.Start = i == 0 ? start : input.Word();
        item.Count = i == 0 ? count : input.Word() % (kMaxCount + 1);
        item.Bits = (input.Byte() & 1) != 0;
        item.Buffer = buffers[i];
        item.Values = buffers[i];
    }
    if (write) {
        driver.WriteAreaItems(items, used);
    } else {
        driver.ReadAreaItems(items, used);
    }
}

void RunService(TFuzzDriver& driver, TFuzzInput& input) {
    static uint8_t values[2 * kMaxCount];
    const uint8_t choice = input.Byte();
    const int32_t area = input.Byte() % 8;
    const int32_t count = input.Word() % (kMaxCount + 1);
    const int32_t start = input.Word();
    switch (choice % 13) {
        case 0: {
            corvane::TPlexaPdu reply;
            driver.SetupCommunication(driver.PlcFrame, reply);
            break;
        }
        case 1:
            driver.ReadArea(area, 1, start, count, values);
            break;
        case 2:
            driver.ReadAreaBits(area, 1, start, count, values);
            break;
        case 3:
            driver.WriteArea(area, 1, start, count, values);
            break;
        case 4:
            driver.WriteAreaBits(area, 1, start, count, values);
            break;
        case 5:
            driver.ModifyWord(area, 1, start, choice & 1, 0x00FF);
            break;
        case 6: {
            uint8_t record[corvane::kBlockInfoSize];
            driver.ReadBlockInfo("ABCDEF"[choice % 6], record, count);
            break;
        }
        case 7: {
            corvane::TSystemTime time{};
            driver.ReadClock(&time);
            break;
        }
        case 8: {
            corvane::TSystemTime time{2024, 2, 4, 29, 23, 59, 58, 999};
            driver.WriteClock(&time);
            break;
        }
        case 11: {
            corvane::TCpuIdentity identity{};
            driver.ReadCpuIdentity(&identity);
            break;
        }
        case 12: {
            int32_t mode = 0;
            driver.ReadCpuMode(&mode);
            break;
        }
        default:
            RunItemsService(driver, input, choice % 13 == 10, area, start, count);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzInput input(data, size);
    TFuzzDriver driver;
    const uint8_t setup = input.Byte();
    const int32_t cpuType = CV_CPU_S7_200 + setup % 3;
    driver.Configure(cpuType, CV_LINK_ISO_TCP, 2, 2, 0, 0, 2, (setup >> 2) & 1);
    driver.PlcFrame.MaxPduSize = (setup & 8) ? 240 : 960;
    const int services = 1 + (setup >> 4) % kMaxServices;
    corvane::fuzzing::TScriptedPeer peer(driver, input);
    for (int i = 0; i < services && !input.Empty(); ++i) RunService(driver, input);
    return 0;
}
