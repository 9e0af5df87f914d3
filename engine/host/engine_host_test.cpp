/*
 * Drives CEngineHost through each mode with a scratch home from EngineHomeForTest. Each test
 * starts a host, runs WaitForStop on a second thread through std::async, and uses the future's
 * wait_for to tell whether the wait is still blocked or has ended. The automation layer's reports
 * are made by calling ClientConnected and ClientDisconnected directly, and Stop runs once the wait
 * has ended. The checks after Stop look at the global pool and configuration pointers and the
 * statistics file, to see that the stop undid what the start made.
 */
#include "engine/host/engine_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "engine/base/io_pool.h"
#include "engine/config/conf_manager.h"
#include "engine/server/engine_home_testing.h"
#include "engine/server/server.h"
#include "engine/server/server_manager.h"
#include "platform/ipc/automation_server.h"

namespace ZORAD {
namespace {

using namespace std::chrono_literals;
using platform::ipc::ClientEnd;
using testing::EngineHomeForTest;

// Upper bound for waits that are expected to end; such a wait returns as soon as the host's wait
// ends, so the bound only counts when it does not.
constexpr auto kBound = 10s;

// Small pools and short delays keep the tests quick: the first test expects a local server to end
// at least 50 ms after its last client left. Signals stay off so that the host does not take over
// the process's stop signals; only SigtermRequestsTheStop turns them on.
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

// The lambda holds the host by reference, so the host must outlive the future; each test keeps
// both in the same scope.
std::future<void> WaitInBackground(CEngineHost& host) {
  return std::async(std::launch::async, [&host] { host.WaitForStop(); });
}

TEST(EngineHostTest, LocalServerEndsAfterItsLastClientHasBeenGoneAWhile) {
  EngineHomeForTest home;
  CEngineHost host(ConfigFor(EngineMode::kLocalServer));
  ASSERT_TRUE(host.Start());
  auto waiting = WaitInBackground(host);

  // No client yet: the server stays.
  EXPECT_EQ(waiting.wait_for(150ms), std::future_status::timeout);
  // Two clients connect and one leaves, so one is still counted and the wait below must still time
  // out.
  host.ClientConnected();
  host.ClientConnected();
  host.ClientDisconnected(ClientEnd::kLeft);
  EXPECT_EQ(waiting.wait_for(150ms), std::future_status::timeout);  // one is still there
  // The idle delay runs from the last client's leaving, so the time is taken just before it, and
  // the wait must have lasted at least the 50 of idleDelay.
  const auto lastLeft = std::chrono::steady_clock::now();
  host.ClientDisconnected(ClientEnd::kLeft);
  ASSERT_EQ(waiting.wait_for(kBound), std::future_status::ready);
  EXPECT_GE(std::chrono::steady_clock::now() - lastLeft, 50ms);

  // After Stop the globals made by the start are null again.
  host.Stop();
  EXPECT_EQ(g_pConfManager, nullptr);
  EXPECT_EQ(GetIoPool(), nullptr);
  // The statistics were saved on the way out.
  EXPECT_NE(home.Read("zoradstat.xml").find("<shutdowntime>"), std::string::npos);
}

TEST(EngineHostTest, LocalServerWhoseLastClientWasDroppedServesOn) {
  EngineHomeForTest home;
  CEngineHost host(ConfigFor(EngineMode::kLocalServer));
  ASSERT_TRUE(host.Start());
  auto waiting = WaitInBackground(host);
  host.ClientConnected();
  // kDropped is a client cut off for falling behind, not one that left, so the idle end does not
  // begin; 500 ms is ten idle delays.
  host.ClientDisconnected(ClientEnd::kDropped);
  // Many idle delays: the stalled window is still expected back.
  EXPECT_EQ(waiting.wait_for(500ms), std::future_status::timeout);
  // A later client that leaves with kLeft starts the idle end as usual.
  host.ClientConnected();
  host.ClientDisconnected(ClientEnd::kLeft);
  ASSERT_EQ(waiting.wait_for(kBound), std::future_status::ready);
  host.Stop();
}

// A TCP connection to 127.0.0.1:|port|; -1 when it cannot be made.
int ConnectTo(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Only a completed connect hands back the descriptor; a failed socket or connect gives -1, and a
  // socket that was made is closed first.
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

TEST(EngineHostTest, LocalServerServesItsOpenSessionsAfterItsLastClientLeft) {
  // With autostart on, the engine starts its FTP server during Start, so a session can be opened
  // before the wait.
  EngineHomeForTest home(0, /*autostart=*/true);
  CEngineHost host(ConfigFor(EngineMode::kLocalServer));
  ASSERT_TRUE(host.Start());
  CServer* server = g_pServerManager->GetServer();
  ASSERT_TRUE(server->IsStarted());
  const int session = ConnectTo(server->GetListenPortForTesting());
  ASSERT_GE(session, 0);
  // The server counts the connection on its own threads, so poll until it shows up or kBound
  // passes.
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (server->GetConnCount() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server->GetConnCount(), 1u);

  auto waiting = WaitInBackground(host);
  host.ClientConnected();
  host.ClientDisconnected(ClientEnd::kLeft);
  // The last client has left, but the open session keeps the local server serving; closing it lets
  // the idle end go ahead.
  EXPECT_EQ(waiting.wait_for(500ms), std::future_status::timeout);
  EXPECT_TRUE(server->IsStarted());
  ::close(session);
  ASSERT_EQ(waiting.wait_for(kBound), std::future_status::ready);
  host.Stop();
}

TEST(EngineHostTest, ForegroundIgnoresClientsAndEndsOnRequest) {
  EngineHomeForTest home;
  CEngineHost host(ConfigFor(EngineMode::kForeground));
  ASSERT_TRUE(host.Start());
  auto waiting = WaitInBackground(host);
  // A foreground host ignores client reports, so only RequestStop ends its wait.
  host.ClientConnected();
  host.ClientDisconnected(ClientEnd::kLeft);
  EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
  host.RequestStop();
  ASSERT_EQ(waiting.wait_for(kBound), std::future_status::ready);
  host.Stop();
  host.Stop();  // idempotent
}

TEST(EngineHostTest, SigtermRequestsTheStop) {
  EngineHomeForTest home;
  auto config = ConfigFor(EngineMode::kForeground);
  // With signals on, the host takes the SIGTERM sent to its own process and ends its wait, instead
  // of the default action ending the test run.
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
  // Without zorad.xml the start fails; the pools and configuration manager are checked before the
  // host is destroyed, so it is Start itself that took them down.
  home.Remove("zorad.xml");
  {
    CEngineHost host(ConfigFor(EngineMode::kLocalServer));
    EXPECT_FALSE(host.Start());
    EXPECT_EQ(GetIoPool(), nullptr);
    EXPECT_EQ(g_pConfManager, nullptr);
  }
}

}  // namespace
}  // namespace ZORAD
