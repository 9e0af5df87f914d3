#pragma once

// File-name patterns as the upload filters and event rules write them:
//  - "*" matches any run of characters (none included), "?" exactly one;
//    every other character stands for itself;
//  - letters compare without regard to case (case_fold.h);
//  - a text may hold several patterns separated by ";"; the name matches the
//    list when it matches any of them; blanks before a pattern are skipped
//    and empty patterns match nothing;
//  - the pattern "*.*" matches every name, with or without a dot.
//
// Matching never backtracks: a pattern is cut at its stars into fixed
// pieces that are found left to right with a bit-parallel search, so the
// cost grows linearly with the name (times the length of a piece in 64-bit
// words), whatever the pattern looks like.
//
// A NamePattern is immutable once built and may be shared between threads.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/case_fold.h"

namespace platform::files {

class NamePattern {
 public:
  // An empty list, matching nothing.
  NamePattern() = default;
  explicit NamePattern(std::string_view patterns);

  bool Matches(std::string_view name) const;
  bool Empty() const { return alternatives_.empty(); }

 private:
  // Shift-And search of one piece: bit j of the state says that the last
  // j+1 characters read match the first j+1 characters of the piece.
  class PieceSearch {
   public:
    explicit PieceSearch(const std::u32string& piece);
    // The first index >= from at which the piece lies wholly before |end|,
    // or npos.
    size_t Find(const std::u32string& name, size_t from, size_t end) const;
    size_t Length() const { return length_; }

   private:
    const uint64_t* MaskOf(char32_t c) const;

    size_t length_;
    size_t words_;
    std::u32string keys_;          // the distinct characters, sorted
    std::vector<uint64_t> masks_;  // words_ per key
    std::vector<uint64_t> any_;    // positions holding "?"
  };

  struct Alternative {
    bool matchesEverything = false;  // "*.*"
    bool hasStar = false;
    // The folded text between stars ("?" held as a marker); without a star
    // exactly one piece, else one more than there are stars.
    std::vector<std::u32string> pieces;
    // Searches of the pieces between the first and the last.
    std::vector<PieceSearch> searches;
  };

  static Alternative Compile(std::string_view pattern);
  static bool MatchesOne(const Alternative& alternative, const std::u32string& name);

  std::vector<Alternative> alternatives_;
};

}  // namespace platform::files
