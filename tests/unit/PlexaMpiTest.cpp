// The MPI adapter driver against an adapter played byte by byte on a
// scripted line: the character handshake, the start-up, the connection to
// the PLC, data telegrams with their acknowledgements, the disconnects, and
// what each misbehaviour of the adapter ends in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "MpiScriptLine.h"
#include "corvane.h"
#include "serial/MpiTelegram.h"
#include "serial/PlexaMPI.h"
#include "util/Generic.h"

namespace corvane::testing {
namespace {

constexpr int32_t kPlc = 2;
constexpr uint8_t kPeer = 3;
const TBytes kVersion = {0x01, 0x0D, 0x20, 0x56, 0x30, 0x30, 0x2E, 0x31, 0x30};
const TBytes kSetupParams = {0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0xE0};  // grants 480
const TBytes kSetupParams960 = {0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x03, 0xC0};
constexpr int32_t kPortWriteBuffer = 1024;  // of the modem port under the driver

// How many times needle occurs in haystack.
size_t Occurrences(const TBytes& haystack, const TBytes& needle) {
    size_t count = 0;
    for (auto at = haystack.begin();; ++at) {
        at = std::search(at, haystack.end(), needle.begin(), needle.end());
        if (at == haystack.end()) return count;
        ++count;
    }
}

TBytes Telegram(const TBytes& payload, uint8_t peer = kPeer) {
    return Cat({{0x04, 0x82, 0x80, 0x0C, peer, 0x14}, payload});
}

// A telegram as the adapter sends it to the PC (connection numbers swapped).
TBytes FromPlc(const TBytes& payload) {
    return Cat({{0x04, 0x82, 0x80, 0x0C, 0x14, kPeer}, payload});
}

TBytes WithReference(TBytes pdu, uint16_t reference) {
    pdu[4] = static_cast<uint8_t>(reference >> 8);
    pdu[5] = static_cast<uint8_t>(reference);
    return pdu;
}

class PlexaMpiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Driver.Configure(CV_CPU_S7_300, CV_LINK_MPI, 2, kPlc, 0, 0, 2, 2);
        Driver.SetSerialParams("ttyS9", 19200, 100, "", 1000, false);
        Driver.UseLine(&Line);
    }

    // The adapter's part of one adapter request: DLE to the STX, DLE STX
    // after the block, then its answer.
    void QueueAdapterAnswer(const TBytes& answer) {
        Line.Queue({kMpiDle, kMpiDle, kMpiStx});
        Line.QueueBlock(answer);
    }

    void QueueStartUp() {
        QueueAdapterAnswer(kVersion);
        QueueAdapterAnswer(kVersion);
        QueueAdapterAnswer(TBytes(kMpiAdapterInfoBlock - kMpiBlockTrailer, 0x21));
    }

    // The adapter's part of a request: DLE to the STX, DLE for the telegram,
    // its acknowledgement, then the reply with DLEs for the PC's acknowledgement.
    void QueueExchange(uint8_t message, const TBytes& replyPdu, uint8_t replyMessage = 0x40) {
        Line.Queue({kMpiDle, kMpiDle, kMpiStx});
        Line.QueueBlock(FromPlc({kMpiFunctionAck, 0x01, message}));
        Line.Queue({kMpiStx});
        Line.QueueBlock(FromPlc(Cat({{kMpiFunctionData, replyMessage}, replyPdu})));
        Line.Queue({kMpiDle, kMpiDle});
    }

    void QueueConnection(uint8_t setupMessage, uint16_t setupReference,
                         const TBytes& setupReply = AckDataPdu(kSetupParams, {})) {
        Line.Queue({kMpiDle, kMpiDle, kMpiStx});
        Line.QueueBlock(
            FromPlc({0xD0, 0x04, 0x00, 0x80, 0x00, 0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00}));
        Line.Queue({kMpiDle, kMpiDle, kMpiStx});
        Line.QueueBlock(FromPlc({0x05, 0x01}));
        QueueExchange(setupMessage, WithReference(setupReply, setupReference));
    }

    // A driver that is connected, as after ConnectMpi, without the dialogue.
    void MarkConnected() {
        Line.Open = true;
        Driver.AdapterOnline = true;
        Driver.ConnectionUp();
        Driver.PlcFrame.PeerConnectionNumber = kPeer;
    }

