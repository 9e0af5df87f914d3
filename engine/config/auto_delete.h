#pragma once

// CAutoDelete is the <autodelete> item of a user or group: the moment from
// which the account expires and is refused at login.
//
//   <autodelete>
//   <enable>1</enable>
//   <autodeletetime>2010-05-31T23:59:59</autodeletetime>
//   </autodelete>
//
// Thread safety: a CAutoDelete is a value. It is changed only by Load and
// assignment, while its owner builds a new account configuration that no
// other thread sees yet; afterwards it is immutable and every const member
// may be called from any number of threads. It has no runtime state.

#include <string>

#include "engine/base/conf_unit.h"

namespace ZORAD {

class CAutoDelete : public CConfUnit {
 public:
  // Expiry off; the time is the zero date until loaded.
  CAutoDelete() = default;

  // An element without children turns expiry off. A missing
  // <autodeletetime> reads as 2002-01-01 00:00:00.000, day of week kept.
  void Load(const XmlNode& element) override;
  std::string Save() const override;

  bool IsEnabled() const { return enable_; }
  // Local time.
  const DateTime& GetTimeForTesting() const { return time_; }
  // The expiry time as the document writes it.
  std::string GetTimeText() const;

  // True when expiry is on and |localNow| is at or after the expiry time,
  // compared by year, month, day, hour, minute and second (day of week and
  // milliseconds play no part).
  bool IsExpired(const DateTime& localNow) const;

 private:
  bool enable_ = false;
  DateTime time_;
};

}  // namespace ZORAD
