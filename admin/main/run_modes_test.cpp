#include "admin/main/run_modes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZORASRV {
namespace {

class RecordingTarget : public IRunModeTarget {
 public:
  void SetRunMode(const std::string& mode) override { steps.push_back("apply " + mode); }
  void SetScreenLog(bool on) override { steps.push_back(on ? "log on" : "log off"); }
  std::vector<std::string> steps;
};

struct Case {
  std::string stored;
  char choice;  // r, n, c
  std::string storedAfter;
  std::vector<std::string> steps;
};

TEST(RunModesTest, MenuChoicesChangeTheStoredModeAndApplyOnlyWhatChanges) {
  const Case cases[] = {
      {"realtime", 'r', "realtime", {}},
      {"nolog", 'r', "realtime", {"log on"}},  // events are on already
      {"clean", 'r', "realtime", {"log on", "apply realtime"}},
      {"", 'r', "realtime", {"log on", "apply realtime"}},  // checked as realtime, not stored so
      {"nolog", 'n', "nolog", {}},
      {"realtime", 'n', "nolog", {"log off"}},
      {"clean", 'n', "nolog", {"log off", "apply nolog"}},
      {"clean", 'c', "clean", {"apply clean"}},  // applied again
      {"realtime", 'c', "clean", {"apply clean"}},
  };
  for (const Case& c : cases) {
    std::string stored = c.stored;
    RecordingTarget target;
    TRunModes modes(stored, target);
    if (c.choice == 'r') modes.ChooseRealtime();
    if (c.choice == 'n') modes.ChooseNolog();
    if (c.choice == 'c') modes.ChooseClean();
    EXPECT_EQ(stored, c.storedAfter) << c.stored << " " << c.choice;
    EXPECT_EQ(target.steps, c.steps) << c.stored << " " << c.choice;
  }
}

TEST(RunModesTest, CheckMarksFollowTheExactStoredMode) {
  EXPECT_EQ(CheckedRunModeItem("clean"), TRunModeItem::kClean);
  EXPECT_EQ(CheckedRunModeItem("nolog"), TRunModeItem::kNolog);
  EXPECT_EQ(CheckedRunModeItem("realtime"), TRunModeItem::kRealtime);
  EXPECT_EQ(CheckedRunModeItem("Clean"), TRunModeItem::kRealtime);
  EXPECT_EQ(CheckedRunModeItem(""), TRunModeItem::kRealtime);
}

}  // namespace
}  // namespace ZORASRV
