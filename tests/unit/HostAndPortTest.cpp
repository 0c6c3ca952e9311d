#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "LoopbackPeer.h"
#include "link/HostAndPort.h"
#include "link/PlexaExchange.h"
#include "net/KySocketBase.h"
#include "net/PlexaIBHMPI.h"
#include "net/PlexaIBHPPI.h"
#include "net/PlexaTCP.h"

namespace corvane::testing {
namespace {

constexpr uint16_t kFixedPort = 102;

TEST(HostAndPortTest, ReadsTheHostTextOfATcpLink) {
    struct Case {
        const char* Text;
        const char* Host;
        uint16_t Port;
    };
    const Case cases[] = {
        {"host", "host", kFixedPort},
        {"host:102", "host", 102},
        {"192.168.0.1:10102", "192.168.0.1", 10102},
        {"host:1", "host", 1},
        {"host:65535", "host", 65535},
        {"host:00102", "host", 102},  // leading zeros are digits like any other
        // Not a port of 1..65535: the whole text is the host, the fixed port applies.
        {"host:", "host:", kFixedPort},
        {"host:0", "host:0", kFixedPort},
        {"host:65536", "host:65536", kFixedPort},
        {"host:123456", "host:123456", kFixedPort},
        {"host:99999999999", "host:99999999999", kFixedPort},
        {"host:-1", "host:-1", kFixedPort},
        {"host:1x", "host:1x", kFixedPort},
        {"host: 102", "host: 102", kFixedPort},
        // More than one colon without brackets is no "host:port".
        {"a:b:c", "a:b:c", kFixedPort},
        {"a:b:102", "a:b:102", kFixedPort},
        {"::1", "::1", kFixedPort},
        // An IPv6 literal in brackets, with or without its port.
        {"[::1]:10102", "::1", 10102},
        {"[::1]", "::1", kFixedPort},
        {"[fe80::1]:102", "fe80::1", 102},
        {"[::1]:", "[::1]:", kFixedPort},
        {"[::1]:0", "[::1]:0", kFixedPort},
        {"[::1]10102", "[::1]10102", kFixedPort},
        {"[::1", "[::1", kFixedPort},
        {"[]:102", "[]:102", kFixedPort},
        {"[[::1]]", "[[::1]]", kFixedPort},
        {"", "", kFixedPort},
        {":102", "", 102},  // no host at all: the lookup of "" fails later
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        const THostAndPort target = ParseHostAndPort(c.Text, kFixedPort);
        EXPECT_EQ(target.Host, c.Host);
        EXPECT_EQ(target.Port, c.Port);
    }
}

// The link reads the host text once and hands host and port apart down to
// the driver of the link kind, which keeps them as they are.
TEST(HostAndPortTest, TheLinkHandsHostAndPortToTheDriverOfItsKind) {
    struct Case {
        int32_t Kind;
        const char* Text;
        const char* Host;
        uint16_t Port;
    };
    const Case cases[] = {
        {CV_LINK_ISO_TCP, "plc", "plc", 102},           {CV_LINK_ISO_TCP, "plc:10102", "plc", 10102},
        {CV_LINK_ISO_TCP, "[::1]:10102", "::1", 10102}, {CV_LINK_ISO_TCP, "plc:0", "plc:0", 102},
        {CV_LINK_IBH_MPI, "gateway", "gateway", 1099},  {CV_LINK_IBH_MPI, "gateway:2000", "gateway", 2000},
        {CV_LINK_IBH_PPI, "gateway", "gateway", 1099},  {CV_LINK_IBH_PPI, "gateway:2000", "gateway", 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Kind) + " " + c.Text);
        TPlexaExchange link;
        link.SetConnParamTCP(c.Text, 1000, false);
        link.SetLinkParam(c.Kind, 2, 2, 0, 0, 2, 2, 2, 10, "");
        link.PrepareDriver();
        EXPECT_EQ(link.Settings().Port, c.Port);
        EXPECT_EQ(link.Settings().HostName, c.Text);  // the setting stays as given
        TPlexaBase& driver = link.CurrentDriver();
        ASSERT_EQ(driver.Settings().LinkKind, c.Kind);
        if (c.Kind == CV_LINK_ISO_TCP) {
            const TKySocketBase& socket = static_cast<TPlexaTCP&>(driver).Socket;
            EXPECT_EQ(socket.TargetHost(), c.Host);
            EXPECT_EQ(socket.TargetPort(), c.Port);
        } else if (c.Kind == CV_LINK_IBH_MPI) {
            EXPECT_EQ(static_cast<TPlexaIBHMPI&>(driver).Gateway.HostName, c.Host);
            EXPECT_EQ(static_cast<TPlexaIBHMPI&>(driver).Gateway.Port, c.Port);
        } else {
            EXPECT_EQ(static_cast<TPlexaIBHPPI&>(driver).Gateway.HostName, c.Host);
            EXPECT_EQ(static_cast<TPlexaIBHPPI&>(driver).Gateway.Port, c.Port);
        }
    }
}

// End to end at the socket: a host text with its own port reaches that port;
// an IPv6 literal, which the IPv4-only socket layer cannot reach, fails at
// once as a host not found instead of going to another host.
TEST(HostAndPortTest, TheSocketConnectsWhereTheHostTextSays) {
    TLoopbackPeer peer;
    ASSERT_TRUE(peer.Listening());
    constexpr int32_t kTimeoutMs = 250;

    TKySocketBase socket;
    THostAndPort target =
        ParseHostAndPort("127.0.0.1:" + std::to_string(peer.Port()), 1);  // port 1: refused
    socket.SetTarget(target.Host, target.Port, TMilliseconds{kTimeoutMs});
    EXPECT_TRUE(socket.Connect());
    EXPECT_TRUE(peer.Accept());
    socket.Close();

    target = ParseHostAndPort("[::1]:" + std::to_string(peer.Port()), kFixedPort);
    socket.SetTarget(target.Host, target.Port, TMilliseconds{kTimeoutMs});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(socket.Connect());
    EXPECT_EQ(socket.LastError(), platform::kSocketErrorHostNotFound);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(socket.IsValid());
}

}  // namespace
}  // namespace corvane::testing
