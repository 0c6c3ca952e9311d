#include "IsoTcpServer.h"

#include <system_error>

#include "IsoSession.h"
#include "S7Constants.h"

namespace corvane::plcsim {
namespace {

constexpr size_t kAnalogAreaSize = 64;  // S7-200 AIW0..AIW62 / AQW0..AQW62

}  // namespace

TIsoTcpServer::TIsoTcpServer(TSimConfig config) : Config(std::move(config)) {
    PrepareMemory();
}

TIsoTcpServer::~TIsoTcpServer() {
    Stop();
}

void TIsoTcpServer::PrepareMemory() {
    for (const auto& [number, length] : Config.DataBlocks)
        PlcMemory.DefineDb(number, static_cast<size_t>(length));
    if (Config.Cpu == TCpuFamily::S7200) {
        PlcMemory.SetAreaSize(kAreaAnalogInputs, kAnalogAreaSize);
        PlcMemory.SetAreaSize(kAreaAnalogOutputs, kAnalogAreaSize);
    }
}

bool TIsoTcpServer::Start() {
    std::lock_guard<std::mutex> life(LifeLock);
    if (IsRunning) return true;
    auto wake = std::make_unique<testsupport::TWakeSignal>();
    std::string error = "cannot create the wake-up signal";
    uint16_t port = 0;
    const testsupport::TSocket listener =
        wake->Valid() ? testsupport::OpenListener(Config.Host, Config.Port, port, error)
                      : testsupport::kNoSocket;
    if (listener == testsupport::kNoSocket) {
        std::lock_guard<std::mutex> guard(Lock);
        Error = error;
        return false;
    }
    Listener = listener;
    Wake = std::move(wake);
    BoundPort = port;
    IsRunning = true;
    Acceptor = std::thread(&TIsoTcpServer::AcceptLoop, this);
    return true;
}

void TIsoTcpServer::Stop() {
    std::lock_guard<std::mutex> life(LifeLock);
    if (!IsRunning) return;
    Wake->Raise();
    Acceptor.join();  // no new clients from here on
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

void TIsoTcpServer::AcceptLoop() {
    for (;;) {
        const testsupport::TWaitResult waited = testsupport::WaitReadable(Listener, Wake.get(), -1);
        if (waited != testsupport::TWaitResult::Ready) return;
        const testsupport::TSocket accepted = testsupport::AcceptConnection(Listener, 0);
        ReapFinished();
        if (accepted != testsupport::kNoSocket) StartClient(accepted);
    }
}

void TIsoTcpServer::StartClient(testsupport::TSocket accepted) {
    std::lock_guard<std::mutex> guard(Lock);
    auto socket = std::make_shared<TClientSocket>(accepted);
    if (Clients.size() >= kMaxClients) return;  // the socket closes as it goes out of scope
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto leave = std::make_shared<testsupport::TWakeSignal>();
    if (!leave->Valid()) return;
    const TSessionContext context{Config, PlcMemory, Log, FaultSwitches, *leave};
    const uint16_t reference = NextReference++;
    try {
        std::thread thread([socket, done, leave, context, reference] {
            try {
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
