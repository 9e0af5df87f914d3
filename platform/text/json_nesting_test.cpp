/*
 * Checks, with a limit of 3, that brackets inside strings are not counted. An escaped quote does
 * not end a string, while an escaped backslash lets the next quote end it. Also checks where
 * JsonStringEnd finds the closing quote.
 */
#include "platform/text/json_nesting.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::text {
namespace {

TEST(JsonNestingTest, CountsTheBracketsOutsideStrings) {
  const struct {
    std::string text;
    bool within;
  } cases[] = {
      {"[[1],{\"a\":[2]}]", true},
      {"[[[[1]]]]", false},
      {R"(["[[[[", "{{{{"])", true},
      {R"(["a\"[[[[", 1])", true},
      {R"(["a\\", [[[1]]]])", false},
      {R"(["a\\\"[[[", 1])", true},
      {R"(["open [[[[)", true},
      {std::string(3, '[') + std::string(3, ']'), true},
  };
  // The fifth case ends its string after the escaped backslash, so the outer array plus three more
  // reach depth 4.
  for (const auto& c : cases) EXPECT_EQ(JsonNestsWithin(c.text, 3), c.within) << c.text;
}

TEST(JsonNestingTest, AStringEndsAtItsFirstUnescapedQuote) {
  const struct {
    std::string text;
    size_t end;
  } cases[] = {
      {R"("abc")", 4}, {R"("a\"b")", 5}, {R"("a\\")", 4}, {R"("a\\\"b"x)", 7}, {R"("\\\\")", 5}, {R"("open)", std::string::npos},
  };
  // Scanning starts after the opening quote. In "a\\\"b"x the quote at 5 follows three
  // backslashes, an odd count, so the quote at 7 ends the string.
  for (const auto& c : cases) EXPECT_EQ(JsonStringEnd(c.text, 1), c.end) << c.text;
}

}  // namespace
}  // namespace platform::text
