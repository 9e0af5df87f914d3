/*
 * Compares two cell texts by a column kind and computes the sort state after a header click.
 * Numeric kinds turn each text into a number and order the numbers. Text compares byte by byte,
 * folding only ASCII letters. ClickColumn flips the direction on the same column, keeps it on
 * another, and always takes the passed kind.
 */
#include "admin/monitor/list_sort.h"

#include <cstdlib>
#include <string>

#include "admin/base/number_text.h"

namespace ZORASRV {
namespace {

// Only a-z move down by 32, so '_' (95) sorts after 'A' (65), and bytes above 127 sort after every
// ASCII letter.
unsigned char Upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

int CompareText(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = Upper(static_cast<unsigned char>(a[i]));
    const unsigned char y = Upper(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

double LeadingNumber(std::string_view text) {
  const std::string copy(text);
  // The copy gives strtod the terminating NUL that a string_view need not have.
  return std::strtod(copy.c_str(), nullptr);
}

double SizeNumber(std::string_view text) {
  double value = LeadingNumber(text);
  // For "1.50K" strtod reads 1.5 and stops at 'K', giving 1536; "2.00M" gives 2097152.
  if (!text.empty() && text.back() == 'K') value *= 1024.0;
  if (!text.empty() && text.back() == 'M') value *= 1048576.0;
  return value;
}

int Order(double x, double y) { return x < y ? -1 : (x > y ? 1 : 0); }

}  // namespace

int CompareCells(std::string_view a, std::string_view b, TColumnKind kind) {
  switch (kind) {
    case TColumnKind::kUnsigned: {
      const uint32_t x = ParseUInt32(a);
      const uint32_t y = ParseUInt32(b);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case TColumnKind::kFloat: return Order(LeadingNumber(a), LeadingNumber(b));
    case TColumnKind::kSize: return Order(SizeNumber(a), SizeNumber(b));
    case TColumnKind::kText: break;
  }
  return CompareText(a, b);
}

TListSortState ClickColumn(TListSortState state, int column, TColumnKind kind) {
  if (column == state.column) {
    state.descending = !state.descending;
  } else {
    state.column = column;
  }
  state.kind = kind;
  return state;
}

}  // namespace ZORASRV
