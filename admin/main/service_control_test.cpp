#include "admin/main/service_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace ZORASRV {
namespace {

struct FakeSystemctl {
  std::vector<std::string> calls;
  CommandRunner Runner() {
    return [this](const std::vector<std::string>& argv, std::string*) {
      std::string line;
      for (const auto& arg : argv) line += (line.empty() ? "" : " ") + arg;
      calls.push_back(line);
      return 0;
    };
  }
};

TEST(ServiceControlTest, StopRunsSystemctlOnTheEngineUnit) {
  FakeSystemctl systemctl;
  StopEngineService(systemctl.Runner());
  EXPECT_EQ(systemctl.calls, std::vector<std::string>{"systemctl stop ostrel-ftp-server.service"});
}

TEST(ServiceControlTest, RealRunnerReportsExitStatusOutputAndMissingPrograms) {
  std::string output;
  EXPECT_EQ(RunCommand({"sh", "-c", "echo enabled; exit 3"}, &output), 3);
  EXPECT_EQ(output, "enabled\n");
  EXPECT_EQ(RunCommand({"/nonexistent/systemctl", "stop"}, nullptr), -1);
  EXPECT_EQ(RunCommand({}, nullptr), -1);
}

// The window waits for systemctl: nothing it does may hold it past the
// limit, whatever keeps its output open.
TEST(ServiceControlTest, AHangingCommandHoldsTheCallerNoLongerThanItsLimit) {
  using Clock = std::chrono::steady_clock;
  std::string output;
  auto began = Clock::now();
  EXPECT_EQ(RunCommandWithin({"sh", "-c", "echo enabled; exec sleep 60"}, &output, std::chrono::milliseconds(300)), -1);
  EXPECT_EQ(output, "enabled\n");
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(10));

  // A command that answers and leaves something behind holding its output.
  output.clear();
  began = Clock::now();
  EXPECT_EQ(RunCommand({"sh", "-c", "sleep 60 & echo enabled"}, &output), 0);
  EXPECT_EQ(output, "enabled\n");
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(10));
}

}  // namespace
}  // namespace ZORASRV
