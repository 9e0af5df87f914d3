#include "platform/files/name_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::files {
namespace {

struct Case {
  const char* patterns;
  std::string name;
  bool matches;
};

const Case kCases[] = {
    // Stars and question marks.
    Case{"*.txt", "a.txt", true}, Case{"*.txt", "a.txt.bak", false},
    Case{"*.txt", ".txt", true}, Case{"*.txt", "txt", false},
    Case{"*", "", true}, Case{"*", "anything", true},
    Case{"?", "a", true}, Case{"?", "", false}, Case{"?", "ab", false},
    Case{"a?c", "abc", true}, Case{"a?c", "ac", false},
    Case{"a*b*c", "aXbYc", true}, Case{"a*b*c", "abc", true}, Case{"a*b*c", "acb", false},
    Case{"*ab", "aab", true}, Case{"ab*ab", "ab", false}, Case{"ab*ab", "abab", true},
    Case{"*x?z*", "xxyz", true}, Case{"**a**", "a", true},
    Case{"report", "report", true}, Case{"report", "report2", false},
    // "*.*" is every name, dot or not; other dotted patterns need the dot.
    Case{"*.*", "README", true}, Case{"*.*", "", true}, Case{"*.?*", "README", false},
    // Letter case, also beyond ASCII; "?" is one character, not one byte.
    Case{"*.TXT", "a.txt", true}, Case{"*.txt", "A.TXT", true},
    Case{"\xC3\x84*", "\xC3\xA4x", true}, Case{"?", "\xC3\xA9", true},
    Case{"??", "\xC3\xA9", false},
    // Bytes that are not UTF-8 compare exactly.
    Case{"\xFF*", "\xFF" "abc", true}, Case{"\xFF*", "\xFE" "abc", false},
    Case{"?", "\xFF", true},
    // Lists.
    Case{"*.txt;*.doc", "x.DOC", true}, Case{"*.txt; *.doc", "x.doc", true},
    Case{"*.txt;*.doc", "x.pdf", false}, Case{"", "a", false}, Case{";;", "", false},
    Case{"; ;", "a", false},
};

TEST(NamePattern, Table) {
  for (const Case& c : kCases) {
    EXPECT_EQ(NamePattern(c.patterns).Matches(c.name), c.matches)
        << "pattern \"" << c.patterns << "\" name \"" << c.name << "\"";
  }
}

TEST(NamePattern, LongPiecesSpanSeveralWords) {
  const std::string piece(70, 'a');
  NamePattern pattern("*" + piece + "b*");
  EXPECT_TRUE(pattern.Matches(std::string(200, 'a') + "b"));
  EXPECT_TRUE(pattern.Matches("x" + piece + "bx"));
  EXPECT_FALSE(pattern.Matches(std::string(69, 'a') + "b" + std::string(200, 'a')));
  NamePattern withQuestion("*" + std::string(65, '?') + "z");
  EXPECT_TRUE(withQuestion.Matches(std::string(65, 'q') + "z"));
  EXPECT_FALSE(withQuestion.Matches(std::string(64, 'q') + "z"));
}

// A pattern that makes a backtracking matcher explore every way of placing
// its stars; it must finish at once.
TEST(NamePattern, HostilePatternDoesNotBlowUp) {
  std::string hostile;
  for (int i = 0; i < 200; ++i) hostile += "*a";
  hostile += "*b";
  const std::string name(20000, 'a');
  EXPECT_FALSE(NamePattern(hostile).Matches(name));
  EXPECT_TRUE(NamePattern(hostile).Matches(name + "b"));
}

TEST(NamePattern, EmptyListMatchesNothing) {
  NamePattern none;
  EXPECT_TRUE(none.Empty());
  EXPECT_FALSE(none.Matches(""));
  EXPECT_FALSE(NamePattern(" ; ").Matches("x"));
}

}  // namespace
}  // namespace platform::files
