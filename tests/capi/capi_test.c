/* A plain C caller: includes the public header, links the shared library and
   checks a few conversions and named values through it. */
#include <stdio.h>
#include <string.h>

#include "corvane.h"

static int failures = 0;

static void expect(int ok, const char* what) {
    if (!ok) {
        printf("FAILED: %s\n", what);
        failures++;
    }
}

int main(void) {
    unsigned char buf[12] = {0x12, 0x34, 0x3F, 0x80, 0x00, 0x00};
    char text[8];
    char error[40];
    CvSystemTime st;

    expect(GetWord(0, buf) == 0x1234u, "GetWord");
    expect(GetFloat(2, buf) == 1.0f, "GetFloat");
    SetDWord(0x01020304u, 0, buf);
    expect(buf[0] == 1 && buf[3] == 4, "SetDWord");
    expect(GetBit(0, buf, 0) == 1u, "GetBit");

    SetString("abc", -1, 5, 0, buf, sizeof buf);
    memset(text, 'x', sizeof text);
    GetString(text, (int32_t)sizeof text, 0, buf, sizeof buf);
    expect(strcmp(text, "abc") == 0, "string round trip");

    expect(SecondsToS5Time(1.0f) == 0x0100u, "SecondsToS5Time");
    expect(ByteToBCD(45) == 0x45u, "ByteToBCD");

    IECDateTimeToSystemTime(0, 0, &st);
    expect(st.wYear == 1990 && st.wMonth == 1 && st.wDay == 1 && st.wDayOfWeek == 1,
           "IECDateTimeToSystemTime");

    /* The header's named values are plain C constants for the int32_t arguments. */
    expect(LinkCount(1) == 1, "LinkCount");
    expect(GetErrorString(0, CV_ERR_TIMEOUT, error) == 1 && strcmp(error, "timeout") == 0,
           "GetErrorString");
    expect(LinkCount(0) == 0, "LinkCount back to none");

    if (!failures) printf("C interface ok\n");
    return failures ? 1 : 0;
}
