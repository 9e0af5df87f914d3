#pragma once

// How the monitor's lists sort: each column has a comparison kind, and a
// list remembers its sorted column, direction and kind. A click on the
// sorted column flips the direction; a click on another column sorts by it
// in the direction the list had.

#include <cstdint>
#include <string_view>

namespace ZORASRV {

enum class TColumnKind : uint8_t {
  kText = 0,      // byte by byte, ASCII a-z as upper case, a prefix first
  kUnsigned = 1,  // leading decimal digits (none reads 0)
  kFloat = 2,     // the longest leading number (none reads 0)
  kSize = 3,      // as kFloat, a trailing "K" times 1024 and "M" times 1048576
};

// Negative, 0 or positive as |a| sorts before, with or after |b|.
int CompareCells(std::string_view a, std::string_view b, TColumnKind kind);

struct TListSortState {
  int column = 0;
  bool descending = false;
  TColumnKind kind = TColumnKind::kText;

  bool operator==(const TListSortState&) const = default;
};

// The state after a click on |column|, whose kind is |kind|.
TListSortState ClickColumn(TListSortState state, int column, TColumnKind kind);

}  // namespace ZORASRV
