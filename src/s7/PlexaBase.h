#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "codec/S7Utils.h"
#include "s7/AreaItem.h"
#include "s7/ErrorText.h"
#include "s7/FailureCause.h"
#include "s7/PduCodec.h"
#include "s7/PlexaFrame.h"
#include "util/SystemTime.h"

namespace corvane {

class TLogReport;

// Block information record returned by ReadBlockInfo.
constexpr int32_t kBlockInfoSize = 78;
constexpr int32_t kBlockInfoNumberPos = 12;  // host-order word: block number
constexpr int32_t kBlockInfoLengthPos = 40;  // host-order word: code length (DB: bytes)
constexpr int32_t kMaxBlockNumber = 99999;   // five decimal digits

// The S7 protocol layer shared by every driver: link parameters, the two
// transfer frames, the request cycle and the S7 services (the codec it uses is
// s7/PduCodec.h).
// A driver derives from it and plugs its transport in through the hook
// slots, which it fills in its constructor; there are no virtual functions.
// The destructor is protected so that no driver is destroyed through a
// pointer to this base.
class TPlexaBase {
  public:
    // ---- Hook slots (each tested for emptiness before a call) --------------

    // Sends the request PDU at frame.SendBuffer + SendPduOffset
    // (HeaderLength + ParamLength + DataLength bytes) in the transport's
    // framing, waits for the reply and leaves it so that the reply PDU starts
    // at frame.RecvBuffer + RecvPduOffset; sets frame.RecvLength to the bytes
    // of RecvBuffer it filled. 0 or an error code.
    using TExchangeHook = std::function<int(TPlexaFrame&, TPlexaPdu&)>;
    // Opens the transport and the S7 connection (setup communication
    // included) unless connected; sets IsConnectedFlag. 0 or an error code.
    using TConnectHook = std::function<int()>;
    // Drops the PLC connection (plcOnly) or everything; clears IsConnectedFlag.
    using TDisconnectHook = std::function<int(bool plcOnly)>;
    // True when the last failure means the peer reset the connection.
    using TLinkLostHook = std::function<bool()>;
    // Sets AbortRequested (and stops what the transport is waiting for).
    using TAbortHook = std::function<void()>;

    TPlexaBase(const TPlexaBase&) = delete;
    TPlexaBase& operator=(const TPlexaBase&) = delete;

    // ---- Configuration and state -------------------------------------------

    // Stores the settings, zeroes both frames and sets their defaults. Flags,
    // offsets, hooks and Log are left as they are.
    void Configure(int32_t cpuType, int32_t linkKind, int32_t busSpeed, int32_t plcAddress,
                   int32_t localAddress, int32_t rack, int32_t slot, int32_t retries);
    // Clears AbortRequested and runs OnConnect; -1 without the hook.
    int Connect();
    // Runs OnDisconnect; -1 without the hook.
    int Disconnect(bool plcOnly);
    bool Connected() const { return IsConnectedFlag.load(); }
    bool Aborted() const { return AbortRequested.load(); }
    void ResetAbort() { AbortRequested.store(false); }
    // Runs OnAbort and journals "Link aborted" when the abort took.
    void Abort();
    static const char* ErrorText(int32_t code) { return corvane::ErrorText(code); }

    // ---- Matching replies to requests ---------------------------------------
    // Every request leaves with a PDU reference of its own (a counter of this
    // driver), and only a reply that carries it answers the request.

    enum class TReplyMatch {
        Answer,    // the request's reference and a type that answers it
        Stale,     // the reference of an earlier request on this connection
        OutOfStep  // anything else: the stream can no longer be trusted
    };
    // Judges the reply at frame.RecvBuffer + RecvPduOffset (within RecvLength)
    // against the request: ack-data, or an ack with an error word, answers a
    // job; userdata answers userdata. A header without protocol id 32 and a
    // zero reserved word is out of step. The function is left to the
    // service's check (1002).
    TReplyMatch MatchReply(const TPlexaFrame& frame, const TPlexaPdu& request) const;
    // A new connection: no reference has been sent on it yet. The drivers call
    // it when the transport opens.
    void StartReferenceWindow();

