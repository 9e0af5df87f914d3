#include "engine/host/engine_host.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "engine/base/io_pool.h"
#include "engine/config/conf_manager.h"
#include "engine/server/engine_home_testing.h"

namespace ZORAD {
namespace {

using namespace std::chrono_literals;
using testing::EngineHomeForTest;

constexpr auto kBound = 10s;

EngineHostConfig ConfigFor(EngineMode mode) {
  EngineHostConfig config;
  config.mode = mode;
  config.ioThreads = 2;
  config.blockingSizes = CBlockingPool::Uniform(1);
  config.idleDelay = 50;
  config.shutdownPause = 10;
  config.handleSignals = false;
  return config;
}

std::future<void> WaitInBackground(CEngineHost& host) {
  return std::async(std::launch::async, [&host] { host.WaitForStop(); });
}

TEST(EngineHostTest, LocalServerEndsAfterItsLastClientHasBeenGoneAWhile) {
  EngineHomeForTest home;
  CEngineHost host(ConfigFor(EngineMode::kLocalServer));
  ASSERT_EQ(GetEngineHost(), &host);
  ASSERT_TRUE(host.Start());
  auto waiting = WaitInBackground(host);

  // No client yet: the server stays.
  EXPECT_EQ(waiting.wait_for(150ms), std::future_status::timeout);
  host.ClientConnected();
  host.ClientConnected();
  host.ClientDisconnected();
  EXPECT_EQ(waiting.wait_for(150ms), std::future_status::timeout);  // one is still there
  const auto lastLeft = std::chrono::steady_clock::now();
  host.ClientDisconnected();
  ASSERT_EQ(waiting.wait_for(kBound), std::future_status::ready);
  EXPECT_GE(std::chrono::steady_clock::now() - lastLeft, 50ms);

  host.Stop();
  EXPECT_EQ(g_pConfManager, nullptr);
  EXPECT_EQ(GetIoPool(), nullptr);
  // The statistics were saved on the way out.
  EXPECT_NE(home.Read("zoradstat.xml").find("<shutdowntime>"), std::string::npos);
}

TEST(EngineHostTest, ForegroundIgnoresClientsAndEndsOnRequest) {
  EngineHomeForTest home;
  CEngineHost host(ConfigFor(EngineMode::kForeground));
  ASSERT_TRUE(host.Start());
  auto waiting = WaitInBackground(host);
  host.ClientConnected();
  host.ClientDisconnected();
  EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
  host.RequestStop();
  ASSERT_EQ(waiting.wait_for(kBound), std::future_status::ready);
  host.Stop();
  host.Stop();  // idempotent
}

TEST(EngineHostTest, SigtermRequestsTheStop) {
  EngineHomeForTest home;
  auto config = ConfigFor(EngineMode::kForeground);
  config.handleSignals = true;
  CEngineHost host(config);
  ASSERT_TRUE(host.Start());
  auto waiting = WaitInBackground(host);
  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  ASSERT_EQ(waiting.wait_for(kBound), std::future_status::ready);
  host.Stop();
}

TEST(EngineHostTest, FailedStartLeavesNothingRunning) {
  EngineHomeForTest home;
  home.Remove("zorad.xml");
  {
    CEngineHost host(ConfigFor(EngineMode::kLocalServer));
    EXPECT_FALSE(host.Start());
    EXPECT_EQ(GetIoPool(), nullptr);
    EXPECT_EQ(g_pConfManager, nullptr);
  }
  EXPECT_EQ(GetEngineHost(), nullptr);
}

}  // namespace
}  // namespace ZORAD
