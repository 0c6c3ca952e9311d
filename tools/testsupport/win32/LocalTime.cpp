/*
 * Converts seconds to local calendar time with the thread-safe localtime_s.
 */
#include "LocalTime.h"

#include <time.h>

namespace corvane::testsupport {

bool LocalCalendarTime(std::time_t seconds, std::tm& local) {
    return localtime_s(&local, &seconds) == 0;
}

}  // namespace corvane::testsupport
