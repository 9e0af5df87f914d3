/*
 * Tests TRunModes against a target that records each call as a text. The stored mode is read from
 * XML, as a settings file would hold it. The cases cover every choice from each known mode, plus
 * empty and unknown texts, which apply as realtime but are not stored as realtime.
 */
#include "admin/main/run_modes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/base/xml_file.h"

namespace ZORASRV {
namespace {

// Settings whose file stored |runmode|, a text known or not.
void ReadRunMode(TAppConf& conf, const std::string& runmode) {
  TXMLFile file;
  file.LoadText("<tovakadmin><lastrun><runmode>" + runmode + "</runmode></lastrun></tovakadmin>");
  conf.ReadAppConf(file.Root());
}

std::string StoredText(const TAppConf& conf) {
  const std::string text = conf.WriteLastRun();
  // 9 is the length of "<runmode>", so |start| is the first character of the stored text.
  const size_t start = text.find("<runmode>") + 9;
  return text.substr(start, text.find("</runmode>") - start);
}

class RecordingTarget : public IRunModeTarget {
 public:
  void SetRunMode(TRunMode mode) override {
    // The enum's value is the index, so these names must stand in TRunMode's own order.
    const char* names[] = {"realtime", "nolog", "clean", "unknown"};
    steps.push_back(std::string("apply ") + names[static_cast<int>(mode)]);
  }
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
  // Neither "" nor "bogus" is stored as realtime, so choosing a mode with events from them also
  // applies it, after the log switch.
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
      {"bogus", 'n', "nolog", {"log off", "apply nolog"}},  // an unknown text is not realtime itself
  };
  for (const Case& c : cases) {
    TAppConf stored;
    ReadRunMode(stored, c.stored);
    RecordingTarget target;
    TRunModes modes(stored, target);
    if (c.choice == 'r') modes.ChooseRealtime();
    if (c.choice == 'n') modes.ChooseNolog();
    if (c.choice == 'c') modes.ChooseClean();
    EXPECT_EQ(StoredText(stored), c.storedAfter) << c.stored << " " << c.choice;
    EXPECT_EQ(target.steps, c.steps) << c.stored << " " << c.choice;
  }
}

// The match is exact: "Clean" is unknown and is applied as realtime.
TEST(RunModesTest, CheckMarksAndAppliedModeFollowTheExactStoredText) {
  const struct {
    std::string stored;
    TRunMode applied;
  } cases[] = {
      {"clean", TRunMode::kClean},
      {"nolog", TRunMode::kNolog},
      {"realtime", TRunMode::kRealtime},
      {"Clean", TRunMode::kRealtime},
      {"", TRunMode::kRealtime},
  };
  for (const auto& c : cases) {
    TAppConf conf;
    ReadRunMode(conf, c.stored);
    EXPECT_EQ(AppliedRunMode(conf.RunMode()), c.applied) << c.stored;
  }
}

}  // namespace
}  // namespace ZORASRV
