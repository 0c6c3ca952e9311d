// TSnap7Peer: runs snap7's S7 server (our snap7_server_runner) on a free loopback port
// for the length of a test, and stops exactly the process it started.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::testing {

class TSnap7Peer {
  public:
    TSnap7Peer() = default;
    ~TSnap7Peer();
    TSnap7Peer(const TSnap7Peer&) = delete;
    TSnap7Peer& operator=(const TSnap7Peer&) = delete;

    // The runner: $CORVANE_SNAP7_RUNNER if set, else the path the build compiled in.
    static std::string RunnerPath();
    // Whether the runner exists and can be run; if not, why not in *why.
    static bool Available(std::string* why = nullptr);
    // Whether a missing runner is a failure (under CI=true) rather than a reason to skip.
    static bool Required();

    // Starts the runner and waits (bounded) for its readiness line. With pattern, the
    // server's areas hold the runner's known pattern (DB1 reads 01 02 03 ...).
    bool Start(bool pattern, std::string* error = nullptr);
    // Before Start: the server's CPU reports STOP instead of RUN.
    void SetCpuStopped(bool stopped) { FCpuStopped = stopped; }
    // Closes the runner's stdin, then SIGTERM, then SIGKILL, each after a bounded wait.
    void Stop();

    bool Running() const { return FPid > 0; }
    uint16_t Port() const { return FPort; }
    pid_t Pid() const { return FPid; }

  private:
    enum class TLaunch { Ready, PortTaken, Failed };
    TLaunch Launch(uint16_t port, bool pattern, std::string& error);
    bool Spawn(const std::vector<std::string>& args, int& output, std::string& error);
    bool AwaitReadiness(int output, uint16_t port, std::string& error);
    bool WaitForExit(int timeoutMs, int* status);
    void Terminate();

    pid_t FPid = -1;
    int FStdin = -1;
    uint16_t FPort = 0;
    bool FCpuStopped = false;
};

}  // namespace corvane::testing
