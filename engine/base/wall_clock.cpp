/*
 * Supplies the machine's local calendar time. LocalDateTime turns a real-time-clock moment into
 * DateTime fields through localtime_r. SystemWallClock hands out one shared instance of a private
 * WallClock that reads CLOCK_REALTIME and converts it the same way.
 */
#include "engine/base/wall_clock.h"

#include <ctime>

namespace ZORAD {
namespace {

class SystemLocalClock final : public WallClock {
 public:
  DateTime LocalNow() const override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // A second that localtime_r cannot convert yields kStatisticsEpoch, so LocalNow returns a full
    // date in every case.
    return LocalDateTime(now.tv_sec, now.tv_nsec).value_or(kStatisticsEpoch);
  }
};

}  // namespace

std::optional<DateTime> LocalDateTime(time_t seconds, long nanoseconds) {
  tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return std::nullopt;
  DateTime result;
  result.year = static_cast<uint16_t>(local.tm_year + 1900);
  result.month = static_cast<uint16_t>(local.tm_mon + 1);
  result.day = static_cast<uint16_t>(local.tm_mday);
  result.hour = static_cast<uint16_t>(local.tm_hour);
  result.minute = static_cast<uint16_t>(local.tm_min);
  result.second = static_cast<uint16_t>(local.tm_sec);
  result.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
  // tv_nsec runs 0 to 999999999, so this gives 0 to 999; 123456789 ns gives 123 ms.
  result.milliseconds = static_cast<uint16_t>(nanoseconds / 1000000);
  return result;
}

const WallClock& SystemWallClock() {
  static const SystemLocalClock clock;
  return clock;
}

}  // namespace ZORAD
