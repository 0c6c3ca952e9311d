/*
 * corvane.h - the public C interface of the Corvane S7 communication library.
 *
 * Usable from C and C++. On 32-bit Windows every function uses the stdcall
 * convention and is exported from Corvane.dll under its plain name; elsewhere
 * the platform's default C convention applies.
 *
 * Widths: every argument has the exact width given here; arguments narrower
 * than 32 bits still occupy one 32-bit stack slot. Results narrower than
 * 32 bits travel in a full 32-bit register with the upper bits zero, so they
 * are declared as 32-bit carriers below (CvBool, CvU8, CvU16): a caller may
 * read them as 32-bit integers.
 */
#ifndef CORVANE_H
#define CORVANE_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define CV_CALL __stdcall
#else
#define CV_CALL
#endif

#if defined(_WIN32)
/* Windows exports come from the module definition file, never from dllexport,
   so the DLL carries only the undecorated names. */
#define CV_API
#elif defined(__GNUC__)
#define CV_API __attribute__((visibility("default")))
#else
#define CV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 32-bit result carriers of narrower values (upper bits always zero). */
typedef uint32_t CvBool; /**< A truth value as a 32-bit result: 0 = false, 1 = true. */
typedef uint32_t CvU8;   /**< An 8-bit result in a 32-bit carrier: 0 .. 255. */
typedef uint32_t CvU16;  /**< A 16-bit result in a 32-bit carrier: 0 .. 65535. */
typedef uint32_t CvI16;  /**< A signed 16-bit value in the low 16 bits: read it as (int16_t). */

/** A date and time in the layout of the Windows SYSTEMTIME record: eight
    unsigned 16-bit fields. */
typedef struct CvSystemTime {
    uint16_t wYear;         /**< the year, e.g. 2026 */
    uint16_t wMonth;        /**< 1 = January .. 12 = December */
    uint16_t wDayOfWeek;    /**< 0 = Sunday .. 6 = Saturday */
    uint16_t wDay;          /**< day of the month, 1 .. 31 */
    uint16_t wHour;         /**< 0 .. 23 */
    uint16_t wMinute;       /**< 0 .. 59 */
    uint16_t wSecond;       /**< 0 .. 59 */
    uint16_t wMilliseconds; /**< 0 .. 999 */
} CvSystemTime;

/* ---- Named values ---------------------------------------------------------
 * Plain constants for the int32_t arguments and results below; the functions
 * keep their exact argument widths. */

/** Link kinds (SetLinkParam linkKind). */
enum CvLinkKind {
    CV_LINK_MPI = 0,     /**< serial MPI PC adapter */
    CV_LINK_PPI = 1,     /**< serial PPI, S7-200 */
    CV_LINK_ISO_TCP = 2, /**< ISO-on-TCP, TCP port 102 */
    CV_LINK_IBH_MPI = 4, /**< IBH Link gateway to MPI, TCP port 1099 */
    CV_LINK_IBH_PPI = 5  /**< IBH Link gateway to PPI, TCP port 1099 */
};

/** CPU types (SetLinkParam cpuType); any value other than 1 and 3 is an S7-300/400. */
enum CvCpuType {
    CV_CPU_S7_200 = 1,
    CV_CPU_S7_300 = 2,
    CV_CPU_WORD_WRITES = 3 /**< an S7-300/400 written only in whole words: odd writes are
                              widened by a neighbour byte read first; bits by
                              read-modify-write of their word */
};

/** Areas (AddItem and the direct requests); any other value 0..255 is sent as
    the S7 area code itself. */
enum CvArea {
    CV_AREA_INPUTS = 0,
    CV_AREA_OUTPUTS = 1,
    CV_AREA_FLAGS = 2,
    CV_AREA_DB = 3,
    CV_AREA_COUNTERS = 4,
    CV_AREA_TIMERS = 5,
    CV_AREA_ANALOG_INPUTS_200 = 6, /**< S7-200 analog inputs, words */
    CV_AREA_ANALOG_OUTPUTS_200 = 7 /**< S7-200 analog outputs, words */
};

/** Item types (AddItem type) and the value each holds. The typed item calls do
    not check the type; use the call of the item's width. */
enum CvItemType {
    CV_TYPE_BYTE = 1,    /**< 8 bits, ReadByte/WriteByte */
    CV_TYPE_CHAR = 2,    /**< 8 bits */
    CV_TYPE_WORD = 3,    /**< 16 bits, ReadWord/WriteWord */
    CV_TYPE_INT = 4,     /**< 16 bits, signed */
    CV_TYPE_DWORD = 5,   /**< 32 bits, ReadDWord/WriteDWord */
    CV_TYPE_DINT = 6,    /**< 32 bits, signed */
    CV_TYPE_REAL = 7,    /**< IEEE single, ReadReal/WriteReal */
    CV_TYPE_S5TIME = 8,  /**< 16 bits, ReadTimer/WriteTimer */
    CV_TYPE_COUNTER = 9, /**< 16 bits BCD, ReadCounter/WriteCounter */
    CV_TYPE_STRING = 10, /**< S7 string; length = capacity 1..1022 */
    CV_TYPE_BIT = 11,    /**< one bit of a byte; ReadBool/WriteBool; other bits untouched */
    CV_TYPE_BLOCK = 12   /**< raw bytes; length 1..1024; ReadAny/WriteAny */
};

/** Access modes (AddItem mode). */
enum CvMode {
    CV_MODE_CYCLIC = 1,        /**< read cyclically; writes return at once */
    CV_MODE_ON_DEMAND = 2,     /**< reads and writes wait for their transfer */
    CV_MODE_CYCLIC_READ = 3,   /**< read cyclically; never written */
    CV_MODE_ON_DEMAND_READ = 4 /**< reads wait for their transfer; never written */
};

/** Item states (GetStatus, SetStatus). */
enum CvItemState {
    CV_STATE_IDLE = 0,  /**< nothing wanted; also an item that gave up */
    CV_STATE_READ = 1,  /**< a read is wanted */
    CV_STATE_WRITE = 2, /**< a write is wanted or under way */
    CV_STATE_DONE = 3   /**< the last transfer succeeded */
};

/** WriteWordMask operations; any other value writes the word back unchanged. */
enum CvMaskOperation { CV_MASK_AND = 0, CV_MASK_OR = 1 };

/** Result codes (direct requests, GetErrorCode, GetErrorString). 1..255 are
    item return codes of the PLC; 0x8000 and above error class * 256 + code. */
enum CvResult {
    CV_OK = 0,
    CV_BAD_LINK = -1, /**< direct requests: link index out of range */
    CV_ITEM_NO_PERIPHERAL = 1,
    CV_ITEM_NOT_AVAILABLE_200 = 3,
    CV_ITEM_ADDRESS_OUT_OF_RANGE = 5,
    CV_ITEM_MULTIPLE_BITS = 6,
    CV_ITEM_SIZE_MISMATCH = 7,
    CV_ITEM_NOT_AVAILABLE = 10,
    CV_ERR_NO_EXCHANGE = 1000,        /**< no connection after all attempts, or closed */
    CV_ERR_NO_DATA = 1001,            /**< a reply item without values */
    CV_ERR_UNEXPECTED_FUNCTION = 1002,
    CV_ERR_UNKNOWN_DATA_SIZE = 1003,
    CV_ERR_SHORT_PACKET = 1004,       /**< a frame shorter than it says, or out of step */
    CV_ERR_TIMEOUT = 1005,            /**< nothing sent or received in time, or the peer closed */
    CV_ERR_BAD_RECORD = 1006,         /**< block info or clock record unusable */
    CV_ERR_END_DELIMITER = 1007,      /**< PPI frame without its end delimiter */
    CV_ERR_CHECKSUM = 1008,           /**< PPI frame with a wrong checksum */
    CV_ERR_PDU_SIZE = 0x8500          /**< request does not fit one PDU (also from the PLC) */
};

/* ---- Links ---------------------------------------------------------------
 *
 * Order of use: LinkCount once; per link SetLinkParam and SetConnParamTCP (or
 * SetConnParamCOM); AddItem for every item; OpenLink; then item calls, direct
 * requests and status calls from any thread; CloseLink at the end.
 * A link index out of range gives 0 (direct requests: -1) and does nothing.
 */

/**
 * \brief Replaces all links by a number of new, closed links.
 *
 * Call it once at the start, before any other link call, and with 0 at the
 * end. Every existing link is closed first (its threads end) and destroyed
 * with its items and settings; a count equal to the present one changes
 * nothing. Waits for calls in progress; calls that arrive meanwhile wait for
 * it.
 *
 * \param count  the number of links, 0 .. 256 (values outside are clamped)
 * \return the number of links that exist afterwards: count, or fewer when
 *         creating one failed; 0 when the call failed as a whole
 * \ingroup links
 */
CV_API int32_t CV_CALL LinkCount(int32_t count);
/**
 * \brief Counts the items registered on all links together.
 *
 * Items added by AddItem and not yet removed by ClearItems, open or closed
 * links alike. Does not block beyond a table change in progress.
 *
 * \return the number of items, 0 when no link exists
 * \ingroup links
 */
CV_API int32_t CV_CALL ItemsCount(void);
/**
 * \brief Gives the current page, the one SetCurrentPage set last.
 *
 * 0 until SetCurrentPage is called; it is kept by the library, not by the
 * links, so it is answered also while no link exists. Never blocks.
 *
 * \return the page as a signed 16-bit value in the low 16 bits: read it as
 *         (int16_t)
 * \ingroup links
 */
CV_API CvI16 CV_CALL GetCurrentPage(void);
/**
 * \brief Chooses the page whose items the links exchange, besides page 0.
 *
 * Items of page 0 are exchanged on every page; items of another page only
 * while it is current. The items of the new page count as not updated
 * (GetUpdated 0) until they are read again, and its on-demand items are read
 * once. Applies to every link that exists at the call. Returns at once; any
 * thread may call it.
 *
 * \param page  the page, -32768 .. 32767
 * \ingroup links
 */
CV_API void CV_CALL SetCurrentPage(int16_t page);

