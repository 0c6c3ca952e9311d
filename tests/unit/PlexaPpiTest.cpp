// The PPI driver on a pseudo-terminal against a CPU played byte by byte: the
// request and poll frames, the acknowledgement and re-polls, the response
// checks and the set-up.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "IbhPeer.h"
#include "PpiLinePeer.h"
#include "log/LogReport.h"
#include "platform/SerialDevice.h"
#include "serial/PlexaPPI.h"
#include "serial/PpiFraming.h"
#include "support/ForwardingSerialDevice.h"

namespace corvane::testing {
namespace {

constexpr int32_t kTestTimeoutMs = 300;
constexpr uint8_t kCpuAddress = 2;
constexpr uint8_t kShortAck = 0xE5;
constexpr uint8_t kNoise[] = {0x00, 0xFF, 0x3C};

TBytes Poll(uint8_t function) {
    return {0x10, kCpuAddress, 0x00, function, static_cast<uint8_t>(kCpuAddress + function), 0x16};
}

// An ack-data reply of 18 bytes: a read whose one item has no values.
TBytes EmptyReadAckData(uint16_t reference) {
    return {0x32,
            0x03,
            0x00,
            0x00,
            static_cast<uint8_t>(reference >> 8),
            static_cast<uint8_t>(reference),
            0x00,
            0x02,
            0x00,
            0x04,
            0x00,
            0x00,
            0x04,
            0x01,
            0x0A,
            0x00,
            0x00,
            0x00};
}

// How the played CPU answers a request after its acknowledgement.
enum class TAnswer {
    Normal,          // the response on the first poll
    Silent,          // no acknowledgement, nothing
    AckOnly,         // the acknowledgement, then nothing
    AckForever,      // E5 to every poll
    WrongEnd,        // the response ends with 17
    WrongChecksum,   // the response's FCS is one too high
    OtherStation,    // the response goes to station 5
    LengthMismatch,  // the response's two length bytes differ
    NoiseFirst,      // noise, then the response
    CutInHalf,       // half the response
};

// A CPU at station 2 on the peer's line; its behaviour may change between requests.
class TPlayedCpu {
  public:
    std::atomic<TAnswer> Answer{TAnswer::Normal};
    std::atomic<int> AcksBeforeResponse{0};
    std::atomic<uint16_t> GrantedPdu{240};
    std::atomic<bool> TrailingByte{false};  // one more byte after the response

    TBytes Respond(const TBytes& frame) {
        if (!IsPpiPoll(frame)) return Request(frame);
        if (Response.empty() || Answer == TAnswer::AckForever) return {kShortAck};
        if (AcksLeft > 0) {
            --AcksLeft;
            return {kShortAck};
        }
        TBytes response;
        response.swap(Response);
        return response;
    }

  private:
    TBytes Request(const TBytes& frame) {
        Response.clear();
        if (Answer == TAnswer::Silent) return {};
        AcksLeft = AcksBeforeResponse;
        const uint16_t reference = PpiRequestReference(frame);
        const bool setup = frame.size() > 17 && frame[17] == 0xF0;
        const TBytes pdu =
            setup ? SetupAckData(reference, GrantedPdu) : EmptyReadAckData(reference);
        Response = Spoil(PpiResponse(pdu, Answer == TAnswer::OtherStation ? 5 : 0));
        if (Answer == TAnswer::AckOnly) Response.clear();
        if (TrailingByte) Response.push_back(0xAA);
        return {kShortAck};
    }

    TBytes Spoil(TBytes response) const {
        switch (Answer.load()) {
            case TAnswer::WrongEnd:
                response.back() = 0x17;
                break;
            case TAnswer::WrongChecksum:
                ++response[response.size() - 2];
                break;
            case TAnswer::LengthMismatch:
                ++response[2];
                break;
            case TAnswer::NoiseFirst:
                response.insert(response.begin(), std::begin(kNoise), std::end(kNoise));
                break;
            case TAnswer::CutInHalf:
                response.resize(response.size() / 2);
                break;
            default:
                break;
        }
        return response;
    }

    TBytes Response;
    int AcksLeft = 0;
};

// What the port told the line and what the line reports back, for a device
// that wraps the pseudo-terminal: pseudo-terminals have neither modem lines
// nor parity, so both are played here.
struct TLineWatch {
    std::atomic<int> ErrorOnByte{-1};  // a parity error comes with this byte value, once
    std::atomic<uint32_t> Pending{0};
    std::mutex Lock;
    std::vector<std::pair<char, bool>> ModemLines;  // 'D' DTR, 'R' RTS, in call order

