#pragma once

// A PLC simulator on a loopback port and one link of the library aimed at it,
// driven through the C exports the way an application would.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "IsoTcpServer.h"
#include "corvane.h"

namespace corvane::testing {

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
        SetLinkParam(0, 2, 2, 2, 0, 0, 2, 2, 2, 10, "");
    }

    void TearDown() override {
        LinkCount(0);
        Sim->Stop();
    }

    // Polls `done` until it holds or timeoutMs passes.
    static bool Eventually(const std::function<bool()>& done, int timeoutMs = 5000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    std::unique_ptr<plcsim::TIsoTcpServer> Sim;
};

}  // namespace corvane::testing