/**
 * \brief Shows the library's About dialog.
 *
 * Shows name, version (from the DLL's version record), maker and links
 * modally on the calling thread and returns when the user closes it. A call
 * while the dialog is open, from any thread, returns at once. On Linux it
 * shows nothing and returns at once.
 *
 * \ingroup about
 */
CV_API void CV_CALL AboutBox(void);

/**
 * \brief Sets the network settings of a link: host, time-out and watchdog.
 *
 * For the TCP link kinds: 2 ISO-on-TCP (port 102), 4 IBH Link MPI and 5 IBH
 * Link PPI (port 1099). Out-of-range settings are replaced by the setting
 * call: timeoutMs <= 0 takes 1000 ms and is at most 3600000 ms. On a closed
 * link the settings apply at OpenLink; on an open link at its next
 * connection, which OpenLink forces: OpenLink on an open link drops the
 * connection and applies the current settings to every later connection.
 * Returns at once.
 *
 * \param link         the link's index, 0 .. LinkCount() - 1
 * \param host         the PLC's or gateway's address or host name; it may
 *                     carry ":port" to use another TCP port, e.g.
 *                     "127.0.0.1:10102"; copied, null counts as empty
 * \param timeoutMs    time-out in ms for each send and receive of a request
 *                     (and the wait of on-demand item calls), 1 .. 3600000;
 *                     0 or less takes 1000
 * \param useWatchDog  non-zero starts a watchdog thread that closes the
 *                     connection when a send or receive outlasts its time
 *                     budget by 1 s (journaled); 0 none (default)
 * \return 1, or 0 for a link index out of range
 * \ingroup links
 */
CV_API int32_t CV_CALL SetConnParamTCP(int32_t link, const char* host, int32_t timeoutMs,
                                       uint8_t useWatchDog);
/**
 * \brief Sets the serial settings of a link: port, baud rate, time-outs, modem.
 *
 * For the serial link kinds 0 (MPI adapter) and 1 (PPI). "modem:" before a
 * port name (any case, every OS; e.g. "modem:COM2") puts a modem on that
 * port: the link dials phoneNumber within connectTimeout and hangs up when
 * the link closes. A baudRate outside 110..921600, or one the system cannot
 * set, is kept, not replaced: every connection attempt then fails without
 * opening the port, and the link's journal names the rate. Through a modem a request whose call is down dials
 * once at most and ends within (retries + 1) x timeoutMs + connectTimeout +
 * 3 x timeoutMs; an MPI adapter that stops answering through a modem makes
 * the link hang up, and its next attempt dials again. Settings apply as for
 * SetConnParamTCP (at OpenLink, or the next connection). Returns at once.
 *
 * \param link            the link's index, 0 .. LinkCount() - 1
 * \param portName        "COM3" on Windows; on Linux a path ("/dev/ttyUSB0"),
 *                        "COMn" for /dev/ttyS(n-1), or a name under /dev
 *                        ("ttyUSB0"); or "modem:" and one of these;
 *                        copied, null counts as empty
 * \param baudRate        bits per second, 110 .. 921600 (default 115200)
 * \param timeoutMs       time-out in ms for each exchange with the adapter or
 *                        PLC, 1 .. 3600000; 0 or less takes 1000
 * \param phoneNumber     the number a modem dials; unused on a direct line;
 *                        copied, null counts as empty
 * \param connectTimeout  ms a modem may take to connect the call,
 *                        1 .. 3600000; 0 or less takes 60000
 * \param pulseDial       non-zero dials with pulses, 0 with tones
 * \return 1, or 0 for a link index out of range
 * \ingroup links
 */
CV_API int32_t CV_CALL SetConnParamCOM(int32_t link, const char* portName, int32_t baudRate,
                                       int32_t timeoutMs, const char* phoneNumber,
                                       int32_t connectTimeout, uint8_t pulseDial);
/**
 * \brief Sets what a link talks over and to which PLC.
 *
 * ISO-on-TCP sends rack and slot as the called TSAP's two bytes: rack + 1,
 * then slot (rack 0, slot 2: 01 02), with the calling TSAP 01 00; cpuType 1
 * (S7-200) sends 4D 57 ("MW") as both instead. SetLinkTsaps sets any other
 * pair. Out-of-range settings are replaced by this call: scanIntervalMs < 0
 * takes 10 ms, at most 3600000; retries are kept within 0..10. Settings apply
 * as for SetConnParamTCP (at OpenLink, or the next connection). Returns at
 * once.
 *
 * \param link            the link's index, 0 .. LinkCount() - 1
 * \param linkKind        CvLinkKind: 0 serial MPI adapter, 1 serial PPI,
 *                        2 ISO-on-TCP, 4 IBH Link MPI, 5 IBH Link PPI
 * \param busSpeed        MPI bus speed code sent to the serial MPI adapter
 *                        unchanged (default 2; 3 and 4 also set the adapter's
 *                        bus timing); the other kinds ignore it
 * \param plcAddress      the CPU's MPI or PPI station address (kinds 0, 1, 4,
 *                        5; default 2)
 * \param localAddress    this station's own MPI or PPI address (default 0)
 * \param rack            the CPU's rack, for ISO-on-TCP (default 0)
 * \param slot            the CPU's slot, for ISO-on-TCP (default 2)
 * \param cpuType         CvCpuType: 1 S7-200, 3 S7-300/400 written in whole
 *                        words only, any other value S7-300/400
 * \param retries         how often a failed connection or request is tried
 *                        again, 0 .. 10 (default 2); a request ends within
 *                        (retries + 1) x timeoutMs
 * \param scanIntervalMs  ms at least between two scans for cyclic items
 *                        whose refresh time has passed, 0 .. 3600000
 *                        (default 10)
 * \param text            free text kept with the link and not used by it;
 *                        copied, null counts as empty
 * \return 1, or 0 for a link index out of range
 * \ingroup links
 */
CV_API int32_t CV_CALL SetLinkParam(int32_t link, int32_t linkKind, int32_t busSpeed,
                                    int32_t plcAddress, int32_t localAddress, int32_t rack,
                                    int32_t slot, int32_t cpuType, int32_t retries,
                                    int32_t scanIntervalMs, const char* text);
/**
 * \brief Opens a link: it connects and exchanges its items in the background.
 *
 * Indexes the items added so far, clears their error counts and the link's
 * failure record, drops a connection it holds and starts the link's threads;
 * it returns without waiting for the connection (IsConnected tells). On an
 * open link it does the same, so that new items and settings take effect.
 * An open link reads and writes its items several to a request, as many as
 * the PDU granted by the PLC holds and at most 20; queued writes and waiting
 * on-demand calls go first. An item the PLC refuses fails alone: a range of
 * several items that is refused is read or written again item by item before
 * any of them counts an error. An item's value is decoded from its own bytes
 * only. Writes to the same bytes reach the PLC in the order they were stored,
 * so the PLC keeps the value stored last; a timer or counter write goes alone
 * or last in its request. A reply that answers only some items of a request
 * settles those (a write it answered is never sent again); the rest go again
 * in smaller requests. A PLC that refuses a request of several items gets
 * fewer (half, or as many as it answered) until a run of 16 good requests;
 * one that refuses three times in a row keeps the lower count until the next
 * connection. Each change is journaled once. Its threads sleep while nothing
 * is due; on Windows the DLL holds a 1 ms timer resolution while at least one
 * link is open.
 *
 * \param link  the link's index, 0 .. LinkCount() - 1
 * \return 1, or 0 for a link index out of range or when its threads could
 *         not be started
 * \ingroup links
 */
CV_API int32_t CV_CALL OpenLink(int32_t link);
/**
 * \brief Closes a link: its threads end and its connection is dropped.
 *
 * A transfer under way stops at its next check (over a serial line, MPI or
 * PPI, CloseLink waits for it, at most its time-out, before it hangs up, so
 * that one thread at a time uses the port). Items and settings are kept;
 * OpenLink opens the link again. Afterwards item reads give the last values,
 * waiting item calls return 0 within the link's time-out, and direct
 * requests return CV_ERR_NO_EXCHANGE until OpenLink. A closed link may be
 * closed again.
 *
 * \param link  the link's index, 0 .. LinkCount() - 1
 * \return 1, or 0 for a link index out of range
 * \ingroup links
 */
CV_API int32_t CV_CALL CloseLink(int32_t link);
/**
 * \brief Tells whether a link is open (OpenLink called, CloseLink not since).
 *
 * Open is not connected: see IsConnected. Returns at once.
 *
 * \param link  the link's index, 0 .. LinkCount() - 1
 * \return 1 while the link is open, 0 when it is closed or the index is out
 *         of range
 * \ingroup links
 */
CV_API int32_t CV_CALL LinkOpened(int32_t link);
/**
 * \brief Tells whether a link's connection to the PLC is up.
 *
 * Returns at once with the connection's present state; a closed link is not
 * connected.
 *
 * \param link  the link's index, 0 .. LinkCount() - 1
 * \return 1 while connected, 0 when not or the index is out of range
 * \ingroup links
 */
CV_API CvBool CV_CALL IsConnected(int32_t link);
/**
 * \brief Tells whether a link is online: exchanging with the PLC.
 *
 * 1 only while the link is online and its connection is up; a lost
 * connection or CloseLink makes it 0. Returns at once.
 *
 * \param link  the link's index, 0 .. LinkCount() - 1
 * \return 1 while online, 0 when not or the index is out of range
 * \ingroup links
 */
CV_API CvBool CV_CALL IsOnLine(int32_t link);
/**
 * \brief Gives the progress of the link's current pass over its items.
 *
 * How far the exchange thread has come in its current pass over the link's
 * items (0 again at the start of each pass): a progress figure, not a
 * success rate. Returns at once.
 *
 * \param link  the link's index, 0 .. LinkCount() - 1
 * \return 0 .. 100 percent, 0 for a link index out of range
 * \ingroup links
 */
CV_API int32_t CV_CALL ReadWritePercent(int32_t link);
/**
 * \brief Gives how long the link's last exchange step took.
 *
 * An idle link takes no steps and keeps the last value. Returns at once.
 *
 * \param link  the link's index, 0 .. LinkCount() - 1
 * \return milliseconds of the last exchange step, 0 before the first one
 *         and for a link index out of range
 * \ingroup links
 */
