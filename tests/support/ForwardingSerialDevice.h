/*
 * Wraps another serial device and passes every call it overrides straight to it, with the same
 * arguments and the same result. A test derives from it and overrides only the calls it wants to
 * watch or alter, inheriting plain forwarding for the rest. The wrapped device is owned through a
 * unique pointer, so it lives exactly as long as the wrapper.
 */
#pragma once

// A serial device that hands every call to another one: tests derive from it
// to watch or change the few calls they care about.
#include <memory>
#include <utility>

#include "platform/SerialDevice.h"

namespace corvane::testing {

class TForwardingSerialDevice : public platform::TSerialDevice {
  public:
    // Takes ownership of the inner device. It must not be null, since every forwarding call
    // dereferences it without a check.
    explicit TForwardingSerialDevice(std::unique_ptr<platform::TSerialDevice> inner)
        : Inner(std::move(inner)) {}

    platform::TSerialResult CheckCharacterDevice() override {
        return Inner->CheckCharacterDevice();
    }
    platform::TSerialResult SetQueueSizes(uint32_t in, uint32_t out) override {
        return Inner->SetQueueSizes(in, out);
    }
    platform::TSerialResult SetImmediateReads() override { return Inner->SetImmediateReads(); }
    platform::TSerialResult SetEventMask(uint32_t mask) override {
        return Inner->SetEventMask(mask);
    }
    platform::TSerialResult ReadLineSettings() override { return Inner->ReadLineSettings(); }
    platform::TSerialResult ApplyLineSettings(const platform::TSerialLine& line) override {
        return Inner->ApplyLineSettings(line);
    }
    platform::TSerialResult Purge() override { return Inner->Purge(); }
    platform::TSerialResult CreateWakeup() override { return Inner->CreateWakeup(); }
    platform::TSerialResult SetDtr(bool on) override { return Inner->SetDtr(on); }
    platform::TSerialResult SetRts(bool on) override { return Inner->SetRts(on); }
    platform::TSerialResult ClearBreak() override { return Inner->ClearBreak(); }
    platform::TSerialResult QueryQueues(platform::TSerialQueues& queues) override {
        return Inner->QueryQueues(queues);
    }
    platform::TSerialIo Read(uint8_t* buffer, uint32_t size, uint32_t timeoutMs) override {
        return Inner->Read(buffer, size, timeoutMs);
    }
    platform::TSerialIo Write(const uint8_t* data, uint32_t length, uint32_t timeoutMs) override {
        return Inner->Write(data, length, timeoutMs);
    }
    platform::TSerialWait Wait(uint32_t timeoutMs) override { return Inner->Wait(timeoutMs); }
    void Wake() override { Inner->Wake(); }
    platform::TSerialResult Close() override { return Inner->Close(); }

  protected:
    // Protected so that a derived test device can reach the wrapped device directly, for instance
    // to call through after recording or changing the arguments.
    std::unique_ptr<platform::TSerialDevice> Inner;
};

}  // namespace corvane::testing
