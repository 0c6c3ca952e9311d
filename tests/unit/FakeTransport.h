#pragma once

// A scripted driver for tests of the S7 layer and of code above it: it fills
// the hook slots of TPlexaBase, records every request PDU it is asked to send
// and answers with queued reply PDUs (or transport error codes).

#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <utility>
#include <vector>

#include "s7/PlexaBase.h"

namespace corvane::testing {

using TBytes = std::vector<uint8_t>;

// Joins byte strings: Cat({0x32, 0x03}, params, data).
inline TBytes Cat(std::initializer_list<TBytes> parts) {
    TBytes all;
    for (const TBytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// An ack-data reply PDU (12-byte header) with the given blocks and error word.
inline TBytes AckDataPdu(const TBytes& params, const TBytes& data, uint16_t errorWord = 0) {
    const size_t pl = params.size();
    const size_t dl = data.size();
    TBytes header = {0x32,
                     0x03,
                     0x00,
                     0x00,
                     0x00,
                     0x00,
                     static_cast<uint8_t>(pl >> 8),
                     static_cast<uint8_t>(pl),
                     static_cast<uint8_t>(dl >> 8),
                     static_cast<uint8_t>(dl),
                     static_cast<uint8_t>(errorWord >> 8),
                     static_cast<uint8_t>(errorWord)};
    return Cat({header, params, data});
}

// A userdata reply PDU (10-byte header).
inline TBytes UserDataPdu(const TBytes& params, const TBytes& data) {
    const size_t pl = params.size();
    const size_t dl = data.size();
    TBytes header = {0x32,
                     0x07,
                     0x00,
                     0x00,
                     0x00,
                     0x00,
                     static_cast<uint8_t>(pl >> 8),
                     static_cast<uint8_t>(pl),
                     static_cast<uint8_t>(dl >> 8),
                     static_cast<uint8_t>(dl)};
    return Cat({header, params, data});
}

// Replies of the area services with one data item.
inline TBytes ReadReply(const TBytes& item) {
    return AckDataPdu({0x04, 0x01}, item);
}
inline TBytes WriteReply(uint8_t returnCode) {
    return AckDataPdu({0x05, 0x01}, {returnCode});
}

class TFakeTransport : public TPlexaBase {
  public:
    static constexpr int32_t kEchoReference = -1;

    struct TReply {
        int Result = 0;      // what the exchange hook returns
        TBytes Pdu;          // placed at RecvPduOffset when Result is 0
        int32_t RecvLength;  // -1: exactly the PDU's bytes
        int32_t Reference;   // PDU reference of the reply; kEchoReference: the request's
    };

    // Starts connected, with the ISO-on-TCP offsets.
    TFakeTransport() : TPlexaBase({7, 7}) {
        ConnectionUp();
        SetTransport({[this](TPlexaFrame& frame, TPlexaPdu& pdu) { return Exchange(frame, pdu); },
                      [this] { return ConnectHook(); },
                      [this](bool plcOnly) { return DisconnectHook(plcOnly); },
                      [this] { return LinkLost; }, [] {}});
    }

    // The base's state, as a test sets it up.
    void SetConnected(bool up) { up ? ConnectionUp() : ConnectionLost(); }
    using TPlexaBase::MarkAborted;
    void SetRetries(int32_t retries) {
        TDriverSettings settings = Settings();
        settings.Retries = retries;
        ChangeSettings(settings);
    }
    void SetCpuType(int32_t cpuType) {
        TDriverSettings settings = Settings();
        settings.CpuType = cpuType;
        ChangeSettings(settings);
    }
    // Replaces one hook and keeps the others.
    void SetExchangeHook(TExchangeHook hook) {
        TTransportHooks hooks = Transport();
        hooks.Exchange = std::move(hook);
        SetTransport(std::move(hooks));
    }
    void SetConnectHook(TConnectHook hook) {
        TTransportHooks hooks = Transport();
        hooks.Connect = std::move(hook);
        SetTransport(std::move(hooks));
    }
    void SetDisconnectHook(TDisconnectHook hook) {
        TTransportHooks hooks = Transport();
        hooks.Disconnect = std::move(hook);
        SetTransport(std::move(hooks));
    }
    void SetAbortHook(TAbortHook hook) {
        TTransportHooks hooks = Transport();
        hooks.Abort = std::move(hook);
        SetTransport(std::move(hooks));
    }

    // The reply carries the request's PDU reference, as a PLC's does.
    void QueueReply(const TBytes& pdu, int32_t recvLength = -1) {
        Replies.push_back({0, pdu, recvLength, kEchoReference});
    }
    // The reply carries reference instead.
    void QueueReplyWithReference(const TBytes& pdu, uint16_t reference) {
        Replies.push_back({0, pdu, -1, reference});
    }
    void QueueFailure(int result) { Replies.push_back({result, {}, -1, kEchoReference}); }

    // Request PDUs in the order they were sent.
    std::vector<TBytes> Requests;
    std::deque<TReply> Replies;
    int ConnectCalls = 0;
    int DisconnectCalls = 0;
    int PlcOnlyDisconnects = 0;
    bool ConnectSucceeds = false;  // whether the connect hook brings the link up
    int ConnectResult = 1000;      // returned when it does not
    bool LinkLost = false;

  private:
    static constexpr size_t kReferenceEnd = 6;  // header bytes 4-5

    int Exchange(TPlexaFrame& frame, TPlexaPdu& pdu) {
        const size_t length =
            static_cast<size_t>(pdu.HeaderLength + pdu.ParamLength + pdu.DataLength);
        const uint8_t* first = frame.SendBuffer + SendPduOffset;
        Requests.emplace_back(first, first + length);
        if (Replies.empty()) return 1005;
        TReply reply = Replies.front();
        Replies.pop_front();
        if (reply.Result != 0) return reply.Result;
        if (reply.Pdu.size() >= kReferenceEnd) {
            reply.Pdu[kReferenceEnd - 2] = reply.Reference == kEchoReference
                                               ? first[kReferenceEnd - 2]
                                               : static_cast<uint8_t>(reply.Reference >> 8);
            reply.Pdu[kReferenceEnd - 1] = reply.Reference == kEchoReference
                                               ? first[kReferenceEnd - 1]
                                               : static_cast<uint8_t>(reply.Reference);
        }
        std::memset(frame.RecvBuffer, 0, sizeof(frame.RecvBuffer));
        const size_t room = sizeof(frame.RecvBuffer) - static_cast<size_t>(RecvPduOffset);
        const size_t copied = reply.Pdu.size() < room ? reply.Pdu.size() : room;
        if (copied > 0) std::memcpy(frame.RecvBuffer + RecvPduOffset, reply.Pdu.data(), copied);
        frame.RecvLength =
            reply.RecvLength >= 0 ? reply.RecvLength : RecvPduOffset + static_cast<int32_t>(copied);
        return 0;
    }

    int ConnectHook() {
        ++ConnectCalls;
        if (!ConnectSucceeds) return ConnectResult;
        return 0;
    }

    int DisconnectHook(bool plcOnly) {
        ++DisconnectCalls;
        if (plcOnly) ++PlcOnlyDisconnects;
        return 0;
    }
};

}  // namespace corvane::testing
