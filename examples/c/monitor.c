/*
 * monitor.c - a minimal monitor in plain C against corvane.h.
 *
 *   monitor [-n rounds] [-i interval_ms] [-t timeout_ms] host[:port] address...
 *
 * An address is written as for the corvane tool: DB1.DBW0, DB1.DBX4.1,
 * DB1.DBD6:REAL, DB1.DBB20:STRING[10], MW20, M10.0, IB0, QW2, T5, C3, with an
 * optional type after a colon (BOOL, BYTE, CHAR, STRING[n], WORD, INT, S5TIME,
 * DWORD, DINT, REAL) that fits the address's width. The small parser below
 * (parse_address) reads that notation into AddItem's arguments.
 *
 * It registers every address as a cyclic item of link 0, opens the link,
 * waits for the first value of each item (at most timeout_ms), prints the
 * values `rounds` times, one round every interval_ms, and closes the link.
 * Exit status: 0 when every item was read, 1 on a failure (with the library's
 * error text), 2 on bad arguments.
 *
 * Built against an installed Corvane (prefix P), with CMake:
 *   cmake -S examples/c -B build/monitor -DCMAKE_PREFIX_PATH=P && cmake --build build/monitor
 * or with pkg-config (PKG_CONFIG_PATH=P/lib/pkgconfig):
 *   cc -std=c99 -o monitor monitor.c $(pkg-config --cflags --libs corvane) \
 *      -Wl,-rpath,$(pkg-config --variable=libdir corvane)
 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200112L
#endif

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

#include "corvane.h"

#define MAX_ITEMS 64
#define REFRESH_MS 100
#define POLL_MS 20

struct item {
    const char* text; /* the address as given */
    int32_t area;
    int32_t db;
    int32_t start;
    uint8_t bit;
    int32_t type;
    uint16_t length; /* string capacity */
};

/* The types an address may name after a colon, the width of address each
 * needs (X bit, B byte, W word, D double word) and the item type it takes. */
struct type_name {
    const char* name;
    char width;
    int32_t type;
};

static const struct type_name types[] = {
    {"BOOL", 'X', CV_TYPE_BIT},    {"BYTE", 'B', CV_TYPE_BYTE},     {"CHAR", 'B', CV_TYPE_CHAR},
    {"STRING", 'B', CV_TYPE_STRING}, {"WORD", 'W', CV_TYPE_WORD},   {"INT", 'W', CV_TYPE_INT},
    {"S5TIME", 'W', CV_TYPE_S5TIME}, {"DWORD", 'D', CV_TYPE_DWORD}, {"DINT", 'D', CV_TYPE_DINT},
    {"REAL", 'D', CV_TYPE_REAL},
};

static void sleep_ms(int ms) {
#if defined(_WIN32)
    Sleep((DWORD)ms);
#else
    struct timespec pause;
    pause.tv_sec = ms / 1000;
    pause.tv_nsec = (long)(ms % 1000) * 1000000L;
    nanosleep(&pause, NULL);
#endif
}

/* A whole decimal number in [min, max], with nothing after it. */
static int parse_number(const char* text, long min, long max, long* out) {
    char* end = NULL;
    long value;
    if (*text == '\0') return 0;
    value = strtol(text, &end, 10);
    if (*end != '\0' || value < min || value > max) return 0;
    *out = value;
    return 1;
}

/* Decimal digits at *at, at most max; moves *at past them. */
static int take_number(const char** at, long max, long* out) {
    const char* p = *at;
    long value = 0;
    if (!isdigit((unsigned char)*p)) return 0;
    for (; isdigit((unsigned char)*p); p++) {
        value = value * 10 + (*p - '0');
        if (value > max) return 0;
    }
    *at = p;
    *out = value;
    return 1;
}

/* The word at *at, whatever its case; moves *at past it. */
static int take_word(const char** at, const char* word) {
    size_t i;
    for (i = 0; word[i] != '\0'; i++) {
        if (toupper((unsigned char)(*at)[i]) != word[i]) return 0;
    }
    *at += i;
    return 1;
}

/* X, B, W or D at *at; 0 when none is there. */
static char take_width(const char** at) {
    const char letter = (char)toupper((unsigned char)**at);
    if (letter == '\0' || strchr("XBWD", letter) == NULL) return 0;
    (*at)++;
    return letter;
}

/* ":TYPE" (the colon taken already): a type that fits the width; STRING takes
 * "[n]", 254 without it. */
static int parse_type(const char** at, char width, struct item* item) {
    size_t i;
    long capacity = 254;
    for (i = 0; i < sizeof types / sizeof types[0]; i++) {
        const char* p = *at;
        if (!take_word(&p, types[i].name) || isalnum((unsigned char)*p)) continue;
        if (types[i].width != width) return 0;
        if (types[i].type == CV_TYPE_STRING && *p == '[') {
            p++;
            if (!take_number(&p, 254, &capacity) || capacity < 1 || *p++ != ']') return 0;
        }
        item->type = types[i].type;
        item->length = types[i].type == CV_TYPE_STRING ? (uint16_t)capacity : 0;
        *at = p;
        return 1;
    }
    return 0;
}

