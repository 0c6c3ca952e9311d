/*
 * monitor.c - a minimal monitor in plain C against corvane.h.
 *
 *   monitor [-n rounds] [-i interval_ms] [-t timeout_ms] host[:port] address...
 *
 * An address is area/db/start/type:
 *   area   i, q, m, db, t, c (inputs, outputs, flags, data block, timers,
 *          counters) or an S7 area code as a number
 *   db     the data block number (0 for other areas)
 *   start  the byte offset, byte.bit for a bit, or a timer/counter number
 *   type   byte char word int dword dint real s5time counter bit, or
 *          string:N for an S7 string of capacity N
 * for example db/1/0/word, db/1/4.1/bit, m/0/20/real, t/0/5/s5time.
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

struct type_name {
    const char* name;
    int32_t type;
};

static const struct type_name types[] = {
    {"byte", CV_TYPE_BYTE}, {"char", CV_TYPE_CHAR},     {"word", CV_TYPE_WORD},
    {"int", CV_TYPE_INT},   {"dword", CV_TYPE_DWORD},   {"dint", CV_TYPE_DINT},
    {"real", CV_TYPE_REAL}, {"s5time", CV_TYPE_S5TIME}, {"counter", CV_TYPE_COUNTER},
    {"bit", CV_TYPE_BIT},
};

struct area_name {
    const char* name;
    int32_t area;
};

static const struct area_name areas[] = {
    {"i", CV_AREA_INPUTS}, {"q", CV_AREA_OUTPUTS}, {"m", CV_AREA_FLAGS},
    {"db", CV_AREA_DB},    {"t", CV_AREA_TIMERS},  {"c", CV_AREA_COUNTERS},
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

static int parse_area(const char* text, int32_t* area) {
    size_t i;
    long number;
    for (i = 0; i < sizeof areas / sizeof areas[0]; i++) {
        if (strcmp(text, areas[i].name) == 0) {
            *area = areas[i].area;
            return 1;
        }
    }
    if (!parse_number(text, 0, 255, &number)) return 0;
    *area = (int32_t)number;
    return 1;
}

static int parse_type(const char* text, struct item* item) {
    size_t i;
    long capacity;
    if (strncmp(text, "string:", 7) == 0) {
        if (!parse_number(text + 7, 1, 254, &capacity)) return 0;
        item->type = CV_TYPE_STRING;
        item->length = (uint16_t)capacity;
        return 1;
    }
    for (i = 0; i < sizeof types / sizeof types[0]; i++) {
        if (strcmp(text, types[i].name) == 0) {
            item->type = types[i].type;
            return 1;
        }
    }
    return 0;
}

/* "start" or "start.bit"; a bit number only with the bit type. */
static int parse_start(char* text, struct item* item) {
    char* dot = strchr(text, '.');
    long start;
    long bit = 0;
    if (dot != NULL) {
        *dot = '\0';
        if (item->type != CV_TYPE_BIT || !parse_number(dot + 1, 0, 7, &bit)) return 0;
    }
    if (!parse_number(text, 0, 16777215L, &start)) return 0;
    item->start = (int32_t)start;
    item->bit = (uint8_t)bit;
    return 1;
}

/* area/db/start/type into item; the text is kept for printing. */
static int parse_address(const char* text, struct item* item) {
    char copy[64];
    char* parts[4];
    char* cursor = copy;
    long db;
    int n;
    if (strlen(text) >= sizeof copy) return 0;
    strcpy(copy, text);
    for (n = 0; n < 4; n++) {
        parts[n] = cursor;
        cursor = strchr(cursor, '/');
        if ((cursor == NULL) != (n == 3)) return 0; /* exactly four parts */
        if (cursor != NULL) *cursor++ = '\0';
    }
    memset(item, 0, sizeof *item);
    item->text = text;
    /* The type first: it decides whether the start may carry a bit number. */
    if (!parse_area(parts[0], &item->area) || !parse_number(parts[1], 0, 65535, &db) ||
        !parse_type(parts[3], item) || !parse_start(parts[2], item))
        return 0;
    item->db = (int32_t)db;
    return 1;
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
        case CV_TYPE_CHAR:
            if ((ok = ReadByte(id, &u8) != 0)) snprintf(out, size, "%u", (unsigned)u8);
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
            "area/db/start/type...\n"
            "  e.g. monitor 127.0.0.1:10102 db/1/0/word db/1/4.1/bit m/0/20/real\n");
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