CV_API int32_t CV_CALL LinkTime(int32_t link);

/**
 * \brief Registers an item: a PLC address that the link reads and writes.
 *
 * The item's value starts as 0 (an empty string). An item added while its
 * link is open is served only after the link's next OpenLink (the item index
 * is rebuilt there); until then its calls see it as registered but never
 * read. Waits for item calls in progress; any thread may call it.
 *
 * \param link        the link's index, 0 .. LinkCount() - 1
 * \param id          the item's identifier; item calls find it over all
 *                    links in index order, so keep it unique
 * \param area        CvArea: 0 inputs, 1 outputs, 2 flags, 3 data block,
 *                    4 counters, 5 timers, 6 and 7 S7-200 analog inputs and
 *                    outputs, or a raw S7 area code 0 .. 255
 * \param dbNumber    the data block's number for area 3, 0 .. 65535
 * \param start       the first byte (timers and counters: the first number)
 * \param bit         the bit 0 .. 7 of a type 11 item (larger values count
 *                    as 7)
 * \param firstText   free text kept with the item (at most 255 characters)
 *                    and not used by the library; null counts as empty
 * \param type        CvItemType: 1, 2 byte; 3, 4, 8, 9 16-bit; 5, 6, 7
 *                    32-bit; 10 S7 string; 11 bit; 12 raw bytes
 * \param length      the capacity of a type 10 string, 1 .. 1022, or the
 *                    size of a type 12 block, 1 .. 1024 (clamped to these);
 *                    other types ignore it
 * \param mode        CvMode: 1 cyclic read/write, 2 on-demand read/write
 *                    (calls wait for the transfer), 3 cyclic read only,
 *                    4 on-demand read only
 * \param scanClass   for cyclic items: class k is scanned about half as
 *                    often as class k - 1 (0 the most often)
 * \param page        the page the item is exchanged on; 0 on every page (see
 *                    SetCurrentPage)
 * \param refreshMs   for cyclic items: ms after which the item is read again
 * \param secondText  a second free text, as firstText
 * \return 1 when added; 0 for a link index out of range, an id already in
 *         the link's index (items indexed at its last OpenLink), an unknown
 *         type, an address that one
 *         request cannot carry (see the direct requests) and, on timers,
 *         counters and the S7-200 analog areas, an item that is no whole
 *         number of two-byte elements (types 1, 2, 11, odd string
 *         capacities, odd block lengths)
 * \ingroup links
 */
CV_API CvBool CV_CALL AddItem(int32_t link, uint32_t id, int32_t area, int32_t dbNumber,
                              int32_t start, uint8_t bit, const char* firstText, int32_t type,
                              uint16_t length, int32_t mode, uint8_t scanClass, int16_t page,
                              uint16_t refreshMs, const char* secondText);
/**
 * \brief Removes every item of a link.
 *
 * Item calls waiting for one of its items return 0 at once; later calls no
 * longer find them. Works on an open link too. Waits for item calls in
 * progress; any thread may call it.
 *
 * \param link  the link's index, 0 .. LinkCount() - 1
 * \return 1, or 0 for a link index out of range
 * \ingroup links
 */
CV_API int32_t CV_CALL ClearItems(int32_t link);
/**
 * \brief Gives the text of a result code.
 *
 * Copies the text of a result code (a CvResult of a direct request or of
 * GetErrorCode), with its terminating zero, into text. Every link has the
 * same texts; a code without a text of its own (CV_ERR_BAD_RECORD among them)
 * gives "undefined message". Returns at once; a null text copies nothing.
 *
 * \param link  the link's index, 0 .. LinkCount() - 1
 * \param code  the result code
 * \param text  the caller's buffer; 40 bytes suffice for every text
 * \return 1, or 0 for a link index out of range (text untouched)
 * \ingroup diagnostics
 */
CV_API int32_t CV_CALL GetErrorString(int32_t link, int32_t code, char* text);

/* ---- Item calls (offered to every link in index order) ------------------
 * BEWARE: a cyclic item's read call (modes 1 and 3) returns 1 with the
 * value 0 (or an empty string) before the PLC ever answered for it: the call
 * reports that the item exists, not that its value is real. Tell a value the
 * PLC sent by GetUpdated (1 once a transfer of the item succeeded) or by the
 * item's state (3 after its last transfer succeeded); after a lost
 * connection the value is the last one read.
 * Mode 2 writes return 1 once the PLC took a transfer carrying the value (or
 * a newer one of the item); 0 when that write was given up, the item was
 * removed or the link's time-out passed (the value then stays queued).
 * Mode 2 and 4 reads wait for a read that starts after the call (after a
 * queued write of the item) and return 1 only with what the PLC sent.
 * Waiting calls hold no lock: AddItem, ClearItems, OpenLink and LinkCount do
 * not wait for them beyond about the link's time-out. Item calls from several
 * threads do not block one another; only AddItem, ClearItems, OpenLink and
 * LinkCount wait for item calls in progress.
 * Common rules: an item call finds an item by its id among the items its
 * link indexed at its last OpenLink (not found: 0); a call wider than the
 * item is refused (0); writes to items of modes 3 and 4 are refused (0); a
 * stored write clears the item's error count and code and sets its state to
 * 2; mode 1 writes return 1 at once. A cyclic read returns 0 while the item's
 * error code is set (its last transfer failed). A typed read that fails
 * leaves 0 in its output (ReadString leaves the buffer untouched). */

/**
 * \brief Writes one byte to an item (types 1 and 2).
 *
 * Mode 1 queues the write and returns at once; mode 2 waits, at most the
 * link's time-out, until the PLC took it.
 *
 * \param id     the item's identifier
 * \param value  the byte, 0 .. 255
 * \return 1 when stored (mode 2: taken by the PLC); 0 for an unknown item, a
 *         read-only mode, or a mode 2 write given up or timed out
 * \ingroup items
 */
CV_API CvBool CV_CALL WriteByte(uint32_t id, uint8_t value);
/**
 * \brief Reads one byte of an item (types 1 and 2).
 *
 * Modes 1 and 3 return the value last read at once; modes 2 and 4 wait, at
 * most the link's time-out, for a fresh read.
 *
 * \param id     the item's identifier
 * \param value  receives the byte; 0 when the call fails; must not be null
 * \return 1 with the value; 0 for an unknown item, a null value, a cyclic item
 *         whose last transfer failed, or a mode 2 or 4 read that failed or
 *         timed out
 * \ingroup items
 */
CV_API CvBool CV_CALL ReadByte(uint32_t id, uint8_t* value);
/**
 * \brief Writes a 16-bit value to an item (types 3 and 4).
 *
 * Sent big-endian, as the PLC stores words. Mode 1 returns at once; mode 2
 * waits, at most the link's time-out, until the PLC took it.
 *
 * \param id     the item's identifier
 * \param value  the 16 bits; a WORD's 0 .. 65535 passes as its int16_t bits
 * \return 1 when stored (mode 2: taken by the PLC); 0 for an unknown item, an
 *         item narrower than 2 bytes, a read-only mode, or a mode 2 write
 *         given up or timed out
 * \ingroup items
 */
CV_API CvBool CV_CALL WriteWord(uint32_t id, int16_t value);
/**
 * \brief Reads a 16-bit value of an item (types 3 and 4).
 *
 * Modes 1 and 3 return at once; modes 2 and 4 wait, at most the link's
 * time-out, for a fresh read.
 *
 * \param id     the item's identifier
 * \param value  receives the 16 bits (read a WORD as uint16_t); 0 when the
 *               call fails; must not be null
 * \return 1 with the value; 0 for an unknown item, a null value, an item
 *         narrower than 2 bytes, a cyclic item whose last transfer failed, or
 *         a mode 2 or 4 read that failed or timed out
 * \ingroup items
 */
CV_API CvBool CV_CALL ReadWord(uint32_t id, int16_t* value);
/**
 * \brief Writes a 32-bit value to an item (types 5 and 6).
 *
 * Sent big-endian. Mode 1 returns at once; mode 2 waits, at most the link's
 * time-out, until the PLC took it.
 *
 * \param id     the item's identifier
 * \param value  the 32 bits; a DWORD passes as its int32_t bits
 * \return 1 when stored (mode 2: taken by the PLC); 0 for an unknown item, an
 *         item narrower than 4 bytes, a read-only mode, or a mode 2 write
 *         given up or timed out
 * \ingroup items
 */
CV_API CvBool CV_CALL WriteDWord(uint32_t id, int32_t value);
/**
 * \brief Reads a 32-bit value of an item (types 5 and 6).
 *
 * Modes 1 and 3 return at once; modes 2 and 4 wait, at most the link's
 * time-out, for a fresh read.
 *
 * \param id     the item's identifier
 * \param value  receives the 32 bits (read a DWORD as uint32_t); 0 when the
 *               call fails; must not be null
 * \return 1 with the value; 0 for an unknown item, a null value, an item
 *         narrower than 4 bytes, a cyclic item whose last transfer failed, or
 *         a mode 2 or 4 read that failed or timed out
 * \ingroup items
 */
CV_API CvBool CV_CALL ReadDWord(uint32_t id, int32_t* value);
/**
 * \brief Writes one bit to an item (type 11).
 *
 * Only the item's bit changes in the PLC; the other bits of its byte stay
 * untouched. Mode 1 returns at once; mode 2 waits, at most the link's
 * time-out, until the PLC took it.
 *
 * \param id     the item's identifier
 * \param value  0 clears the bit, any other value sets it
 * \return 1 when stored (mode 2: taken by the PLC); 0 for an unknown item, a
 *         read-only mode, or a mode 2 write given up or timed out
 * \ingroup items
 */
CV_API CvBool CV_CALL WriteBool(uint32_t id, uint8_t value);
/**
 * \brief Reads one bit of an item (type 11).
 *
 * Modes 1 and 3 return at once; modes 2 and 4 wait, at most the link's
 * time-out, for a fresh read.
 *
 * \param id     the item's identifier
 * \param value  receives 0 or 1; 0 when the call fails; must not be null
 * \return 1 with the value; 0 for an unknown item, a null value, a cyclic item
 *         whose last transfer failed, or a mode 2 or 4 read that failed or
 *         timed out
 * \ingroup items
 */
