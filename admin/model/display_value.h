#pragma once

// TDisplayValue: a stored number that a dialog shows in display units
// (kilobytes, megabytes, minutes): in whole units, or with the decimals the
// unit needs (a quota in megabytes, WithDecimals). Showing it rounds, so
// the dialog keeps the object it showed and takes back from it: a number
// the user left as shown gives the stored value unchanged; only a changed
// number is converted.

#include <cstdint>
#include <string>
#include <string_view>

namespace ZORASRV {

class TDisplayValue {
 public:
  // |stored| in the stored unit; |unit| how many stored units make one
  // display unit (1024, 1048576, 60; 1 shows the value itself).
  TDisplayValue(uint64_t stored, uint64_t unit);
  // A value the model holds as the engine's decimal text; the text is
  // read as an unsigned decimal number (blanks first, digits up to the
  // first other character, 0 without digits).
  static TDisplayValue FromText(std::string_view storedText, uint64_t unit);
  // Shown with decimals: a whole number of units plainly, any other value
  // rounded to two decimals, or to as many more (up to six) as keep it from
  // reading 0 ("0.98" for 1027604 bytes in megabytes, "0.000001" for one
  // byte); trailing zeros dropped. A changed number is read with its
  // decimals ('.' or ',') and rounded to the stored unit.
  static TDisplayValue WithDecimals(uint64_t stored, uint64_t unit);

  // The number shown: the stored value divided by the unit, in decimal.
  const std::string& Shown() const { return shown_; }
  // The stored value for the text the field holds when the dialog closes:
  // the original when its number equals the one shown, otherwise that
  // number times the unit (in 64 bits, capped at the largest value).
  uint64_t Stored(std::string_view fieldText) const;
  // The same as text: the original text itself when unchanged.
  std::string StoredText(std::string_view fieldText) const;

 private:
  TDisplayValue(uint64_t stored, uint64_t unit, std::string storedText);
  // The number a field holds, in the stored unit.
  uint64_t ToStored(std::string_view fieldText) const;
  bool Unchanged(std::string_view fieldText) const;

  uint64_t stored_;
  uint64_t unit_;
  std::string storedText_;
  std::string shown_;
  bool decimals_ = false;
};

}  // namespace ZORASRV
