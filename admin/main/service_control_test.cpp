#include "admin/main/service_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZORASRV {
namespace {

struct FakeSystemctl {
  std::string enabledState;
  std::vector<std::string> calls;
  CommandRunner Runner() {
    return [this](const std::vector<std::string>& argv, std::string* output) {
      std::string line;
      for (const auto& arg : argv) line += (line.empty() ? "" : " ") + arg;
      calls.push_back(line);
      if (output && argv.size() > 1 && argv[1] == "is-enabled") *output = enabledState + "\n";
      return 0;
    };
  }
};

TEST(ServiceControlTest, StopAndAutoStartRunSystemctlOnTheEngineUnit) {
  FakeSystemctl systemctl;
  StopEngineService(systemctl.Runner());
  EXPECT_EQ(systemctl.calls, std::vector<std::string>{"systemctl stop ostrel-ftp-server.service"});

  for (const std::string state : {"disabled", "static", ""}) {
    FakeSystemctl fresh{state, {}};
    SetServiceAutoStart(fresh.Runner());
    EXPECT_EQ(fresh.calls, (std::vector<std::string>{"systemctl is-enabled ostrel-ftp-server.service",
                                                     "systemctl enable ostrel-ftp-server.service"}))
        << state;
  }
  FakeSystemctl enabled{"enabled", {}};
  SetServiceAutoStart(enabled.Runner());
  EXPECT_EQ(enabled.calls.size(), 1u);
}

TEST(ServiceControlTest, RealRunnerReportsExitStatusOutputAndMissingPrograms) {
  std::string output;
  EXPECT_EQ(RunCommand({"sh", "-c", "echo enabled; exit 3"}, &output), 3);
  EXPECT_EQ(output, "enabled\n");
  EXPECT_EQ(RunCommand({"/nonexistent/systemctl", "stop"}, nullptr), -1);
  EXPECT_EQ(RunCommand({}, nullptr), -1);
}

}  // namespace
}  // namespace ZORASRV