    // One read exchange of a connected driver against the line's bytes, with
    // a line error reported on the byte at errorAtByte (SIZE_MAX: none).
    int ExchangeReadAgainst(const TBytes& input, size_t errorAtByte = SIZE_MAX) {
        MarkConnected();
        Driver.PlcFrame.MessageNumber = 0;
        TPlexaPdu pdu;
        if (PrepareReadRequest(Driver.PlcFrame, Driver.SendPduOffset, pdu) != 0) return INT32_MIN;
        Line.Input.clear();
        Line.Consumed = 0;
        Line.ErrorAtByte = errorAtByte;
        Line.Queue(input);
        return Driver.ExchangeMpi(Driver.PlcFrame, pdu);
    }

    // The driver with its connection state at hand, for cases that start connected.
    struct TMpiUnderTest : TPlexaMPI {
        using TPlexaBase::ConnectionUp;
    };

    TMpiScriptLine Line;
    TMpiUnderTest Driver;
};

TEST_F(PlexaMpiTest, IdentifyGoesOutAfterTheAdaptersDle) {
    Line.Queue({kMpiDle, kMpiDle, kMpiStx});
    EXPECT_EQ(Driver.SendBlock(1, kMpiIdentify, 3), 0);
    EXPECT_EQ(Line.TakeWritten(), TBytes({0x02, 0x01, 0x0D, 0x02, 0x10, 0x03, 0x1D, 0x10}));
}

TEST_F(PlexaMpiTest, SendBlockNamesTheControlByteThatCameWrong) {
    struct TCase {
        const char* Name;
        TBytes Input;
        int Expected;
    };
    const std::vector<TCase> cases = {
        {"silence is no refusal", {}, 0},
        {"one stray byte before the DLE", {0x33, 0x10, 0x10, 0x02}, 0},
        {"no DLE for the STX", {0x33, 0x34}, 5},
        {"no DLE for the block", {0x10, 0x33}, 6},
        {"no STX after it", {0x10, 0x10, 0x33}, 7},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Line.Input.clear();
        Line.Queue(c.Input);
        EXPECT_EQ(Driver.SendBlock(5, kMpiIdentify, 3), c.Expected);
    }
}

TEST_F(PlexaMpiTest, ReadBlockRefusesOverlongAndCorruptedBlocks) {
    std::vector<uint8_t> dest(kFrameBufferSize);  // on the heap: a store past it is caught
    Line.QueueBlock(TBytes(kFrameBufferSize + 10, 0x41));
    EXPECT_EQ(Driver.ReadBlock(dest.data()), TPlexaMPI::kBrokenBlock);

    Line.Input.clear();
    Line.Queue({0x01, 0x0D, 0x02, 0x10, 0x03, 0x1E});
    EXPECT_EQ(Driver.ReadBlock(dest.data()), TPlexaMPI::kBrokenBlock);

    Line.Queue({0x01, 0x10, 0x10, 0x02, 0x10, 0x03, 0x10});
    EXPECT_EQ(Driver.ReadBlock(dest.data()), 6);
    Line.Queue({0x01, 0x0D});  // then silence
    EXPECT_EQ(Driver.ReadBlock(dest.data()), 0);
}

