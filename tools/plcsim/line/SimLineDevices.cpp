/*
 * Builds the MPI adapter and the PPI slave on a running server's memory, request log and
 * configured PDU size, so that every port serves the same simulated CPU.
 */
#include "line/SimLineDevices.h"

namespace corvane::plcsim {

std::unique_ptr<TMpiAdapter> MakeMpiAdapter(TIsoTcpServer& server, int plcStation) {
    const TSimConfig& config = server.Configuration();
    auto adapter = std::make_unique<TMpiAdapter>(server.Memory(), server.Requests(), config.PduSize,
                                                 plcStation, config.Cpu);
    // The adapter then works on the same CPU state as the server's network ports.
    adapter->ShareCpuState(server.Cpu());
    return adapter;
}

std::unique_ptr<TPpiSlave> MakePpiSlave(TIsoTcpServer& server, uint8_t station,
                                        TPpiFaults& lineFaults) {
    TPpiContext context{server.Memory(), server.Requests(), server.Faults(), lineFaults};
    context.Station = station;
    context.PduSize = server.Configuration().PduSize;
    return std::make_unique<TPpiSlave>(context);
}

}  // namespace corvane::plcsim
