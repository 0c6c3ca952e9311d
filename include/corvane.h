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
typedef uint32_t CvBool; /* 0 = false, 1 = true */
typedef uint32_t CvU8;   /* 0 .. 255 */
typedef uint32_t CvU16;  /* 0 .. 65535 */

/* Layout of the Windows SYSTEMTIME record: eight unsigned 16-bit fields. */
typedef struct CvSystemTime {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek; /* 0 = Sunday .. 6 = Saturday */
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
} CvSystemTime;

/* ---- Value conversions (big-endian PLC data at Buffer[Pos]) ------------- */

CV_API CvU8 CV_CALL GetByte(int32_t Pos, const void* Buffer);
CV_API CvU16 CV_CALL GetWord(int32_t Pos, const void* Buffer);
CV_API uint32_t CV_CALL GetDWord(int32_t Pos, const void* Buffer);
CV_API int32_t CV_CALL GetInteger(int32_t Pos, const void* Buffer);
CV_API float CV_CALL GetFloat(int32_t Pos, const void* Buffer);
CV_API CvBool CV_CALL GetBit(int32_t Pos, const void* Buffer, uint8_t Bit);

/* Copies the S7 string at Buffer[Pos] into Text (TextSize bytes, cleared
   first); a terminating zero is written only when it fits. A TextSize of 0
   or less writes nothing. */
CV_API void CV_CALL GetString(char* Text, int32_t TextSize, int32_t Pos, const void* Buffer,
                              uint16_t BufferSize);

CV_API void CV_CALL SetByte(uint8_t Value, int32_t Pos, void* Buffer);
CV_API void CV_CALL SetWord(uint16_t Value, int32_t Pos, void* Buffer);
CV_API void CV_CALL SetDWord(uint32_t Value, int32_t Pos, void* Buffer);
CV_API void CV_CALL SetInteger(int32_t Value, int32_t Pos, void* Buffer);
CV_API void CV_CALL SetFloat(float Value, int32_t Pos, void* Buffer);
CV_API void CV_CALL SetBit(uint8_t Bit, int32_t Pos, void* Buffer);
CV_API void CV_CALL ResetBit(uint8_t Bit, int32_t Pos, void* Buffer);

/* Writes Text as an S7 string of maximum length MaxLen at Buffer[Pos].
   TextLen >= 0: exactly that many bytes; TextLen < 0: up to the terminating
   zero; a null Text is the empty text. */
CV_API void CV_CALL SetString(const char* Text, int32_t TextLen, uint16_t MaxLen, int32_t Pos,
                              void* Buffer, uint16_t BufferSize);

/* ---- Time, counter and BCD conversions ---------------------------------- */

CV_API float CV_CALL GetSeconds(int32_t Pos, const void* Buffer);
CV_API int32_t CV_CALL GetCounter(int32_t Pos, const void* Buffer);
CV_API float CV_CALL S5TimeToSeconds(uint16_t S5Time);
/* Negative or NaN seconds: see the README; negative gives 0 (time base 0). */
CV_API CvU16 CV_CALL SecondsToS5Time(float Seconds);
CV_API CvU8 CV_CALL ByteToBCD(uint8_t Value);
CV_API CvU8 CV_CALL ByteFromBCD(uint8_t Value);
CV_API CvBool CV_CALL SystemTimeToPLCTime(const CvSystemTime* SystemTime, void* Buffer,
                                          uint16_t BufferSize);
CV_API CvBool CV_CALL PLCTimeToSystemTime(CvSystemTime* SystemTime, const void* Buffer,
                                          uint16_t BufferSize);
CV_API void CV_CALL IECDateTimeToSystemTime(uint16_t Days, uint32_t Seconds,
                                            CvSystemTime* SystemTime);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_H */
