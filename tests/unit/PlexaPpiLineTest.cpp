// The PPI driver on a scripted line, for what a real port cannot play at
// will: a port that fails to open, a modem that does not get its call up, an
// abort left on the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IbhPeer.h"
#include "PpiLinePeer.h"
#include "SerialScriptLine.h"
#include "log/LogReport.h"
#include "serial/PlexaPPI.h"

namespace corvane::testing {
namespace {

constexpr uint8_t kCpuAddress = 2;
constexpr uint8_t kShortAck = 0xE5;
constexpr const char* kDirectPort = "ttyS9";
constexpr const char* kModemPort = "modem:ttyS9";

class PlexaPpiLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Driver.UseLine(&Line);
        Driver.Configure(CV_CPU_S7_200, CV_LINK_PPI, 2, kCpuAddress, 0, 0, 2, 2);
        UsePort(kDirectPort);
    }

    void UsePort(const char* port) {
        Driver.SetSerialParams(port, 9600, 100, "5551234", 1000, false);
    }

    // The CPU's acknowledgement and its answer to the first set-up request.
    void QueueSetupAnswer() {
        Line.Queue({kShortAck});
        Line.Queue(PpiResponse(SetupAckData(1)));
    }

    std::vector<std::string> Journal() {
        std::vector<std::string> lines;
        TLogEntry entry;
        while (Line.Log.ReadNext(0, entry)) lines.emplace_back(entry.Text);
        return lines;
    }

    TSerialScriptLine Line;
    TPlexaPPI Driver;
};

// A direct PPI cable runs 8E2 with DTR and RTS on and no handshake; a modem
// 8N1 with the hardware handshake, and it dials before the set-up.
class PlexaPpiLinePortTest : public PlexaPpiLineTest,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(PlexaPpiLinePortTest, LineSettingsAndDialPerKindOfPort) {
    const bool modem = std::string(GetParam()) == kModemPort;
    UsePort(GetParam());
    QueueSetupAnswer();
    ASSERT_EQ(CV_OK, Driver.Connect());
    EXPECT_EQ(GetParam(), Line.Settings.PortName);
    EXPECT_EQ(9600u, Line.Settings.BaudRate);
    EXPECT_EQ(modem ? 0 : 2, Line.Settings.Parity);
    EXPECT_EQ(modem ? 0 : 2, Line.Settings.StopBits);
    EXPECT_TRUE(Line.Settings.Flow == (modem ? TSerialFlow::Hardware : TSerialFlow::Off));
    EXPECT_EQ(!modem, Line.Settings.RaiseRts);
    EXPECT_EQ("5551234", Line.Settings.PhoneNumber);
    EXPECT_EQ(modem ? 1 : 0, Line.Dials);
}

INSTANTIATE_TEST_SUITE_P(Ports, PlexaPpiLinePortTest, ::testing::Values(kDirectPort, kModemPort));

// The port's own account goes to the journal when the port itself failed;
// settings the line refused are named by the line, not again by the driver.
TEST_F(PlexaPpiLineTest, PortThatDoesNotOpenFailsTheAttemptWithItsCause) {
    struct TCase {
        const char* Name;
        TPortOpenError PortError;
        TFailureCause Failure;
        std::vector<std::string> Journal;
    };
    const TCase cases[] = {
        {"the port failed",
         {true, 2, "CreateFile"},
         {CV_CAUSE_PORT_MISSING, "ttyS9: no such device"},
         {"Port ttyS9 not opened: CreateFile (error 2)"}},
        {"settings refused", {}, {CV_CAUSE_BAD_SETTING, "baud rate 9600 cannot be set"}, {}},
    };
    Line.OpensSucceed = false;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Line.PortError = c.PortError;
        Line.Failure = c.Failure;
        EXPECT_EQ(-1, Driver.Connect());
        EXPECT_EQ(c.Journal, Journal());
        const TFailureCause cause = Driver.Causes.Take();
        EXPECT_EQ(c.Failure.Cause, cause.Cause);
        EXPECT_EQ(c.Failure.Text, cause.Text);
    }
    EXPECT_TRUE(Line.Written.empty());
}

// A modem that opens but does not get its call up: the attempt fails with the
// dial's cause before anything is sent, the port stays open, and the next
// attempt dials again on it.
TEST_F(PlexaPpiLineTest, FailedDialSendsNothingAndTheNextAttemptDialsAgain) {
    UsePort(kModemPort);
    Line.DialsSucceed = false;
    Line.Failure = {CV_CAUSE_MODEM_BUSY, "the modem answered BUSY"};
    EXPECT_EQ(-1, Driver.Connect());
    EXPECT_EQ(CV_CAUSE_MODEM_BUSY, Driver.Causes.Take().Cause);
    EXPECT_TRUE(Line.Written.empty());
    EXPECT_TRUE(Line.Open);
    EXPECT_FALSE(Driver.Connected());

    Line.DialsSucceed = true;
    QueueSetupAnswer();
    EXPECT_EQ(CV_OK, Driver.Connect());
    EXPECT_EQ(1, Line.Opens);
    EXPECT_EQ(2, Line.Dials);
}

// A disconnect that found the line in use leaves its abort for that exchange;
// the next connection must not inherit it, or every set-up would end at once.
TEST_F(PlexaPpiLineTest, ConnectionClearsAnAbortLeftOnTheLine) {
    Line.Open = true;
    Line.RequestAbort();
    QueueSetupAnswer();
    EXPECT_EQ(CV_OK, Driver.Connect());
    EXPECT_FALSE(Line.Aborting);
    EXPECT_TRUE(Line.Input.empty());
}

}  // namespace
}  // namespace corvane::testing
