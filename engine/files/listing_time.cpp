/*
 * Converts a file time to local calendar fields, reusing the last result while later times fall in
 * the same minute.
 */
#include "engine/files/listing_time.h"

namespace ZORAD {

int64_t CListingTime::MinuteOf(time_t moment) {
  const int64_t seconds = static_cast<int64_t>(moment);
  // Floor division, so -1 and -60 give minute -1 and -61 gives -2.
  return seconds >= 0 ? seconds / 60 : -((-seconds + 59) / 60);
}

CListingTime::Fields CListingTime::Local(time_t moment) {
  const int64_t minute = MinuteOf(moment);
  if (remembered_ && minute == minute_) return fields_;
  // A time the calendar cannot hold shows as the zero calendar.
  tm local{};
  if (localtime_r(&moment, &local) == nullptr) local = tm{};
  Fields fields;
  fields.year = static_cast<unsigned>(local.tm_year + 1900);
  fields.month = static_cast<unsigned>(local.tm_mon + 1);
  fields.day = static_cast<unsigned>(local.tm_mday);
  fields.hour = static_cast<unsigned>(local.tm_hour);
  fields.minute = static_cast<unsigned>(local.tm_min);
  // An offset with leftover seconds turns off reuse for the next call.
  remembered_ = local.tm_gmtoff % 60 == 0;
  minute_ = minute;
  fields_ = fields;
  return fields;
}

}  // namespace ZORAD