CV_API CvBool CV_CALL ReadBool(uint32_t id, uint8_t* value);
/**
 * \brief Writes an IEEE single to an item (type 7).
 *
 * Mode 1 returns at once; mode 2 waits, at most the link's time-out, until
 * the PLC took it.
 *
 * \param id     the item's identifier
 * \param value  the number, any IEEE single
 * \return 1 when stored (mode 2: taken by the PLC); 0 for an unknown item, an
 *         item narrower than 4 bytes, a read-only mode, or a mode 2 write
 *         given up or timed out
 * \ingroup items
 */
CV_API CvBool CV_CALL WriteReal(uint32_t id, float value);
/**
 * \brief Reads an IEEE single of an item (type 7).
 *
 * Modes 1 and 3 return at once; modes 2 and 4 wait, at most the link's
 * time-out, for a fresh read.
 *
 * \param id     the item's identifier
 * \param value  receives the number; 0 when the call fails; must not be null
 * \return 1 with the value; 0 for an unknown item, a null value, an item
 *         narrower than 4 bytes, a cyclic item whose last transfer failed, or
 *         a mode 2 or 4 read that failed or timed out
 * \ingroup items
 */
CV_API CvBool CV_CALL ReadReal(uint32_t id, float* value);
/**
 * \brief Writes a timer value, given in seconds, to an item (type 8).
 *
 * The seconds become an S5TIME word as SecondsToS5Time makes it: three BCD
 * digits with the finest time base that holds them. Mode 1 returns at once;
 * mode 2 waits, at most the link's time-out, until the PLC took it.
 *
 * \param id       the item's identifier
 * \param seconds  0 .. 9990 s; a negative value gives 0, a larger one (or
 *                 not a number) the largest S5TIME
 * \return 1 when stored (mode 2: taken by the PLC); 0 for an unknown item, an
 *         item narrower than 2 bytes, a read-only mode, or a mode 2 write
 *         given up or timed out
 * \ingroup items
 */
CV_API CvBool CV_CALL WriteTimer(uint32_t id, float seconds);
/**
 * \brief Reads a timer value of an item (type 8) in seconds.
 *
 * The item's S5TIME word converted as S5TimeToSeconds does. Modes 1 and 3
 * return at once; modes 2 and 4 wait, at most the link's time-out, for a
 * fresh read.
 *
 * \param id       the item's identifier
 * \param seconds  receives the time in seconds, 0 .. 9990; 0 when the call
 *                 fails; must not be null
 * \return 1 with the value; 0 for an unknown item, a null seconds, an item
 *         narrower than 2 bytes, a cyclic item whose last transfer failed, or
 *         a mode 2 or 4 read that failed or timed out
 * \ingroup items
 */
CV_API CvBool CV_CALL ReadTimer(uint32_t id, float* seconds);
/**
 * \brief Writes a counter value to an item (type 9).
 *
 * The value becomes the counter word's three BCD digits. Mode 1 returns at
 * once; mode 2 waits, at most the link's time-out, until the PLC took it.
 *
 * \param id     the item's identifier
 * \param value  0 .. 999; taken as unsigned 16 bits, so a negative value or
 *               one above 999 writes 999
 * \return 1 when stored (mode 2: taken by the PLC); 0 for an unknown item, an
 *         item narrower than 2 bytes, a read-only mode, or a mode 2 write
 *         given up or timed out
 * \ingroup items
 */
CV_API CvBool CV_CALL WriteCounter(uint32_t id, int16_t value);
/**
 * \brief Reads a counter value of an item (type 9).
 *
 * The three BCD digits of the counter word as a number. Modes 1 and 3 return
 * at once; modes 2 and 4 wait, at most the link's time-out, for a fresh read.
 *
 * \param id     the item's identifier
 * \param value  receives 0 .. 999; 0 when the call fails; must not be null
 * \return 1 with the value; 0 for an unknown item, a null value, an item
 *         narrower than 2 bytes, a cyclic item whose last transfer failed, or
 *         a mode 2 or 4 read that failed or timed out
 * \ingroup items
 */
CV_API CvBool CV_CALL ReadCounter(uint32_t id, int16_t* value);
/**
 * \brief Writes a text to a string item (type 10).
 *
 * The text is copied and cut to the item's capacity (AddItem length). Mode 1
 * returns at once; mode 2 waits, at most the link's time-out, until the PLC
 * took it.
 *
 * \param id    the item's identifier
 * \param text  zero-terminated text; null counts as empty
 * \return 1 when stored (mode 2: taken by the PLC); 0 for an unknown item, a
 *         read-only mode, or a mode 2 write given up or timed out
 * \ingroup items
 */
CV_API CvBool CV_CALL WriteString(uint32_t id, const char* text);
/**
 * \brief Reads the text of a string item (type 10).
 *
 * Copies the item's characters without a terminating zero (nothing for an
 * empty text, nothing when the call fails): clear the buffer first to get a
 * zero-terminated string. Modes 1 and 3 return at once; modes 2 and 4 wait,
 * at most the link's time-out, for a fresh read.
 *
 * \param id    the item's identifier
 * \param text  the caller's buffer; it must hold the item's capacity (at
 *              most 1022 characters); must not be null
 * \return 1 with the text; 0 for an unknown item, a null text, a cyclic item
 *         whose last transfer failed, or a mode 2 or 4 read that failed or
 *         timed out
 * \ingroup items
 */
CV_API CvBool CV_CALL ReadString(uint32_t id, char* text);
/**
 * \brief Writes raw bytes to an item (type 12).
 *
 * The first count bytes of the item take buffer's bytes, in order; bytes
 * beyond the item's size are ignored, and with fewer the rest of the item
 * keeps its value. Mode 1 returns at once; mode 2 waits, at most the link's
 * time-out, until the PLC took it.
 *
 * \param id      the item's identifier
 * \param buffer  the bytes; may be null only when count is 0
 * \param count   the number of bytes, 0 .. 65535 (at most the item's size
 *                is used)
 * \return 1 when stored (mode 2: taken by the PLC); 0 for an unknown item, a
 *         null buffer with count above 0, a read-only mode, or a mode 2 write
 *         given up or timed out
 * \ingroup items
 */
CV_API CvBool CV_CALL WriteAny(uint32_t id, const void* buffer, uint16_t count);
/**
 * \brief Reads raw bytes of an item (type 12).
 *
 * Clears count bytes of buffer, then copies the item's first bytes, at most
 * count and at most the item's size. Modes 1 and 3 return at once; modes 2
 * and 4 wait, at most the link's time-out, for a fresh read.
 *
 * \param id      the item's identifier
 * \param buffer  receives the bytes; may be null only when count is 0
 * \param count   the buffer's size in bytes, 0 .. 65535
 * \return 1 with the bytes; 0 for an unknown item, a null buffer with count
 *         above 0, a cyclic item whose last transfer failed, or a mode 2 or 4
 *         read that failed or timed out
 * \ingroup items
 */
CV_API CvBool CV_CALL ReadAny(uint32_t id, void* buffer, uint16_t count);
/**
 * \brief Gives an item's state.
 *
 * Returns at once.
 *
 * \param id     the item's identifier
 * \param state  receives the CvItemState: 0 idle (also an item that gave up,
 *               GetErrorCode says why), 1 read wanted, 2 write wanted or
 *               under way, 3 last transfer succeeded; or a value SetStatus
 *               stored outside 0..3. 0 when the call fails; must not be null
 * \return 1 with the state; 0 for an unknown item or a null state
 * \ingroup items
 */
CV_API CvBool CV_CALL GetStatus(uint32_t id, int32_t* state);
/**
 * \brief Sets an item's state: asks for a read or a write, or stops it.
 *
 * Returns at once; a call waiting for a read of the item looks again.
 *
 * \param id     the item's identifier
 * \param state  1 asks for a read (and re-arms an item that gave up after
 *               failures: its error count and code are cleared); 0 stops
 *               the item; 3 marks it done; 2 queues a write of the value the
 *               item holds. A state outside 0..3 is stored and keeps the item
 *               out of every exchange until it is set again.
 * \return 1 when set; 0, changing nothing, for an unknown item and while a
 *         write of the item is queued
 * \ingroup items
 */
CV_API CvBool CV_CALL SetStatus(uint32_t id, int32_t state);
/**
 * \brief Gives how many transfers of an item failed in a row.
 *
 * The count grows with each failed transfer; at 4, or at once for a code the
 * PLC gives for the item (1..255), the item gives up (state 0). A successful
 * transfer, a stored write, SetStatus 1 and OpenLink clear it. Returns at
 * once.
 *
 * \param id     the item's identifier
 * \param count  receives the count, 0 .. 65535; 0 when the call fails; must
 *               not be null
 * \return 1 with the count; 0 for an unknown item or a null count
 * \ingroup items
 */
CV_API CvBool CV_CALL GetErrorCount(uint32_t id, uint16_t* count);
/**
 * \brief Gives the result code of an item's last failed transfer.
 *
 * A successful transfer, a stored write and SetStatus 1 clear it to 0.
 * GetErrorString gives its text. Returns at once.
 *
 * \param id    the item's identifier
 * \param code  receives the CvResult: 0, a PLC item code 1..255, a library
 *              code 1000..1008, or a PLC error class x 256 + code (0x8000
 *              and above); 0 when the call fails; must not be null
 * \return 1 with the code; 0 for an unknown item or a null code
 * \ingroup items
 */
CV_API CvBool CV_CALL GetErrorCode(uint32_t id, int32_t* code);
/**
 * \brief Tells whether an item's value came from the PLC.
 *
 * 1 once a transfer of the item succeeded (a read, or a write the PLC took);
 * 0 for a fresh item and again when the item's page becomes current
 * (SetCurrentPage), until its next successful transfer. Returns at once.
 *
 * \param id       the item's identifier
 * \param updated  receives 0 or 1; 0 when the call fails; must not be null
 * \return 1 with the flag; 0 for an unknown item or a null updated
 * \ingroup items
 */
