#pragma once

// The socket layer of the fuzz builds. Linked in place of the system's
// socket file, it serves receive chunks scripted by the fuzz input, so that
// TKySocketBase and the drivers above it run unchanged, in-process and
// without a single real socket.
//
// Script: chunks of a kind byte and, for data, a length byte and that many
// bytes (fewer when the input ends). Kind % 4:
//   0  data, delivered over as many receive calls as the reader asks for;
//   1  data whose bytes at the reply's reference spot (11-12: the PDU
//      reference inside a TPKT + COTP data frame, unless a target sets
//      another spot) carry the reference of the last request sent, so that
//      the reply matcher lets part of the inputs through;
//   2  the peer resets the connection;
//   3  a wait that times out (the fake clock moves on by the wait's length).
// When the script is used up the peer closes the connection, and further
// connection attempts are refused, so every run ends.

#include <cstddef>
#include <cstdint>

namespace corvane::fuzzing {

// Starts a run on the script; the reference spot is ISO-on-TCP's again.
void LoadWire(const uint8_t* data, size_t size);

// Where the driver's request frames carry their PDU reference and where the
// replies that echo it carry it, for a transport other than ISO-on-TCP.
struct TReferenceSpot {
    size_t RequestPos;
    size_t ReplyPos;
    // Whether a frame the driver sends is a request (and not, say, an acknowledgement).
    bool (*IsRequest)(const uint8_t* frame, int length);
};
void SetReferenceSpot(const TReferenceSpot& spot);

// A tick source for SetTickSource: one millisecond per reading, plus the
// waits that timed out, so that every loop bounded by time ends and runs
// repeat exactly.
uint32_t FuzzTicks();

// Moves the fake clock on by ms (the fuzz builds' pauses, FakeClock.cpp).
void PassTime(uint32_t ms);

}  // namespace corvane::fuzzing