TEST_F(PlexaMpiTest, ConnectionStartsTheAdapterAndConnectsToThePlc) {
    QueueStartUp();
    QueueConnection(0, 1);
    ASSERT_EQ(Driver.Connect(), 0);
    EXPECT_TRUE(Driver.Connected());
    EXPECT_TRUE(Driver.AdapterOnline);
    EXPECT_EQ(Driver.PlcFrame.PeerConnectionNumber, kPeer);
    EXPECT_EQ(Driver.NegotiatedPduSize(), 480);
    EXPECT_TRUE(Line.Input.empty());
    // A direct line: odd parity, two stop bits.
    EXPECT_EQ(Line.Settings.PortName, "ttyS9");
    EXPECT_EQ(Line.Settings.BaudRate, 19200u);
    EXPECT_EQ(Line.Settings.Parity, 1);
    EXPECT_EQ(Line.Settings.StopBits, 2);
    EXPECT_EQ(Line.Dials, 0);

    const TBytes written = Line.TakeWritten();
    EXPECT_EQ(Occurrences(written, MpiWire({0x01, 0x0D, 0x02})), 1u);
    TBytes busParams(kMpiBusParamsLength);
    BuildMpiBusParams(2, 0, busParams.data());
    EXPECT_EQ(Occurrences(written, MpiWire(busParams)), 1u);
    EXPECT_EQ(Occurrences(written, MpiWire({0x01, 0x07, 0x02})), 1u);
    EXPECT_EQ(Occurrences(written, MpiWire({0x04, 0x82, 0x80, 0x0D, 0x00, 0x14, 0xE0, 0x04, 0x00,
                                            0x80, 0x00, 0x02, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00})),
              1u);
    EXPECT_EQ(Occurrences(written, MpiWire(Telegram({0x05, 0x01}))), 1u);
    // The reply to setup communication is acknowledged with its own number.
    EXPECT_EQ(Occurrences(written, MpiWire(Telegram({0xB0, 0x01, 0x40}))), 1u);
}

TEST_F(PlexaMpiTest, RefusedSetupCommunicationClosesTheConfirmedConnection) {
    QueueStartUp();
    QueueConnection(0, 1, AckDataPdu(kSetupParams, {}, 0x8104));
    Line.Queue({kMpiDle, kMpiDle, kMpiStx});  // the disconnect's handshake
    Line.QueueBlock(FromPlc({0x80}));
    EXPECT_NE(Driver.Connect(), 0);
    EXPECT_FALSE(Driver.Connected());
    EXPECT_EQ(Occurrences(Line.TakeWritten(), MpiWire(Telegram({0x80}))), 1u);
}

TEST_F(PlexaMpiTest, GrantedPduSizeKeepsEveryTelegramWithinThePortsWriteBuffer) {
    Line.WriteLimit = kPortWriteBuffer;
    QueueStartUp();
    QueueConnection(0, 1, AckDataPdu(kSetupParams960, {}));
    ASSERT_EQ(Driver.Connect(), 0);
    EXPECT_EQ(Driver.NegotiatedPduSize(), 480);
    // The longest write one request carries, every value a DLE that doubles on the wire.
    const TBytes values(static_cast<size_t>(Driver.NegotiatedPduSize()) - 28, kMpiDle);
    QueueExchange(1, WithReference(WriteReply(0xFF), 2));
    EXPECT_EQ(
        Driver.WriteArea(CV_AREA_DB, 1, 0, static_cast<int32_t>(values.size()), values.data()), 0);
}

TEST_F(PlexaMpiTest, ErrorThreeRestartsTheAdapter) {
    QueueAdapterAnswer(kVersion);
    QueueAdapterAnswer({0x01, 0x03, 0x20, 0x45, 0x3D, 0x30, 0x33, 0x00, 0x00});
    Line.Queue({kMpiDle, kMpiDle, kMpiStx});  // DLE to the STX; DLE, STX for the restart
    Line.QueueBlock(kVersion);
    EXPECT_EQ(Driver.AdapterHandshake(), 0);
    EXPECT_EQ(Occurrences(Line.TakeWritten(), MpiWire({0x01, 0x0C, 0x02})), 1u);
    EXPECT_TRUE(Line.Input.empty());
}

TEST_F(PlexaMpiTest, SilentAdapterFailsEveryStartUpAttempt) {
    Driver.Configure(CV_CPU_S7_300, CV_LINK_MPI, 2, kPlc, 0, 0, 2, 3);
    EXPECT_EQ(Driver.Connect(), CV_ERR_NO_EXCHANGE);
    EXPECT_FALSE(Driver.Connected());
    EXPECT_FALSE(Driver.AdapterOnline);
    const TBytes written = Line.TakeWritten();
    EXPECT_EQ(Occurrences(written, MpiWire({0x01, 0x0D, 0x02})), 3u);
    EXPECT_EQ(Occurrences(written, MpiWire({0x01, 0x04, 0x02})), 3u);  // leaves the bus each time
}

