#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/SerialDevice.h"

namespace corvane::platform {

// A terminal with PARMRK (and INPCK, without IGNPAR and ISTRIP) marks every
// byte received with a parity or framing error as FF 00 <byte> (a break as
// FF 00 00) and sends a data byte FF as FF FF. The decoder turns that back
// into the bytes of the line and reports the marks. A mark may be cut by the
// end of a read: its beginning is kept for the next call.
struct TMarkedInput {
    enum class TState : uint8_t { Plain, AfterFF, AfterFF00 };
    TState State = TState::Plain;
};

// Decodes count bytes from in into out, which may be in itself: never more
// bytes come out than go in. ORs kSerialErrorParity into errors for a marked
// byte (the mark does not tell parity from framing) and for a sequence that
// no mark produces. Returns the bytes stored.
inline size_t DecodeMarkedInput(TMarkedInput& input, const uint8_t* in, size_t count, uint8_t* out,
                                uint32_t& errors) {
    using TState = TMarkedInput::TState;
    size_t stored = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = in[i];
        switch (input.State) {
            case TState::Plain:
                if (byte == 0xFF) {
                    input.State = TState::AfterFF;
                } else {
                    out[stored++] = byte;
                }
                break;
            case TState::AfterFF:
                input.State = TState::Plain;
                if (byte == 0x00) {
                    input.State = TState::AfterFF00;
                } else {
                    // FF FF is a data byte FF; FF before anything else is no
                    // mark at all: the byte is kept, the input is not trusted.
                    if (byte != 0xFF) errors |= kSerialErrorParity;
                    out[stored++] = byte;
                }
                break;
            case TState::AfterFF00:
                input.State = TState::Plain;
                errors |= kSerialErrorParity;
                out[stored++] = byte;  // the byte as received; its frame is judged by the flag
                break;
        }
    }
    return stored;
}

}  // namespace corvane::platform