    void Note(char line, bool on) {
        std::lock_guard<std::mutex> hold(Lock);
        ModemLines.emplace_back(line, on);
    }
    // The last state set on a line, or "never set".
    std::string Last(char line) {
        std::lock_guard<std::mutex> hold(Lock);
        for (auto it = ModemLines.rbegin(); it != ModemLines.rend(); ++it)
            if (it->first == line) return it->second ? "on" : "off";
        return "never set";
    }
};

class TWatchedDevice : public TForwardingSerialDevice {
  public:
    TWatchedDevice(std::unique_ptr<platform::TSerialDevice> inner, TLineWatch& watch)
        : TForwardingSerialDevice(std::move(inner)), Watch(watch) {}

    platform::TSerialResult SetDtr(bool on) override {
        Watch.Note('D', on);
        return Inner->SetDtr(on);
    }
    platform::TSerialResult SetRts(bool on) override {
        Watch.Note('R', on);
        return Inner->SetRts(on);
    }
    platform::TSerialResult QueryQueues(platform::TSerialQueues& queues) override {
        const platform::TSerialResult result = Inner->QueryQueues(queues);
        queues.Errors |= Watch.Pending.exchange(0);
        return result;
    }
    platform::TSerialIo Read(uint8_t* buffer, uint32_t size, uint32_t timeoutMs) override {
        const platform::TSerialIo io = Inner->Read(buffer, size, timeoutMs);
        const int marked = Watch.ErrorOnByte.load();
        for (uint32_t i = 0; marked >= 0 && i < io.Count; ++i) {
            if (buffer[i] != marked) continue;
            Watch.Pending |= platform::kSerialErrorParity;
            Watch.ErrorOnByte = -1;
            break;
        }
        return io;
    }

  private:
    TLineWatch& Watch;
};

TEST(PpiFramingTest, PollsWithAndWithoutTheFrameCountBit) {
    uint8_t poll[kPpiPollLength];
    BuildPpiPoll(poll, 2, 0, false);
    EXPECT_EQ((TBytes{0x10, 0x02, 0x00, 0x5C, 0x5E, 0x16}), TBytes(poll, poll + 6));
    BuildPpiPoll(poll, 2, 0, true);
    EXPECT_EQ((TBytes{0x10, 0x02, 0x00, 0x7C, 0x7E, 0x16}), TBytes(poll, poll + 6));
}

TEST(PpiFramingTest, LengthHeaderAndChecks) {
    struct TCase {
        TBytes Head;
        int32_t Length;
    };
    const TCase heads[] = {
        {{0x68, 0x15, 0x15, 0x68}, 27}, {{0x68, 0xFF, 0xFF, 0x68}, 261},
        {{0x68, 0x03, 0x03, 0x68}, 9},  {{0x68, 0x15, 0x16, 0x68}, 0},
        {{0x68, 0x15, 0x15, 0x69}, 0},  {{0x10, 0x15, 0x15, 0x68}, 0},
        {{0x68, 0x02, 0x02, 0x68}, 0},
    };
    for (const TCase& c : heads) EXPECT_EQ(c.Length, PpiFrameLength(c.Head.data()));

    const TBytes good = PpiResponse(EmptyReadAckData(1));
    EXPECT_EQ(CV_OK, PpiFrameCheck(good.data(), static_cast<int32_t>(good.size())));
    TBytes badEnd = good;
    badEnd.back() = 0x00;
    EXPECT_EQ(CV_ERR_END_DELIMITER,
              PpiFrameCheck(badEnd.data(), static_cast<int32_t>(good.size())));
    TBytes badSum = good;
    --badSum[badSum.size() - 2];
    EXPECT_EQ(CV_ERR_CHECKSUM, PpiFrameCheck(badSum.data(), static_cast<int32_t>(good.size())));
}

class PlexaPpiTest : public ::testing::Test {
  protected:
    PlexaPpiTest() : Peer([this](const TBytes& frame, size_t) { return Cpu.Respond(frame); }) {}

    void SetUp() override {
        if (!Peer.Start()) GTEST_SKIP() << "no pseudo-terminal on this system";
        Driver.Configure(CV_CPU_S7_200, CV_LINK_PPI, 2, kCpuAddress, 0, 0, 2, 2);
        Driver.SetSerialParams(Peer.Path().c_str(), 9600, kTestTimeoutMs, "", 1000, false);
    }

