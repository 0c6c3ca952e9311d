// The two hot paths of an application: reading a cyclic item (a lookup under
// the shared lock, in the table and through the exports) and converting PLC bytes.
#include <benchmark/benchmark.h>

#include <mutex>

#include "codec/S7Utils.h"
#include "corvane.h"
#include "link/PlexaItemTable.h"

namespace corvane {
namespace {

void BM_ReadWordOfCyclicItem(benchmark::State& state) {
    TPlexaItemTable table;
    const int items = static_cast<int>(state.range(0));
    for (int i = 0; i < items; ++i) {
        TItemDefinition definition;
        definition.Id = static_cast<uint32_t>(i * 7);
        definition.Area = CV_AREA_DB;
        definition.DbNumber = 1;
        definition.Start = 2 * i;
        definition.Type = CV_TYPE_WORD;
        definition.Mode = CV_MODE_CYCLIC;
        table.AddItem(definition);
    }
    table.RebuildIndex();
    uint32_t id = 0;
    int16_t value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.ReadWord(id, value, 0));
        id = (id + 7) % static_cast<uint32_t>(items * 7);
    }
}
BENCHMARK(BM_ReadWordOfCyclicItem)->Arg(10)->Arg(1000)->Arg(100000);

// One link with 10,000 cyclic words, opened once (which builds the index) and
// closed again, so that no exchange thread runs beside the readers.
constexpr uint32_t kExportItems = 10000;

void MakeExportItems() {
    static std::once_flag made;
    std::call_once(made, [] {
        LinkCount(1);
        for (uint32_t id = 1; id <= kExportItems; ++id) {
            AddItem(0, id, CV_AREA_DB, 1, 2 * static_cast<int32_t>(id - 1), 0, "", CV_TYPE_WORD, 0,
                    CV_MODE_CYCLIC, 0, 0, 0, "");
        }
        OpenLink(0);
        CloseLink(0);
    });
}

// Every thread reads its own share of the items in turn.
void BM_ReadWordThroughExport(benchmark::State& state) {
    MakeExportItems();
    const uint32_t share = kExportItems / static_cast<uint32_t>(state.threads());
    const uint32_t first = 1 + share * static_cast<uint32_t>(state.thread_index());
    uint32_t offset = 0;
    int16_t value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadWord(first + offset, &value));
        if (++offset == share) offset = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadWordThroughExport)->Threads(1)->Threads(2)->UseRealTime();

void BM_GetFloat(benchmark::State& state) {
    const uint8_t bytes[4] = {0x3F, 0x80, 0x00, 0x00};
    for (auto _ : state) benchmark::DoNotOptimize(SharedUtils().GetFloat(0, bytes));
}
BENCHMARK(BM_GetFloat);

}  // namespace
}  // namespace corvane
