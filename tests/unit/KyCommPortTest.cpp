/*
 * Tests TKyCommPort and TKyCommModem in four groups. First the setters, without a device: each
 * value is range-checked and stored, the flow preset is applied, and port names are mapped to
 * system paths. Then real I/O on a pseudo-terminal whose far end a TSerialPeer plays. Then
 * ClosePort ending a WaitEvents on another thread. Then opens that fail at a named step. Each
 * transfer or wait records LastErrorText and LastErrorCode, which the tests compare. Tests skip
 * where the system offers no pseudo-terminal or where its event wait ends at once with an error.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "SerialPeer.h"
#include "platform/SerialDevice.h"
#include "serial/KyCommModem.h"
#include "support/TestHelpers.h"

namespace corvane::testing {
namespace {

// The line fields that a flow-control preset sets.
struct TLineFields {
    int32_t RtsControl;
    int32_t DtrControl;
    bool CtsFlow;
    bool DsrFlow;
    bool XonXoffOut;
    bool XonXoffIn;
};

// A snapshot of the six fields, so that one helper can compare them all.
TLineFields LineFieldsOf(const TKyCommPort& port) {
    return {port.RtsControl, port.DtrControl, port.CtsFlow,
            port.DsrFlow,    port.XonXoffOut, port.XonXoffIn};
}

void ExpectLineFields(const TKyCommPort& port, const TLineFields& expected) {
    const TLineFields actual = LineFieldsOf(port);
    EXPECT_EQ(actual.RtsControl, expected.RtsControl);
    EXPECT_EQ(actual.DtrControl, expected.DtrControl);
    EXPECT_EQ(actual.CtsFlow, expected.CtsFlow);
    EXPECT_EQ(actual.DsrFlow, expected.DsrFlow);
    EXPECT_EQ(actual.XonXoffOut, expected.XonXoffOut);
    EXPECT_EQ(actual.XonXoffIn, expected.XonXoffIn);
}

// What a newly constructed port holds: RTS and DTR control 1, and no hardware or XON/XOFF flow. A
// failed SetPortParams must leave these fields as they are.
constexpr TLineFields kConstructorLine{1, 1, false, false, false, false};

struct TPortParamsCase {
    uint32_t Baud;
    uint8_t Parity;
    uint8_t DataBits;
    uint8_t StopBits;
    int32_t Flow;
    bool Result;
    // What is stored afterwards: the chain stops at the first value out of range.
    uint32_t StoredBaud;
    uint8_t StoredParity;
    uint8_t StoredDataBits;
    uint8_t StoredStopBits;
    int32_t StoredFlow;
};

TEST(KyCommPortSettingsTest, SetPortParamsStoresUpToTheFirstValueOutOfRange) {
    // Stored values default to 9600, 0, 8, 0, 0. The accepted ranges are: baud 110 to 921600,
    // parity 0 to 4, data bits 4 to 8, stop bits 0 to 2, flow 0 to 4. For example, {19200, 1, 7,
    // 3}: the stop bits are out of range, so baud 19200, parity 1 and data bits 7 are stored,
    // while stop bits and flow keep 0.
    const TPortParamsCase cases[] = {
        {100, 2, 7, 2, 1, false, 9600, 0, 8, 0, 0},
        {921600, 5, 7, 2, 1, false, 921600, 0, 8, 0, 0},
        {921601, 1, 7, 2, 1, false, 9600, 0, 8, 0, 0},
        {19200, 1, 3, 2, 1, false, 19200, 1, 8, 0, 0},
        {19200, 1, 9, 2, 1, false, 19200, 1, 8, 0, 0},
        {19200, 1, 7, 3, 1, false, 19200, 1, 7, 0, 0},
        {19200, 1, 7, 2, 5, false, 19200, 1, 7, 2, 0},
        {19200, 1, 7, 2, -1, false, 19200, 1, 7, 2, 0},
        {110, 4, 4, 2, 4, true, 110, 4, 4, 2, 4},
        {921600, 0, 8, 0, 0, true, 921600, 0, 8, 0, 0},
    };
    for (const TPortParamsCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "baud " << c.Baud << " parity " << int(c.Parity) << " data "
                     << int(c.DataBits) << " stop " << int(c.StopBits) << " flow " << c.Flow);
        TKyCommPort port;
        // The port name and RtsToggle are checked after every call below, whichever value is
        // refused.
        EXPECT_EQ(
            port.SetPortParams("ttyUSB3", c.Baud, c.Parity, c.DataBits, c.StopBits, c.Flow, true),
            c.Result);
        EXPECT_EQ(port.PortName, "ttyUSB3");
        EXPECT_TRUE(port.RtsToggle);
        EXPECT_EQ(port.BaudRate, c.StoredBaud);
        EXPECT_EQ(port.Parity, c.StoredParity);
        EXPECT_EQ(port.DataBits, c.StoredDataBits);
        EXPECT_EQ(port.StopBits, c.StoredStopBits);
        EXPECT_EQ(port.FlowControl, c.StoredFlow);
        // The flow preset's line fields change only when the whole call succeeds.
        if (!c.Result) ExpectLineFields(port, kConstructorLine);
    }
}

// In range, but not a rate the system's terminals know: opening would fail,
// or (before) the line ran at the rate stored last.
TEST(KyCommPortSettingsTest, BaudRateTheSystemCannotSetIsRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "the device judges the rate when the port opens";
#else
    TKyCommPort port;
    // 14400 is within range but refused. Parity 2 is not stored either, so the refusal comes
    // before parity is taken.
    EXPECT_FALSE(port.SetPortParams("ttyUSB0", 14400, 2, 8, 2, 2, false));
    EXPECT_EQ(port.BaudRate, 9600u);
    EXPECT_EQ(port.Parity, 0);
    EXPECT_TRUE(port.SetPortParams("ttyUSB0", 19200, 2, 8, 2, 2, false));
    EXPECT_EQ(port.BaudRate, 19200u);
#endif
}

TEST(KyCommPortSettingsTest, PortNamesMapToSystemPaths) {
    struct TCase {
        const char* Name;
        const char* Path;
    };
#ifdef _WIN32
    const TCase cases[] = {{"COM1", "\\\\.\\COM1"}, {"COM12", "\\\\.\\COM12"}};
#else
    // COMn, in either case, becomes /dev/ttyS(n-1), so COM10 becomes ttyS9. COM0, a bare COM and
    // COM1x do not match and get only the /dev/ prefix. Names that contain a slash are kept as
    // they are.
    const TCase cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/pts/5", "/dev/pts/5"},
        {"COM1", "/dev/ttyS0"},
        {"com4", "/dev/ttyS3"},
        {"COM10", "/dev/ttyS9"},
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"ttyACM1", "/dev/ttyACM1"},
        {"COM0", "/dev/COM0"},
        {"COM", "/dev/COM"},
        {"COM1x", "/dev/COM1x"},
        {"serial/by-id/x", "serial/by-id/x"},
    };
#endif
    for (const TCase& c : cases) EXPECT_EQ(platform::SerialDevicePath(c.Name), c.Path) << c.Name;
}

TEST(KyCommPortSettingsTest, FlowControlPresetsSetTheLineFields) {
    // Indexed by the flow value 0 to 4.
    const TLineFields presets[] = {
        {0, 0, false, false, false, false}, {2, 2, true, true, false, false},
        {1, 1, false, false, true, true},   {2, 1, true, false, false, false},
        {1, 2, false, true, false, false},
    };
    TKyCommPort port;
    ExpectLineFields(port, kConstructorLine);
    // One port is reused for all presets, so each preset must set all six fields, not only the
    // ones that differ from the constructor's values.
    for (int32_t preset = 0; preset < 5; ++preset) {
        SCOPED_TRACE(preset);
        ASSERT_TRUE(port.SetPortParams("COM2", 9600, 0, 8, 0, preset, false));
        ExpectLineFields(port, presets[preset]);
    }
}

TEST(KyCommPortSettingsTest, PortNameIsCutTo255Characters) {
    TKyCommPort port;
    port.SetPortParams(std::string(300, 'x'), 9600, 0, 8, 0, 0, false);
    EXPECT_EQ(port.PortName, std::string(255, 'x'));
}

struct TBuffersCase {
    uint32_t ReadSize;
    uint32_t WriteSize;
    bool Result;
};

TEST(KyCommPortSettingsTest, SetBuffersTakesSizesOnlyWhenBothFit) {
    // Both sizes must be in 1 to 32768, otherwise neither is stored and the defaults 1024 (read)
    // and 2048 (write) remain. The event mask and I/O time-out are stored either way.
    const TBuffersCase cases[] = {
        {0, 2048, false},     {2048, 0, false}, {32769, 1024, false}, {1024, 32769, false},
        {32768, 32768, true}, {1, 1, true},     {2048, 1024, true},
    };
    for (const TBuffersCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ReadSize << " / " << c.WriteSize);
        TKyCommPort port;
        EXPECT_EQ(port.SetBuffers(5, 77, c.ReadSize, c.WriteSize), c.Result);
        EXPECT_EQ(port.EventMask, 5u);
        EXPECT_EQ(port.IoTimeout, 77u);
        EXPECT_EQ(port.ReadBufferSize, c.Result ? c.ReadSize : 1024u);
        EXPECT_EQ(port.WriteBufferSize, c.Result ? c.WriteSize : 2048u);
    }
}

TEST(KyCommPortSettingsTest, SetModemTrimsThePhoneAndSizesTheBuffers) {
    TKyCommModem modem;
    // The 40-digit number is cut to 31 digits. The command time-out of 300 also becomes the I/O
    // time-out, and the buffers are set to read 2048 and write 1024.
    EXPECT_TRUE(modem.SetModem(std::string(40, '7'), 300, 9000, true));
    EXPECT_EQ(modem.PhoneNumber, std::string(31, '7'));
    EXPECT_EQ(modem.CommandTimeout.count(), 300u);
    EXPECT_EQ(modem.ConnectTimeout.count(), 9000u);
    EXPECT_TRUE(modem.PulseDial);
    EXPECT_EQ(modem.EventMask, TKyCommPort::kEventReceived);
    EXPECT_EQ(modem.IoTimeout, 300u);
    EXPECT_EQ(modem.ReadBufferSize, 2048u);
    EXPECT_EQ(modem.WriteBufferSize, 1024u);
}

TEST(KyCommPortSettingsTest, ClosedPortRefusesIo) {
    TKyCommModem modem;
    uint8_t byte = 0x55;
    uint32_t mask = 0;
    TCommStatus status;
    EXPECT_FALSE(modem.IsOpen());
    EXPECT_FALSE(modem.ClosePort());
    // On a port that was never opened, each call returns 0 or false, and WaitEvents leaves the
    // mask and status at zero.
    EXPECT_EQ(modem.Write(&byte, 1), 0);
    EXPECT_EQ(modem.Read(&byte, 1, 1), 0);
    EXPECT_EQ(modem.InQueue(), 0);
    EXPECT_FALSE(modem.SetDtr(true));
    EXPECT_FALSE(modem.WaitEvents(mask, 10, status));
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(status.InQueue, 0u);
    EXPECT_EQ(modem.ReadData(&byte, 1, 1, 10), 0);
}

// A port opened on a pseudo-terminal whose other end the test plays.
class KyCommPortTest : public ::testing::Test {
  protected:
    // Skips rather than fails when the system offers no pseudo-terminal. The command time-out of
    // 200 becomes the I/O time-out that the write tests rely on.
    void SetUp() override {
        if (!Peer.Open()) GTEST_SKIP() << "no pseudo-terminal: " << Peer.Error();
        // No parity: a pseudo-terminal takes it once and then refuses it, also
        // when wine asks for it on the port's behalf.
        ASSERT_TRUE(Port.SetPortParams(Peer.PortName(), 19200, 0, 8, 0, 0, false));
        ASSERT_TRUE(Port.SetModem("", 200, 1000, false));
        ASSERT_TRUE(Port.Open()) << Port.LastErrorText << " " << Port.LastErrorCode;
    }

    // Asks ReadData for exactly count bytes within 1000 ms, then shrinks the buffer to the number
    // actually read, so a short read shows up as a shorter vector.
    std::vector<uint8_t> ReadAll(int count) {
        std::vector<uint8_t> buffer(static_cast<size_t>(count));
        buffer.resize(static_cast<size_t>(Port.ReadData(buffer.data(), count, count, 1000)));
        return buffer;
    }

    TSerialPeer Peer;
    TKyCommModem Port;
};

TEST_F(KyCommPortTest, SettersAreRefusedWhileOpen) {
    // Each setter is refused while the port is open, and each stored value below is still the one
    // from SetUp.
    EXPECT_FALSE(Port.SetPortParams("elsewhere", 115200, 1, 7, 2, 1, true));
    EXPECT_FALSE(Port.SetBuffers(0, 5, 64, 64));
    EXPECT_FALSE(Port.SetModem("123", 10, 20, true));
    EXPECT_EQ(Port.PortName, Peer.PortName());
    EXPECT_EQ(Port.BaudRate, 19200u);
    EXPECT_EQ(Port.Parity, 0);
    EXPECT_FALSE(Port.RtsToggle);
    EXPECT_EQ(Port.EventMask, TKyCommPort::kEventReceived);
    EXPECT_EQ(Port.IoTimeout, 200u);
    EXPECT_EQ(Port.ReadBufferSize, 2048u);
    EXPECT_EQ(Port.WriteBufferSize, 1024u);
    EXPECT_TRUE(Port.PhoneNumber.empty());
    EXPECT_EQ(Port.CommandTimeout.count(), 200u);
    EXPECT_FALSE(Port.OpenPort());  // already open: no second device
    EXPECT_TRUE(Port.IsOpen());
}

TEST_F(KyCommPortTest, WriteIsLimitedToTheWriteBuffer) {
    const std::vector<uint8_t> tooLong = Pattern(1025);
    // The write buffer is 1024 bytes after SetModem. 1025 bytes is refused as a whole with code 1,
    // so the peer receives nothing.
    EXPECT_EQ(Port.Write(tooLong.data(), 1025), 0);
    EXPECT_EQ(Port.LastErrorCode, 1u);
    EXPECT_EQ(Port.LastErrorText, "Error in WriteBufferSize");

    const std::vector<uint8_t> block = Pattern(1024, 9);
    EXPECT_EQ(Port.Write(block.data(), 1024), 1024);
    EXPECT_EQ(Port.LastErrorCode, 0u);
    EXPECT_EQ(Port.LastErrorText, "");
    EXPECT_EQ(Peer.Receive(1024), block);
}

// The peer reads nothing, so the line's output queue fills: a write then ends
// after the port's I/O time-out, with what it got out, and names why.
TEST_F(KyCommPortTest, WriteToAStuckLineEndsAfterTheTimeOut) {
    // Behind a bridge the output never fills, so the short write this test needs cannot happen.
    if (Peer.Bridged()) GTEST_SKIP() << "the bridge takes every byte written: the line never fills";
    const std::vector<uint8_t> block = Pattern(1024);
    int written = 1024;
    size_t total = 0;
    // Stops at the first short write, or after 1000 blocks (about 1 MB) if the queue never fills.
    for (int i = 0; i < 1000 && written == 1024; ++i) {
        written = Port.Write(block.data(), 1024);
        total += static_cast<size_t>(written);
    }
    ASSERT_LT(written, 1024) << "the output queue never filled";
    const std::string text = Port.LastErrorText;
    // Which text appears depends on how the system reports a write that could not finish.
    EXPECT_TRUE(text == "Write incomplete" || text == "Wait Timeout in Write()") << text;
    EXPECT_TRUE(Port.IsOpen());
    // Once the peer takes the bytes, the line moves again.
    EXPECT_EQ(Peer.Receive(total).size(), total);
    EXPECT_EQ(Port.Write(block.data(), 16), 16);
    EXPECT_EQ(Peer.Receive(16), Pattern(16));
}

TEST_F(KyCommPortTest, ReadOfAnEmptyLineReturnsAtOnce) {
    uint8_t buffer[16] = {};
    // Asks for 4 bytes while nothing has arrived; the read must return 0 at once, with no error.
    const int got = Port.Read(buffer, sizeof buffer, 4);
    if (Port.LastErrorText == "Wait Timeout in Read()")
        GTEST_SKIP() << "this system's read of an empty line waits instead of returning at once";
    EXPECT_EQ(got, 0);
    EXPECT_EQ(Port.LastErrorText, "");
    EXPECT_EQ(Port.LastErrorCode, 0u);
}

TEST_F(KyCommPortTest, ReadTakesWhatHasArrivedUpToWanted) {
    uint8_t buffer[16] = {};
    ASSERT_TRUE(Peer.Send(Pattern(6, 40)));
    // The read must not start before all 6 bytes have arrived, or it could return fewer than 4.
    ASSERT_TRUE(Eventually([&] { return Port.InQueue() == 6; }));
    // Takes bytes 40 to 43 and leaves 44 and 45 queued.
    EXPECT_EQ(Port.Read(buffer, sizeof buffer, 4), 4);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), Pattern(4, 40));
    EXPECT_EQ(Port.InQueue(), 2);
    // More read than the destination holds: the count says so, the rest is dropped.
    uint8_t one[1] = {};
    EXPECT_EQ(Port.Read(one, 1, 0), 2);
    EXPECT_EQ(one[0], 44);
    EXPECT_EQ(Port.InQueue(), 0);
}

TEST_F(KyCommPortTest, OpenPurgesWhatWasQueuedBefore) {
    // The peer sends while the port is closed, so the bytes wait in the line until the next Open
    // purges them.
    ASSERT_TRUE(Port.ClosePort());
    ASSERT_TRUE(Peer.Send(Pattern(5)));
    ASSERT_TRUE(Port.Open()) << Port.LastErrorText << " " << Port.LastErrorCode;
    EXPECT_EQ(Port.InQueue(), 0);
}

TEST_F(KyCommPortTest, ModemLinesAPseudoTerminalLacksFailOnlyThatCall) {
    // The open above raised DTR and dropped RTS without complaint.
    EXPECT_FALSE(Port.SetDtr(true));
    EXPECT_TRUE(Port.IsOpen());
    const std::vector<uint8_t> block = Pattern(3);
    EXPECT_EQ(Port.Write(block.data(), 3), 3);
    EXPECT_EQ(Peer.Receive(3), block);
}

TEST_F(KyCommPortTest, RtsToggleStillMovesTheData) {
    ASSERT_TRUE(Port.ClosePort());
    // Flow preset 2 with RtsToggle set; data must still move both ways.
    ASSERT_TRUE(Port.SetPortParams(Peer.PortName(), 9600, 0, 8, 0, 2, true));
    ASSERT_TRUE(Port.Open());
    const std::vector<uint8_t> block = Pattern(8);
    EXPECT_EQ(Port.Write(block.data(), 8), 8);
    EXPECT_EQ(Peer.Receive(8), block);
    ASSERT_TRUE(Peer.Send(block));
    uint8_t buffer[8] = {};
    EXPECT_EQ(Port.ReadData(buffer, 8, 8, 1000), 8);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8), block);
}

// Returns the bytes 0 to 255 in order.
std::vector<uint8_t> EveryByteValue() {
    std::vector<uint8_t> bytes(256);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

TEST_F(KyCommPortTest, TheLineCarriesEveryByteValueUnchanged) {
    const std::vector<uint8_t> bytes = EveryByteValue();
    ASSERT_TRUE(Peer.Send(bytes));
    // With flow preset 0, each of the 256 values must pass both ways unchanged and in order.
    EXPECT_EQ(ReadAll(256), bytes);
    EXPECT_EQ(Port.Write(bytes.data(), 256), 256);
    EXPECT_EQ(Peer.Receive(256), bytes);
}

TEST_F(KyCommPortTest, XonXoffPresetTakesTheFlowCharactersOffTheLine) {
    ASSERT_TRUE(Port.ClosePort());
    // Preset 2 is the one that sets both XonXoffIn and XonXoffOut.
    ASSERT_TRUE(Port.SetPortParams(Peer.PortName(), 9600, 0, 8, 0, 2, false));
    ASSERT_TRUE(Port.Open());
    // XOFF then XON: output stops and resumes; neither reaches the reader.
    ASSERT_TRUE(Peer.Send({0x41, 0x13, 0x42, 0x11, 0x43}));
    // Only the three data bytes must be read; the flow characters must not reach the reader.
    EXPECT_EQ(ReadAll(3), std::vector<uint8_t>({0x41, 0x42, 0x43}));
    EXPECT_EQ(Port.InQueue(), 0);
}

// Under wine an event wait on a pseudo-terminal completes at once with an
// error: there the cases that need a real wait are skipped.
bool EventWaitWorks(TKyCommPort& port) {
    // Waits 30 ms with nothing sent. The wait works only if it ends by timing out rather than with
    // another error.
    uint32_t mask = 0;
    TCommStatus status;
    port.WaitEvents(mask, 30, status);
    return port.LastErrorText == "Wait Timeout in WaitEvents()";
}

constexpr char kNoEventWait[] = "this system's event wait on the line ends at once with an error";

TEST_F(KyCommPortTest, WaitEventsReportsAReceivedByteAndTheQueue) {
    if (!EventWaitWorks(Port)) GTEST_SKIP() << kNoEventWait;
    uint32_t mask = 0;
    TCommStatus status;
    ASSERT_TRUE(Peer.Send(Pattern(3)));
    ASSERT_TRUE(Port.WaitEvents(mask, 2000, status));
    EXPECT_EQ(mask, TKyCommPort::kEventReceived);
    ASSERT_TRUE(Eventually([&] { return Port.InQueue() == 3; }));
}

TEST_F(KyCommPortTest, WaitEventsTimesOutWithItsText) {
    if (!EventWaitWorks(Port)) GTEST_SKIP() << kNoEventWait;
    uint32_t mask = 0;
    TCommStatus status;
    EXPECT_FALSE(Port.WaitEvents(mask, 20, status));
    EXPECT_EQ(Port.LastErrorText, "Wait Timeout in WaitEvents()");
    EXPECT_EQ(mask, 0u);
}

// Exposes how many threads are inside WaitEvents, so that the test closes the
// port only once the other thread really waits.
class TObservedModem : public TKyCommModem {
  public:
    // ActiveWaits is read under WaitLock, so the count is the one WaitEvents keeps.
    int Waiting() {
        std::lock_guard<std::mutex> hold(WaitLock);
        return ActiveWaits;
    }
};

TEST(KyCommPortCloseTest, ClosePortEndsAWaitOnAnotherThread) {
    TSerialPeer peer;
    if (!peer.Open()) GTEST_SKIP() << "no pseudo-terminal: " << peer.Error();
    TObservedModem port;
    ASSERT_TRUE(port.SetPortParams(peer.PortName(), 9600, 0, 8, 0, 0, false));
    ASSERT_TRUE(port.SetModem("", 200, 1000, false));
    ASSERT_TRUE(port.Open());
    if (!EventWaitWorks(port)) GTEST_SKIP() << kNoEventWait;

    // Starts true, so the test fails unless WaitEvents really returns false.
    bool waited = true;
    std::thread waiter([&] {
        uint32_t mask = 0;
        TCommStatus status;
        // The 20-second time-out is far longer than the test, so only ClosePort can end this wait
        // in time.
        waited = port.WaitEvents(mask, 20000, status);
    });
    // Closes only after the thread is inside WaitEvents, so the close ends a wait that has really
    // started.
    const bool entered = Eventually([&] { return port.Waiting() == 1; });
    EXPECT_TRUE(port.ClosePort());
    // Joined before the ASSERT, because a joinable std::thread destroyed on an early return would
    // call std::terminate.
    waiter.join();
    ASSERT_TRUE(entered);
    EXPECT_FALSE(waited);
    EXPECT_EQ(port.LastErrorText, "Close Comm WaitEvents()");
    EXPECT_FALSE(port.IsOpen());
    // The device was let go: it opens again.
    EXPECT_TRUE(port.Open()) << port.LastErrorText;
}

TEST(KyCommPortCloseTest, ClosePortRacingWaitEventsNeverHangs) {
    TSerialPeer peer;
    if (!peer.Open()) GTEST_SKIP() << "no pseudo-terminal: " << peer.Error();
    TKyCommModem port;
    ASSERT_TRUE(port.SetPortParams(peer.PortName(), 9600, 0, 8, 0, 0, false));
    ASSERT_TRUE(port.SetModem("", 200, 1000, false));
    // Over 20 rounds the close may come before, during or between the three waits. The test passes
    // only if no round hangs and the port ends closed each time.
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(port.Open()) << port.LastErrorText;
        std::thread waiter([&] {
            uint32_t mask = 0;
            TCommStatus status;
            for (int i = 0; i < 3; ++i) port.WaitEvents(mask, 20000, status);
        });
        EXPECT_TRUE(port.ClosePort());
        waiter.join();
        EXPECT_FALSE(port.IsOpen());
    }
}

struct TOpenFailureCase {
    const char* Name;
    std::string Path;
    const char* Text;
    bool SystemError;  // the failed step left a system error number
};

TEST(KyCommPortOpenTest, FailedOpenNamesTheStepAndLeavesThePortClosed) {
    // A regular file under the test's temporary directory, which exists but is not a character
    // device.
    const std::string regularFile = ::testing::TempDir() + "corvane-not-a-device";
    std::FILE* file = std::fopen(regularFile.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // A missing path fails when the handle is opened. A regular file fails the character-device
    // check. /dev/null is a character device but not a terminal, so it fails when its line
    // settings are read.
    const TOpenFailureCase cases[] = {
        {"missing", "corvane-no-such-port", "INVALID_HANDLE_VALUE", true},
        // Windows tells the file's type without an error.
        {"regular file", regularFile, "NOT IS FILE_TYPE_CHAR", false},
#ifndef _WIN32
        {"not a terminal", "/dev/null", "GetCommState()", true},
#endif
    };
    for (const TOpenFailureCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TKyCommModem port;
        // The settings are all valid, so the failure comes only at Open. They must survive the
        // failure unchanged.
        ASSERT_TRUE(port.SetPortParams(c.Path, 4800, 1, 7, 2, 3, false));
        EXPECT_FALSE(port.Open());
        EXPECT_EQ(port.LastErrorText, c.Text);
        if (c.SystemError) {
            EXPECT_NE(port.LastErrorCode, 0u);
        }
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.PortName, c.Path);
        EXPECT_EQ(port.BaudRate, 4800u);
        EXPECT_EQ(port.FlowControl, 3);
        EXPECT_TRUE(port.SetBuffers(1, 10, 64, 64));  // closed: settings can change
    }
    // Removes the temporary file so that later runs start clean.
    std::remove(regularFile.c_str());
}

TEST(KyCommPortOpenTest, MissingDeviceGivesTheSystemErrorNumber) {
    TKyCommPort port;
    port.SetPortParams("corvane-no-such-port", 9600, 0, 8, 0, 0, false);
    // Calls OpenPort directly, so the missing device's own error number is left in LastErrorCode.
    EXPECT_FALSE(port.OpenPort());
    // ENOENT on POSIX and ERROR_FILE_NOT_FOUND on Windows are both 2.
    EXPECT_EQ(port.LastErrorCode, 2u);
}

TEST(KyCommPortOpenTest, ModemPrefixOpensThePortBehindIt) {
    TSerialPeer peer;
    if (!peer.Open()) GTEST_SKIP() << "no pseudo-terminal: " << peer.Error();
    TKyCommModem port;
    // The mixed-case "MoDeM:" prefix is stripped, and the device named after it is opened.
    ASSERT_TRUE(port.SetPortParams("MoDeM:" + peer.PortName(), 9600, 0, 8, 0, 1, false));
    ASSERT_TRUE(port.Open()) << port.LastErrorText;
    const std::vector<uint8_t> block = Pattern(4);
    EXPECT_EQ(port.Write(block.data(), 4), 4);
    EXPECT_EQ(peer.Receive(4), block);
}

#ifndef _WIN32
TEST(KyCommPortOpenTest, EveryLineFormatTheSystemOffersOpens) {
    TSerialPeer peer;
    if (!peer.Open()) GTEST_SKIP() << "no pseudo-terminal: " << peer.Error();
    // 187500 is in range for SetPortParams but is no termios rate. The other rates run from the
    // lowest accepted rate (110) to 115200.
    const uint32_t rates[] = {110, 300, 1200, 9600, 19200, 38400, 57600, 115200, 187500u};
    for (const uint32_t rate : rates) {
        // parity also serves as the flow preset, so every parity and every preset is tried at each
        // rate, all with 7 data bits and stop bits 2.
        for (uint8_t parity = 0; parity <= 4; ++parity) {
            SCOPED_TRACE(::testing::Message() << rate << " parity " << int(parity));
            TKyCommPort port;
            const bool settled =
                port.SetPortParams(peer.PortName(), rate, parity, 7, 2, parity, false);
            if (rate == 187500u) {
                // No such termios rate: refused with the settings, so the line
                // never opens at the rate stored before.
                EXPECT_FALSE(settled);
                EXPECT_EQ(port.BaudRate, 9600u);
                continue;
            }
            ASSERT_TRUE(settled);
            EXPECT_TRUE(port.OpenPort()) << port.LastErrorText << " " << port.LastErrorCode;
        }
    }
}
#endif

}  // namespace
}  // namespace corvane::testing
