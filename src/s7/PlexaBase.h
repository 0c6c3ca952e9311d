#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "codec/S7Utils.h"
#include "s7/AreaItem.h"
#include "s7/CpuIdentityRecords.h"
#include "s7/ErrorText.h"
#include "s7/FailureCause.h"
#include "s7/PduCodec.h"
#include "s7/PlexaFrame.h"
#include "s7/SzlListParts.h"
#include "util/SystemTime.h"

namespace corvane {

class TLogReport;

// Block information record returned by ReadBlockInfo.
constexpr int32_t kBlockInfoSize = 78;
constexpr int32_t kBlockInfoNumberPos = 12;  // host-order word: block number
constexpr int32_t kBlockInfoLengthPos = 40;  // host-order word: code length (DB: bytes)
constexpr int32_t kMaxBlockNumber = 99999;   // five decimal digits

// The settings a driver's Configure stores.
struct TDriverSettings {
    int32_t CpuType = CV_CPU_S7_300;
    int32_t LinkKind = CV_LINK_ISO_TCP;
    int32_t BusSpeed = 2;
    int32_t Rack = 0;
    int32_t Slot = 2;
    int32_t Retries = 2;
};

// Where a transport's framing puts the PDU in the frames' buffers.
struct TPduLayout {
    int32_t SendPduOffset = 8;
    int32_t RecvPduOffset = 8;
    int32_t AckOffset = 6;
};

// The S7 protocol layer shared by every driver: link parameters, the two
// transfer frames, the request cycle and the S7 services (the codec it uses is
// s7/PduCodec.h).
// A driver derives from it and plugs its transport in through the hooks,
// which it sets in its constructor; there are no virtual functions. The base
// keeps the connection state: a successful connect hook brings the link up, a
// disconnect hook that closed it takes it down, and a driver that finds it
// lost on the way says so (ConnectionLost).
// The destructor is protected so that no driver is destroyed through a
// pointer to this base.
class TPlexaBase {
  public:
    // ---- Transport hooks (each tested for emptiness before a call) ----------

    // Sends the request PDU at frame.SendBuffer + SendPduOffset
    // (HeaderLength + ParamLength + DataLength bytes) in the transport's
    // framing, waits for the reply and leaves it so that the reply PDU starts
    // at frame.RecvBuffer + RecvPduOffset; sets frame.RecvLength to the bytes
    // of RecvBuffer it filled. 0 or an error code.
    using TExchangeHook = std::function<int(TPlexaFrame&, TPlexaPdu&)>;
    // Opens the transport and the S7 connection (setup communication
    // included) unless connected. 0 (the link is up) or an error code.
    using TConnectHook = std::function<int()>;
    // Drops the PLC connection (plcOnly) or everything. 0 when it closed the
    // connection (the link is down), else an error code.
    using TDisconnectHook = std::function<int(bool plcOnly)>;
    // True when the last failure means the peer reset the connection.
    using TLinkLostHook = std::function<bool()>;
    // Stops what the transport is waiting for; the base then marks the abort.
    using TAbortHook = std::function<void()>;
    struct TTransportHooks {
        TExchangeHook Exchange;
        TConnectHook Connect;
        TDisconnectHook Disconnect;
        TLinkLostHook LinkLost;
        TAbortHook Abort;
    };

    using TSettings = TDriverSettings;

    TPlexaBase(const TPlexaBase&) = delete;
    TPlexaBase& operator=(const TPlexaBase&) = delete;

    // ---- Configuration and state -------------------------------------------

    // Stores the settings, zeroes both frames and sets their defaults. Flags,
    // hooks and Log are left as they are.
    void Configure(int32_t cpuType, int32_t linkKind, int32_t busSpeed, int32_t plcAddress,
                   int32_t localAddress, int32_t rack, int32_t slot, int32_t retries);
    const TSettings& Settings() const { return Setting; }
    // Puts another transport in place of the driver's own (tests and the fuzz
    // targets script a peer this way).
    void SetTransport(TTransportHooks hooks) { Hooks = std::move(hooks); }
    const TTransportHooks& Transport() const { return Hooks; }

    // Clears the abort and runs the connect hook; 0 brings the link up. -1
    // without the hook.
    int Connect();
    // Runs the disconnect hook; 0 takes the link down. -1 without the hook.
    int Disconnect(bool plcOnly);
    bool Connected() const { return IsConnectedFlag.load(); }
    bool Aborted() const { return AbortRequested.load(); }
    void ResetAbort() { AbortRequested.store(false); }
    // Runs the abort hook, marks the abort and journals "Link aborted";
    // nothing without the hook.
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
    // included; the driver sets AttemptTimeoutMs (SetAttemptBound), 0 leaves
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

