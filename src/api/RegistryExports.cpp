// Registry calls.
#include "api/ExportGuard.h"
#include "api/PlexaGroup.h"
#include "corvane.h"

using corvane::Guarded;
using corvane::Registry;

extern "C" {

CV_API int32_t CV_CALL LinkCount(int32_t count) {
    // The number of links that exist afterwards, with the request clamped to 0-256; 0 after an
    // exception.
    return Guarded(0, [&] { return Registry().LinkCount(count); });
}

CV_API int32_t CV_CALL ItemsCount(void) {
    return Guarded(0, [] { return Registry().ItemsCount(); });
}

CV_API CvI16 CV_CALL GetCurrentPage(void) {
    // The page passes through uint16_t on its way to CvI16; an exception gives 0.
    return Guarded(CvI16{0},
                   [] { return CvI16{static_cast<uint16_t>(Registry().GetCurrentPage())}; });
}

CV_API void CV_CALL SetCurrentPage(int16_t page) {
    Guarded([&] { Registry().SetCurrentPage(page); });
}

}  // extern "C"
