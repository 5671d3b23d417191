/*
 * Reads the system time as seconds since the epoch or as local broken-down time, and formats a
 * LocalTime as zero-padded digit stamps.
 */
#include "platform/clock.h"

#include <cstdio>
#include <ctime>

namespace varkoth {

std::int64_t SystemClock::Now() const {
    return static_cast<std::int64_t>(std::time(nullptr));
}

LocalTime SystemClock::Local() const {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills the caller's tm rather than a shared one, which keeps concurrent callers
    // apart.
    localtime_r(&now, &tm);
    // tm counts years from 1900 and months from 0, so both are shifted to calendar values.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string FormatStamp(const LocalTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

std::string FormatTimeOfDay(const LocalTime& t) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", t.hour, t.minute, t.second);
    return buf;
}

}  // namespace varkoth