// A line on a clock of its own: waiting costs time only on that clock. Past
// the queued bytes it is silent, or it chatters a noise byte every 40 ms.
uint32_t LineClockMs = 0;
uint32_t LineClock() {
    return LineClockMs;
}

class TTimedLine : public TMpiScriptLine {
  public:
    int32_t Read(uint8_t* buffer, int32_t capacity, int32_t wanted, uint32_t timeoutMs) override {
        if (!Input.empty()) return TMpiScriptLine::Read(buffer, capacity, wanted, timeoutMs);
        constexpr uint32_t kNoiseGapMs = 40;
        if (!Chatters || timeoutMs < kNoiseGapMs || wanted < 1 || capacity < 1) {
            LineClockMs += timeoutMs;
            return 0;
        }
        LineClockMs += kNoiseGapMs;
        buffer[0] = 0x55;
        return 1;
    }
    bool Chatters = false;
};

// However the adapter fails to answer, a connection attempt ends within its
// budget of (Retries + 1) x the time-out: a block read is bounded as a whole,
// not per byte, and the start-up stops when the budget is spent.
TEST(PlexaMpiBoundTest, ConnectionAttemptEndsWithinItsBudget) {
    SetTickSource(LineClock);
    for (const bool chatters : {false, true}) {
        SCOPED_TRACE(chatters ? "chattering line" : "silent line");
        TTimedLine line;
        line.Chatters = chatters;
        TPlexaMPI driver;
        driver.Configure(CV_CPU_S7_300, CV_LINK_MPI, 2, kPlc, 0, 0, 2, 2);
        driver.SetSerialParams("ttyS9", 19200, 1000, "", 1000, false);
        driver.UseLine(&line);
        LineClockMs = 5000;
        EXPECT_EQ(driver.Connect(), CV_ERR_NO_EXCHANGE);
        EXPECT_LE(LineClockMs - 5000, 3000u);
    }
    SetTickSource(nullptr);
}

TEST_F(PlexaMpiTest, BrokenConnectReplyEndsTheConnection) {
    QueueStartUp();
    Line.Queue({kMpiDle, kMpiDle, kMpiStx});
    Line.QueueBlock(FromPlc({0xD1, 0x04}));
    EXPECT_EQ(Driver.Connect(), 3);
    EXPECT_FALSE(Driver.Connected());
}

TEST_F(PlexaMpiTest, PlcOnlyDisconnectKeepsPortAndAdapter) {
    MarkConnected();
    Line.Queue({kMpiDle, kMpiDle, kMpiStx});
    Line.QueueBlock(FromPlc({0x80}));
    EXPECT_EQ(Driver.Disconnect(true), 0);
    EXPECT_EQ(Line.TakeWritten(), Cat({{kMpiStx}, MpiWire(Telegram({0x80})), {kMpiDle, kMpiDle}}));
    EXPECT_FALSE(Driver.Connected());
    EXPECT_TRUE(Driver.AdapterOnline);
    EXPECT_TRUE(Line.Open);
    TLogEntry entry{};
    bool found = false;
    while (Line.Log.ReadNext(0, entry))
        found = found || std::string(entry.Text) == "Disconnected PLC Only";
    EXPECT_TRUE(found);
}

TEST_F(PlexaMpiTest, FullDisconnectLeavesTheBusAndClosesThePort) {
    MarkConnected();
    EXPECT_EQ(Driver.Disconnect(false), 0);
    EXPECT_EQ(Occurrences(Line.TakeWritten(), MpiWire({0x01, 0x04, 0x02})), 1u);
    EXPECT_FALSE(Driver.AdapterOnline);
    EXPECT_FALSE(Line.Open);
    EXPECT_EQ(Line.Closes, 1);
}

// After a PLC-only disconnect, a direct line runs the start-up again; a
// modem line keeps its adapter online and only reconnects to the PLC.
class PlexaMpiReconnectTest : public PlexaMpiTest,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(PlexaMpiReconnectTest, RepeatsTheStartUpOnADirectLineOnly) {
    const bool modem = std::string(GetParam()).rfind("modem:", 0) == 0;
    Driver.SetSerialParams(GetParam(), 19200, 100, "5551234", 1000, false);
    QueueStartUp();
    QueueConnection(0, 1);
    ASSERT_EQ(Driver.Connect(), 0);
    EXPECT_EQ(Line.Settings.Parity, modem ? 0 : 1);
    EXPECT_EQ(Line.Settings.StopBits, modem ? 0 : 2);
    EXPECT_EQ(Line.Settings.PhoneNumber, "5551234");
    EXPECT_EQ(Line.Dials, modem ? 1 : 0);