/* An address in the notation of the corvane tool: DB1.DBW0, DB1.DBX4.1,
 * DB1.DBD6:REAL, DB1.DBB20:STRING[10], MW20, MB7, M10.0, IB0, I0.3, QW2, T5,
 * C3; E and A stand for I and Q, Z for C; a leading % is taken; case does not
 * matter. The text is kept for printing. */
static int parse_address(const char* text, struct item* item) {
    const char* p = text[0] == '%' ? text + 1 : text;
    long number = 0;
    long start = 0;
    long bit = 0;
    char width = 'X';
    memset(item, 0, sizeof *item);
    item->text = text;
    if (take_word(&p, "DB")) {
        if (!take_number(&p, 65535, &number) || number < 1 || !take_word(&p, ".DB")) return 0;
        if ((width = take_width(&p)) == 0) return 0;
        item->area = CV_AREA_DB;
        item->db = (int32_t)number;
    } else {
        const char letter = (char)toupper((unsigned char)*p++);
        if (letter == 'T' || letter == 'C' || letter == 'Z') { /* a timer or counter by number */
            if (!take_number(&p, 16777215L, &number) || *p != '\0') return 0;
            item->area = letter == 'T' ? CV_AREA_TIMERS : CV_AREA_COUNTERS;
            item->type = letter == 'T' ? CV_TYPE_S5TIME : CV_TYPE_COUNTER;
            item->start = (int32_t)number;
            return 1;
        }
        item->area = letter == 'I' || letter == 'E'   ? CV_AREA_INPUTS
                     : letter == 'Q' || letter == 'A' ? CV_AREA_OUTPUTS
                     : letter == 'M'                  ? CV_AREA_FLAGS
                                                      : -1;
        if (item->area < 0) return 0;
        width = take_width(&p);
        if (width == 0) width = 'X'; /* M10.0: a bare letter is a bit */
    }
    if (!take_number(&p, 2097151L, &start)) return 0;
    if (width == 'X') { /* a bit address ends in .0 to .7 */
        if (*p++ != '.' || !take_number(&p, 7, &bit)) return 0;
    }
    item->start = (int32_t)start;
    item->bit = (uint8_t)bit;
    item->type = width == 'X' ? CV_TYPE_BIT
                 : width == 'B' ? CV_TYPE_BYTE
                 : width == 'W' ? CV_TYPE_WORD
                                : CV_TYPE_DWORD;
    if (*p == ':') {
        p++;
        if (!parse_type(&p, width, item)) return 0;
    }
    return *p == '\0';
}

/* The item's last value as text; 0 (and "(no value)") when the library refused the call. */
static int format_value(uint32_t id, const struct item* item, char* out, size_t size) {
    uint8_t u8;
    int16_t i16;
    int32_t i32;
    float f;
    char text[256];
    int ok = 0;
    switch (item->type) {
        case CV_TYPE_BYTE:
            if ((ok = ReadByte(id, &u8) != 0)) snprintf(out, size, "%u", (unsigned)u8);
            break;
        case CV_TYPE_CHAR:
            if ((ok = ReadByte(id, &u8) != 0)) {
                if (isprint(u8)) snprintf(out, size, "'%c'", (char)u8);
                else snprintf(out, size, "'\\x%02X'", (unsigned)u8);
            }
            break;
        case CV_TYPE_WORD:
            if ((ok = ReadWord(id, &i16) != 0)) snprintf(out, size, "%u", (unsigned)(uint16_t)i16);
            break;
        case CV_TYPE_INT:
            if ((ok = ReadWord(id, &i16) != 0)) snprintf(out, size, "%d", (int)i16);
            break;
        case CV_TYPE_DWORD:
            if ((ok = ReadDWord(id, &i32) != 0))
                snprintf(out, size, "%lu", (unsigned long)(uint32_t)i32);
            break;
        case CV_TYPE_DINT:
            if ((ok = ReadDWord(id, &i32) != 0)) snprintf(out, size, "%ld", (long)i32);
            break;
        case CV_TYPE_REAL:
            if ((ok = ReadReal(id, &f) != 0)) snprintf(out, size, "%g", (double)f);
            break;
        case CV_TYPE_S5TIME:
            if ((ok = ReadTimer(id, &f) != 0)) snprintf(out, size, "%gs", (double)f);
            break;
        case CV_TYPE_COUNTER:
            if ((ok = ReadCounter(id, &i16) != 0)) snprintf(out, size, "%d", (int)i16);
            break;
        case CV_TYPE_BIT:
            if ((ok = ReadBool(id, &u8) != 0)) snprintf(out, size, "%u", (unsigned)u8);
            break;
        case CV_TYPE_STRING:
            /* ReadString copies the characters without a terminating zero. */
            memset(text, 0, sizeof text);
            if ((ok = ReadString(id, text) != 0)) snprintf(out, size, "\"%s\"", text);
            break;
    }
    if (!ok) snprintf(out, size, "(no value)");
    return ok;
}