CV_API CvBool CV_CALL GetUpdated(uint32_t id, uint8_t* updated);

/* ---- Direct requests (0, -1 for a bad link, or an error code) -----------
 * Areas: 0 inputs, 1 outputs, 2 flags, 3 data block, 4 counters, 5 timers, or
 * a raw S7 area code (0..255). `amount` counts bytes on every area (bits for
 * ReadBits/WriteBits); timers, counters and the S7-200 analog areas 6 and 7
 * take whole two-byte elements, and `start` of a timer or counter is its
 * number. Refused before anything is sent: an amount that does not fit one
 * request or is no whole number of elements (0x8500); an address one request
 * cannot carry (5): DB number outside 0..65535, negative start, start + amount
 * beyond 2^21 bytes (2^24 bits, 2^24 timers or counters).
 * No C++ exception leaves the library: an internal failure (memory, threads)
 * gives 0 from link and item calls and 1000 from direct requests.
 * Each request carries its own PDU reference and takes only its own reply; a
 * stream out of step is closed and the request retried on a new connection.
 * A request, reconnection included, ends within (retries + 1) x timeoutMs plus
 * a few ms (WriteWordMask: two requests). A request made while the link's own
 * connection attempt is under way shares that attempt's outcome and ends
 * within the same bound: it waits for the attempt and goes on over the
 * connection it made, or, when it failed, returns 1000 (ReadDBLength and the
 * clock -1) with no attempt of its own. A request that meets a reset closes
 * the connection (IsConnected/IsOnLine 0); the next one reconnects. After
 * CloseLink, requests return 1000 (ReadDBLength and the clock -1) until
 * OpenLink. ReadPLCTime with a null record gives 1006 unsent. */

/**
 * \brief Reads a block of bytes from a PLC area into buffer, as one request.
 *
 * Blocks the calling thread until the reply, at most (retries + 1) x timeoutMs
 * plus a few ms, reconnecting on the way when the connection is down. Any
 * thread may call it once the link is opened; requests of one link go one at a
 * time. The bytes land as the PLC stores them (big-endian): read them with
 * the value conversions (GetWord, GetFloat ...). Never fills more than amount
 * bytes. After CloseLink it returns CV_ERR_NO_EXCHANGE at once until OpenLink.
 *
 * \param link      the link's index, 0 .. LinkCount() - 1
 * \param area      a CvArea (0 inputs, 1 outputs, 2 flags, 3 data block,
 *                  4 counters, 5 timers, 6 and 7 S7-200 analog) or a raw S7
 *                  area code 0..255
 * \param dbNumber  the data block's number, 0..65535 (area 3; ignored by the
 *                  other areas)
 * \param start     the first byte, 0 or more; on timers and counters the
 *                  first timer's or counter's number
 * \param amount    bytes to read, 1 or more: on areas 4 to 7 an even number
 *                  (two bytes per element); start + amount at most 2^21, and
 *                  the reply must fit the PDU the PLC granted, less 18
 *                  bytes (222 of the usual 240)
 * \param buffer    receives amount bytes
 * \return CV_OK (0); CV_BAD_LINK (-1) for a link index out of range;
 *         CV_ERR_PDU_SIZE (0x8500) unsent for an amount of 0 or less, one that
 *         does not fit one request, or no whole number of elements;
 *         CV_ITEM_ADDRESS_OUT_OF_RANGE (5) unsent for an address one request
 *         cannot carry; the PLC's item code (1 .. 255, e.g. 5 or 10) or error
 *         word (0x8000 and above) when it refuses; CV_ERR_NO_EXCHANGE (1000)
 *         without a connection, after CloseLink, or for an internal failure;
 *         CV_ERR_NO_DATA, CV_ERR_SHORT_PACKET, CV_ERR_TIMEOUT and the other
 *         transfer codes of CvResult when the transfer fails
 * \ingroup direct
 */
CV_API int32_t CV_CALL ReadBytes(int32_t link, int32_t area, int32_t dbNumber, int32_t start,
                                 int32_t amount, void* buffer);
/**
 * \brief Reads single bits from a PLC area, one byte of buffer per bit.
 *
 * start is a bit address: byte x 8 + bit (DB1.DBX10.3 is start 83; start 15
 * is bit 7 of byte 1); amount counts bits; each bit read lands in one byte of
 * buffer (0 or 1). Blocking, threads, time bound and a closed link as for
 * ReadBytes.
 *
 * \param link      the link's index, 0 .. LinkCount() - 1
 * \param area      a CvArea or a raw S7 area code 0..255
 * \param dbNumber  the data block's number, 0..65535 (area 3)
 * \param start     the first bit's address, byte x 8 + bit, 0 .. 2^24 - 1
 * \param amount    bits to read, 1 or more, within one request
 *                  (start + amount at most 2^24)
 * \param buffer    receives amount bytes, each 0 or 1
 * \return CV_OK (0); CV_BAD_LINK (-1) for a link index out of range;
 *         CV_ERR_PDU_SIZE (0x8500) or CV_ITEM_ADDRESS_OUT_OF_RANGE (5) unsent
 *         for an amount or address one request cannot carry; the PLC's item
 *         code or error word; CV_ERR_NO_EXCHANGE (1000) without a connection
 *         or after CloseLink; the transfer codes of CvResult
 * \ingroup direct
 */
CV_API int32_t CV_CALL ReadBits(int32_t link, int32_t area, int32_t dbNumber, int32_t start,
                                int32_t amount, void* buffer);
/**
 * \brief Writes a block of bytes from buffer into a PLC area, as one request.
 *
 * The bytes go as they are: put values in PLC order (big-endian) with the
 * value conversions (SetWord, SetFloat ...). Returns when the PLC confirmed
 * the write or the request failed, within (retries + 1) x timeoutMs plus a
 * few ms. With cpuType CV_CPU_WORD_WRITES an odd start or amount is widened
 * to whole words by reading the neighbour byte first. Blocking, threads and a
 * closed link as for ReadBytes.
 *
 * \param link      the link's index, 0 .. LinkCount() - 1
 * \param area      a CvArea or a raw S7 area code 0..255
 * \param dbNumber  the data block's number, 0..65535 (area 3)
 * \param start     the first byte, 0 or more; on timers and counters the
 *                  first timer's or counter's number
 * \param amount    bytes to write, 1 or more: on areas 4 to 7 an even number;
 *                  start + amount at most 2^21, and the request must fit the
 *                  PDU the PLC granted (PDU size - 28 bytes: 212 of the
 *                  usual 240, an odd amount one byte less)
 * \param buffer    amount bytes to write; null is refused with 0x8500
 * \return CV_OK (0) once the PLC confirmed; CV_BAD_LINK (-1) for a link index
 *         out of range; CV_ERR_PDU_SIZE (0x8500) unsent for a null buffer or
 *         an amount one request cannot carry; CV_ITEM_ADDRESS_OUT_OF_RANGE (5)
 *         unsent for an address one request cannot carry; the PLC's item code
 *         (e.g. 5 address out of range, 7 size mismatch) or error word;
 *         CV_ERR_NO_EXCHANGE (1000) without a connection or after CloseLink;
 *         the transfer codes of CvResult
 * \ingroup direct
 */
CV_API int32_t CV_CALL WriteBytes(int32_t link, int32_t area, int32_t dbNumber, int32_t start,
                                  int32_t amount, const void* buffer);
/**
 * \brief Writes single bits into a PLC area, one byte of buffer per bit.
 *
 * start is a bit address (byte x 8 + bit) and amount counts bits; buffer holds
 * one byte per bit, 0 or 1. The other bits of the bytes stay untouched (with
 * cpuType CV_CPU_WORD_WRITES by read-modify-write of their word).
 * Blocking, threads, time bound and a closed link as for ReadBytes.
 *
 * \param link      the link's index, 0 .. LinkCount() - 1
 * \param area      a CvArea or a raw S7 area code 0..255
 * \param dbNumber  the data block's number, 0..65535 (area 3)
 * \param start     the first bit's address, byte x 8 + bit, 0 .. 2^24 - 1
 * \param amount    bits to write, 1 or more, within one request
 *                  (start + amount at most 2^24)
 * \param buffer    amount bytes, each 0 or 1; null is refused with 0x8500
 * \return CV_OK (0) once the PLC confirmed; CV_BAD_LINK (-1) for a link index
 *         out of range; CV_ERR_PDU_SIZE (0x8500) or
 *         CV_ITEM_ADDRESS_OUT_OF_RANGE (5) unsent as for WriteBytes; the PLC's
 *         item code or error word;
 *         CV_ERR_NO_EXCHANGE (1000) without a connection or after CloseLink;
 *         the transfer codes of CvResult
 * \ingroup direct
 */
CV_API int32_t CV_CALL WriteBits(int32_t link, int32_t area, int32_t dbNumber, int32_t start,
                                 int32_t amount, const void* buffer);
/**
 * \brief ANDs or ORs a mask into one 16-bit word of the PLC: a read, then a write.
 *
 * Two requests, a read and a write, with no other request of the link between
 * them; ends within twice the bound of one request, 2 x (retries + 1) x
 * timeoutMs plus a few ms. A failed read is returned and nothing is written.
 * On a timer or counter it changes that one element. Blocking, threads and a
 * closed link as for ReadBytes.
 *
 * \param link       the link's index, 0 .. LinkCount() - 1
 * \param area       a CvArea or a raw S7 area code 0..255
 * \param dbNumber   the data block's number, 0..65535 (area 3)
 * \param start      the word's first byte (on timers and counters its number)
 * \param operation  CV_MASK_AND (0) or CV_MASK_OR (1); any other value writes
 *                   the word back unchanged
 * \param mask       the mask, a host number (0x0001 ORed into 0x1234 leaves
 *                   0x1235)
 * \return CV_OK (0); CV_BAD_LINK (-1) for a link index out of range;
 *         CV_ITEM_ADDRESS_OUT_OF_RANGE (5) unsent for an address one request
 *         cannot carry; else the first failing request's code as for
 *         ReadBytes and WriteBytes
 * \ingroup direct
 */
