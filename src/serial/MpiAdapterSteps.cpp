// The MPI driver's dialogue with the adapter itself: the start-up that puts
// it on the bus, its information block and leaving the bus.
#include <algorithm>
#include <iterator>

#include "corvane.h"
#include "serial/MpiFraming.h"
#include "serial/MpiTelegram.h"
#include "serial/PlexaMPI.h"

namespace corvane {

namespace {

constexpr int kIdentifyBase = 1;
constexpr int kIdentifyRefused = -44;
constexpr int kNoVersion = 4;
constexpr int kBusParamsBase = 4;
constexpr int kBusParamsRefused = -54;
constexpr int kNoVersionAfterParams = -56;
constexpr int kRestartNotTaken = 8;
constexpr int kRestartNotAnswered = 9;
constexpr int kInfoBase = 1;
constexpr int32_t kLeaveAnswerLength = 6;  // the adapter's answer to leaving the bus

template <size_t N>
int32_t LengthOf(const uint8_t (&)[N]) {
    return static_cast<int32_t>(N);
}

}  // namespace

int TPlexaMPI::AdapterHandshake() {
    uint8_t block[kFrameBufferSize];
    if (SendBlock(kIdentifyBase, kMpiIdentify, LengthOf(kMpiIdentify)) != CV_OK)
        return kIdentifyRefused;
    int32_t count = ReadBlock(block);
    WriteControl(kMpiDle);
    if (MatchMpiTemplate(TMpiTemplate::Version, PlcFrame.Address, block, count) != 0)
        return kNoVersion;

    uint8_t params[kMpiBusParamsLength];
    BuildMpiBusParams(Settings().BusSpeed, LocalFrame.Address, params);
    if (SendBlock(kBusParamsBase, params, kMpiBusParamsLength) != CV_OK) return kBusParamsRefused;
    count = ReadBlock(block);
    WriteControl(kMpiDle);
    if (MatchMpiTemplate(TMpiTemplate::Error03, PlcFrame.Address, block, count) == 0)
        return RestartAdapter();
    if (MatchMpiTemplate(TMpiTemplate::Version, PlcFrame.Address, block, count) != 0)
        return kNoVersionAfterParams;
    return CV_OK;
}

// The adapter refused the bus parameters with error 03 (it is on a bus
// already): a restart request, whose answer is taken as the start-up's.
int TPlexaMPI::RestartAdapter() {
    uint8_t block[kFrameBufferSize];
    WriteControl(kMpiStx);
    if (ReadBlock(block) > 1) {
        WriteControl(kMpiDle);
        WriteControl(kMpiStx);
    }
    SendFramed(kMpiRestart, LengthOf(kMpiRestart));
    if (ArrivedOtherThan(kMpiDle)) return kRestartNotTaken;
    if (ReadBlock(block) != 1 || block[0] != kMpiStx) return kRestartNotAnswered;
    WriteControl(kMpiDle);
    ReadBlock(block);
    WriteControl(kMpiDle);
    return CV_OK;
}

int TPlexaMPI::ReadAdapterInfo(uint8_t* info) {
    if (SendBlock(kInfoBase, kMpiAdapterInfo, LengthOf(kMpiAdapterInfo)) != CV_OK) return -1;
    uint8_t block[kFrameBufferSize];
    if (ReadBlock(block) != kMpiAdapterInfoBlock) return -1;
    WriteControl(kMpiDle);
    const uint8_t* first = block + kMpiAdapterInfoFirst;
    std::copy(first, first + kMpiAdapterInfoLength, info);
    return CV_OK;
}

// Nothing is checked: the adapter may be anywhere in its dialogue.
int TPlexaMPI::DisconnectAdapter() {
    uint8_t block[kFrameBufferSize];
    WriteControl(kMpiStx);
    ReadBlock(block);
    SendFramed(kMpiLeaveBus, LengthOf(kMpiLeaveBus));
    ReadBlock(block);
    ReadBlock(block);
    WriteControl(kMpiDle);
    if (Line != nullptr) Line->Read(block, kFrameBufferSize, kLeaveAnswerLength, ReadWaitMs());
    WriteControl(kMpiDle);
    return CV_OK;
}

}  // namespace corvane
