#pragma once

#include <cstdint>

#include "s7/PlexaFrame.h"

namespace corvane {

// ---- Requests to the adapter itself --------------------------------------------

constexpr uint8_t kMpiIdentify[] = {0x01, 0x0D, 0x02};
constexpr uint8_t kMpiRestart[] = {0x01, 0x0C, 0x02};  // after the error-03 answer
constexpr uint8_t kMpiAdapterInfo[] = {0x01, 0x07, 0x02};
constexpr uint8_t kMpiLeaveBus[] = {0x01, 0x04, 0x02};

constexpr int32_t kMpiBusParamsLength = 23;
// The bus parameters for a bus speed code and the adapter's own station address.
void BuildMpiBusParams(int32_t busSpeed, int32_t localAddress, uint8_t* out);

// The adapter's information block, counted as ReadBlock stores it, and the
// part of it that is handed on.
constexpr int32_t kMpiAdapterInfoBlock = 136;
constexpr int32_t kMpiAdapterInfoFirst = 6;
constexpr int32_t kMpiAdapterInfoLength = 126;

// ---- Telegrams to and from the PLC ------------------------------------------

constexpr int32_t kMpiTelegramHeader = 6;
constexpr int32_t kMpiPeerConnectionPos = 4;
constexpr int32_t kMpiOwnConnectionPos = 5;
constexpr int32_t kMpiFunctionPos = 6;  // the driver's AckOffset
constexpr int32_t kMpiMessagePos = 7;
constexpr int32_t kMpiPduPos = 8;
// The largest PDU a connection uses, whatever the CPU grants: its telegram,
// every byte a doubled DLE, still fits the port's 1024-byte write buffer
// ((480 + 8) * 2 + 3 = 979 bytes).
constexpr int32_t kMpiMaxPdu = 480;

constexpr uint8_t kMpiFunctionData = 0xF1;
constexpr uint8_t kMpiFunctionAck = 0xB0;
constexpr uint8_t kMpiFunctionDisconnect = 0x80;
constexpr uint8_t kMpiConfirmConnection[] = {0x05, 0x01};
constexpr uint8_t kMpiDisconnect[] = {kMpiFunctionDisconnect};

// An acknowledgement block as stored: header, B0 01 number, DLE ETX check.
constexpr int32_t kMpiAckBlock = kMpiTelegramHeader + 3 + 3;

constexpr int32_t kMpiConnectRequestLength = 18;
// The connection request to the PLC at frame.Address with frame.ConnectionNumber.
void BuildMpiConnectRequest(const TPlexaFrame& frame, uint8_t* out);
// The telegram header from frame: station, connection numbers both ways.
void PutMpiTelegramHeader(const TPlexaFrame& frame, uint8_t* out);

// The next message number: the one in frame, which then holds the one after
// it; a count that wraps to 0 goes on at 1 (0, 1, ..., 255, 1, 2, ...).
uint8_t TakeMpiMessageNumber(TPlexaFrame& frame);

// ---- Reply templates ------------------------------------------------------------

// A template entry: the expected byte, or any byte with kMpiAny.
constexpr uint16_t kMpiAny = 0x100;

enum class TMpiTemplate { Version, Error03, ConnectReply, ConnectConfirmation };

// Compares a received block of count bytes with a template (plcAddress fills
// the station entry). 0 for a match, else the 1-based position of the first
// byte that does not match; a block of no bytes never matches, nor one that
// ends before the template does.
int MatchMpiTemplate(TMpiTemplate which, int32_t plcAddress, const uint8_t* block, int32_t count);

}  // namespace corvane
