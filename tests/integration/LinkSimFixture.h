#pragma once

// A PLC simulator on a loopback port and one link of the library aimed at it,
// driven through the C exports the way an application would.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "corvane.h"
#include "iso/IsoTcpServer.h"
#include "s7/S7Constants.h"
#include "support/TestHelpers.h"

namespace corvane::testing {

// The data block area as the simulator logs it (AddItem takes CV_AREA_DB).
constexpr uint8_t kSimDbArea = plcsim::kAreaDataBlock;

// Fills caller buffers: a failed request leaves them so.
constexpr uint8_t kUntouched = 0xEE;

// A refresh time long enough that an item is read once and then left alone.
constexpr uint16_t kNoRefresh = 60000;
// The link's TimeoutMs plus its 2000 ms retry delay, with room.
constexpr int kReconnectWaitMs = 8000;

// One logged variable item as byte address and length.
struct TSpan {
    uint32_t Byte = 0;
    uint16_t Length = 0;
    bool operator==(const TSpan& other) const {
        return Byte == other.Byte && Length == other.Length;
    }
};

inline std::ostream& operator<<(std::ostream& out, const TSpan& span) {
    return out << "{" << span.Byte << "," << span.Length << "}";
}

class LinkSimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plcsim::TSimConfig config;
        config.DataBlocks = {{1, 1024}, {10, 100}};
        Sim = std::make_unique<plcsim::TIsoTcpServer>(config);
        ASSERT_TRUE(Sim->Start()) << Sim->LastError();
        ASSERT_EQ(1, LinkCount(1));
        const std::string host = "127.0.0.1:" + std::to_string(Sim->Port());
        SetConnParamTCP(0, host.c_str(), 500, 0);
        SetLinkParam(0, CV_LINK_ISO_TCP, 2, 2, 0, 0, 2, CV_CPU_S7_300, 2, 10, "");
    }

    void TearDown() override {
        LinkCount(0);
        Sim->Stop();
    }

    // Link 0 with another time-out, retry count or CPU type (taken at the next connection).
    void Configure(int timeoutMs, int retries, int cpuType = CV_CPU_S7_300,
                   int scanIntervalMs = 10) {
        const std::string host = "127.0.0.1:" + std::to_string(Sim->Port());
        SetConnParamTCP(0, host.c_str(), timeoutMs, 0);
        SetLinkParam(0, CV_LINK_ISO_TCP, 2, 2, 0, 0, 2, cpuType, retries, scanIntervalMs, "");
    }

    // Replaces the stopped simulator by a fresh one (same data blocks, new memory)
    // on the port it had.
    bool RestartSimOnSamePort() {
        plcsim::TSimConfig config = Sim->Configuration();
        config.Port = Sim->Port();
        Sim->Stop();
        Sim = std::make_unique<plcsim::TIsoTcpServer>(config);
        return Sim->Start();
    }

    // Opens link 0 and waits until it is connected.
    void OpenConnected() {
        ASSERT_EQ(1, OpenLink(0));
        ASSERT_TRUE(Eventually([] { return IsConnected(0) == 1; }));
    }

    static bool WaitState(uint32_t id, int32_t state, int timeoutMs = 5000) {
        int32_t now = -1;
        return Eventually([&] { return GetStatus(id, &now) == 1 && now == state; }, timeoutMs);
    }

    static bool WaitUpdated(uint32_t id, int timeoutMs = 5000) {
        uint8_t updated = 0;
        return Eventually([&] { return GetUpdated(id, &updated) == 1 && updated == 1; }, timeoutMs);
    }

    // The variable items of every logged request of one S7 function, in order.
    std::vector<TSpan> Spans(uint8_t function, int db = -1) const {
        std::vector<TSpan> spans;
        for (const plcsim::TLoggedRequest& request : Sim->Requests().Requests()) {
            if (request.Function != function) continue;
            for (const plcsim::TLoggedItem& item : request.Items) {
                if (db >= 0 && item.DbNumber != db) continue;
                spans.push_back({item.Start / 8, item.Length});
            }
        }
        return spans;
    }
    std::vector<TSpan> Reads(int db = -1) const { return Spans(plcsim::kFuncReadVar, db); }
    std::vector<TSpan> Writes(int db = -1) const { return Spans(plcsim::kFuncWriteVar, db); }

    std::vector<uint8_t> SimBytes(int db, size_t start, size_t count) const {
        std::vector<uint8_t> bytes;
        Sim->Memory().GetBytes(kSimDbArea, db, start, count, bytes);
        return bytes;
    }

    std::unique_ptr<plcsim::TIsoTcpServer> Sim;
};

}  // namespace corvane::testing