    // Run by a driver's connect hook; stores the granted PDU size in frame.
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
    // The same without the lock, for status calls: 0 before a setup
    // communication succeeded since Configure, and from the start of each
    // setup communication until it succeeds.
    int32_t GrantedPduSize() const { return LastGrantedPduSize.load(); }

    // Fills record (kBlockInfoSize bytes). A block number outside 0..99999 is
    // refused with 1006 before anything is sent.
    int ReadBlockInfo(char blockType, uint8_t* record, int32_t blockNumber);
    // Fills dateTime; a null record is refused with 1006 before anything is sent.
    int ReadClock(TSystemTime* dateTime);
    int WriteClock(const TSystemTime* dateTime);

    // Reads the system status list szlId at szlIndex into list, asking for
    // its next part while the CPU says more follows; every part within the
    // bound of one request. 0, the request's code (1000 when no exchange took
    // place), the PLC's error word (0xD401 invalid SZL ID ...), or 1001 for
    // a list whose header, parts or records do not add up.
    int ReadSzl(uint16_t szlId, uint16_t szlIndex, TSzlList& list);
    // Fills identity from the module and component identification lists;
    // left untouched on failure. A null record is refused with 1006 unsent.
    int ReadCpuIdentity(TCpuIdentity* identity);
    // The CPU's operating mode (CvCpuMode) from the operating mode list.
    int ReadCpuMode(int32_t* mode);

    // ---- Data ---------------------------------------------------------------

    // The transfer buffers: requests are built in them and the transport
    // fills their replies.
    TPlexaFrame LocalFrame;
    TPlexaFrame PlcFrame;
    // Where the PDU lies in them (the IBH MPI driver moves its receive offset
    // once the PLC's first data reply shows its framing).
    int32_t SendPduOffset;
    int32_t RecvPduOffset;
    int32_t AckOffset;
    // Why the last connection attempt or request failed, noted where the
    // transport learnt it; the link takes it.
    TCauseNote Causes;
    TS7Utils Utils;
    std::recursive_mutex Lock;
    TLogReport* Log = nullptr;  // the transport's journal; not owned, may be null

  protected:
    explicit TPlexaBase(TPduLayout layout = {})
        : SendPduOffset(layout.SendPduOffset),
          RecvPduOffset(layout.RecvPduOffset),
          AckOffset(layout.AckOffset) {}
    ~TPlexaBase() = default;

    // The link went down outside a disconnect (a dropped stream, a line that
    // closed under an exchange).
    void ConnectionLost() { IsConnectedFlag.store(false); }
    // The link is up without a connect hook's run (a scripted transport that
    // starts connected).
    void ConnectionUp() { IsConnectedFlag.store(true); }
    void MarkAborted() { AbortRequested.store(true); }
    // Every request's attempt ends within attemptMs (0: unbounded); a modem
    // line adds the time of one dial.
    void SetAttemptBound(uint32_t attemptMs, uint32_t dialAllowanceMs = 0) {
        AttemptTimeoutMs = attemptMs;
        DialAllowanceMs = dialAllowanceMs;
    }
    uint32_t AttemptMs() const { return AttemptTimeoutMs; }
    // The link kind a driver is for, before its first Configure.
    void SetLinkKind(int32_t linkKind) { Setting.LinkKind = linkKind; }
    // Changes settings without Configure's reset of the frames.
    void ChangeSettings(const TDriverSettings& settings) { Setting = settings; }

  private:
    // The two parts of the TCP drivers that hold their stream keep the
    // connection state with them.
    friend class TGuardedStream;
    friend class TIbhGateway;

    // Runs the connect hook and brings the link up on success.
    int RunConnectHook();

    TSettings Setting;
    TTransportHooks Hooks;
    uint32_t AttemptTimeoutMs = 0;
    uint32_t DialAllowanceMs = 0;
    std::atomic<bool> IsConnectedFlag{false};
    std::atomic<bool> AbortRequested{false};
    std::atomic<int32_t> LastGrantedPduSize{0};

    // Stamps a fresh PDU reference into the request, runs the exchange hook and
    // takes the reply only if it answers the request (else 1004: the driver
    // left a reply that is not the answer, the stream is out of step).
    int ExchangeRequest(TPlexaFrame& frame, TPlexaPdu& request);
    // Reconnection inside a request cycle: unlike Connect it leaves an abort
    // that came meanwhile in place, so that a closing link stays closed.
    void Reconnect();
    bool DeadlinePassed() const { return TimeLeftMs() == 0; }
    // One request's bound: every attempt, and a modem line's one dial.
    uint32_t RequestBudgetMs() const;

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
