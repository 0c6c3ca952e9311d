/*
 * Counts each received byte and sends the same bytes straight back on the line.
 */
#include "line/LoopbackDevice.h"

namespace corvane::plcsim {

void TLoopbackDevice::Receive(const uint8_t* data, size_t length, TLineSender& line) {
    Echoed += length;
    line.Send(data, length);
}

}  // namespace corvane::plcsim
