#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/SimConfig.h"
#include "core/SimFaults.h"
#include "core/SimSocket.h"
#include "ibh/IbhFaults.h"
#include "ibh/IbhPacketLog.h"
#include "s7/CpuState.h"
#include "s7/PlcMemory.h"
#include "s7/RequestLog.h"

namespace corvane::plcsim {

// How DropClients ends a connection: in order (FIN) or by a reset (RST).
enum class TDropKind { Orderly, Abortive };

// A simulated S7 CPU reachable over ISO-on-TCP on a loopback address, and
// through an IBH Link gateway on a second port when configured. One thread
// accepts on each port, one thread serves each client. Memory, request log and
// fault switches may be used by tests at any time, also while stopped.
class TIsoTcpServer {
  public:
    static constexpr size_t kMaxClients = 64;

    explicit TIsoTcpServer(TSimConfig config = TSimConfig());
    ~TIsoTcpServer();  // stops
    TIsoTcpServer(const TIsoTcpServer&) = delete;
    TIsoTcpServer& operator=(const TIsoTcpServer&) = delete;

    // Returns once the server listens; false (see LastError) when it cannot.
    bool Start();
    // Closes the listener and every client connection and joins all threads.
    void Stop();
    // Ends every client connection now, as a PLC that drops its clients does,
    // and returns once their sessions are over; the server goes on accepting.
    // Returns the number of connections ended.
    size_t DropClients(TDropKind kind);

    bool Running() const { return IsRunning.load(); }
    const std::string& Host() const { return Config.Host; }
    uint16_t Port() const { return BoundPort.load(); }        // the bound port once started
    uint16_t IbhPort() const { return BoundIbhPort.load(); }  // 0 without the gateway
    std::string LastError() const;
    size_t ClientCount() const;  // connections currently served

    const TSimConfig& Configuration() const { return Config; }
    TPlcMemory& Memory() { return PlcMemory; }
    // The CPU's operating mode and protection settings, which tests may change while it runs.
    TCpuState& Cpu() { return State; }
    const TCpuState& Cpu() const { return State; }
    TRequestLog& Requests() { return Log; }
    TSimFaults& Faults() { return FaultSwitches; }
    // The gateway's own request log and switches; the memory is the one above.
    TRequestLog& IbhRequests() { return IbhLog; }
    TSimFaults& IbhFaults() { return IbhFaultSwitches; }
    TIbhFaults& GatewayFaults() { return GatewaySwitches; }
    TIbhPacketLog& IbhPackets() { return IbhPacketRecord; }

  private:
    struct TClient {
        std::shared_ptr<TClientSocket> Socket;
        std::shared_ptr<std::atomic<bool>> Done;
        std::shared_ptr<testsupport::TWakeSignal> Leave;  // raised to end the session
        std::thread Thread;
    };

    void PrepareMemory();
    bool OpenListeners(testsupport::TSocket& iso, testsupport::TSocket& ibh);
    void AcceptLoop(testsupport::TSocket listener, bool gateway);
    void StartClient(testsupport::TSocket accepted, bool gateway);
    void ReapFinished();

    const TSimConfig Config;
    const testsupport::TSocketLibrary Sockets;  // started before any socket, stopped after
    TPlcMemory PlcMemory;
    TCpuState State;
    TRequestLog Log;
    TSimFaults FaultSwitches;
    TRequestLog IbhLog;
    TSimFaults IbhFaultSwitches;
    TIbhFaults GatewaySwitches;
    TIbhPacketLog IbhPacketRecord;

    std::mutex LifeLock;      // one Start or Stop at a time
    mutable std::mutex Lock;  // guards Clients and Error
    std::list<TClient> Clients;
    std::string Error;
    std::unique_ptr<testsupport::TWakeSignal> Wake;
    testsupport::TSocket Listener = testsupport::kNoSocket;
    std::thread Acceptor;
    testsupport::TSocket IbhListener = testsupport::kNoSocket;
    std::thread IbhAcceptor;
    std::atomic<bool> IsRunning{false};
    std::atomic<uint16_t> BoundPort{0};
    std::atomic<uint16_t> BoundIbhPort{0};
    uint16_t NextReference = 1;
};

}  // namespace corvane::plcsim
