// Wall-clock time as the launcher sees it: seconds since 1970 (UTC) for
// elapsed times and the local time of day for stamps. Implementations are
// safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace varkoth {

struct LocalTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::int64_t Now() const = 0;
    virtual LocalTime Local() const = 0;
};

class SystemClock final : public Clock {
  public:
    std::int64_t Now() const override;
    LocalTime Local() const override;
};

// "%Y%m%d%H%M%S": fourteen digits.
std::string FormatStamp(const LocalTime& t);
// "%H%M%S": six digits, hours 00 to 23.
std::string FormatTimeOfDay(const LocalTime& t);

}  // namespace varkoth
