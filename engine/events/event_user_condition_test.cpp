/*
 * Table test of CEventUserCondition: each case parses a condition into a fresh object and compares
 * Matches on one user name with the expected answer, covering letter case, "*" and "?",
 * alternatives and negation.
 */
#include "engine/events/event_user_condition.h"

#include <gtest/gtest.h>

namespace ZORAD {
namespace {

TEST(EventUserConditionTest, MatchesNamesByPatternInAnyLetterCase) {
  struct Case {
    const char* condition;
    const char* user;
    bool matches;
  } cases[] = {
      {"bob", "bob", true},         {"bob", "BOB", true},          {"bob", "bobby", false},
      {"guest*", "guest7", true},   {"!guest*", "guest7", false},  {"!guest*", "alice", true},
      {"b?b", "bib", true},         {"alice;bob", "bob", true},    {"*", "unknown", true},
      {"!", "anyone", true},        {"!*", "anyone", false},       {"*.*", "nodot", true},
  };
  // "!" alone matches "anyone" because its empty pattern matches no name; "!*" matches none.
  for (const Case& c : cases) {
    CEventUserCondition condition;
    condition.Parse(c.condition);
    EXPECT_EQ(condition.Matches(c.user), c.matches) << c.condition << " " << c.user;
  }
}

}  // namespace
}  // namespace ZORAD