CV_API int32_t CV_CALL WriteWordMask(int32_t link, int32_t area, int32_t dbNumber, int32_t start,
                                     int32_t operation, uint16_t mask);
/**
 * \brief Asks the PLC for the length of a data block.
 *
 * *length receives the block's length in bytes as 16 bits: read it as
 * unsigned (uint16_t), since a data block may hold up to 65535 bytes. On any
 * failure *length is left untouched. One request, blocking as ReadBytes.
 * Unlike the area requests it returns -1, not 1000, when no connection could
 * be made or after CloseLink.
 *
 * \param link      the link's index, 0 .. LinkCount() - 1
 * \param length    receives the length in bytes (read as uint16_t); may be
 *                  null, then the request is made and nothing stored
 * \param dbNumber  the data block's number, 0..99999
 * \return CV_OK (0); -1 for a link index out of range, without a connection
 *         or after CloseLink; CV_ERR_BAD_RECORD (1006) for a dbNumber outside
 *         0..99999 (unsent) or a reply that is no block record; the PLC's
 *         error word when the block does not exist (e.g. 0x810A object does
 *         not exist) or other codes of CvResult
 * \ingroup direct
 */
CV_API int32_t CV_CALL ReadDBLength(int32_t link, int16_t* length, int32_t dbNumber);
/**
 * \brief Reads the PLC's clock into a date-time record.
 *
 * The PLC sends local time as it keeps it, with years 1984..2037 and
 * milliseconds; fields out of range are clamped (see PLCTimeToSystemTime).
 * One request, blocking as ReadBytes. Returns -1, not 1000, when no
 * connection could be made or after CloseLink.
 *
 * \param link      the link's index, 0 .. LinkCount() - 1
 * \param dateTime  receives the PLC's date and time; null is refused with
 *                  CV_ERR_BAD_RECORD (1006) before anything is sent
 * \return CV_OK (0); -1 for a link index out of range, without a connection
 *         or after CloseLink; CV_ERR_BAD_RECORD (1006) for a null record or a
 *         reply that is no clock record; CV_ERR_NO_DATA (1001) for a reply
 *         without values; the PLC's error word or other codes of CvResult.
 *         On a failure the record is left untouched.
 * \ingroup direct
 */
CV_API int32_t CV_CALL ReadPLCTime(int32_t link, CvSystemTime* dateTime);
/**
 * \brief Sets the PLC's clock from a date-time record.
 *
 * wYear must lie within 1984..2037, the years the PLC clock holds; a record
 * outside is refused unsent, never written with a made-up year. Milliseconds
 * go to the PLC to the millisecond; wDayOfWeek (0 = Sunday) is sent as the
 * PLC's weekday. One request, blocking as ReadBytes. Returns -1, not 1000,
 * when no connection could be made or after CloseLink.
 *
 * \param link      the link's index, 0 .. LinkCount() - 1
 * \param dateTime  the date and time to set, local time of the PLC
 * \return CV_OK (0) once the PLC confirmed; -1 for a link index out of range,
 *         without a connection or after CloseLink; CV_ERR_BAD_RECORD (1006)
 *         unsent for a null record or a year outside 1984..2037; the PLC's
 *         error word or other codes of CvResult
 * \ingroup direct
 */
CV_API int32_t CV_CALL WritePLCTime(int32_t link, const CvSystemTime* dateTime);

/* ---- Value conversions (big-endian PLC data at Buffer[Pos]) -------------
 * They touch no link: any thread may call them at any time, also with no link,
 * and they return at once. Pos and Buffer are not checked (GetString and
 * SetString excepted): the bytes used must lie inside the caller's buffer. */

/**
 * \brief Reads the byte at Buffer[Pos].
 *
 * \param Pos     the byte's offset in Buffer, 0 or more
 * \param Buffer  PLC data, e.g. as ReadBytes filled it
 * \return the byte, 0..255
 * \ingroup conversions
 */
CV_API CvU8 CV_CALL GetByte(int32_t Pos, const void* Buffer);
/**
 * \brief Reads the big-endian 16-bit word at Buffer[Pos] (the S7 WORD).
 *
 * For the signed S7 INT cast the result to int16_t.
 *
 * \param Pos     offset of the word's high byte in Buffer, 0 or more
 * \param Buffer  PLC data, at least Pos + 2 bytes
 * \return the word, 0..65535
 * \ingroup conversions
 */
CV_API CvU16 CV_CALL GetWord(int32_t Pos, const void* Buffer);
/**
 * \brief Reads the big-endian 32-bit double word at Buffer[Pos] (the S7 DWORD).
 *
 * \param Pos     offset of the double word's highest byte, 0 or more
 * \param Buffer  PLC data, at least Pos + 4 bytes
 * \return the double word, 0 .. 4294967295
 * \ingroup conversions
 */
CV_API uint32_t CV_CALL GetDWord(int32_t Pos, const void* Buffer);
/**
 * \brief Reads the big-endian signed 32-bit value at Buffer[Pos] (the S7 DINT).
 *
 * GetInteger/SetInteger: a signed 32-bit value (the S7 DINT), four bytes,
 * not the 16-bit S7 INT (read that with GetWord and a cast to int16_t).
 *
 * \param Pos     offset of the value's highest byte, 0 or more
 * \param Buffer  PLC data, at least Pos + 4 bytes
 * \return the value, -2147483648 .. 2147483647
 * \ingroup conversions
 */
CV_API int32_t CV_CALL GetInteger(int32_t Pos, const void* Buffer);
/**
 * \brief Reads the big-endian IEEE single at Buffer[Pos] (the S7 REAL).
 *
 * The four bytes are taken as they are: infinities and NaNs come back as such.
 *
 * \param Pos     offset of the value's highest byte, 0 or more
 * \param Buffer  PLC data, at least Pos + 4 bytes
 * \return the value
 * \ingroup conversions
 */
CV_API float CV_CALL GetFloat(int32_t Pos, const void* Buffer);
/**
 * \brief Reads one bit of the byte at Buffer[Pos].
 *
 * Bit numbers wrap at 32 (Bit 32 is bit 0); a number 8..31 after the wrap
 * names no bit of the byte and gives 0.
 *
 * \param Pos     the byte's offset in Buffer, 0 or more
 * \param Buffer  PLC data
 * \param Bit     the bit's number, 0 (least significant) .. 7
 * \return 1 when the bit is set, 0 when it is clear or Bit names no bit
 * \ingroup conversions
 */
CV_API CvBool CV_CALL GetBit(int32_t Pos, const void* Buffer, uint8_t Bit);

/**
 * \brief Copies the S7 string at Buffer[Pos] into a C text.
 *
 * Copies the S7 string at Buffer[Pos] into Text (TextSize bytes, cleared
 * first); a terminating zero is written only when it fits. A TextSize of 0
 * or less writes nothing. An S7 string is a byte of maximum length, a byte of
 * actual length, then the characters. The text comes out empty when Buffer is
 * null, BufferSize is below 4, or the string's header or its maximum length
 * does not lie inside BufferSize bytes, or its maximum length is 0 or below
 * its actual length.
 *
 * \param Text        receives the characters; null writes nothing
 * \param TextSize    Text's size in bytes; the actual length + 1 holds the
 *                    whole text with its zero (at most 256)
 * \param Pos         offset of the string's maximum-length byte, 0 or more
 * \param Buffer      PLC data
 * \param BufferSize  Buffer's size in bytes, 0..65535: nothing beyond it is read
 * \ingroup conversions
 */
CV_API void CV_CALL GetString(char* Text, int32_t TextSize, int32_t Pos, const void* Buffer,
                              uint16_t BufferSize);

/**
 * \brief Writes a byte at Buffer[Pos].
 *
 * \param Value   the byte, 0..255
 * \param Pos     the byte's offset in Buffer, 0 or more
 * \param Buffer  the data to be written to the PLC
 * \ingroup conversions
 */
CV_API void CV_CALL SetByte(uint8_t Value, int32_t Pos, void* Buffer);
/**
 * \brief Writes a 16-bit word at Buffer[Pos], high byte first (the S7 WORD or INT).
 *
 * \param Value   the word, 0..65535 (an S7 INT cast to uint16_t)
 * \param Pos     offset of the word's high byte, 0 or more
 * \param Buffer  the data to be written, at least Pos + 2 bytes
 * \ingroup conversions
 */
CV_API void CV_CALL SetWord(uint16_t Value, int32_t Pos, void* Buffer);
/**
 * \brief Writes a 32-bit double word at Buffer[Pos], highest byte first (the S7 DWORD).
 *
 * \param Value   the double word, 0 .. 4294967295
 * \param Pos     offset of the double word's highest byte, 0 or more
 * \param Buffer  the data to be written, at least Pos + 4 bytes
 * \ingroup conversions
 */
CV_API void CV_CALL SetDWord(uint32_t Value, int32_t Pos, void* Buffer);
/**
 * \brief Writes a signed 32-bit value at Buffer[Pos], highest byte first (the S7 DINT).
 *
 * Four bytes, not the 16-bit S7 INT (write that with SetWord).
 *
 * \param Value   the value, -2147483648 .. 2147483647
 * \param Pos     offset of the value's highest byte, 0 or more
 * \param Buffer  the data to be written, at least Pos + 4 bytes
 * \ingroup conversions
 */
CV_API void CV_CALL SetInteger(int32_t Value, int32_t Pos, void* Buffer);
/**
 * \brief Writes an IEEE single at Buffer[Pos], highest byte first (the S7 REAL).
 *
 * \param Value   the value, stored bit for bit
 * \param Pos     offset of the value's highest byte, 0 or more
 * \param Buffer  the data to be written, at least Pos + 4 bytes
 * \ingroup conversions
 */
CV_API void CV_CALL SetFloat(float Value, int32_t Pos, void* Buffer);
/**
 * \brief Sets one bit of the byte at Buffer[Pos]; the other bits stay.
 *
 * Bit numbers wrap at 32; a number 8..31 after the wrap changes nothing.
 *
 * \param Bit     the bit's number, 0 (least significant) .. 7
 * \param Pos     the byte's offset in Buffer, 0 or more
 * \param Buffer  the data to be written
 * \ingroup conversions
 */
