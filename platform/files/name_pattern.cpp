/*
 * Matches file names against ';'-separated wildcard patterns, with letter case folded by
 * FoldedCodePoints. The constructor compiles each alternative into its pieces between '*', with
 * '?' stored as kAnyOne. MatchesOne pins the first and last pieces to the ends of the name and
 * finds each middle piece with a PieceSearch. Matches is true when any alternative matches.
 */
#include "platform/files/name_pattern.h"

#include <algorithm>

namespace platform::files {

namespace {

// Stands for "?" inside a compiled piece; above every folded value.
constexpr char32_t kAnyOne = 0xFFFFFFFF;

// The caller must make sure that name holds piece.size() code points from |at|.
bool SameAt(const std::u32string& piece, const std::u32string& name, size_t at) {
  for (size_t k = 0; k < piece.size(); ++k) {
    if (piece[k] != kAnyOne && piece[k] != name[at + k]) return false;
  }
  return true;
}

}  // namespace

// Builds one position bitmask per distinct code point, spread over words_ 64-bit words, and marks
// '?' positions in any_. For example, the piece "a?a" gives 'a' the mask 0b101 and any_ 0b010.
NamePattern::PieceSearch::PieceSearch(const std::u32string& piece)
    : length_(piece.size()), words_((piece.size() + 63) / 64), any_(words_, 0) {
  for (char32_t c : piece) {
    if (c != kAnyOne) keys_.push_back(c);
  }
  std::sort(keys_.begin(), keys_.end());
  keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
  masks_.assign(keys_.size() * words_, 0);
  for (size_t j = 0; j < piece.size(); ++j) {
    uint64_t bit = uint64_t{1} << (j % 64);
    if (piece[j] == kAnyOne) {
      any_[j / 64] |= bit;
    } else {
      size_t key = std::lower_bound(keys_.begin(), keys_.end(), piece[j]) - keys_.begin();
      masks_[key * words_ + j / 64] |= bit;
    }
  }
}

const uint64_t* NamePattern::PieceSearch::MaskOf(char32_t c) const {
  auto it = std::lower_bound(keys_.begin(), keys_.end(), c);
  if (it == keys_.end() || *it != c) return nullptr;
  return &masks_[(it - keys_.begin()) * words_];
}

// A shift-and search: bit j of state is set while piece[0..j] matches the text ending at i. Carry
// feeds a 1 into bit 0 and moves each word's top bit into the next word. Tracing "a?a" in "xaba":
// the state is 1 at i=1, then 0b010, then 0b101 at i=3, so the last bit is set and the search
// returns 1.
size_t NamePattern::PieceSearch::Find(const std::u32string& name, size_t from, size_t end) const {
  if (length_ == 0) return from;
  if (end < from || end - from < length_) return std::u32string::npos;
  std::vector<uint64_t> state(words_, 0);
  const uint64_t lastBit = uint64_t{1} << ((length_ - 1) % 64);
  for (size_t i = from; i < end; ++i) {
    const uint64_t* mask = MaskOf(name[i]);
    uint64_t carry = 1;
    for (size_t w = 0; w < words_; ++w) {
      uint64_t shifted = (state[w] << 1) | carry;
      carry = state[w] >> 63;
      state[w] = shifted & ((mask ? mask[w] : 0) | any_[w]);
    }
    if (state[words_ - 1] & lastBit) return i + 1 - length_;
  }
  return std::u32string::npos;
}

NamePattern::NamePattern(std::string_view patterns) {
  size_t start = 0;
  // The '<=' also visits the text after a trailing ';'. Empty alternatives are dropped, so "*.txt;
  // *.log" yields two.
  while (start <= patterns.size()) {
    size_t end = patterns.find(';', start);
    if (end == std::string_view::npos) end = patterns.size();
    std::string_view one = patterns.substr(start, end - start);
    while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
    if (!one.empty()) alternatives_.push_back(Compile(one));
    start = end + 1;
  }
}

NamePattern::Alternative NamePattern::Compile(std::string_view pattern) {
  Alternative alternative;
  // The whole "*.*" matches every name, including names without a dot.
  if (pattern == "*.*") {
    alternative.matchesEverything = true;
    return alternative;
  }
  std::u32string piece;
  for (char32_t c : FoldedCodePoints(pattern)) {
    if (c == U'*') {
      alternative.hasStar = true;
      alternative.pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece.push_back(c == U'?' ? kAnyOne : c);
    }
  }
  alternative.pieces.push_back(std::move(piece));
  // With n stars there are n+1 pieces, and only the middle ones get a search. A "**" leaves an
  // empty middle piece, which Find matches where it starts.
  for (size_t k = 1; k + 1 < alternative.pieces.size(); ++k) {
    alternative.searches.emplace_back(alternative.pieces[k]);
  }
  return alternative;
}

bool NamePattern::MatchesOne(const Alternative& alternative, const std::u32string& name) {
  if (alternative.matchesEverything) return true;
  const std::u32string& first = alternative.pieces.front();
  if (!alternative.hasStar) return first.size() == name.size() && SameAt(first, name, 0);

  // first * middle... * last: the ends are anchored; each middle piece is
  // taken at its leftmost place, which never loses a match.
  const std::u32string& last = alternative.pieces.back();
  // The two ends must not overlap: "ab*ba" rejects "aba" because 2 + 2 > 3.
  if (first.size() + last.size() > name.size()) return false;
  if (!SameAt(first, name, 0) || !SameAt(last, name, name.size() - last.size())) return false;
  size_t position = first.size();
  const size_t end = name.size() - last.size();
  for (const PieceSearch& search : alternative.searches) {
    size_t found = search.Find(name, position, end);
    if (found == std::u32string::npos) return false;
    position = found + search.Length();
  }
  return true;
}

bool NamePattern::Matches(std::string_view name) const {
  // An empty or all-blank pattern text matches no name.
  if (alternatives_.empty()) return false;
  const std::u32string folded = FoldedCodePoints(name);
  for (const Alternative& alternative : alternatives_) {
    if (MatchesOne(alternative, folded)) return true;
  }
  return false;
}

}  // namespace platform::files
