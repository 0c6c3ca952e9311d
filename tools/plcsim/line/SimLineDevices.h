#pragma once

#include <cstdint>
#include <memory>

#include "iso/IsoTcpServer.h"
#include "mpi/MpiAdapter.h"
#include "ppi/PpiFaults.h"
#include "ppi/PpiSlave.h"

namespace corvane::plcsim {

// The serial-line devices that serve a simulated CPU beside its network
// ports, made to the server's configuration and on its memory, request log
// and S7 fault switches.

// An MPI PC adapter with the CPU on its bus at plcStation (or at every
// station: TMpiAdapter::kAnyStation).
std::unique_ptr<TMpiAdapter> MakeMpiAdapter(TIsoTcpServer& server, int plcStation);

// The CPU as an S7-200 PPI slave at station; lineFaults must outlive it.
std::unique_ptr<TPpiSlave> MakePpiSlave(TIsoTcpServer& server, uint8_t station,
                                        TPpiFaults& lineFaults);

}  // namespace corvane::plcsim
