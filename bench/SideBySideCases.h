// The measurements of the side-by-side harness; each adds its rows to the table.
#pragma once

#include "SideBySidePlc.h"
#include "SideBySideTable.h"

namespace corvane::bench {

// 256 connected links without items, with and without the watchdog: CPU of
// the process. The PLC is snap7's server in a child process here, so that its
// threads are not counted.
void MeasureIdleLinks(TResultTable& table);
// Direct ReadBytes of one word vs snap7's Cli_DBRead of the same word.
void MeasureDirectReads(TSnap7Plc& plc, TResultTable& table);
// Cached ReadWord through the exports with 10,000 items, one and two threads.
void MeasureCachedReads(TSnap7Plc& plc, TResultTable& table);
// A mode-4 ReadWord on a link that keeps 1,000 scattered cyclic items current
// vs a direct ReadBytes of the same word.
void MeasureOnDemandAmongCyclic(TSnap7Plc& plc, TResultTable& table);
// Time until 1,000 scattered cyclic items are all updated vs snap7's client
// reading the same words with Cli_ReadMultiVars, 20 per request.
void MeasureFullRefresh(TSnap7Plc& plc, TResultTable& table);

}  // namespace corvane::bench
