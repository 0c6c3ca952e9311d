// The exchange step over fuzzed item sets and replies: a TPlexaExchange whose
// current driver is answered by a scripted peer (ScriptedPeer.h). The first
// bytes register the items (area, type, length, address, mode) and mark some
// of them for writing; ExchangeStep then runs while replies are left.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FakeWire.h"
#include "FuzzInput.h"
#include "ScriptedPeer.h"
#include "link/PlexaExchange.h"
#include "util/Generic.h"

namespace {

using corvane::fuzzing::TFuzzInput;

constexpr int kMaxItems = 12;
constexpr int kMaxSteps = 16;
constexpr uint32_t kReconnectWaitMs = 700000;  // past the longest retry delay

// Closes the link before the peer that its driver's hooks call goes away,
// and empties the hooks for the link's own close in its destructor.
struct TLinkCloser {
    corvane::TPlexaExchange& Link;
    ~TLinkCloser() {
        Link.CloseLink();
        corvane::TPlexaBase& driver = Link.CurrentDriver();
        driver.SetTransport({});
    }
};

void AddItems(corvane::TPlexaExchange& link, TFuzzInput& input) {
    const int count = 1 + input.Byte() % kMaxItems;
    std::vector<uint8_t> writes;
    for (int i = 0; i < count; ++i) {
        corvane::TItemDefinition item;
        item.Id = static_cast<uint32_t>(i + 1);
        const uint8_t shape = input.Byte();
        item.Area = shape % 8;
        item.Type = 1 + (shape >> 3) % 12;
        item.Mode = 1 + (input.Byte() % 4);
        item.Length = input.Word() % 1100;
        item.DbNumber = 1;
        item.Start = input.Word() % 512;
        item.Bit = input.Byte() % 9;
        writes.push_back(link.Items().AddItem(item) ? input.Byte() : 0);
    }
    // Items are found by their identifiers once indexed, as OpenLink does.
    link.Items().RebuildIndex();
    // Written values wait for nothing: the step runs on this thread.
    for (size_t i = 0; i < writes.size(); ++i) {
        const auto id = static_cast<uint32_t>(i + 1);
        const uint8_t write = writes[i];
        if (write & 1) link.Items().WriteAny(id, &write, 1, 0);
        if (write & 2) link.Items().WriteBool(id, write >> 7, 0);
        if (write & 4) link.Items().WriteString(id, "fuzz", 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzInput input(data, size);
    corvane::fuzzing::LoadWire(nullptr, 0);  // no socket traffic; restarts the fake clock
    corvane::SetTickSource(corvane::fuzzing::FuzzTicks);
    {
        corvane::TPlexaExchange link;
        const uint8_t setup = input.Byte();
        link.SetLinkParam(CV_LINK_ISO_TCP, 2, 2, 0, 0, 2, CV_CPU_S7_200 + setup % 3, setup & 1, 10,
                          "");
        corvane::TPlexaBase& driver = link.CurrentDriver();
        driver.Configure(CV_CPU_S7_200 + setup % 3, CV_LINK_ISO_TCP, 2, 2, 0, 0, 2, setup & 1);
        driver.PlcFrame.MaxPduSize = (setup & 8) ? 240 : 960;
        AddItems(link, input);
        corvane::fuzzing::TScriptedPeer peer(driver, input);
        TLinkCloser closer{link};
        for (int step = 0; step < kMaxSteps && !input.Empty(); ++step) {
            // A dropped connection is tried again at once rather than after the retry delay.
            if (!driver.Connected()) corvane::fuzzing::PassTime(kReconnectWaitMs);
            link.ExchangeStep();
        }
    }
    corvane::SetTickSource(nullptr);
    return 0;
}
