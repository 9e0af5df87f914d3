#include "engine/files/listing_names.h"

#include <algorithm>

#include "platform/files/case_fold.h"

namespace ZORAD {

namespace {

// "." first, ".." second, every other name after them.
int DotRank(std::string_view name) {
  if (name == ".") return 0;
  if (name == "..") return 1;
  return 2;
}

}  // namespace

bool ListsBefore(std::string_view a, std::string_view b) {
  const int rankA = DotRank(a);
  const int rankB = DotRank(b);
  if (rankA != rankB) return rankA < rankB;
  const int caseless = platform::files::CompareIgnoringCase(a, b);
  return caseless != 0 ? caseless < 0 : a < b;
}

void SortForListing(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return ListsBefore(a, b); });
}

bool FitsOnOneLine(std::string_view name) { return name.find_first_of("\r\n") == std::string_view::npos; }

}  // namespace ZORAD