/* The item's error code, 0 when it has none. */
static int32_t item_error(uint32_t id) {
    int32_t code = 0;
    return GetErrorCode(id, &code) ? code : 0;
}

/* Waits until every item has a value from the PLC or an error, at most timeoutMs. */
static int wait_for_first_values(int count, int timeoutMs) {
    int waited;
    for (waited = 0; waited <= timeoutMs; waited += POLL_MS) {
        int ready = 0;
        uint32_t id;
        for (id = 1; id <= (uint32_t)count; id++) {
            uint8_t updated = 0;
            if ((GetUpdated(id, &updated) && updated) || item_error(id) != 0) ready++;
        }
        if (ready == count) return 1;
        sleep_ms(POLL_MS);
    }
    return 0;
}

/* Prints one round; returns the number of items in error. */
static int print_round(int round, const struct item* items, int count) {
    int failed = 0;
    int i;
    for (i = 0; i < count; i++) {
        const uint32_t id = (uint32_t)i + 1;
        const int32_t code = item_error(id);
        char value[300];
        char error[64];
        if (code != 0) {
            GetErrorString(0, code, error);
            printf("[%d] %s ! %s (%ld)\n", round, items[i].text, error, (long)code);
            failed++;
        } else {
            format_value(id, &items[i], value, sizeof value);
            printf("[%d] %s = %s\n", round, items[i].text, value);
        }
    }
    fflush(stdout);
    return failed;
}

static int usage(void) {
    fprintf(stderr,
            "usage: monitor [-n rounds] [-i interval_ms] [-t timeout_ms] host[:port] "
            "address...\n"
            "  e.g. monitor 127.0.0.1:10102 DB1.DBW0 DB1.DBX4.1 MD20:REAL T5\n");
    return 2;
}

struct options {
    long rounds;
    long interval_ms;
    long timeout_ms;
    const char* host;
    int first_address; /* index into argv */
};

static int parse_options(int argc, char** argv, struct options* options) {
    int i = 1;
    options->rounds = 5;
    options->interval_ms = 500;
    options->timeout_ms = 5000;
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        long* target = strcmp(argv[i], "-n") == 0   ? &options->rounds
                       : strcmp(argv[i], "-i") == 0 ? &options->interval_ms
                       : strcmp(argv[i], "-t") == 0 ? &options->timeout_ms
                                                    : NULL;
        if (target == NULL || !parse_number(argv[i + 1], 1, 3600000L, target)) return 0;
    }
    if (i + 1 >= argc) return 0; /* a host and at least one address */
    options->host = argv[i];
    options->first_address = i + 1;
    return 1;
}

/* Link 0 to an S7-300/400 over ISO-on-TCP, rack 0, slot 2, with the items. */
static int set_up_link(const struct options* options, const struct item* items, int count) {
    int i;
    LinkCount(1);
    SetLinkParam(0, CV_LINK_ISO_TCP, 2, 2, 0, 0, 2, CV_CPU_S7_300, 2, 10, "");
    SetConnParamTCP(0, options->host, 1000, 0);
    for (i = 0; i < count; i++) {
        const struct item* it = &items[i];
        if (!AddItem(0, (uint32_t)i + 1, it->area, it->db, it->start, it->bit, "", it->type,
                     it->length, CV_MODE_CYCLIC_READ, 0, 0, REFRESH_MS, "")) {
            fprintf(stderr, "monitor: %s: the library refused this item\n", it->text);
            return 0;
        }
    }
    return 1;
}

/* Opens the link, prints the rounds and closes it; returns the exit status. */
static int run(const struct options* options, const struct item* items, int count) {
    int failed = 0;
    int round;
    OpenLink(0);
    if (!wait_for_first_values(count, (int)options->timeout_ms)) {
        fprintf(stderr, "monitor: no values from %s within %ld ms (%s)\n", options->host,
                options->timeout_ms, IsConnected(0) ? "connected" : "not connected");
        CloseLink(0);
        return 1;
    }
    for (round = 1; round <= options->rounds; round++) {
        if (round > 1) sleep_ms((int)options->interval_ms);
        failed = print_round(round, items, count);
    }
    CloseLink(0);
    if (failed > 0) {
        fprintf(stderr, "monitor: %d of %d items failed\n", failed, count);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    static struct item items[MAX_ITEMS];
    struct options options;
    int count;
    int status;
    int i;
    if (!parse_options(argc, argv, &options)) return usage();
    count = argc - options.first_address;
    if (count > MAX_ITEMS) {
        fprintf(stderr, "monitor: at most %d addresses\n", MAX_ITEMS);
        return 2;
    }
    for (i = 0; i < count; i++) {
        if (!parse_address(argv[options.first_address + i], &items[i])) {
            fprintf(stderr, "monitor: bad address %s\n", argv[options.first_address + i]);
            return usage();
        }
    }
    status = set_up_link(&options, items, count) ? run(&options, items, count) : 1;
    LinkCount(0);
    return status;
}
