#pragma once

// The serial device of the fuzz builds. Linked in place of the system's serial
// file, it serves what the line "receives" from a script in the fuzz input, so
// that TKyCommModem and the serial drivers above it run unchanged, in-process
// and without a device. What the driver writes is taken whole and dropped
// (the last request frame is kept for the reference below).
//
// Script: chunks of a kind byte and, for data, a length byte and that many
// bytes (fewer when the input ends). Kind % 4:
//   0  data, delivered over as many reads as the reader asks for;
//   1  data into which the reply spot (SetSerialReplySpot) copies the
//      reference of the last request written, then passed to the spot's
//      fixer (a transport recomputes its checksum there), so that replies get
//      past the checks that random bytes never pass;
//   2  silence: the next event wait times out (the fake clock moves on by
//      the wait's length);
//   3  a line fault: the next read or event wait fails.
// When the script is used up the line stays silent, and further opens fail,
// so every run ends.

#include <cstddef>
#include <cstdint>

namespace corvane::fuzzing {

// Starts a run on the script; no reply spot is set.
void LoadSerialLine(const uint8_t* data, size_t size);

// Where a transport's request frames carry their reference and where the
// replies that echo it carry it, and how a reply is made whole afterwards.
struct TSerialReplySpot {
    size_t RequestPos;
    size_t ReplyPos;
    size_t Width;  // bytes of the reference, at most 4
    // Whether a frame the driver writes is a request (and not, say, an acknowledgement).
    bool (*IsRequest)(const uint8_t* frame, size_t length);
    // Optional: completes a reply chunk (checksum, end byte); may be null.
    void (*FixReply)(uint8_t* frame, size_t length);
};
void SetSerialReplySpot(const TSerialReplySpot& spot);

// Bytes the driver has written since LoadSerialLine.
size_t SerialBytesWritten();

}  // namespace corvane::fuzzing
