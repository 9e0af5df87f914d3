#pragma once

// CListingTime turns file times into the local calendar fields a listing
// line shows (month, day, hour, minute, year), remembering the last minute
// it converted: the entries of one directory mostly share a few minutes
// (files written together), and localtime_r costs far more than a lookup.
//
// A remembered minute is reused only while the zone's offset is a whole
// number of minutes, so that every second of a UTC minute falls into the
// same local minute; zones with offsets in seconds (old local mean times)
// are converted every time.
//
// Not thread-safe: one object per listing being built.

#include <cstdint>
#include <ctime>

namespace ZORAD {

class CListingTime {
 public:
  struct Fields {
    unsigned year = 0;
    unsigned month = 0;  // 1..12
    unsigned day = 0;
    unsigned hour = 0;
    unsigned minute = 0;
  };

  // The local fields of |moment|.
  Fields Local(time_t moment);

 private:
  static int64_t MinuteOf(time_t moment);

  bool remembered_ = false;
  int64_t minute_ = 0;
  Fields fields_;
};

}  // namespace ZORAD
