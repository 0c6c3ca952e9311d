// What a serial port that would not open, a baud rate and a modem's dial
// answer tell a caller: the cause codes and texts of the link's failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/SerialDevice.h"
#include "serial/SerialCause.h"

namespace corvane::testing {
namespace {

#ifndef _WIN32
// A port whose device open failed with the system's error.
void MarkRefused(TKyCommPort& port, uint32_t error) {
    // The error is stored as the raw errno value. DeviceNotOpened marks that the device open
    // itself failed, as opposed to a later set-up step.
    port.LastErrorCode = error;
    port.LastErrorText = "INVALID_HANDLE_VALUE";
    port.DeviceNotOpened = true;
}

// Several errno values share a cause. ENOENT, ENODEV and ENXIO mean a missing port, EBUSY a busy
// one, and EACCES and EPERM a denied one. EIO falls to CV_CAUSE_OTHER.
TEST(SerialCauseTest, OpenErrorsAreToldApart) {
    const struct {
        int Error;
        int32_t Cause;
    } rows[] = {
        {ENOENT, CV_CAUSE_PORT_MISSING}, {ENODEV, CV_CAUSE_PORT_MISSING},
        {ENXIO, CV_CAUSE_PORT_MISSING},  {EBUSY, CV_CAUSE_PORT_BUSY},
        {EACCES, CV_CAUSE_PORT_DENIED},  {EPERM, CV_CAUSE_PORT_DENIED},
        {EIO, CV_CAUSE_OTHER},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Error);
        TKyCommPort port;
        MarkRefused(port, static_cast<uint32_t>(row.Error));
        // The text must start with the port name and the platform's text for the same errno.
        const TFailureCause cause = SerialOpenCause(port, "/dev/ttyUSB0");
        EXPECT_EQ(row.Cause, cause.Cause);
        // The system's own words follow the port's name.
        EXPECT_EQ(0u, cause.Text.find("/dev/ttyUSB0: " + platform::SerialErrorText(row.Error)))
            << cause.Text;
    }
    // Missing and denied ports both count as definite causes.
    EXPECT_TRUE(IsDefiniteCause(CV_CAUSE_PORT_DENIED));
    EXPECT_TRUE(IsDefiniteCause(CV_CAUSE_PORT_MISSING));
}

// The port is not marked as unopened. So EINVAL from a set-up call is reported as CV_CAUSE_OTHER,
// with the call's name in the text, and not as an open error.
TEST(SerialCauseTest, AFailedSetUpStepIsNotAMissingPort) {
    TKyCommPort port;
    port.LastErrorCode = EINVAL;
    port.LastErrorText = "SetCommState()";
    const TFailureCause cause = SerialOpenCause(port, "/dev/ttyS0");
    EXPECT_EQ(CV_CAUSE_OTHER, cause.Cause);
    EXPECT_EQ(0u, cause.Text.find("/dev/ttyS0: cannot be set up (SetCommState(): ")) << cause.Text;
}
#endif

// Each answer keeps the CR LF framing a modem sends. CONNECT yields no cause and empty text. An
// empty answer counts as no answer, and its text quotes the 5000 ms passed in.
TEST(SerialCauseTest, DialAnswersNameTheirCause) {
    const struct {
        const char* Answer;
        int32_t Cause;
        const char* Text;
    } rows[] = {
        {"\r\nCONNECT 9600\r\n", CV_CAUSE_NONE, ""},
        {"\r\nNO CARRIER\r\n", CV_CAUSE_MODEM_NO_CARRIER, "the modem answered NO CARRIER"},
        {"\r\nBUSY\r\n", CV_CAUSE_MODEM_BUSY, "the modem answered BUSY"},
        {"\r\nNO DIALTONE\r\n", CV_CAUSE_MODEM_NO_DIALTONE, "the modem answered NO DIALTONE"},
        {"\r\nNO ANSWER\r\n", CV_CAUSE_MODEM_NO_ANSWER, "the modem answered NO ANSWER"},
        {"", CV_CAUSE_MODEM_NO_ANSWER, "the modem gave no CONNECT within 5000 ms"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Answer);
        const TFailureCause cause = DialAnswerCause(row.Answer, 5000);
        EXPECT_EQ(row.Cause, cause.Cause);
        EXPECT_EQ(row.Text, cause.Text);
    }
    // BUSY counts as definite, NO CARRIER does not.
    EXPECT_TRUE(IsDefiniteCause(CV_CAUSE_MODEM_BUSY));
    EXPECT_FALSE(IsDefiniteCause(CV_CAUSE_MODEM_NO_CARRIER));
}

// The text names both the refused rate and the port.
TEST(SerialCauseTest, AnUnsupportedBaudRateIsABadSetting) {
    const TFailureCause cause = BaudRateCause(14400, "COM3");
    EXPECT_EQ(CV_CAUSE_BAD_SETTING, cause.Cause);
    EXPECT_EQ("baud rate 14400 cannot be set on COM3", cause.Text);
}

}  // namespace
}  // namespace corvane::testing
