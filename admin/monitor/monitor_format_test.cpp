/*
 * Tests the number and span texts, the encoding and decoding of the day-count date, the rate
 * sampler's window and tick wrap, and the tray hint's macro replacement and byte cut.
 */
#include "admin/monitor/monitor_format.h"

#include <gtest/gtest.h>

#include "admin/monitor/monitor.h"
#include "admin/monitor/monitor_clock.h"
#include "admin/monitor/rate_sampler.h"

namespace ZORASRV {
namespace {

TEST(MonitorFormat, BytesAndSizesStepUpAboveEachUnit) {
  // Each unit starts strictly above its threshold: exactly 1024 stays plain, and exactly 1048576
  // is still "1024.00K".
  const std::pair<uint64_t, const char*> bytes[] = {
      {0, "0"}, {1024, "1024"}, {1025, "1.00K"}, {1048576, "1024.00K"}, {1048577, "1.00M"},
      {2147483648ull, "2048.00M"}, {1536, "1.50K"}};
  for (const auto& [n, text] : bytes) EXPECT_EQ(FormatBytes(n), text) << n;
  EXPECT_EQ(FormatSize(900), "900.00");
  EXPECT_EQ(FormatSize(1024.0), "1024.00");
  EXPECT_EQ(FormatSize(2048.0), "2.00K");
  EXPECT_EQ(FormatSize(3.0 * 1048576), "3.00M");
}

TEST(MonitorFormat, SpansCountHoursPastOneDay) {
  // 26/24 of a day is 93600 seconds, which prints as 26 hours.
  EXPECT_EQ(FormatTimeSpan(26.0 / 24), "26:00:00");
  EXPECT_EQ(FormatTimeSpan((3600 + 62) / 86400.0), "01:01:02");
  EXPECT_EQ(FormatTimeSpan(-1.0), "00:00:00");
  // 1/24 day is 3600 s; 3600 + 7261 = 10861 s, which is 3 h 1 min 1 s.
  EXPECT_EQ(FormatSecondsSpan(1.0 / 24, 7200 + 61), "03:01:01");
}

TEST(MonitorClock, DatesFormatAsCalendarAndTimeOfDay) {
  const double date = EncodeDateTime(2026, 12, 14, 9, 5, 7);
  EXPECT_EQ(FormatDateTime(date), "2026-12-14 09:05:07");
  EXPECT_EQ(FormatTimeOfDay(date), "09:05:07");
  EXPECT_EQ(FormatDateTime(EncodeDateTime(1899, 12, 30, 0, 0, 0)), "1899-12-30 00:00:00");
  // One whole day plus half a day gives 1.5.
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 31, 12, 0, 0), 1.5);
  // The 999 ms do not carry into the next second, because Decode truncates to whole seconds.
  EXPECT_EQ(FormatDateTime(EncodeDateTime(2024, 2, 29, 23, 59, 59, 999)), "2024-02-29 23:59:59");
}

TEST(RateSampler, RateSpansTheHeldSamples) {
  TRateSampler sampler;
  EXPECT_EQ(sampler.DownloadRate(), 0.0);
  sampler.AddSample(1000, 0, 0);
  EXPECT_EQ(sampler.DownloadRate(), 0.0) << "one sample has no rate";
  // Five ticks of a transfer: the sampler keeps the five newest samples, so
  // the rate is the byte difference over the last four intervals.
  for (uint32_t i = 1; i <= 5; ++i) sampler.AddSample(1000 + i * 1000, i * 10000ull * (i == 5 ? 2 : 1), i * 100);
  EXPECT_EQ(sampler.Samples(), 5u);
  EXPECT_DOUBLE_EQ(sampler.DownloadRate(), (100000.0 - 10000.0) * 1000.0 / 4000.0);
  EXPECT_DOUBLE_EQ(sampler.UploadRate(), (500.0 - 100.0) * 1000.0 / 4000.0);
  sampler.Reset();
  EXPECT_EQ(sampler.Samples(), 0u);
}

TEST(RateSampler, TickWrapAndZeroTick) {
  TRateSampler sampler;
  sampler.AddSample(0xFFFFFF00u, 0, 0);
  sampler.AddSample(0x000000FFu, 511000, 0);
  // 0xFF + (0xFFFFFFFF - 0xFFFFFF00) = 510 ms.
  EXPECT_DOUBLE_EQ(sampler.DownloadRate(), 511000.0 * 1000.0 / 510.0);
  TRateSampler zero;
  zero.AddSample(0, 0, 0);
  EXPECT_EQ(zero.Samples(), 1u) << "tick 0 is stored as 1, never as an empty slot";
  zero.AddSample(1, 100, 0);
  EXPECT_EQ(zero.DownloadRate(), 0.0) << "two samples in one tick have no rate";
}

TEST(TrayHint, MacrosAndCut) {
  TTrayValues values;
  values.curConns = 3;
  values.downBytes = 1234567890123ull;
  values.pTotalConns = 42;
  values.runTime = "26:00:00";
  // A macro that appears twice is replaced both times, and a 64-bit count prints in full.
  EXPECT_EQ(TrayHint("$(CURCONNS) conns, $(DOWNBYTES) B, $(P_TOTALCONNS) total, up $(RUNTIME), $(CURCONNS)",
                     values),
            "3 conns, 1234567890123 B, 42 total, up 26:00:00, 3");
  const std::string longText(200, 'x');
  EXPECT_EQ(TrayHint(longText, values).size(), 127u);
  // A character is never split: 200 two-byte letters cut to 127 letters.
  std::string umlauts;
  for (int i = 0; i < 200; ++i) umlauts += "\xC3\xA4";
  // 254 bytes is 127 two-byte sequences.
  EXPECT_EQ(TrayHint(umlauts, values), umlauts.substr(0, 254));
}

}  // namespace
}  // namespace ZORASRV
