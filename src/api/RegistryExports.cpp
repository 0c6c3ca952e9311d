// Registry calls.
#include "api/PlexaGroup.h"
#include "corvane.h"

using corvane::Registry;

extern "C" {

CV_API int32_t CV_CALL LinkCount(int32_t count) {
    return Registry().LinkCount(count);
}

CV_API int32_t CV_CALL ItemsCount(void) {
    return Registry().ItemsCount();
}

CV_API CvI16 CV_CALL GetCurrentPage(void) {
    return static_cast<uint16_t>(Registry().GetCurrentPage());
}

CV_API void CV_CALL SetCurrentPage(int16_t page) {
    Registry().SetCurrentPage(page);
}

}  // extern "C"
