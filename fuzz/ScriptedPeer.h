#pragma once

// A peer for the fuzz targets above the transports: fills the hook slots of
// a driver so that every exchange takes its reply from the fuzz input.
//
// Per exchange: a control byte, a length word and that many reply bytes.
// Control bit 0 copies the request's PDU reference into the reply (else the
// matcher refuses nearly every input), bit 1 makes the exchange fail as a
// transport time-out, bit 2 as a reset connection. A used-up input fails
// every exchange and connection attempt, so each run ends.

#include <cstring>

#include "FuzzInput.h"
#include "s7/PlexaBase.h"

namespace corvane::fuzzing {

class TScriptedPeer {
  public:
    TScriptedPeer(TPlexaBase& driver, TFuzzInput& input) : Driver(driver), Input(input) {
        Driver.SetTransport(
            {[this](TPlexaFrame& frame, TPlexaPdu& pdu) { return Exchange(frame, pdu); },
             [this] { return Connect(); }, [](bool) { return 0; }, [this] { return LinkLost; },
             [] {}});
        Driver.Connect();  // starts connected while there is input
    }
    TScriptedPeer(const TScriptedPeer&) = delete;
    TScriptedPeer& operator=(const TScriptedPeer&) = delete;

  private:
    static constexpr size_t kReferencePos = kHeaderReferencePos;

    int Exchange(TPlexaFrame& frame, TPlexaPdu& request) {
        LinkLost = false;
        if (Input.Empty()) return CV_ERR_TIMEOUT;
        const uint8_t control = Input.Byte();
        const size_t room = sizeof(frame.RecvBuffer) - static_cast<size_t>(Driver.RecvPduOffset);
        std::vector<uint8_t> reply = Input.Take(Input.Word() % (room + 1));
        if (control & 2) return CV_ERR_TIMEOUT;
        if (control & 4) {
            LinkLost = true;
            return CV_ERR_NO_EXCHANGE;
        }
        const uint8_t* sent = frame.SendBuffer + Driver.SendPduOffset;
        if ((control & 1) && reply.size() >= kReferencePos + 2) {
            std::memcpy(reply.data() + kReferencePos, sent + kReferencePos, 2);
        }
        std::memset(frame.RecvBuffer, 0, sizeof(frame.RecvBuffer));
        if (!reply.empty()) {
            std::memcpy(frame.RecvBuffer + Driver.RecvPduOffset, reply.data(), reply.size());
        }
        frame.RecvLength = Driver.RecvPduOffset + static_cast<int32_t>(reply.size());
        return 0;
    }

    int Connect() {
        if (Input.Empty()) return CV_ERR_NO_EXCHANGE;
        Driver.StartReferenceWindow();
        return 0;
    }

    TPlexaBase& Driver;
    TFuzzInput& Input;
    bool LinkLost = false;
};

}  // namespace corvane::fuzzing
