// Direct requests: -1 for a link index out of range, else the link's result code.
#include "api/ExportGuard.h"
#include "api/PlexaGroup.h"
#include "corvane.h"

using corvane::Guarded;
using corvane::Registry;
using corvane::TPlexaExchange;

namespace {

// A request whose body throws reports that no exchange took place.
template <typename TCall>
int32_t Request(int32_t link, const TCall& call) noexcept {
    // An exception ends the request with CV_ERR_NO_EXCHANGE; CV_BAD_LINK stays in result when
    // WithLink finds no link at that index and so never runs the lambda.
    return Guarded(int32_t{CV_ERR_NO_EXCHANGE}, [&] {
        int32_t result = CV_BAD_LINK;
        // The request runs inside WithLink while the registry is held shared, so LinkCount cannot
        // replace this link until the request returns.
        Registry().WithLink(link, [&](TPlexaExchange& exchange) { result = call(exchange); });
        return result;
    });
}

}  // namespace

extern "C" {

CV_API int32_t CV_CALL ReadBytes(int32_t link, int32_t area, int32_t dbNumber, int32_t start,
                                 int32_t amount, void* buffer) {
    // Area, DB number, start, amount and buffer reach the link unchecked; any validation of them
    // is the link's.
    return Request(link, [&](TPlexaExchange& x) {
        return x.ReadBytes(area, dbNumber, start, amount, buffer);
    });
}

CV_API int32_t CV_CALL ReadBits(int32_t link, int32_t area, int32_t dbNumber, int32_t start,
                                int32_t amount, void* buffer) {
    return Request(
        link, [&](TPlexaExchange& x) { return x.ReadBits(area, dbNumber, start, amount, buffer); });
}

CV_API int32_t CV_CALL WriteBytes(int32_t link, int32_t area, int32_t dbNumber, int32_t start,
                                  int32_t amount, const void* buffer) {
    return Request(link, [&](TPlexaExchange& x) {
        return x.WriteBytes(area, dbNumber, start, amount, buffer);
    });
}

CV_API int32_t CV_CALL WriteBits(int32_t link, int32_t area, int32_t dbNumber, int32_t start,
                                 int32_t amount, const void* buffer) {
    return Request(link, [&](TPlexaExchange& x) {
        return x.WriteBits(area, dbNumber, start, amount, buffer);
    });
}

CV_API int32_t CV_CALL WriteWordMask(int32_t link, int32_t area, int32_t dbNumber, int32_t start,
                                     int32_t operation, uint16_t mask) {
    return Request(link, [&](TPlexaExchange& x) {
        return x.WriteWordMask(area, dbNumber, start, operation, mask);
    });
}

// The length comes back through the length pointer; the return value is the request's result code.
CV_API int32_t CV_CALL ReadDBLength(int32_t link, int16_t* length, int32_t dbNumber) {
    return Request(link, [&](TPlexaExchange& x) { return x.ReadDBLength(length, dbNumber); });
}

CV_API int32_t CV_CALL ReadPLCTime(int32_t link, CvSystemTime* dateTime) {
    return Request(link, [&](TPlexaExchange& x) { return x.ReadPLCTime(dateTime); });
}

CV_API int32_t CV_CALL WritePLCTime(int32_t link, const CvSystemTime* dateTime) {
    return Request(link, [&](TPlexaExchange& x) { return x.WritePLCTime(dateTime); });
}

// Extensions: the CPU's identity and operating mode.

CV_API int32_t CV_CALL ReadCpuIdentity(int32_t link, CvCpuIdentity* identity) {
    // The extension calls go through the same Request, so they share its failure values.
    return Request(link, [&](TPlexaExchange& x) { return x.ReadCpuIdentity(identity); });
}

CV_API int32_t CV_CALL ReadCpuMode(int32_t link, int32_t* mode) {
    return Request(link, [&](TPlexaExchange& x) { return x.ReadCpuMode(mode); });
}

}  // extern "C"
