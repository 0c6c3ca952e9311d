#pragma once

#include <ctime>

namespace corvane::testsupport {

// The calendar time of the host's time zone at seconds, safe to call from any thread.
bool LocalCalendarTime(std::time_t seconds, std::tm& local);

}  // namespace corvane::testsupport
