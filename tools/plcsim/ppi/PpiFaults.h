#pragma once

#include <mutex>

namespace corvane::plcsim {

// What goes wrong on the simulated PPI line, beyond what the S7 reply faults spoil.
enum class TPpiFault {
    None,
    Silent,          // the request is taken, neither acknowledged nor answered
    WrongEndByte,    // the response ends with another byte than 16
    WrongChecksum,   // the response's checksum is off by one
    AckForever,      // every poll is answered with E5, the response never comes
    CutFrame,        // only the first half of the response is sent
    GarbageBetween,  // noise bytes go out before the response
    OtherStation,    // the response is addressed to another station
    LengthMismatch,  // the response's two length bytes differ
};

// The switches of one simulated PPI slave, set by tests at run time. Thread-safe.
class TPpiFaults {
  public:
    static constexpr int kUntilCleared = -1;

    // The next `count` requests (kUntilCleared: all) meet this fault.
    void SetFault(TPpiFault fault, int count = 1);
    // The fault for the request just received, counted as used.
    TPpiFault TakeFault();

    // Polls answered with E5 before each response comes (0: the first poll gets it).
    void SetAckRepeats(int count);
    int AckRepeats() const;

    // A dropped line neither delivers nor carries anything until restored.
    void DropLine();
    void RestoreLine();
    bool LineDown() const;

    void Clear();

  private:
    mutable std::mutex Mutex;
    TPpiFault Fault = TPpiFault::None;
    int FaultCount = 0;
    int Repeats = 0;
    bool Down = false;
};

}  // namespace corvane::plcsim
