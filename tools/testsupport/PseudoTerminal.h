#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::testsupport {

// The controlling end of a pseudo-terminal pair in raw mode: the library opens
// SlavePath() like a serial device, and the test or the simulator reads and
// writes the other end here. POSIX only; on Windows Open fails.
class TPseudoTerminal {
  public:
    TPseudoTerminal() = default;
    ~TPseudoTerminal();
    TPseudoTerminal(const TPseudoTerminal&) = delete;
    TPseudoTerminal& operator=(const TPseudoTerminal&) = delete;

    // Creates the pair; false with Error() on failure. The slave end is kept
    // open here too (in raw mode), so the device survives the library closing
    // and reopening it. With noticeClose it is not: Receive then tells when
    // the library has closed its end, as a real line tells by its modem lines.
    bool Open(bool noticeClose = false);
    void Close();
    bool IsOpen() const { return Master >= 0; }
    const std::string& SlavePath() const { return Path; }
    const std::string& Error() const { return LastError; }

    // Writes all bytes; false on error.
    bool Send(const uint8_t* data, size_t length);
    // Waits at most timeoutMs for bytes, then reads what is there (at most
    // size): the count, 0 on time-out or after Wake, kClosed while nobody has
    // the slave end open (with noticeClose), -1 on error.
    static constexpr int kClosed = -2;
    int Receive(uint8_t* buffer, size_t size, int timeoutMs);
    // Ends a Receive waiting on another thread (for a stopping simulator).
    void Wake();

  private:
    int Master = -1;
    int SlaveKeep = -1;
    int WakeRead = -1;
    int WakeWrite = -1;
    std::string Path;
    std::string LastError;
};

}  // namespace corvane::testsupport
