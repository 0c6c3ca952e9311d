#pragma once

#include <cstdint>

#include "s7/PlexaFrame.h"

namespace corvane {

// The S7 PDU codec: builds requests into a frame's send buffer and describes
// replies in its receive buffer. Every function returns 0 or an error code.
// A building step that would not fit below pdu.Limit returns CV_ERR_PDU_SIZE
// and writes nothing; parsing returns CV_ERR_SHORT_PACKET for lengths that
// point past the received bytes and never leaves a block that reaches past them.

// The area code sent for an area index (per CPU family for timers/counters).
int32_t AreaCode(int32_t cpuType, int32_t area);
// Points a request PDU at buffer + offset; Limit = end of the buffer.
int AttachRequest(TPlexaPdu& pdu, uint8_t* buffer, int32_t offset);

int InitPdu(TPlexaPdu& pdu, uint8_t type);
int SetPduParams(TPlexaPdu& pdu, const uint8_t* bytes, int32_t length);
// A read-variable or write-variable job without items at frame.SendBuffer + offset.
int PrepareReadRequest(TPlexaFrame& frame, int32_t offset, TPlexaPdu& pdu);
int PrepareWriteRequest(TPlexaFrame& frame, int32_t offset, TPlexaPdu& pdu);
int AddReadItem(TPlexaPdu& pdu, int32_t areaCode, bool bitAccess, int32_t start, int32_t count,
                int32_t dbNumber);
int AddWriteItem(TPlexaPdu& pdu, int32_t areaCode, bool bitAccess, const uint8_t* values,
                 int32_t count, int32_t start, int32_t dbNumber);
int AppendData(TPlexaPdu& pdu, const uint8_t* bytes, int32_t length);
int AppendItemValues(TPlexaPdu& pdu, const uint8_t* bytes, int32_t count);

// Describes the reply at frame.RecvBuffer + offset, within the first
// frame.RecvLength bytes. Returns the header's error word (class * 256 +
// code) of an ack / ack-data PDU, CV_ERR_SHORT_PACKET when the header,
// parameter or data block does not lie within the received bytes, else 0.
int ParseReply(TPlexaFrame& frame, int32_t offset, TPlexaPdu& pdu);
int ParseDataItem(TPlexaPdu& pdu);
int CheckReadReply(TPlexaPdu& pdu);
int CheckWriteReply(TPlexaPdu& pdu);
int CheckUserDataReply(TPlexaPdu& pdu);

}  // namespace corvane
