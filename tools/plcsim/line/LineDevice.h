#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::plcsim {

// The way back to the far end of a simulated serial line.
class TLineSender {
  public:
    virtual ~TLineSender() = default;
    virtual void Send(const uint8_t* data, size_t length) = 0;
};

// A device at the simulator's end of a serial line: a Hayes modem, a PPI
// slave, an MPI PC adapter, a loopback. A modem passes the bytes of a call to
// the device behind it with the same interface. Called from one thread only.
class TLineDevice {
  public:
    virtual ~TLineDevice() = default;
    // Bytes that arrived from the line, in order; answers go to line, now or
    // from a later Tick.
    virtual void Receive(const uint8_t* data, size_t length, TLineSender& line) = 0;
    // Milliseconds until the device wants its next Tick (a delayed answer, a
    // repeated acknowledgement), or -1 for none.
    virtual int NextTickMs() const { return -1; }
    virtual void Tick(TLineSender& line) { (void)line; }
    // The line was (re)opened or the call ended: forget any half-received frame.
    virtual void Reset() {}
};

}  // namespace corvane::plcsim
