#pragma once

// A serial line for tests of the serial drivers: what the driver writes is
// recorded, and its reads take the bytes that the test queued in advance, in
// order; a read with nothing queued is silence at once (no waiting). The
// queued bytes count as answers still to come: a read that waits for
// nothing (time-out 0) gets none of them, and DiscardInput drops none.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>

#include "FakeTransport.h"
#include "log/LogReport.h"
#include "serial/SerialLine.h"

namespace corvane::testing {

class TSerialScriptLine : public TSerialLine {
  public:
    void OpenLine(const TSerialLineSettings& settings) override {
        Settings = settings;
        ++Opens;
        Open = OpensSucceed;
        Aborting = false;
    }
    bool IsOpen() override { return Open; }
    bool IsOnline() override { return Online; }
    bool Dial() override {
        ++Dials;
        Online = DialsSucceed;
        return Online;
    }
    bool CloseLine() override {
        const bool wasOpen = Open;
        ++Closes;
        Open = false;
        Online = false;
        return wasOpen;
    }
    void RequestAbort() override {
        ++Aborts;
        Aborting = true;
    }
    bool AbortPending() override { return Aborting; }
    void ClearAbort() override { Aborting = false; }
    bool Write(const uint8_t* data, int32_t length) override {
        if (WriteLimit > 0 && length > WriteLimit) return false;  // as the port refuses it
        Written.insert(Written.end(), data, data + length);
        return true;
    }
    int32_t Read(uint8_t* buffer, int32_t capacity, int32_t wanted, uint32_t timeoutMs) override {
        int32_t count = 0;
        if (timeoutMs == 0) return 0;
        while (count < wanted && count < capacity && !Input.empty()) {
            buffer[count++] = Input.front();
            Input.pop_front();
            if (Consumed++ == ErrorAtByte) ++LineErrors;
        }
        return count;
    }
    TLogReport* Journal() override { return &Log; }
    uint32_t LineErrorCount() override { return LineErrors; }
    // What the test set: the driver asks only after a failed open or dial.
    TFailureCause LineFailure() override { return Failure; }
    TPortOpenError OpenError() override { return PortError; }

    void Queue(const TBytes& bytes) { Input.insert(Input.end(), bytes.begin(), bytes.end()); }
    void Queue(std::initializer_list<uint8_t> bytes) { Queue(TBytes(bytes)); }
    // Takes what was written so far.
    TBytes TakeWritten() {
        TBytes taken;
        taken.swap(Written);
        return taken;
    }

    std::deque<uint8_t> Input;
    TBytes Written;
    TSerialLineSettings Settings;
    TLogReport Log;
    TFailureCause Failure;
    TPortOpenError PortError;
    int32_t WriteLimit = 0;  // longest write taken; 0 for any
    // The port reports a line error with the byte of this index (counted
    // over all reads, from Consumed 0).
    size_t ErrorAtByte = SIZE_MAX;
    size_t Consumed = 0;
    uint32_t LineErrors = 0;
    bool Open = false;
    bool Online = false;
    bool OpensSucceed = true;
    bool DialsSucceed = true;
    bool Aborting = false;
    int Opens = 0;
    int Dials = 0;
    int Closes = 0;
    int Aborts = 0;
};

}  // namespace corvane::testing