    Line.Queue({kMpiDle, kMpiDle, kMpiStx});
    Line.QueueBlock(FromPlc({0x80}));
    ASSERT_EQ(Driver.Disconnect(true), 0);
    Line.TakeWritten();
    if (!modem) QueueStartUp();
    QueueConnection(1, 2);
    ASSERT_EQ(Driver.Connect(), 0);
    EXPECT_EQ(Occurrences(Line.TakeWritten(), MpiWire({0x01, 0x0D, 0x02})), modem ? 0u : 1u);
    EXPECT_EQ(Line.Dials, modem ? 1 : 0);
    EXPECT_TRUE(Line.Input.empty());
}

INSTANTIATE_TEST_SUITE_P(Lines, PlexaMpiReconnectTest, ::testing::Values("ttyS9", "modem:ttyS9"));

TEST_F(PlexaMpiTest, DataTelegramAndItsAcknowledgementOnTheWire) {
    MarkConnected();
    TPlexaPdu pdu;
    ASSERT_EQ(AttachRequest(pdu, Driver.PlcFrame.SendBuffer, 8), 0);
    ASSERT_EQ(InitPdu(pdu, 1), 0);
    const uint8_t setup[] = {0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x03, 0xC0};
    ASSERT_EQ(SetPduParams(pdu, setup, sizeof(setup)), 0);
    QueueExchange(0, AckDataPdu(kSetupParams, {}), 0);

    EXPECT_EQ(Driver.ExchangeMpi(Driver.PlcFrame, pdu), 0);
    const TBytes dataBlock = {0x04, 0x82, 0x80, 0x0C, 0x03, 0x14, 0xF1, 0x00, 0x32, 0x01,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0xF0, 0x00,
                              0x00, 0x01, 0x00, 0x01, 0x03, 0xC0, 0x10, 0x03, 0xF7};
    const TBytes ackBlock = {0x04, 0x82, 0x80, 0x0C, 0x03, 0x14,
                             0xB0, 0x01, 0x00, 0x10, 0x03, 0xBF};
    EXPECT_EQ(Line.TakeWritten(),
              Cat({{kMpiStx}, dataBlock, {kMpiDle, kMpiDle, kMpiDle, kMpiDle, kMpiStx}, ackBlock}));
    EXPECT_EQ(Driver.PlcFrame.RecvLength, 8 + 12 + static_cast<int32_t>(kSetupParams.size()));
    EXPECT_EQ(Driver.PlcFrame.MessageNumber, 1);
}

TEST_F(PlexaMpiTest, ExchangeFaultsEndInLibraryCodes) {
    const TBytes reply = AckDataPdu(kSetupParams, {});
    struct TCase {
        const char* Name;
        TBytes Input;
        int Expected;
    };
    const TBytes ack = MpiWire(FromPlc({kMpiFunctionAck, 0x01, 0x00}));
    const TBytes replyBlock = MpiWire(FromPlc(Cat({{kMpiFunctionData, 0x07}, reply})));
    TBytes corrupted = replyBlock;
    corrupted.back() ^= 0x01;
    const TBytes cut(replyBlock.begin(), replyBlock.begin() + 12);
    const TBytes head = {kMpiDle, kMpiDle, kMpiStx};
    const std::vector<TCase> cases = {
        {"silence", {}, CV_ERR_TIMEOUT},
        {"sound", Cat({head, ack, {kMpiStx}, replyBlock, {kMpiDle, kMpiDle}}), 0},
        {"reply with a wrong check byte", Cat({head, ack, {kMpiStx}, corrupted}),
         CV_ERR_SHORT_PACKET},
        {"reply cut in the middle", Cat({head, ack, {kMpiStx}, cut}), CV_ERR_TIMEOUT},
        {"acknowledgement of another message",
         Cat({head, MpiWire(FromPlc({kMpiFunctionAck, 0x01, 0x05})), {kMpiStx}, replyBlock}),
         CV_ERR_SHORT_PACKET},
        {"reply that is no data telegram",
         Cat({head, ack, {kMpiStx}, MpiWire(FromPlc({0x05, 0x01}))}), CV_ERR_SHORT_PACKET},
        {"acknowledgement's STX not answered", Cat({head, ack, {kMpiStx}, replyBlock, {0x33}}),
         CV_ERR_SHORT_PACKET},
        {"acknowledgement not acknowledged",
         Cat({head, ack, {kMpiStx}, replyBlock, {kMpiDle, 0x33}}), CV_ERR_SHORT_PACKET},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ExchangeReadAgainst(c.Input), c.Expected);
    }
}