    // A read request of one byte of DB1 built into PlcFrame.
    TPlexaPdu ReadRequest() {
        TPlexaPdu pdu;
        EXPECT_EQ(CV_OK, AttachRequest(pdu, Driver.PlcFrame.SendBuffer, Driver.SendPduOffset));
        EXPECT_EQ(CV_OK, InitPdu(pdu, 1));
        EXPECT_EQ(CV_OK, PrepareReadRequest(Driver.PlcFrame, Driver.SendPduOffset, pdu));
        EXPECT_EQ(CV_OK, AddReadItem(pdu, 0x84, false, 0, 1, 1));
        return pdu;
    }

    // A request of length PDU bytes (a job header and filler parameters).
    TPlexaPdu RequestOf(int32_t length) {
        TPlexaPdu pdu;
        pdu.Header = Driver.PlcFrame.SendBuffer + Driver.SendPduOffset;
        pdu.HeaderLength = 10;
        pdu.ParamLength = length - 10;
        const uint8_t header[] = {0x32, 0x01, 0x00, 0x00, 0x12, 0x34};
        std::memcpy(pdu.Header, header, sizeof(header));
        return pdu;
    }

    void ConnectOk() {
        ASSERT_EQ(CV_OK, Driver.Connect());
        ASSERT_TRUE(Peer.WaitForFrames(2));
    }

    // The port opens its device through a TWatchedDevice from now on.
    void WatchTheLine() {
        Driver.Modem.UseDeviceOpener(
            [this](const std::string& path, platform::TSerialResult& result) {
                std::unique_ptr<platform::TSerialDevice> inner =
                    platform::OpenSerialDevice(path, result);
                if (!inner) return inner;
                return std::unique_ptr<platform::TSerialDevice>(
                    new TWatchedDevice(std::move(inner), Watch));
            });
    }

    // The journal lines of the driver so far.
    std::vector<std::string> Journal() {
        std::vector<std::string> lines;
        TLogEntry entry;
        while (Driver.Modem.ModemLog.ReadNext(0, entry)) lines.emplace_back(entry.Text);
        return lines;
    }