CV_API void CV_CALL SetBit(uint8_t Bit, int32_t Pos, void* Buffer);
/**
 * \brief Clears one bit of the byte at Buffer[Pos]; the other bits stay.
 *
 * Bit numbers wrap at 32; a number 8..31 after the wrap changes nothing.
 *
 * \param Bit     the bit's number, 0 (least significant) .. 7
 * \param Pos     the byte's offset in Buffer, 0 or more
 * \param Buffer  the data to be written
 * \ingroup conversions
 */
CV_API void CV_CALL ResetBit(uint8_t Bit, int32_t Pos, void* Buffer);

/**
 * \brief Writes a C text as an S7 string at Buffer[Pos].
 *
 * Writes Text as an S7 string of maximum length MaxLen at Buffer[Pos].
 * TextLen >= 0: exactly that many bytes; TextLen < 0: up to the terminating
 * zero; a null Text is the empty text. The string's MaxLen + 2 bytes are
 * cleared first; a longer text is cut to MaxLen characters, and no byte of
 * Text beyond MaxLen is read. Nothing is written when Buffer is null,
 * BufferSize is below 4 or the MaxLen + 2 bytes do not lie inside BufferSize
 * bytes from Pos.
 *
 * \param Text        the characters, 8-bit, taken as they are
 * \param TextLen     bytes of Text to take, or below 0 for up to its zero
 * \param MaxLen      the string's capacity in characters, 1..254 for an S7
 *                    string (the header bytes keep only the low 8 bits of
 *                    larger values)
 * \param Pos         offset of the string's maximum-length byte, 0 or more
 * \param Buffer      the data to be written
 * \param BufferSize  Buffer's size in bytes, 0..65535: nothing beyond it is written
 * \ingroup conversions
 */
CV_API void CV_CALL SetString(const char* Text, int32_t TextLen, uint16_t MaxLen, int32_t Pos,
                              void* Buffer, uint16_t BufferSize);

/* ---- Time, counter and BCD conversions ----------------------------------
 * Like the value conversions they touch no link, return at once and may be
 * called from any thread at any time. */

/**
 * \brief Reads the S5TIME word at Buffer[Pos] as seconds.
 *
 * Three BCD digits (bits 0..11) times the time base that the high nibble of
 * the first byte selects: 0 10 ms, 1 100 ms, 3 10 s, and any other value 1 s
 * (so bits 14 and 15 count here, unlike S5TimeToSeconds). Digits are not
 * checked.
 *
 * \param Pos     offset of the word's high byte, 0 or more
 * \param Buffer  PLC data, at least Pos + 2 bytes
 * \return seconds, 0 .. 9990 for valid digits
 * \ingroup time
 */
CV_API float CV_CALL GetSeconds(int32_t Pos, const void* Buffer);
/**
 * \brief Reads the counter word at Buffer[Pos]: its three BCD digits.
 *
 * The high nibble is ignored; digits are not checked.
 *
 * \param Pos     offset of the word's high byte, 0 or more
 * \param Buffer  PLC data, at least Pos + 2 bytes
 * \return the count, 0..999 for a valid counter word
 * \ingroup time
 */
CV_API int32_t CV_CALL GetCounter(int32_t Pos, const void* Buffer);
/**
 * \brief Converts an S5TIME word (a host number) to seconds.
 *
 * Three BCD digits (bits 0..11) times the time base of bits 12 and 13: 0 10 ms,
 * 1 100 ms, 2 1 s, 3 10 s; bits 14 and 15 are ignored. 0x0123, 0x1123,
 * 0x2123 and 0x3123 give 1.23, 12.3, 123 and 1230.
 *
 * \param S5Time  the S5TIME word, 0..0xFFFF
 * \return seconds, 0 .. 9990 for valid digits
 * \ingroup time
 */
CV_API float CV_CALL S5TimeToSeconds(uint16_t S5Time);
/**
 * \brief Converts seconds to an S5TIME word (a host number).
 *
 * Takes the finest time base that holds the value in three digits and
 * truncates: 1.0 gives 0x0100, 10.0 0x1100, 123.4 0x2123, 1000 0x3100; 9.99
 * gives 0x0998, since the single 9.99 lies just below 9.99. Negative or NaN
 * seconds: see the README; negative gives 0 (time base 0), and NaN or more
 * than 9990 s gives the largest S5TIME, 0x3999.
 *
 * \param Seconds  the time in seconds, 0 .. 9990
 * \return the S5TIME word, 0 .. 0x3999
 * \ingroup time
 */
CV_API CvU16 CV_CALL SecondsToS5Time(float Seconds);
/**
 * \brief Converts a number 0..99 to its BCD byte (45 gives 0x45).
 *
 * \param Value  the number, 0..99; larger values give no valid BCD byte
 *               ((Value / 10) x 16 + Value % 10, cut to 8 bits)
 * \return the BCD byte, 0x00..0x99
 * \ingroup time
 */
CV_API CvU8 CV_CALL ByteToBCD(uint8_t Value);
/**
 * \brief Converts a BCD byte to its number (0x45 gives 45).
 *
 * \param Value  the BCD byte, 0x00..0x99; nibbles above 9 are not checked and
 *               count as 10..15
 * \return the number, 0..99 for a valid BCD byte (at most 165)
 * \ingroup time
 */
CV_API CvU8 CV_CALL ByteFromBCD(uint8_t Value);
/**
 * \brief Converts a date-time record to the PLC's eight-byte DATE_AND_TIME.
 *
 * Eight BCD bytes: year (two digits), month, day, hour, minute, second, then
 * milliseconds in three digits and the weekday (1 = Sunday) in the last
 * nibble. The PLC format holds years 1984..2037 only; the other fields are
 * not checked.
 *
 * \param SystemTime  the date and time; wYear 1984..2037
 * \param Buffer      receives 8 bytes
 * \param BufferSize  Buffer's size in bytes, at least 8
 * \return 1 when converted; 0, writing nothing, for a null record or Buffer
 *         or a BufferSize below 8; 0 for a year outside 1984..2037, with the
 *         year byte left as it was and the other seven bytes written
 * \ingroup time
 */
CV_API CvBool CV_CALL SystemTimeToPLCTime(const CvSystemTime* SystemTime, void* Buffer,
                                          uint16_t BufferSize);
/**
 * \brief Converts the PLC's eight-byte DATE_AND_TIME to a date-time record.
 *
 * Year digits 84..99 stand for 1984..1999 and 00..37 for 2000..2037. Fields
 * out of range are clamped: year 1984..2037, month 1..12, day 1..31, hour to
 * 23, minute and second to 59, milliseconds to 999, wDayOfWeek (0 = Sunday)
 * to 6.
 *
 * \param SystemTime  receives the date and time; on a year outside the
 *                    range its own wYear is kept (clamped), so set it first
 * \param Buffer      the 8 bytes, as the PLC stores them
 * \param BufferSize  Buffer's size in bytes, at least 8
 * \return 1 when converted; 0, writing nothing, for a null record or Buffer
 *         or a BufferSize below 8; 0 for year digits 38..83, with the other
 *         fields filled
 * \ingroup time
 */
CV_API CvBool CV_CALL PLCTimeToSystemTime(CvSystemTime* SystemTime, const void* Buffer,
                                          uint16_t BufferSize);
/**
 * \brief Converts days since 1 January 1990 plus seconds to a date-time record.
 *
 * Day 0 is Monday, 1 January 1990 (the S7 DATE). Seconds of a day or more
 * carry into the days. wDayOfWeek is set (0 = Sunday), wMilliseconds is 0.
 * A null record is left alone.
 *
 * \param Days        days since 1 January 1990, 0..65535 (to 6 June 2169)
 * \param Seconds     seconds since midnight, normally 0..86399
 * \param SystemTime  receives the date and time
 * \ingroup time
 */
CV_API void CV_CALL IECDateTimeToSystemTime(uint16_t Days, uint32_t Seconds,
                                            CvSystemTime* SystemTime);

/* ==== Extensions ==========================================================
 * Functions beyond the library's 73 fixed exports: they come after them in
 * Corvane.def (ordinals 74 and up) and change nothing in the 73. */

/**
 * \brief Why a connection attempt or a request failed (CvFailure.Cause).
 *
 * An extension, beyond the 73 fixed exports.
 * \ingroup diagnostics
 */
enum CvCause {
    CV_CAUSE_NONE = 0,                /**< nothing failed since OpenLink */
    CV_CAUSE_OTHER = 1,               /**< none of the causes below: the text tells */
    CV_CAUSE_HOST_NOT_FOUND = 2,      /**< the host name has no address */
    CV_CAUSE_REFUSED = 3,             /**< nothing listens at that address and port */
    CV_CAUSE_UNREACHABLE = 4,         /**< no route to the network or host */
    CV_CAUSE_NO_TCP_ANSWER = 5,       /**< the TCP connection was not answered in time */
    CV_CAUSE_NO_CONFIRM = 6,          /**< the connection request got no confirm in time */
    CV_CAUSE_NO_SETUP_ANSWER = 7,     /**< the communication setup got no answer in time */
    CV_CAUSE_PLC_REFUSED = 8,         /**< the PLC refused the connection: check rack and slot
                                         (or the TSAPs, when set by SetLinkTsaps) */
    CV_CAUSE_SETUP_REFUSED = 9,       /**< the PLC refused the communication setup */
    CV_CAUSE_GATEWAY_REFUSED = 10,    /**< the IBH Link gateway refused the connection */
    CV_CAUSE_STATION_SILENT = 11,     /**< the MPI or PPI station does not answer */
    CV_CAUSE_ADAPTER_SILENT = 12,     /**< the MPI adapter does not answer */
    CV_CAUSE_PORT_MISSING = 13,       /**< the serial port does not exist */
    CV_CAUSE_PORT_BUSY = 14,          /**< the serial port is in use */
    CV_CAUSE_PORT_DENIED = 15,        /**< no permission to open the serial port */
    CV_CAUSE_BAD_SETTING = 16,        /**< a setting the platform cannot apply (baud rate) */
    CV_CAUSE_MODEM_NO_CARRIER = 17,   /**< the modem answered NO CARRIER */
    CV_CAUSE_MODEM_BUSY = 18,         /**< the modem answered BUSY */
    CV_CAUSE_MODEM_NO_DIALTONE = 19,  /**< the modem answered NO DIALTONE */
    CV_CAUSE_MODEM_NO_ANSWER = 20,    /**< the modem answered NO ANSWER, or nothing in time */
    CV_CAUSE_NO_REPLY = 21,           /**< a request of a connected link got no reply in time */
    CV_CAUSE_CONNECTION_LOST = 22,    /**< the peer closed or reset the connection */
    CV_CAUSE_REQUEST_REFUSED = 23     /**< the PLC answered a request with an error: see Code */
};

