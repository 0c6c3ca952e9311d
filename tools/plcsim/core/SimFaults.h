#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace corvane::plcsim {

// What goes wrong with a reply.
enum class TReplyFaultKind {
    None,
    Stall,             // wait StallMs before sending the reply
    Split,             // send the reply frame in Parts pieces, PauseMs apart
    EmptyDataFirst,    // send EmptyFrames empty data TPDUs (7-byte TPKTs) before the reply
    HeaderError,       // error class and code in the reply header, no data
    WrongFunction,     // the reply names another function than the request
    ItemReturnCode,    // every item of a read or write reply (a userdata reply's one item) carries
                       // ReturnCode
    ShortFrame,        // only the first Bytes bytes, TPKT length rewritten to match (< 4: raw)
    TruncatedFrame,    // only the first Bytes bytes, TPKT length left as it was
    OverlongFrame,     // the frame padded with zeros to Bytes bytes, TPKT length = Bytes
    LengthsPastFrame,  // the S7 data length points 1024 bytes past the frame
    Garbage,           // Bytes bytes of noise instead of the reply
    Duplicate,         // the reply frame sent twice
    WrongReference,    // the reply's PDU reference is the request's + ReferenceOffset
    WrongTpdu,         // the reply frame carries the COTP code Tpdu instead of a data TPDU
    ItemCount,   // the reply's item count says Items (0: no items and no data either; userdata: 0
                 // only)
    StaleFirst,  // the connection's previous reply sent again before this one
    ResetMidReply,  // only the first Bytes bytes, then the connection is reset
};

// Where a connection falls silent: it reads what the client sends and answers nothing more.
enum class TSilentStep {
    Never,
    AfterAccept,   // no connection confirm
    AfterConfirm,  // the connection confirm, then no reply to setup communication or anything
};

// How a PLC that takes fewer items per read or write request than it is sent (some
// small PLCs and gateways) answers a request of several items.
enum class TMultiItemRefusal {
    None,             // it takes them all
    HeaderError,      // error class 0x81, code 0x04 (not supported), nothing read or written
    FirstItemOnly,    // it reads or writes the first item and answers for that one only
    SurplusItemCode,  // it serves the first ItemsTaken items and answers each later one with
                      // SurplusCode, reading or writing nothing for it
};

// The refusal with what SurplusItemCode needs.
struct TMultiItemLimit {
    TMultiItemRefusal Refusal = TMultiItemRefusal::None;
    int ItemsTaken = 1;          // at least 1
    uint8_t SurplusCode = 0x0A;  // 0x0A object does not exist, 0x05 address out of range
};

// A reply fault and how many replies it spoils. Build one with the helpers below.
struct TReplyFault {
    static constexpr int kUntilCleared = -1;
    static constexpr int kAnyFunction = -1;

    TReplyFaultKind Kind = TReplyFaultKind::None;
    int Count = 1;                // replies affected; kUntilCleared for all
    int Function = kAnyFunction;  // only replies to this S7 function (0xF0, 0x04, 0x05, 0x00)
    int StallMs = 0;
    int Parts = 2;
    int PauseMs = 20;
    int EmptyFrames = 1;
    uint8_t ErrorClass = 0;
    uint8_t ErrorCode = 0;
    uint8_t ReturnCode = 0;
    int Bytes = 0;
    int ReferenceOffset = 0;
    uint8_t Tpdu = 0;
    int Items = 0;

    static TReplyFault Stall(int ms);
    static TReplyFault Split(int parts, int pauseMs);
    static TReplyFault EmptyDataFirst(int frames);
    static TReplyFault HeaderError(uint8_t errorClass, uint8_t errorCode);
    static TReplyFault WrongFunction();
    static TReplyFault ItemReturnCode(uint8_t code);
    static TReplyFault ShortFrame(int bytes);
    static TReplyFault TruncatedFrame(int bytes);
    static TReplyFault OverlongFrame(int bytes);
    static TReplyFault LengthsPastFrame();
    static TReplyFault Garbage(int bytes);
    static TReplyFault Duplicate();
    // -1 names the request before (stale once the client has sent it); a large
    // offset a reference the client never sent.
    static TReplyFault WrongReference(int offset);
    static TReplyFault WrongTpdu(uint8_t code);
    static TReplyFault ItemCount(int items);
    static TReplyFault StaleFirst();
    static TReplyFault ResetMidReply(int bytes);

    TReplyFault& Times(int count);  // chainable: Stall(500).Times(3)
    TReplyFault& OnlyFunction(int function);
};

// The fault switches of one simulator, set by tests at run time. Thread-safe.
// Faults count over all connections of the simulator.
class TSimFaults {
  public:
    // Connection requests are refused (the connection is reset, as a CPU does) while set.
    void SetRefuseConnections(bool refuse);
    bool RefuseConnections() const;

    // New connections fall silent at this step while set (Never: they do not).
    void SetSilentAfter(TSilentStep step);
    TSilentStep SilentAfter() const;

    // The next `requests` S7 requests are answered; the one after that is answered by
    // resetting the connection (RST). One-shot. A negative value disarms.
    void ResetAfter(int requests);
    // The same, but the connection is closed in order (FIN), as a peer that leaves does.
    void CloseAfter(int requests);

    // Requests of several items are refused this way while set.
    void SetMultiItemRefusal(TMultiItemRefusal refusal);
    // For SurplusItemCode: items served per request (below 1 counts as 1) and the code
    // every later item gets. Kept when the refusal changes; Clear restores 1 and 0x0A.
    void SetSurplusItems(int itemsTaken, uint8_t code);
    TMultiItemRefusal MultiItemRefusal() const;
    TMultiItemLimit MultiItemLimit() const;

    // Replaces the current reply fault.
    void SetReplyFault(const TReplyFault& fault);
    void Clear();  // all switches off

    // Used by the server for each request: true when this one is to be reset.
    bool TakeReset();
    bool TakeClose();
    // The fault for the reply to this function, counted as used; none if nothing applies.
    std::optional<TReplyFault> TakeReplyFault(uint8_t function);

  private:
    mutable std::mutex Mutex;
    bool Refuse = false;
    TSilentStep Silent = TSilentStep::Never;
    int ResetCountdown = -1;
    int CloseCountdown = -1;
    TMultiItemLimit MultiItems;
    TReplyFault Reply;
};

}  // namespace corvane::plcsim
