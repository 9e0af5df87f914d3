#pragma once

// The eight rows of the options dialog's General page and how each maps to
// the program's settings: the start mode, stop on exit and silent mode as
// choices among language strings, then the log's line limit and the four
// list limits as numbers. The dialog shows LoadOptionRows' values, tidies
// a typed number with CheckOptionValue when the cell is left, and writes
// them back with SaveOptionRows on OK.

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace ZORASRV {

class TAppConf;

inline constexpr size_t kOptionRowCount = 8;
// The typed rows take at most this many characters.
inline constexpr int kOptionNumberLength = 10;

struct TOptionRow {
  size_t key;                   // language string of the key column
  std::vector<size_t> choices;  // language strings of the pick list; empty: a typed number
};

// The rows' keys and pick lists, in order.
const std::array<TOptionRow, kOptionRowCount>& OptionRows();

// The values shown for |conf|.
std::array<std::string, kOptionRowCount> LoadOptionRows(const TAppConf& conf);
// What a row takes when the cell is left: a choice row any choice; a
// number row a whole number up to 4294967295 (CheckWholeNumber,
// field_checks.h: tidied in place), or the word refusing what was typed.
std::optional<std::string> CheckOptionValue(size_t row, std::string& value);
// Writes the rows back into |conf| (the tray hint is not a row).
void SaveOptionRows(const std::array<std::string, kOptionRowCount>& values, TAppConf& conf);

// The macros the tray hint understands, in the order the dialog lists them.
const std::array<const char*, 13>& TrayHintMacros();

}  // namespace ZORASRV