/**
 * \brief The link's last failure (GetLinkFailure).
 *
 * An extension, beyond the 73 fixed exports.
 * \ingroup diagnostics
 */
typedef struct CvFailure {
    int32_t Cause;     /**< why it failed: a CvCause */
    int32_t Code;      /**< the result code the attempt or request ended with (CvResult) */
    int32_t Definite;  /**< 1 when trying again at once will not help (refused, not found,
                          missing port ...), 0 when the peer may still answer */
    uint32_t Count;    /**< failures since OpenLink, this one included */
    CvSystemTime Time; /**< local time of the failure */
    char Text[256];    /**< what happened and what to check, zero-terminated */
} CvFailure;

/**
 * \brief One entry of a link's journal (ReadLinkJournal).
 *
 * An extension, beyond the 73 fixed exports.
 * \ingroup diagnostics
 */
typedef struct CvJournalEntry {
    uint32_t Sequence; /**< 1, 2, 3 ... in the order the link recorded them */
    int32_t Kind;      /**< 1 for every entry the library records */
    CvSystemTime Time; /**< local time of recording */
    char Text[256];    /**< what happened, zero-terminated (at most 255 characters) */
} CvJournalEntry;

/**
 * \brief Tells why the link's last connection attempt or request failed.
 *
 * Extension (beyond the 73 fixed exports). Fills *failure with the cause of
 * the link's last failed connection attempt or request since its OpenLink;
 * OpenLink clears the record, CloseLink keeps it. Sends nothing and returns
 * at once; any thread may call it at any time, also while a request is under
 * way.
 *
 * \param link     the link's index, 0 .. LinkCount() - 1
 * \param failure  receives the record; zeroed (Cause CV_CAUSE_NONE) when
 *                 nothing failed
 * \return 1 when a failure is recorded; 0 when nothing failed since OpenLink;
 *         -1 for a link index out of range or a null failure
 * \ingroup diagnostics
 */
CV_API int32_t CV_CALL GetLinkFailure(int32_t link, CvFailure* failure);

/**
 * \brief Copies a link's journal entries recorded after a sequence number.
 *
 * Extension (beyond the 73 fixed exports). Copies the link's journal entries
 * recorded after sequence number `after` (0: from the oldest kept), oldest
 * first, at most `capacity` of them, into entries. The journal holds the
 * link's events together with those of its transport (socket, serial port,
 * modem) and keeps the newest 10000: a gap in the sequence numbers shows
 * entries dropped before they were read. To follow it, pass the last
 * Sequence read as `after`. Sends nothing and returns at once; any thread may
 * call it at any time.
 *
 * \param link      the link's index, 0 .. LinkCount() - 1
 * \param after     the last sequence number already read, 0 for all kept
 * \param entries   receives the entries, room for `capacity` of them
 * \param capacity  entries' size in entries, 0 or more (0 copies nothing)
 * \return the count of entries copied, 0 .. capacity; -1 for a link index
 *         out of range, a null entries or a capacity below 0
 * \ingroup diagnostics
 */
CV_API int32_t CV_CALL ReadLinkJournal(int32_t link, uint32_t after, CvJournalEntry* entries,
                                       int32_t capacity);

/**
 * \brief Sets the TSAPs of the link's ISO-on-TCP connection request.
 *
 * Extension (beyond the 73 fixed exports). localTsap goes as the calling
 * TSAP, remoteTsap as the called one, each as two bytes, high byte first
 * (0x0100 is sent 01 00). They replace the form that rack, slot and CPU type
 * give (called TSAP Rack + 1, Slot; S7-200 4D 57) until both are set to 0,
 * which returns to that form. Stored like the other settings: they take
 * effect at the link's next connection attempt (OpenLink on an open link
 * forces one). Other link kinds do not use them. Typical pairs: LOGO!
 * 0x0100 / 0x0200, S7-200 with an Ethernet module 0x4D57 / 0x4D57. Sends
 * nothing and returns at once; any thread may call it.
 *
 * \param link        the link's index, 0 .. LinkCount() - 1
 * \param localTsap   the calling (local) TSAP, 0x0001..0xFFFF, or 0 with
 *                    remoteTsap 0 for rack and slot
 * \param remoteTsap  the called (remote) TSAP, 0x0001..0xFFFF, or 0 with
 *                    localTsap 0 for rack and slot
 * \return 1 when stored; 0 for a link index out of range; -1 (nothing stored)
 *         when only one of the two is 0
 * \ingroup links
 */
CV_API int32_t CV_CALL SetLinkTsaps(int32_t link, uint16_t localTsap, uint16_t remoteTsap);

/**
 * \brief The PDU size the PLC granted to the link's current connection.
 *
 * Extension (beyond the 73 fixed exports). The size, in bytes, that the PLC
 * granted at the setup communication; one request or reply of the link never
 * exceeds it (240 is common). Sends nothing and
 * returns at once; any thread may call it at any time.
 *
 * \param link  the link's index, 0 .. LinkCount() - 1
 * \return the PDU size in bytes; 0 while the link is not connected (also
 *         after CloseLink); -1 for a link index out of range
 * \ingroup links
 */
CV_API int32_t CV_CALL GetLinkPduSize(int32_t link);

/**
 * \brief The CPU's identity (ReadCpuIdentity).
 *
 * An extension, beyond the 73 fixed exports. Texts are zero-terminated,
 * without the blanks or zeros that pad them in the CPU's lists; a text the
 * CPU does not give is empty, a version it does not give is 0.0.0.
 * \ingroup links
 */
typedef struct CvCpuIdentity {
    int32_t FirmwareMajor; /**< firmware version major.minor.patch (V3.3.12: 3, 3, 12) */
    int32_t FirmwareMinor; /**< firmware version, minor number */
    int32_t FirmwarePatch; /**< firmware version, patch number */
    char OrderNumber[24];    /**< e.g. "6ES7 315-2EH14-0AB0" (20 characters at most) */
    char ModuleTypeName[36]; /**< e.g. "CPU 315-2 PN/DP" (32 characters at most) */
    char StationName[36];    /**< the automation system's name */
    char ModuleName[36];     /**< the module's name in the project */
    char SerialNumber[36];   /**< the module's serial number */
} CvCpuIdentity;

/**
 * \brief The CPU's operating mode (ReadCpuMode); the values are the CPU's own.
 *
 * An extension, beyond the 73 fixed exports.
 * \ingroup links
 */
enum CvCpuMode {
    CV_CPU_MODE_UNKNOWN = 0, /**< a mode this library does not name */
    CV_CPU_MODE_STOP = 4,    /**< STOP */
    CV_CPU_MODE_STARTUP = 5, /**< STARTUP: the CPU is starting */
    CV_CPU_MODE_RUN = 8      /**< RUN */
};

/**
 * \brief Reads the CPU's order number, firmware version, names and serial number.
 *
 * Extension (beyond the 73 fixed exports), a direct request. Reads the CPU's
 * module identification (order number, firmware version) and component
 * identification (names, serial number) from its system status lists 0x0011
 * and 0x001C: two requests, each list within the bound of one direct request
 * however many parts the CPU sends it in (so, like WriteWordMask, two bounds
 * in all: 2 x (retries + 1) x timeoutMs plus a few ms). Blocks the calling
 * thread; any thread may call it, and like the other direct requests it
 * connects by itself and returns 1000 after CloseLink until OpenLink.
 *
 * \param link      the link's index, 0 .. LinkCount() - 1
 * \param identity  receives the identity; untouched on any failure
 * \return CV_OK (0); -1 for a link index out of range; CV_ERR_BAD_RECORD
 *         (1006, nothing sent) for a null identity; CV_ERR_NO_EXCHANGE (1000)
 *         when no connection could be made or after CloseLink; the PLC's
 *         error word when it refuses a list (0xD401 "invalid SZL ID", 0xD402
 *         "invalid SZL index"); CV_ERR_NO_DATA (1001) for a list whose lengths
 *         do not add up; or another code of the direct requests
 * \ingroup links
 */
CV_API int32_t CV_CALL ReadCpuIdentity(int32_t link, CvCpuIdentity* identity);

/**
 * \brief Reads the CPU's operating mode (RUN, STOP, STARTUP).
 *
 * Extension (beyond the 73 fixed exports), a direct request. Reads the CPU's
 * operating mode (system status list 0x0424) into *mode: a CvCpuMode. One
 * request, within (retries + 1) x timeoutMs plus a few ms; blocking, threads
 * and a closed link as for ReadCpuIdentity.
 *
 * \param link  the link's index, 0 .. LinkCount() - 1
 * \param mode  receives a CvCpuMode: CV_CPU_MODE_RUN, CV_CPU_MODE_STOP,
 *              CV_CPU_MODE_STARTUP, or CV_CPU_MODE_UNKNOWN for a mode
 *              without a name here; untouched on any failure
 * \return results as ReadCpuIdentity's: CV_OK (0); -1 for a link index out
 *         of range; CV_ERR_BAD_RECORD (1006, nothing sent) for a null mode;
 *         CV_ERR_NO_EXCHANGE (1000) without a connection; the PLC's error
 *         word (0xD401, 0xD402) or CV_ERR_NO_DATA (1001); or another code of
 *         the direct requests
 * \ingroup links
 */
CV_API int32_t CV_CALL ReadCpuMode(int32_t link, int32_t* mode);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_H */
