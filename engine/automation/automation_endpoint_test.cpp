/*
 * Runs the real automation socket over a test engine home and drives it with the administration
 * program's client proxies. The tests cover where the socket path comes from and a ZServer session
 * that attaches, reads its configuration and hears a DenyConnection event. They also cover a Zorad
 * session listing server names, and the error logged when the socket cannot open. The fixture
 * builds a two-thread blocking pool and I/O pool, starts the engine, and tears these down in the
 * host's order. Counters in the connect and disconnect hooks check that each connection is
 * reported.
 */
#include "engine/automation/automation_endpoint.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "engine/base/blocking_pool.h"
#include "engine/base/io_pool.h"
#include "engine/server/engine_home_testing.h"
#include "engine/server/engine_init.h"
#include "engine/server/server_manager.h"
#include "engine/session/server_log.h"
#include "idl/recording_events_testing.h"
#include "platform/ipc/event_reader.h"
#include "platform/ipc/zorad_proxy.h"
#include "platform/ipc/zserver_proxy.h"
#include "platform/service/registration.h"

namespace ZORAD {
namespace {

using testing::EngineHomeForTest;
using ZorasvcLib::S_OK;

// The engine's objects behind a real socket, driven by the administration
// program's client.
class AutomationEndpointTest : public ::testing::Test {
 protected:
  AutomationEndpointTest() {
    ::unsetenv("ZORAD_AUTOMATION_SOCKET");
    // The pool must exist before any call comes in, since every call runs on it.
    CreateBlockingPool(CBlockingPool::Uniform(2));
    EXPECT_TRUE(InitEngine(io_.Context()));
    endpoint_ = std::make_unique<CAutomationEndpoint>(
        io_.Context(), CAutomationEndpoint::SocketPath(false), [this] { ++connected_; },
        [this](platform::ipc::ClientEnd) { ++disconnected_; });
  }
  ~AutomationEndpointTest() override {
    // The host's order: the socket, the blocking jobs, the I/O threads,
    // then the engine's objects and the pools.
    endpoint_.reset();
    GetBlockingPool()->Join();
    io_.Stop();
    ShutdownEngine();
    DeleteBlockingPool();
  }

  std::shared_ptr<platform::ipc::AutomationClient> Connect(std::string_view className) {
    auto client = std::make_shared<platform::ipc::AutomationClient>();
    std::string error;
    // The class named in the client's first message chooses the object the endpoint makes.
    EXPECT_TRUE(client->Connect(endpoint_->Path(), className, &error)) << error;
    return client;
  }

