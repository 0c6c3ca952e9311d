// The two hot paths of an application: reading a cyclic item (a lookup under
// the shared lock) and converting PLC bytes.
#include <benchmark/benchmark.h>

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

void BM_GetFloat(benchmark::State& state) {
    const uint8_t bytes[4] = {0x3F, 0x80, 0x00, 0x00};
    for (auto _ : state) benchmark::DoNotOptimize(SharedUtils().GetFloat(0, bytes));
}
BENCHMARK(BM_GetFloat);

}  // namespace
}  // namespace corvane
