#pragma once

// The two clocks of the live monitor: the local date-time of its log lines,
// lists and statistics, held as an automation date (days since 1899-12-30,
// the fraction the time of day), and a 32-bit millisecond tick that the
// retirement of connection records and the rate samplers measure ages with
// (it wraps after 49.7 days, and they take the wrap into account).
//
// The monitor takes the clock from outside, so tests drive both.

#include <cstdint>
#include <string>

namespace ZORASRV {

class IMonitorClock {
 public:
  virtual ~IMonitorClock() = default;
  // The local date-time now.
  virtual double Now() const = 0;
  // Milliseconds of a monotonic clock, modulo 2^32.
  virtual uint32_t TickCount() const = 0;
};

// The machine's clocks: the local time zone and steady_clock.
class TSystemMonitorClock : public IMonitorClock {
 public:
  double Now() const override;
  uint32_t TickCount() const override;
};

// The automation date of a local calendar date and time of day.
double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond = 0);

// "yyyy-mm-dd hh:nn:ss" of an automation date (seconds truncated after the
// milliseconds are rounded, as the date decoder of the designed program).
std::string FormatDateTime(double date);
// "hh:nn:ss" of its time of day.
std::string FormatTimeOfDay(double date);

}  // namespace ZORASRV