  // Declared first, so the home exists before the engine starts and outlasts the teardown in the
  // destructor body.
  EngineHomeForTest home_;
  CIoPool io_{2};
  std::unique_ptr<CAutomationEndpoint> endpoint_;
  std::atomic<int> connected_{0};
  std::atomic<int> disconnected_{0};
};

TEST_F(AutomationEndpointTest, TheSocketLiesInTheHomeUnlessOverridden) {
  // With no variable set and no matching registration, the path falls to the program folder, which
  // here is the test home.
  EXPECT_EQ(CAutomationEndpoint::SocketPath(false), home_.file("run/zorad.sock"));
  EXPECT_EQ(CAutomationEndpoint::SocketPath(true), "/run/zoradsvc/zorad.sock");
  ::setenv("ZORAD_AUTOMATION_SOCKET", "/tmp/elsewhere.sock", 1);
  EXPECT_EQ(CAutomationEndpoint::SocketPath(true), "/tmp/elsewhere.sock");
  ::unsetenv("ZORAD_AUTOMATION_SOCKET");
}

// However it was started, an engine on the registration's home folder is
// where the administration program looks for it: the registration's socket.
TEST_F(AutomationEndpointTest, AnEngineOnTheRegisteredHomeUsesTheRegisteredSocket) {
  const std::string file = home_.file("etc/registration.json");
  ::setenv("ZORAD_REGISTRATION", file.c_str(), 1);
  platform::service::Registration registration;
  registration.program = "/usr/sbin/zoradsvc";
  registration.socket = "/run/elsewhere/zorad.sock";
  // The first two homes name the test home in other spellings and get the registered socket. The
  // third names another folder and falls back to the program folder.
  for (const auto& [home, expected] : {std::pair{home_.path() + "/", registration.socket},
                                       std::pair{home_.path() + "/ftp/..", registration.socket},
                                       std::pair{home_.file("ftp"), home_.file("run/zorad.sock")}}) {
    registration.home = home;
    ASSERT_TRUE(platform::service::WriteRegistration(registration, file));
    EXPECT_EQ(CAutomationEndpoint::SocketPath(false), expected) << home;
  }
  ::unsetenv("ZORAD_REGISTRATION");
}

TEST_F(AutomationEndpointTest, TheClientDrivesTheEngineAndHearsItsEvents) {
  ASSERT_TRUE(endpoint_->Start());
  auto client = Connect("ZServer");
  platform::ipc::ZServerProxy server(client);
  ZorasvcLib::testing::RecordingZServerEvents sink;

  bool result = false;
  ASSERT_EQ(server.AttachServer("default", result), S_OK);
  EXPECT_TRUE(result);
  std::string conf;
  EXPECT_EQ(server.get_serverConfig(conf), S_OK);
  // The test home's configuration listens on port 2121.
  EXPECT_NE(conf.find("<port>2121</port>"), std::string::npos);
  EXPECT_EQ(server.StartEvent(result), S_OK);
  // StartEvent makes this object the server log's one listener.
  EXPECT_TRUE(g_pServerManager->GetServerLog()->ListenerCountForTesting() == 1);

  // The denied connection should reach the client as an event whose address is the same 32-bit
  // value written in decimal.
  g_pServerManager->GetServerLog()->OnDenyConnection(0x0100007F, 1);
  // Read as a window reads: without waiting, each event to the sink.
  auto denied = [&sink] {
    std::vector<std::string> found;
    for (const std::string& event : sink.Events())
      if (event.starts_with("DenyConnection")) found.push_back(event);
    return found;
  };
  // Up to 200 rounds of a 25 ms poll followed by a read, stopping once the event has arrived.
  for (int i = 0; i < 200 && denied().empty(); ++i) {
    pollfd entry{client->Handle(), POLLIN, 0};
    ::poll(&entry, 1, 25);
    client->Read([&](platform::ipc::WireIncoming event) { platform::ipc::DeliverZServerEvent(event, sink); }, 1000);
  }
  EXPECT_EQ(denied(), std::vector<std::string>{"DenyConnection 16777343 1"});

  auto zorad = Connect("Zorad");
  platform::ipc::ZoradProxy engine(zorad);
  std::string names;
  EXPECT_EQ(engine.get_serverNames(names), S_OK);
  EXPECT_EQ(names, "<ftpd><server>default</server></ftpd>");
  // Both connections have been reported to the connected hook.
  EXPECT_EQ(connected_.load(), 2);

  // Ending the connection releases its object: it leaves the log hub.
  client->Close();
  // The release completes on another thread, so the count is polled for up to about two seconds.
  for (int i = 0; i < 200 && g_pServerManager->GetServerLog()->ListenerCountForTesting() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(g_pServerManager->GetServerLog()->ListenerCountForTesting(), 0u);

  endpoint_->Stop();
  // Stop also ends the Zorad connection, so both disconnects have been reported by the time it
  // returns.
  EXPECT_EQ(disconnected_.load(), 2);
  struct stat info {};
  // After Stop the socket file is gone.
  EXPECT_NE(::stat(home_.file("run/zorad.sock").c_str(), &info), 0);
}

TEST_F(AutomationEndpointTest, ASocketThatCannotOpenIsLogged) {
  // A file where the run folder should be keeps the socket from being created there.
  home_.Write("run", "a file where the folder should be");
  EXPECT_FALSE(endpoint_->Start());
  const auto lines = home_.ErrorLogLines();
  ASSERT_FALSE(lines.empty());
  // rfind at position 0 checks that the last line begins with the prefix.
  EXPECT_EQ(lines.back().rfind("automation socket failed: ", 0), 0u) << lines.back();
}

}  // namespace
}  // namespace ZORAD
