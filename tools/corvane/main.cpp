// corvane - command-line companion of the library.
//
// `corvane demo` walks through the value conversions a PLC program meets:
// big-endian numbers and reals, bits, S7 strings, S5TIME, counters and the
// PLC clock format.
#include <cstdio>
#include <cstring>
#include <string>

#include "corvane.h"

namespace {

void PrintBytes(const char* label, const unsigned char* bytes, int count) {
    std::printf("  %-34s", label);
    for (int i = 0; i < count; ++i) std::printf(" %02X", bytes[i]);
    std::printf("\n");
}

void ShowNumbers() {
    unsigned char db[16] = {};
    std::printf("Numbers as the PLC stores them (most significant byte first)\n");
    SetWord(0x1234, 0, db);
    PrintBytes("SetWord 0x1234 at DBB0:", db, 2);
    SetInteger(-2, 2, db);
    PrintBytes("SetInteger -2 at DBB2:", db + 2, 4);
    std::printf("  %-34s %u / %d\n", "GetDWord / GetInteger of DBB2:", GetDWord(2, db),
                GetInteger(2, db));
    SetFloat(-2.5f, 6, db);
    PrintBytes("SetFloat -2.5 at DBB6:", db + 6, 4);
    std::printf("  %-34s %g\n", "GetFloat of DBB6:", GetFloat(6, db));
    SetBit(3, 10, db);
    std::printf("  %-34s DBX10.3 = %u, DBX10.4 = %u\n", "SetBit 3 at DBB10:", GetBit(10, db, 3),
                GetBit(10, db, 4));
}

void ShowStrings() {
    unsigned char db[16] = {};
    char text[16];
    std::printf("S7 strings (maximum length, actual length, characters)\n");
    SetString("hello", -1, 8, 0, db, sizeof db);
    PrintBytes("SetString \"hello\", max 8:", db, 10);
    GetString(text, sizeof text, 0, db, sizeof db);
    std::printf("  %-34s \"%s\"\n", "GetString:", text);
}

void ShowTimes() {
    const float seconds[] = {1.23f, 12.3f, 123.4f, 999.5f, 9990.0f};
    std::printf("S5TIME, counters and BCD\n");
    for (float s : seconds) {
        const unsigned word = SecondsToS5Time(s);
        std::printf("  SecondsToS5Time(%-7g) = %04X  -> %g s\n", s, word,
                    S5TimeToSeconds(static_cast<uint16_t>(word)));
    }
    const unsigned char counter[2] = {0x01, 0x23};
    std::printf("  %-34s %d\n", "GetCounter of 01 23:", GetCounter(0, counter));
    std::printf("  %-34s %02X / %u\n", "ByteToBCD(45) / ByteFromBCD(0x45):", ByteToBCD(45),
                ByteFromBCD(0x45));
}

void ShowClock() {
    std::printf("PLC date and time\n");
    const CvSystemTime when = {2011, 3, 6, 5, 14, 51, 42, 123};
    unsigned char plc[8] = {};
    SystemTimeToPLCTime(&when, plc, sizeof plc);
    PrintBytes("Sat 2011-03-05 14:51:42.123:", plc, 8);
    CvSystemTime back = {};
    PLCTimeToSystemTime(&back, plc, sizeof plc);
    std::printf("  %-34s %04u-%02u-%02u %02u:%02u:%02u.%03u weekday %u\n", "and back:", back.wYear,
                back.wMonth, back.wDay, back.wHour, back.wMinute, back.wSecond,
                back.wMilliseconds, back.wDayOfWeek);
    CvSystemTime iec = {};
    IECDateTimeToSystemTime(12000, 3600, &iec);
    std::printf("  %-34s %04u-%02u-%02u %02u:%02u:%02u\n", "IEC day 12000 + 3600 s:", iec.wYear,
                iec.wMonth, iec.wDay, iec.wHour, iec.wMinute, iec.wSecond);
}

int RunDemo() {
    std::printf("Corvane conversion demo\n\n");
    ShowNumbers();
    std::printf("\n");
    ShowStrings();
    std::printf("\n");
    ShowTimes();
    std::printf("\n");
    ShowClock();
    return 0;
}

void PrintUsage() {
    std::printf("usage: corvane demo\n");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "demo";
    if (command == "demo") return RunDemo();
    if (command == "-h" || command == "--help" || command == "help") {
        PrintUsage();
        return 0;
    }
    std::fprintf(stderr, "corvane: unknown command '%s'\n", command.c_str());
    PrintUsage();
    return 2;
}
