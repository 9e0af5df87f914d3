#pragma once

// Local calendar time. The statistics stamp logins, connections, starts and
// stops with it; they take a WallClock from outside so that tests set the
// time instead of reading the machine's.

#include <ctime>
#include <mutex>
#include <optional>

#include "engine/base/xml_util.h"

namespace ZORAD {

// What the statistics show for a time at which nothing has happened yet.
inline constexpr DateTime kStatisticsEpoch{2000, 1, 1, 0, 0, 0, 0, 0};

class WallClock {
 public:
  virtual ~WallClock() = default;
  // The local time now, every field set (day of week 0 = Sunday).
  virtual DateTime LocalNow() const = 0;
};

// The machine's local time (localtime_r of the real-time clock).
const WallClock& SystemWallClock();

// A moment of the real-time clock as local calendar time, every field set;
// empty when the C library cannot convert it.
std::optional<DateTime> LocalDateTime(time_t seconds, long nanoseconds);

// A wall clock that shows what it was last set to; safe from any thread.
class ManualWallClock final : public WallClock {
 public:
  explicit ManualWallClock(const DateTime& start) : now_(start) {}
  DateTime LocalNow() const override {
    std::lock_guard<std::mutex> hold(mutex_);
    return now_;
  }
  void Set(const DateTime& value) {
    std::lock_guard<std::mutex> hold(mutex_);
    now_ = value;
  }

 private:
  mutable std::mutex mutex_;
  DateTime now_;
};

}  // namespace ZORAD
