#include "iso/IsoTcpServer.h"

#include <system_error>

#include "core/CpuPersonality.h"
#include "ibh/IbhSession.h"
#include "iso/IsoSession.h"
#include "s7/S7Constants.h"

namespace corvane::plcsim {
namespace {

constexpr size_t kAnalogAreaSize = 64;  // S7-200 AIW0..AIW62 / AQW0..AQW62
constexpr int kVMemoryDb = 1;
constexpr size_t kVMemorySize = 850;  // a LOGO!'s V0..V849

// The gateway's reference for a connection: 1 … 127, never 0 (0 means "free").
uint8_t GatewayReference(uint16_t reference) {
    return static_cast<uint8_t>(1 + reference % 127);
}

// A PDU size of 0 stands for what a CPU of the family grants.
TSimConfig WithPduSize(TSimConfig config) {
    if (config.PduSize == 0) config.PduSize = PersonalityOf(config.Cpu).PduSize;
    return config;
}

}  // namespace

TIsoTcpServer::TIsoTcpServer(TSimConfig config)
    : Config(WithPduSize(std::move(config))), State(Config) {
    PrepareMemory();
}

TIsoTcpServer::~TIsoTcpServer() {
    Stop();
}

void TIsoTcpServer::PrepareMemory() {
    // A LOGO! has one block, DB1, its V memory.
    const bool onlyDb1 = State.Personality().VMemoryAsDb1;
    for (const auto& [number, length] : Config.DataBlocks)
        if (!onlyDb1 || number == kVMemoryDb)
            PlcMemory.DefineDb(number, static_cast<size_t>(length));
    if (onlyDb1 && PlcMemory.DbLength(kVMemoryDb) < 0) PlcMemory.DefineDb(kVMemoryDb, kVMemorySize);
    if (Config.Cpu == TCpuFamily::S7200) {
        PlcMemory.SetAreaSize(kAreaAnalogInputs, kAnalogAreaSize);
        PlcMemory.SetAreaSize(kAreaAnalogOutputs, kAnalogAreaSize);
    }
}

bool TIsoTcpServer::Start() {
    std::lock_guard<std::mutex> life(LifeLock);
    if (IsRunning) return true;
    auto wake = std::make_unique<testsupport::TWakeSignal>();
    if (!wake->Valid()) {
        std::lock_guard<std::mutex> guard(Lock);
        Error = "cannot create the wake-up signal";
        return false;
    }
    testsupport::TSocket iso = testsupport::kNoSocket;
    testsupport::TSocket ibh = testsupport::kNoSocket;
    if (!OpenListeners(iso, ibh)) return false;
    Listener = iso;
    IbhListener = ibh;
    Wake = std::move(wake);
    IsRunning = true;
    Acceptor = std::thread(&TIsoTcpServer::AcceptLoop, this, Listener, false);
    if (IbhListener != testsupport::kNoSocket)
        IbhAcceptor = std::thread(&TIsoTcpServer::AcceptLoop, this, IbhListener, true);
    return true;
}

// Both listeners or none: a gateway that cannot listen fails the start.
bool TIsoTcpServer::OpenListeners(testsupport::TSocket& iso, testsupport::TSocket& ibh) {
    std::string error;
    uint16_t port = 0;
    uint16_t ibhPort = 0;
    iso = testsupport::OpenListener(Config.Host, Config.Port, port, error);
    if (iso != testsupport::kNoSocket && Config.IbhGateway) {
        ibh = testsupport::OpenListener(Config.Host, Config.IbhPort, ibhPort, error);
        if (ibh == testsupport::kNoSocket) {
            testsupport::CloseSocket(iso);
            iso = testsupport::kNoSocket;
        }
    }
    if (iso == testsupport::kNoSocket) {
        std::lock_guard<std::mutex> guard(Lock);
        Error = error;
        return false;
    }
    BoundPort = port;
    BoundIbhPort = ibhPort;
    return true;
}

void TIsoTcpServer::Stop() {
    std::lock_guard<std::mutex> life(LifeLock);
    if (!IsRunning) return;
    Wake->Raise();
    Acceptor.join();  // no new clients from here on
    if (IbhAcceptor.joinable()) IbhAcceptor.join();
    std::list<TClient> clients;
    {
        std::lock_guard<std::mutex> guard(Lock);
        for (TClient& client : Clients) {
            client.Socket->Shutdown();
            client.Leave->Raise();  // also cuts short a paused reply
        }
        clients.splice(clients.end(), Clients);
    }
    for (TClient& client : clients) client.Thread.join();
    testsupport::CloseSocket(Listener);
    Listener = testsupport::kNoSocket;
    if (IbhListener != testsupport::kNoSocket) testsupport::CloseSocket(IbhListener);
    IbhListener = testsupport::kNoSocket;
    Wake.reset();
    IsRunning = false;
}

// An orderly drop sends FIN at once; an abortive one leaves the close to the
// session, so that the socket is never closed under a thread still waiting on it.
size_t TIsoTcpServer::DropClients(TDropKind kind) {
    std::list<TClient> dropped;
    size_t count = 0;
    {
        std::lock_guard<std::mutex> guard(Lock);
        for (TClient& client : Clients) {
            count += client.Done->load() ? 0 : 1;
            if (kind == TDropKind::Orderly) {
                client.Socket->Shutdown();
            } else {
                client.Socket->MakeAbortive();
            }
            client.Leave->Raise();
        }
        dropped.splice(dropped.end(), Clients);
    }
    for (TClient& client : dropped) client.Thread.join();
    return count;
}

std::string TIsoTcpServer::LastError() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Error;
}