    // ---- Time bound -----------------------------------------------------------
    // A request ends within (Retries + 1) x AttemptTimeoutMs, reconnection
    // included; the driver sets AttemptTimeoutMs (its own time-out), 0 leaves
    // requests unbounded. Every wait below a request takes TimeLeftMs() into
    // account.

    // Milliseconds left until the current deadline; kNoDeadline without one.
    static constexpr uint32_t kNoDeadline = UINT32_MAX;
    uint32_t TimeLeftMs() const;
    // A request through a modem whose call is down dials once at most: its
    // bound grows by DialAllowanceMs (the driver sets it on a modem line).
    // True while the request in progress (or a connection outside one) may
    // dial; takes the request's one dial.
    bool TakeDial();
    // The time of one dial: the three commands before it at commandTimeoutMs
    // and the dial command at connectTimeoutMs (0 for a line without a modem).
    static uint32_t DialSpanMs(bool modem, uint32_t connectTimeoutMs, uint32_t commandTimeoutMs);
    // (Retries + 1) x attemptMs; kNoDeadline for 0.
    uint32_t AttemptsBudgetMs(uint32_t attemptMs) const;

    // Narrows the deadline to spanMs from now for its lifetime (a wider span
    // leaves the current one); restores the one before on exit. Used under Lock.
    class TDeadlineScope {
      public:
        TDeadlineScope(TPlexaBase& owner, uint32_t spanMs);
        ~TDeadlineScope();
        TDeadlineScope(const TDeadlineScope&) = delete;
        TDeadlineScope& operator=(const TDeadlineScope&) = delete;

      private:
        TPlexaBase& Owner;
        bool HadDeadline;
        uint32_t SavedStart;
        uint32_t SavedSpan;
    };

    // ---- Services (each holds Lock for its whole run) -----------------------

    // Run by a driver's OnConnect; stores the granted PDU size in frame.
    int SetupCommunication(TPlexaFrame& frame, TPlexaPdu& reply);
    // Reads count bytes (bits for ReadAreaBits: one byte per bit; timers,
    // counters and the S7-200 analog areas: two bytes per element) into
    // buffer, which must hold that many bytes; buffer may be null. A reply
    // with fewer value bytes gives 1001 and leaves buffer untouched; extra
    // value bytes are not copied.
    int ReadArea(int32_t area, int32_t dbNumber, int32_t start, int32_t count, void* buffer);
    int ReadAreaBits(int32_t area, int32_t dbNumber, int32_t start, int32_t count, void* buffer);
    int WriteArea(int32_t area, int32_t dbNumber, int32_t start, int32_t count, const void* values);
    int WriteAreaBits(int32_t area, int32_t dbNumber, int32_t start, int32_t count,
                      const void* values);
    // Reads the word at start, ANDs (CV_MASK_AND) or ORs (CV_MASK_OR) mask into
    // it and writes it back, without another request of this driver between.
    int ModifyWord(int32_t area, int32_t dbNumber, int32_t start, int32_t operation, uint16_t mask);

    // Several items in one read-variable or write-variable request; the
    // caller keeps the request and its reply within NegotiatedPduSize
    // (s7/PduBudget.h). 0 when the reply answered item by item: each item's
    // Result is then 0 (a read's values are in its Buffer) or its own code.
    // Otherwise the request's code, which every unanswered item's Result
    // holds too. A reply that answers only the first items of the request
    // (its item count is lower) settles those: they are Answered, with their
    // own Result and values, and the rest are not. replied (may be null)
    // tells whether the code came with a reply to the request (the PLC
    // refused or misanswered it: a header error, another function, another
    // item count, a data block that does not hold an answer for every item)
    // or without one.
    int ReadAreaItems(TAreaItem* items, int32_t count, bool* replied = nullptr);
    int WriteAreaItems(TAreaItem* items, int32_t count, bool* replied = nullptr);
    // The PDU size granted at the last setup communication (240 before one).
    int32_t NegotiatedPduSize();