TEST_F(PlexaMpiTest, ReplyToAnotherRequestIsNotTheAnswer) {
    MarkConnected();
    // The first read goes out with reference 1; the reply carries 7.
    QueueExchange(0, WithReference(AckDataPdu({0x04, 0x01}, {0xFF, 0x04, 0x00, 0x08, 0x2A}), 7));
    uint8_t value = 0;
    EXPECT_EQ(Driver.ReadArea(CV_AREA_FLAGS, 0, 0, 1, &value), CV_ERR_SHORT_PACKET);
    EXPECT_EQ(value, 0);
}

TEST_F(PlexaMpiTest, TelegramThatCannotBeFramedIsRefusedUnsent) {
    MarkConnected();
    TPlexaPdu pdu;
    ASSERT_EQ(AttachRequest(pdu, Driver.PlcFrame.SendBuffer, 8), 0);
    std::fill(Driver.PlcFrame.SendBuffer + 8, Driver.PlcFrame.SendBuffer + 8 + 1100, kMpiDle);
    pdu.HeaderLength = 10;
    pdu.DataLength = 1090;
    EXPECT_EQ(Driver.ExchangeMpi(Driver.PlcFrame, pdu), CV_ERR_PDU_SIZE);
    EXPECT_TRUE(Line.Written.empty());
    EXPECT_EQ(Driver.SendFramed(Driver.PlcFrame.SendBuffer + 8, 1100), -1);
    EXPECT_TRUE(Line.Written.empty());
}

TEST_F(PlexaMpiTest, ErrorTextsOfTheHookCodesAreKnown) {
    for (int code : {CV_ERR_NO_EXCHANGE, CV_ERR_SHORT_PACKET, CV_ERR_TIMEOUT}) {
        EXPECT_STRNE(TPlexaBase::ErrorText(code), "undefined message");
    }
}

// Two bit errors can cancel out in a block's check byte; the port's parity
// report is the sign of them. A reply block during which the port reported a
// line error is not taken; an error on the bytes before it does not count.
TEST_F(PlexaMpiTest, LineErrorDuringTheReplyBlockFailsTheExchange) {
    const TBytes head = {kMpiDle, kMpiDle, kMpiStx};
    const TBytes ack = MpiWire(FromPlc({kMpiFunctionAck, 0x01, 0x00}));
    const TBytes replyBlock =
        MpiWire(FromPlc(Cat({{kMpiFunctionData, 0x07}, AckDataPdu(kSetupParams, {})})));
    const size_t replyStart = head.size() + ack.size() + 1;  // after the reply's STX
    struct TCase {
        const char* Name;
        size_t ErrorAtByte;
        int Expected;
    };
    const TCase cases[] = {
        {"no line error", SIZE_MAX, 0},
        {"on the reply's first byte", replyStart, CV_ERR_SHORT_PACKET},
        {"on the reply's PDU", replyStart + 9, CV_ERR_SHORT_PACKET},
        {"on the reply's check byte", replyStart + replyBlock.size() - 1, CV_ERR_SHORT_PACKET},
        {"on the adapter's acknowledgement", head.size() + 2, 0},
        {"on the STX before the reply", replyStart - 1, 0},
    };
    const TBytes input = Cat({head, ack, {kMpiStx}, replyBlock, {kMpiDle, kMpiDle}});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ExchangeReadAgainst(input, c.ErrorAtByte), c.Expected);
    }
}

}  // namespace
}  // namespace corvane::testing
