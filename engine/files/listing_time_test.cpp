#include "engine/files/listing_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace ZORAD {
namespace {

// Sets TZ for one test and puts the old value back.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// Every 7 seconds across |span| seconds from |from|, in one converter (so
// its remembered minute is used), against localtime_r.
void ExpectSameAsLocaltime(time_t from, time_t span) {
  CListingTime converter;
  for (time_t moment = from; moment < from + span; moment += 7) {
    tm expected{};
    ASSERT_NE(localtime_r(&moment, &expected), nullptr);
    const CListingTime::Fields got = converter.Local(moment);
    ASSERT_EQ(got.year, static_cast<unsigned>(expected.tm_year + 1900)) << moment;
    ASSERT_EQ(got.month, static_cast<unsigned>(expected.tm_mon + 1)) << moment;
    ASSERT_EQ(got.day, static_cast<unsigned>(expected.tm_mday)) << moment;
    ASSERT_EQ(got.hour, static_cast<unsigned>(expected.tm_hour)) << moment;
    ASSERT_EQ(got.minute, static_cast<unsigned>(expected.tm_min)) << moment;
  }
}

TEST(ListingTimeTest, RememberedMinutesAgreeWithLocaltimeAcrossChangesOfOffset) {
  {
    // Daylight saving starts at 2024-03-10 07:00 UTC and ends at
    // 2024-11-03 06:00 UTC in this zone.
    ZoneGuard zone("EST5EDT,M3.2.0,M11.1.0");
    ExpectSameAsLocaltime(1710054000 - 7200, 14400);
    ExpectSameAsLocaltime(1730613600 - 7200, 14400);
    ExpectSameAsLocaltime(-86400 * 3 - 200, 86400 * 3);  // before 1970, across midnights
  }
  {
    // An offset in seconds: a UTC minute spans two local minutes.
    ZoneGuard zone("LMT-0:19:32");
    ExpectSameAsLocaltime(1700000000, 3600);
  }
}

}  // namespace
}  // namespace ZORAD
