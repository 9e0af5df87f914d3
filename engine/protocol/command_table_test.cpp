#include "engine/protocol/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace ZORAD {
namespace {

enum class Verdict { kRuns, kNotNow, kUnknown };

Verdict Judge(std::string_view name, PiState state) {
  const CCommandMatch match = MatchCommand(CommandTable(), name, state);
  if (match.handler != nullptr) return Verdict::kRuns;
  return match.known ? Verdict::kNotNow : Verdict::kUnknown;
}

// What clients have always been answered, where the answer is easy to get
// wrong: refused as "not now" or as unknown, and by state.
TEST(CommandTableTest, RunsOrRefusesEachCommandAsItAlwaysHas) {
  const struct {
    const char* name;
    Verdict loggedOut, loggedIn, transfer;
  } cases[] = {
      {"USER", Verdict::kRuns, Verdict::kRuns, Verdict::kNotNow},
      {"QUIT", Verdict::kRuns, Verdict::kRuns, Verdict::kRuns},
      {"ABOR", Verdict::kNotNow, Verdict::kRuns, Verdict::kRuns},
      {"AUTH", Verdict::kRuns, Verdict::kRuns, Verdict::kUnknown},
      {"CCC", Verdict::kRuns, Verdict::kRuns, Verdict::kUnknown},
      {"FEAT", Verdict::kUnknown, Verdict::kRuns, Verdict::kUnknown},
      {"SYST", Verdict::kNotNow, Verdict::kRuns, Verdict::kNotNow},
      {"CWD", Verdict::kNotNow, Verdict::kRuns, Verdict::kNotNow},
      {"XCWD", Verdict::kUnknown, Verdict::kRuns, Verdict::kUnknown},
      {"XDEL", Verdict::kNotNow, Verdict::kRuns, Verdict::kNotNow},
      {"LIST", Verdict::kNotNow, Verdict::kRuns, Verdict::kNotNow},
      {"REIN", Verdict::kNotNow, Verdict::kNotNow, Verdict::kNotNow},
      {"STOU", Verdict::kNotNow, Verdict::kNotNow, Verdict::kNotNow},
      {"MLSD", Verdict::kUnknown, Verdict::kUnknown, Verdict::kUnknown},
      {"user", Verdict::kUnknown, Verdict::kUnknown, Verdict::kUnknown},  // the parser makes names upper case
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Judge(c.name, PiState::kLoggedOut), c.loggedOut) << c.name;
    EXPECT_EQ(Judge(c.name, PiState::kLoggedIn), c.loggedIn) << c.name;
    EXPECT_EQ(Judge(c.name, PiState::kTransfer), c.transfer) << c.name;
    EXPECT_EQ(Judge(c.name, PiState::kClosing), Judge(c.name, PiState::kClosed)) << c.name;
  }
  // A name that runs differently by state takes its own handler in each.
  EXPECT_NE(MatchCommand(CommandTable(), "USER", PiState::kLoggedOut).handler,
            MatchCommand(CommandTable(), "USER", PiState::kLoggedIn).handler);
}

// A name and a state meet in one row at most, or a second row would never
// run; a row that runs somewhere has a handler; and a name is refused the
// same way by every row of its own.
TEST(CommandTableTest, EachNameAndStateHasOneRow) {
  std::set<std::pair<std::string_view, unsigned>> seen;
  for (const CCommandRow& row : CommandTable()) {
    EXPECT_EQ(row.handler == nullptr, row.runsIn == kNowhere) << row.name;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if ((row.runsIn & (1u << bit)) == 0) continue;
      EXPECT_TRUE(seen.insert({row.name, bit}).second) << row.name << " twice in state " << bit;
    }
    for (const CCommandRow& other : CommandTable()) {
      if (other.name == row.name) {
        EXPECT_EQ(other.elsewhere, row.elsewhere) << row.name;
      }
    }
  }
}

}  // namespace
}  // namespace ZORAD
