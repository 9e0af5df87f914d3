/*
 * Converts a local DateTime to an automation date. It counts whole days from 1899-12-30 with
 * std::chrono's civil calendar and adds the time of day as a fraction of 86,400,000 ms.
 */
#include "engine/automation/automation_date.h"

#include <chrono>

namespace ZORAD {

double AutomationDate(const DateTime& time) {
  using namespace std::chrono;
  constexpr sys_days kEpoch = year{1899} / December / 30;
  const year_month_day day{year{time.year}, month{time.month}, std::chrono::day{time.day}};
  const double days = static_cast<double>((sys_days{day} - kEpoch).count());
  const double milliseconds =
      ((time.hour * 60.0 + time.minute) * 60.0 + time.second) * 1000.0 + time.milliseconds;
  return days + milliseconds / 86400000.0;
}

}  // namespace ZORAD
