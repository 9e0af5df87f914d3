#include "engine/files/listing_names.h"

#include <algorithm>
#include <cstring>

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

namespace {

// A name with what its comparisons need worked out beforehand.
struct KeyedName {
  std::string_view name;
  std::string_view lowered;  // the name lower-cased, when it is plain ASCII
  int rank = 2;
  bool ascii = false;
};

// The same order as ListsBefore: for plain ASCII the folded code points are
// the lower-cased bytes, and unsigned byte order is code point order.
bool KeyedBefore(const KeyedName& a, const KeyedName& b) {
  if (a.rank != b.rank) return a.rank < b.rank;
  if (!a.ascii || !b.ascii) return ListsBefore(a.name, b.name);
  int order = std::memcmp(a.lowered.data(), b.lowered.data(), std::min(a.lowered.size(), b.lowered.size()));
  if (order == 0 && a.lowered.size() != b.lowered.size()) order = a.lowered.size() < b.lowered.size() ? -1 : 1;
  return order != 0 ? order < 0 : a.name < b.name;
}

}  // namespace

void SortForListing(std::vector<std::string_view>& names) {
  size_t total = 0;
  for (std::string_view name : names) total += name.size();
  std::string lowered;
  lowered.reserve(total);  // never grows below, so the views into it hold
  std::vector<KeyedName> keyed(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    KeyedName& entry = keyed[i];
    entry.name = names[i];
    entry.rank = DotRank(entry.name);
    entry.ascii = std::all_of(entry.name.begin(), entry.name.end(),
                              [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!entry.ascii) continue;
    const size_t at = lowered.size();
    for (char c : entry.name) lowered.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c);
    entry.lowered = std::string_view(lowered.data() + at, entry.name.size());
  }
  std::sort(keyed.begin(), keyed.end(), KeyedBefore);
  for (size_t i = 0; i < names.size(); ++i) names[i] = keyed[i].name;
}

bool FitsOnOneLine(std::string_view name) { return name.find_first_of("\r\n") == std::string_view::npos; }

}  // namespace ZORAD
