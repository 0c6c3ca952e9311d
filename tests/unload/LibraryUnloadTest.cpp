// An application that unloads the shared library while links are still open:
// the library closes them on its way out, so no worker thread is left running
// code that is no longer mapped. The library is loaded with dlopen, a copy of
// its own next to the one this program links statically.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "corvane.h"
#include "iso/IsoTcpServer.h"
#include "support/TestHelpers.h"

#ifndef CORVANE_SHARED_LIBRARY
#error "CORVANE_SHARED_LIBRARY must name the built shared library"
#endif

namespace corvane::testing {
namespace {

// Generous: closing the links waits for at most one exchange step.
constexpr auto kUnloadLimit = std::chrono::seconds(10);

using TLinkCount = int32_t (*)(int32_t);
using TSetConnParamTCP = int32_t (*)(int32_t, const char*, int32_t, uint8_t);
using TSetLinkParam = int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                  int32_t, int32_t, int32_t, const char*);
using TAddItem = uint32_t (*)(int32_t, uint32_t, int32_t, int32_t, int32_t, uint8_t, const char*,
                              int32_t, uint16_t, int32_t, uint8_t, int16_t, uint16_t, const char*);
using TOpenLink = int32_t (*)(int32_t);
using TIsConnected = uint32_t (*)(int32_t);

// The threads of this process, as the kernel lists them.
int ThreadCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    int count = 0;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
    return count;
}

bool StillLoaded() {
    void* handle = dlopen(CORVANE_SHARED_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

// Unloads on a helper thread, so that a library that never lets go ends the
// program with a message instead of hanging it.
void UnloadWithinLimit(void* handle) {
    std::promise<int> closed;
    std::future<int> result = closed.get_future();
    std::thread unloader([&closed, handle] { closed.set_value(dlclose(handle)); });
    if (result.wait_for(kUnloadLimit) != std::future_status::ready) {
        std::fprintf(stderr, "dlclose did not return within %lld s: the library waits forever\n",
                     static_cast<long long>(kUnloadLimit.count()));
        std::_Exit(EXIT_FAILURE);
    }
    unloader.join();
    EXPECT_EQ(0, result.get()) << dlerror();
}

template <typename TFunction>
TFunction Resolve(void* handle, const char* name) {
    return reinterpret_cast<TFunction>(dlsym(handle, name));
}

// The loader keeps a library with a GNU-unique symbol loaded for good, so the
// library is built without them; otherwise its unload-time clean-up never runs.
TEST(LibraryUnloadTest, UnloadingClosesOpenLinksAndEndsTheirThreads) {
    plcsim::TSimConfig config;
    config.DataBlocks = {{1, 64}};
    plcsim::TIsoTcpServer sim(config);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    // A port where nobody listens, for a link that keeps failing to connect.
    uint16_t deadPort = 0;
    {
        plcsim::TIsoTcpServer gone;
        ASSERT_TRUE(gone.Start()) << gone.LastError();
        deadPort = gone.Port();
    }
    const int threadsBefore = ThreadCount();
    ASSERT_GT(threadsBefore, 0);

    void* handle = dlopen(CORVANE_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, handle) << dlerror();
    auto linkCount = Resolve<TLinkCount>(handle, "LinkCount");
    auto setConnParamTcp = Resolve<TSetConnParamTCP>(handle, "SetConnParamTCP");
    auto setLinkParam = Resolve<TSetLinkParam>(handle, "SetLinkParam");
    auto addItem = Resolve<TAddItem>(handle, "AddItem");
    auto openLink = Resolve<TOpenLink>(handle, "OpenLink");
    auto isConnected = Resolve<TIsConnected>(handle, "IsConnected");
    ASSERT_TRUE(linkCount && setConnParamTcp && setLinkParam && addItem && openLink && isConnected)
        << "an export is missing";

    ASSERT_EQ(2, linkCount(2));
    const std::string live = "127.0.0.1:" + std::to_string(sim.Port());
    const std::string dead = "127.0.0.1:" + std::to_string(deadPort);
    ASSERT_EQ(1, setConnParamTcp(0, live.c_str(), 500, 0));
    ASSERT_EQ(1, setConnParamTcp(1, dead.c_str(), 500, 0));
    for (int link = 0; link < 2; ++link) {
        ASSERT_EQ(1, setLinkParam(link, CV_LINK_ISO_TCP, 2, 2, 0, 0, 2, CV_CPU_S7_300, 2, 10, ""));
        ASSERT_EQ(1u, addItem(link, 1, CV_AREA_DB, 1, 0, 0, "", CV_TYPE_WORD, 0, CV_MODE_CYCLIC, 0,
                              0, 0, ""));
        ASSERT_EQ(1, openLink(link));
    }
    ASSERT_TRUE(Eventually([&] { return isConnected(0) == 1; }));
    ASSERT_TRUE(Eventually([&] { return sim.ClientCount() == 1; }));
    // Link 0 keeps reading: the unload meets its exchange thread at work.
    const size_t seen = sim.Requests().Count();
    ASSERT_TRUE(sim.Requests().WaitForCount(seen + 3, 5000));
    EXPECT_GT(ThreadCount(), threadsBefore) << "the open links run no threads";

    UnloadWithinLimit(handle);

    EXPECT_TRUE(Eventually([&] { return sim.ClientCount() == 0; }))
        << "the simulator still serves " << sim.ClientCount() << " connection(s)";
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == threadsBefore; }))
        << ThreadCount() << " threads remain, " << threadsBefore << " before loading"
        << (StillLoaded() ? "; the library is still mapped" : "");
    sim.Stop();
}

}  // namespace
}  // namespace corvane::testing