    TPlayedCpu Cpu;
    TPpiLinePeer Peer;
    TLineWatch Watch;
    TPlexaPPI Driver;
};

TEST_F(PlexaPpiTest, SetupRequestAndPollOnTheWire) {
    ASSERT_EQ(CV_OK, Driver.Connect());
    EXPECT_TRUE(Driver.Connected());
    EXPECT_TRUE(Driver.LinkUp.load());
    // The first request carries PDU reference 1, so its checksum is one above
    // that of the same request with reference 0.
    const TBytes setup = {0x68, 0x15, 0x15, 0x68, 0x02, 0x00, 0x6C, 0x32, 0x01,
                          0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00, 0xF0,
                          0x00, 0x00, 0x01, 0x00, 0x01, 0x03, 0xC0, 0x5F, 0x16};
    const std::vector<TBytes> frames = Peer.Frames();
    // Retries 2, and the first set-up succeeded: one exchange only.
    ASSERT_EQ(2u, frames.size());
    EXPECT_EQ(setup, frames[0]);
    EXPECT_EQ(Poll(0x5C), frames[1]);
    EXPECT_EQ(240, Driver.PlcFrame.MaxPduSize);
}

TEST_F(PlexaPpiTest, DirectLineSettings) {
    ConnectOk();
    EXPECT_EQ(2, Driver.Modem.Parity);
    EXPECT_EQ(8, Driver.Modem.DataBits);
    EXPECT_EQ(2, Driver.Modem.StopBits);
    // RTS and DTR on as for a PPI cable, but no XON/XOFF: the frames are binary.
    EXPECT_EQ(1, Driver.Modem.RtsControl);
    EXPECT_EQ(1, Driver.Modem.DtrControl);
    EXPECT_FALSE(Driver.Modem.XonXoffIn || Driver.Modem.XonXoffOut);
    EXPECT_FALSE(Driver.Modem.CtsFlow || Driver.Modem.DsrFlow);
    EXPECT_EQ(9600u, Driver.Modem.BaudRate);
    EXPECT_FALSE(Driver.Modem.IsOnline());
}

TEST_F(PlexaPpiTest, RePollsToggleTheFrameCountBit) {
    Cpu.AcksBeforeResponse = 3;
    ConnectOk();
    const std::vector<TBytes> frames = Peer.Frames();
    ASSERT_EQ(5u, frames.size());
    EXPECT_EQ(Poll(0x5C), frames[1]);
    EXPECT_EQ(Poll(0x7C), frames[2]);
    EXPECT_EQ(Poll(0x5C), frames[3]);
    EXPECT_EQ(Poll(0x7C), frames[4]);
}

TEST_F(PlexaPpiTest, GrantedPduSizeIsKeptWithinAFrame) {
    Cpu.GrantedPdu = 480;
    ConnectOk();
    EXPECT_EQ(252, Driver.PlcFrame.MaxPduSize);
}

TEST_F(PlexaPpiTest, ResponseIsCompleteAfterLePlusSixBytes) {
    ConnectOk();
    Cpu.TrailingByte = true;
    TPlexaPdu pdu = ReadRequest();
    ASSERT_EQ(CV_OK, Driver.ExchangePpi(Driver.PlcFrame, pdu));
    EXPECT_EQ(0x15, Driver.PlcFrame.RecvBuffer[1]);
    EXPECT_EQ(27, Driver.PlcFrame.RecvLength);
    EXPECT_EQ(0x32, Driver.PlcFrame.RecvBuffer[Driver.RecvPduOffset]);
}

// Each way the CPU answers one exchange, and the exchange's result.
TEST_F(PlexaPpiTest, ExchangeOutcomes) {
    ConnectOk();
    struct TCase {
        const char* Name;
        TAnswer Answer;
        int Result;
    };
    const TCase cases[] = {
        {"normal", TAnswer::Normal, CV_OK},
        {"silent", TAnswer::Silent, CV_ERR_TIMEOUT},
        {"acknowledgement only", TAnswer::AckOnly, CV_ERR_TIMEOUT},
        {"E5 without end", TAnswer::AckForever, CV_ERR_TIMEOUT},
        {"wrong end byte", TAnswer::WrongEnd, CV_ERR_END_DELIMITER},
        {"wrong checksum", TAnswer::WrongChecksum, CV_ERR_CHECKSUM},
        {"for another station", TAnswer::OtherStation, CV_ERR_TIMEOUT},
        {"length bytes differ", TAnswer::LengthMismatch, CV_ERR_SHORT_PACKET},
        {"noise before the response", TAnswer::NoiseFirst, CV_OK},
        {"cut in half", TAnswer::CutInHalf, CV_ERR_TIMEOUT},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Cpu.Answer = c.Answer;
        TPlexaPdu pdu = ReadRequest();
        EXPECT_EQ(c.Result, Driver.ExchangePpi(Driver.PlcFrame, pdu));
        EXPECT_LE(Driver.PlcFrame.RecvLength, 27);
        if (c.Result == CV_OK) {
            EXPECT_EQ(27, Driver.PlcFrame.RecvLength);
        }
    }
    // After all that the line still carries a plain exchange.
    Cpu.Answer = TAnswer::Normal;
    TPlexaPdu pdu = ReadRequest();
    EXPECT_EQ(CV_OK, Driver.ExchangePpi(Driver.PlcFrame, pdu));
}

TEST_F(PlexaPpiTest, PduTooLongForAFrameIsRefusedBeforeSending) {
    ConnectOk();
    TPlexaPdu tooLong = RequestOf(253);
    EXPECT_EQ(CV_ERR_PDU_SIZE, Driver.ExchangePpi(Driver.PlcFrame, tooLong));
    TPlexaPdu longest = RequestOf(252);
    EXPECT_EQ(CV_OK, Driver.ExchangePpi(Driver.PlcFrame, longest));
    const std::vector<TBytes> frames = Peer.Frames();
    ASSERT_EQ(4u, frames.size());
    EXPECT_EQ(261u, frames[2].size());  // the first frame after the set-up: LE FF
    EXPECT_EQ(0xFF, frames[2][1]);
}

TEST_F(PlexaPpiTest, SetupOnASilentLineFailsAfterRetriesPasses) {
    Cpu.Answer = TAnswer::Silent;
    EXPECT_EQ(CV_ERR_TIMEOUT, Driver.Connect());
    EXPECT_FALSE(Driver.Connected());
    EXPECT_TRUE(Driver.Modem.IsOpen());  // kept for the next attempt
    EXPECT_EQ(2u, Peer.Frames().size());
    // The next attempt reuses the open line.
    Cpu.Answer = TAnswer::Normal;
    EXPECT_EQ(CV_OK, Driver.Connect());
}

TEST_F(PlexaPpiTest, ConnectWhenConnectedTriesNothing) {
    ConnectOk();
    EXPECT_EQ(-1, Driver.Connect());
    EXPECT_EQ(2u, Peer.Frames().size());
}

TEST_F(PlexaPpiTest, DisconnectClosesThePortEitherWay) {
    for (const bool plcOnly : {true, false}) {
        SCOPED_TRACE(plcOnly);
        ASSERT_EQ(CV_OK, Driver.Connect());
        EXPECT_EQ(0, Driver.Disconnect(plcOnly));
        EXPECT_FALSE(Driver.Modem.IsOpen());
        EXPECT_FALSE(Driver.Connected());
        EXPECT_FALSE(Driver.LinkUp.load());
    }
    EXPECT_EQ(0, Driver.Disconnect(false));  // nothing open: nothing to do
}

TEST_F(PlexaPpiTest, RequestThroughTheBaseReadsTheReply) {
    ConnectOk();
    uint8_t value = 0x55;
    // The played CPU answers every read with an item without values.
    EXPECT_EQ(0x0A, Driver.ReadArea(CV_AREA_DB, 1, 0, 1, &value));
    EXPECT_EQ(0x55, value);
    EXPECT_TRUE(Driver.Connected());
}

TEST_F(PlexaPpiTest, AbortStopsTheSetupLoop) {
    Cpu.Answer = TAnswer::Silent;
    Driver.Configure(CV_CPU_S7_200, CV_LINK_PPI, 2, kCpuAddress, 0, 0, 2, 10);
    Driver.Abort();
    // Connect clears the abort; a reconnection inside a request does not.
    EXPECT_EQ(-1, Driver.Transport().Connect());
    EXPECT_TRUE(Peer.Frames().empty());
}

// Two bit errors can cancel out in the checksum; the port's parity report is
// the sign of them. A line error during the response frame fails the exchange
// like a wrong checksum; one before the frame (on the acknowledgement) does not.
TEST_F(PlexaPpiTest, LineErrorDuringTheResponseFailsTheExchange) {
    WatchTheLine();
    ConnectOk();
    struct TCase {
        const char* Name;
        int ErrorOnByte;
        int Result;
    };
    const TCase cases[] = {
        {"no line error", -1, CV_OK},
        {"on the response's first PDU byte", 0x32, CV_ERR_CHECKSUM},
        {"on the response's end byte", 0x16, CV_ERR_CHECKSUM},
        {"on the acknowledgement", kShortAck, CV_OK},
        {"after a dropped response", -1, CV_OK},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Watch.ErrorOnByte = c.ErrorOnByte;
        TPlexaPdu pdu = ReadRequest();
        EXPECT_EQ(c.Result, Driver.ExchangePpi(Driver.PlcFrame, pdu));
        EXPECT_EQ(-1, Watch.ErrorOnByte.load());  // the marked byte came
    }
}

// RTS stays on beside DTR on a direct line (adapters that draw their supply
// from the two lines need both); closing drops both.
TEST_F(PlexaPpiTest, DirectLineKeepsDtrAndRtsOn) {
    WatchTheLine();
    ConnectOk();
    EXPECT_EQ("on", Watch.Last('D'));
    EXPECT_EQ("on", Watch.Last('R'));
    EXPECT_EQ(0, Driver.Disconnect(false));
    EXPECT_EQ("off", Watch.Last('D'));
    EXPECT_EQ("off", Watch.Last('R'));
}

// A baud rate the port cannot set opens nothing: the line never runs at
// another speed (50 used to open it at 9600), and the journal names the rate.
TEST_F(PlexaPpiTest, BaudRateThePortCannotSetFailsTheAttempt) {
    std::vector<int32_t> rates = {50, 1000000};
#ifndef _WIN32
    rates.push_back(14400);  // within 110..921600, but unknown to termios
#endif
    for (const int32_t rate : rates) {
        SCOPED_TRACE(rate);
        Driver.SetSerialParams(Peer.Path().c_str(), rate, kTestTimeoutMs, "", 1000, false);
        EXPECT_EQ(-1, Driver.Connect());
        EXPECT_FALSE(Driver.Modem.IsOpen());
        const std::vector<std::string> journal = Journal();
        ASSERT_FALSE(journal.empty());
        EXPECT_EQ("Baud rate " + std::to_string(rate) + " cannot be set on " + Peer.Path(),
                  journal.back());
    }
    EXPECT_TRUE(Peer.Frames().empty());
    Driver.SetSerialParams(Peer.Path().c_str(), 19200, kTestTimeoutMs, "", 1000, false);
    EXPECT_EQ(CV_OK, Driver.Connect());
}

}  // namespace
}  // namespace corvane::testing