size_t TIsoTcpServer::ClientCount() const {
    std::lock_guard<std::mutex> guard(Lock);
    size_t count = 0;
    for (const TClient& client : Clients) count += client.Done->load() ? 0 : 1;
    return count;
}

void TIsoTcpServer::AcceptLoop(testsupport::TSocket listener, bool gateway) {
    for (;;) {
        const testsupport::TWaitResult waited = testsupport::WaitReadable(listener, Wake.get(), -1);
        if (waited != testsupport::TWaitResult::Ready) return;
        const testsupport::TSocket accepted = testsupport::AcceptConnection(listener, 0);
        ReapFinished();
        if (accepted != testsupport::kNoSocket) StartClient(accepted, gateway);
    }
}

void TIsoTcpServer::StartClient(testsupport::TSocket accepted, bool gateway) {
    std::lock_guard<std::mutex> guard(Lock);
    auto socket = std::make_shared<TClientSocket>(accepted);
    if (Clients.size() >= kMaxClients) return;  // the socket closes as it goes out of scope
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto leave = std::make_shared<testsupport::TWakeSignal>();
    if (!leave->Valid()) return;
    const TSessionContext context{Config, PlcMemory, State, Log, FaultSwitches, *leave};
    const TIbhContext ibh{{Config, PlcMemory, State, IbhLog, IbhFaultSwitches, *leave},
                          GatewaySwitches,
                          IbhPacketRecord};
    const uint16_t reference = NextReference++;
    try {
        std::thread thread([socket, done, leave, context, ibh, reference, gateway] {
            try {
                if (gateway)
                    TIbhSession(socket, ibh, GatewayReference(reference)).Run();
                else
                    TIsoSession(socket, context, reference).Run();
            } catch (...) {
                socket->Close();  // a session that fails takes only its own connection down
            }
            done->store(true);
        });
        Clients.push_back({socket, done, leave, std::move(thread)});
    } catch (const std::system_error&) {
        // No thread to serve it: the connection closes as the socket goes out of scope.
    }
}

// Joins the threads of clients that have left, so that a long run does not pile them up.
void TIsoTcpServer::ReapFinished() {
    std::list<TClient> finished;
    {
        std::lock_guard<std::mutex> guard(Lock);
        for (auto it = Clients.begin(); it != Clients.end();) {
            auto next = std::next(it);
            if (it->Done->load()) finished.splice(finished.end(), Clients, it);
            it = next;
        }
    }
    for (TClient& client : finished) client.Thread.join();
}

}  // namespace corvane::plcsim