    // Fills record (kBlockInfoSize bytes). A block number outside 0..99999 is
    // refused with 1006 before anything is sent.
    int ReadBlockInfo(char blockType, uint8_t* record, int32_t blockNumber);
    // Fills dateTime; a null record is refused with 1006 before anything is sent.
    int ReadClock(TSystemTime* dateTime);
    int WriteClock(const TSystemTime* dateTime);

    // ---- Data ---------------------------------------------------------------

    TPlexaFrame LocalFrame;
    TPlexaFrame PlcFrame;
    int32_t CpuType = CV_CPU_S7_300;
    int32_t LinkKind = CV_LINK_ISO_TCP;
    int32_t BusSpeed = 2;
    int32_t Rack = 0;
    int32_t Slot = 2;
    int32_t Retries = 2;
    int32_t SendPduOffset = 8;
    int32_t RecvPduOffset = 8;
    int32_t AckOffset = 6;
    uint32_t AttemptTimeoutMs = 0;
    uint32_t DialAllowanceMs = 0;
    // Why the last connection attempt or request failed, noted where the
    // transport learnt it; the link takes it.
    TCauseNote Causes;
    std::atomic<bool> IsConnectedFlag{false};
    std::atomic<bool> AbortRequested{false};
    TS7Utils Utils;
    std::recursive_mutex Lock;
    TExchangeHook OnExchange;
    TConnectHook OnConnect;
    TDisconnectHook OnDisconnect;
    TLinkLostHook OnLinkLost;
    TAbortHook OnAbort;
    TLogReport* Log = nullptr;  // the transport's journal; not owned, may be null

  protected:
    TPlexaBase() = default;
    ~TPlexaBase() = default;

  private:
    // Stamps a fresh PDU reference into the request, runs OnExchange and
    // takes the reply only if it answers the request (else 1004: the driver
    // left a reply that is not the answer, the stream is out of step).
    int ExchangeRequest(TPlexaFrame& frame, TPlexaPdu& request);
    // Reconnection inside a request cycle: unlike Connect it leaves an abort
    // that came meanwhile in place, so that a closing link stays closed.
    void Reconnect();
    bool DeadlinePassed() const { return TimeLeftMs() == 0; }

    uint16_t LastReference = 0;     // the reference of the last request sent
    uint32_t SentOnConnection = 0;  // references sent since StartReferenceWindow
    bool HasDeadline = false;       // the deadline fields are used under Lock
    uint32_t DeadlineStart = 0;
    uint32_t DeadlineSpan = 0;
    int32_t DialsLeft = -1;  // in the request in progress; -1 outside one (under Lock)

    // Gives the request in its scope one dial, and the dial's time.
    class TOneDial {
      public:
        explicit TOneDial(TPlexaBase& owner) : Owner(owner), Saved(owner.DialsLeft) {
            Owner.DialsLeft = 1;
        }
        ~TOneDial() { Owner.DialsLeft = Saved; }
        TOneDial(const TOneDial&) = delete;
        TOneDial& operator=(const TOneDial&) = delete;

      private:
        TPlexaBase& Owner;
        const int32_t Saved;
    };

    // Builds the request into PlcFrame (called again before every attempt,
    // since a reconnection reuses the frame).
    using TBuildRequest = std::function<int(TPlexaPdu&)>;

    // The attempt loop: exchange, on failure disconnect and reconnect, up to
    // Retries + 1 passes; then ParseReply into reply. The caller holds Lock.
    int RunRequestCycle(int initialResult, const TBuildRequest& build, TPlexaPdu& reply);
    int ReadAreaCycle(int32_t area, int32_t dbNumber, int32_t start, int32_t count, void* buffer,
                      bool bitAccess);
    int WriteAreaCycle(int32_t area, int32_t dbNumber, int32_t start, int32_t count,
                       const void* values, bool bitAccess);
    // Sends a userdata request (params copied as they are; values as an
    // octet-string item, or the empty item 0A 00 00 00 when values is null
    // and valueCount is not 0). The caller holds Lock.
    int UserDataRequest(TPlexaPdu& reply, const uint8_t* params, int32_t paramLength,
                        const uint8_t* values, int32_t valueCount);
};

}  // namespace corvane
