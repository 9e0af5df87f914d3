#include "admin/monitor/engine_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>
#include <unistd.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "admin/base/app_folders.h"
#include "admin/base/exception_log.h"
#include "idl/recording_zserver_testing.h"
#include "platform/ipc/automation_server.h"
#include "platform/ipc/zserver_stub.h"
#include "tests/support/temp_dir.h"

namespace ZORASRV {
namespace {

// Events raised on the client reach every handler followed as signals;
// what a handler throws stops in its own slot, tagged, logged and reported,
// the other slots of the event still run, and the next event is delivered
// as usual.
TEST(EngineClientTest, EachEventIsASignalAndAThrowingHandlerIsTaggedOnce) {
  zora_testing::TempDir dir;
  SetHomeFolder(dir.file("home"));
  TEngineClient client;
  std::vector<std::string> seen;
  std::vector<QString> failures;
  client.FollowEvent(&TEngineClient::newConnection, &client, "E_VNC: ", [&](uint32_t id, uint32_t) {
    seen.push_back("new " + std::to_string(id));
    if (id == 2) throw std::runtime_error("boom");
  });
  client.FollowEvent(&TEngineClient::disConnect, &client, "E_VDC: ", [&](uint32_t id, const ZorasvcLib::Variant&) {
    seen.push_back("gone " + std::to_string(id));
    throw 7;
  });
  client.FollowEvent(&TEngineClient::disConnect, &client, "",
                     [&](uint32_t id, const ZorasvcLib::Variant&) { seen.push_back("after " + std::to_string(id)); });
  client.FollowEvent(&TEngineClient::login, &client, "", [&](uint32_t id, const std::string& user) {
    seen.push_back("login " + std::to_string(id) + " " + user);
  });
  QObject::connect(&client, &TEngineClient::eventFailed, [&](const QString& text) { failures.push_back(text); });

  ZorasvcLib::IZServerEvents& events = client.Events();
  events.NewConnection(1, 0);
  events.NewConnection(2, 0);
  events.Login(1, "bob");
  events.DisConnect(2, ZorasvcLib::Variant());

  EXPECT_EQ(seen, (std::vector<std::string>{"new 1", "new 2", "login 1 bob", "gone 2", "after 2"}));
  EXPECT_EQ(failures, (std::vector<QString>{"E_VNC: boom", "E_VDC: "}));
  const std::string log = zora_testing::TempDir::read(ExceptionLogPath());
  EXPECT_NE(log.find(" E_VNC: boom\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" E_VDC: \r\n"), std::string::npos) << log;
  SetHomeFolder("");
}

// Without a connection the link is gone and every call fails at once.
TEST(EngineClientTest, WithoutAConnectionTheLinkIsGoneAndCallsFailAtOnce) {
  TEngineClient client;
  EXPECT_EQ(client.Link(), TEngineClient::TLink::kGone);
  uint32_t count = 0;
  EXPECT_FALSE(ZorasvcLib::Succeeded(client.Server()->GetConns(count)));
  std::string error;
  EXPECT_FALSE(client.ConnectSocket("/nonexistent/run/zorad.sock", error));
  EXPECT_FALSE(error.empty());
}

// An engine behind a real automation socket whose SetUserConfig and
// GetConns take as long as the test says.
class SlowZServer : public ZorasvcLib::testing::RecordingZServer {
 public:
  std::atomic<int> delayMs{0};

  // SetUserConfig waits from Hold until Release.
  void Hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ = false;
    }
    wake_.notify_all();
  }

  ZorasvcLib::HResult SetUserConfig(const std::string& name, const std::string& text, bool& result) override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return !held_; });
    }
    Pause();
    std::lock_guard<std::mutex> lock(mutex_);
    return RecordingZServer::SetUserConfig(name, text, result);
  }
  ZorasvcLib::HResult GetConns(uint32_t& result) override {
    Pause();
    std::lock_guard<std::mutex> lock(mutex_);
    return RecordingZServer::GetConns(result);
  }

 private:
  void Pause() const { std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load())); }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool held_ = false;
};

class EngineClientLinkTest : public ::testing::Test {
 protected:
  EngineClientLinkTest() : work_(asio::make_work_guard(io_)) {
    platform::ipc::AutomationServerOptions options;
    options.socketPath = dir_.file("run/zorad.sock");
    options.peers.engineUid = ::geteuid();
    platform::ipc::AutomationServerHooks hooks;
    hooks.create = [this](std::string_view, std::shared_ptr<platform::ipc::EventChannel>) {
      return std::make_shared<platform::ipc::ZServerStub>(engine_);
    };
    hooks.runBlocking = [this](std::function<void()> job) {
      asio::post(runner_, std::move(job));
      return true;
    };
    server_ = std::make_unique<platform::ipc::AutomationServer>(io_, std::move(options), std::move(hooks));
    std::string error;
    EXPECT_TRUE(server_->Start(&error)) << error;
    ioThread_ = std::thread([this] { io_.run(); });
    EXPECT_TRUE(client_.ConnectSocket(dir_.file("run/zorad.sock"), error)) << error;
    client_.SetFailureHandler([this](const TCallFailure& failure) {
      failures_.push_back(std::string(failure.member) + (failure.change ? " change" : "") +
                          (failure.unsettled ? " unsettled" : "") + (failure.busy ? " busy" : ""));
    });
    QObject::connect(&client_, &TEngineClient::changeSettled,
                     [this](const std::string& member, bool known, bool applied) {
                       settled_.push_back(member + (known ? (applied ? " applied" : " refused") : " unknown"));
                     });
  }
  ~EngineClientLinkTest() override {
    server_->Stop();
    server_.reset();
    work_.reset();
    io_.stop();
    ioThread_.join();
    runner_.join();
  }

  // Runs the event loop until |done| or 10 s.
  static bool Until(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }

  zora_testing::TempDir dir_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::thread_pool runner_{2};
  std::thread ioThread_;
  std::shared_ptr<SlowZServer> engine_ = std::make_shared<SlowZServer>();
  std::unique_ptr<platform::ipc::AutomationServer> server_;
  TEngineClient client_;
  std::vector<std::string> failures_;
  std::vector<std::string> settled_;
};

// A change waits as a user's action waits, whatever path made it; a
// refresh does not.
TEST_F(EngineClientLinkTest, AChangeWaitsAsAUsersActionWhereverItCameFrom) {
  engine_->delayMs = 3 * TEngineClient::kPollCallMs;
  bool saved = false;
  EXPECT_EQ(client_.Server()->SetUserConfig("bob", "<user/>", saved), ZorasvcLib::S_OK);
  EXPECT_TRUE(saved);
  EXPECT_EQ(client_.Link(), TEngineClient::TLink::kAttached);
  EXPECT_TRUE(failures_.empty());

  uint32_t count = 0;
  EXPECT_FALSE(ZorasvcLib::Succeeded(client_.Server()->GetConns(count)));
  EXPECT_EQ(client_.Link(), TEngineClient::TLink::kNotAnswering);
  EXPECT_TRUE(failures_.empty()) << "a refresh's failure is not the user's";

  // A change right after the refresh given up waits for its late answer,
  // then goes out.
  saved = false;
  EXPECT_EQ(client_.Server()->SetUserConfig("bob", "<user/>", saved), ZorasvcLib::S_OK);
  EXPECT_TRUE(saved);
  EXPECT_EQ(client_.Link(), TEngineClient::TLink::kAttached);
  EXPECT_TRUE(failures_.empty());
}

// A change given up on a silent engine is not known to be lost: its late
// answer says what the engine did.
TEST_F(EngineClientLinkTest, AChangeGivenUpIsSettledByItsLateAnswer) {
  client_.SetUserCallLimitForTesting(200);
  engine_->Hold();
  bool saved = true;
  EXPECT_FALSE(ZorasvcLib::Succeeded(client_.Server()->SetUserConfig("bob", "<user/>", saved)));
  EXPECT_EQ(failures_, std::vector<std::string>{"SetUserConfig change unsettled"});
  EXPECT_EQ(client_.UnsettledChangesForTesting(), 1u);
  // A change tried while the engine is silent is not sent at all.
  EXPECT_FALSE(ZorasvcLib::Succeeded(client_.Server()->SetUserConfig("tim", "<user/>", saved)));
  EXPECT_EQ(failures_.back(), "SetUserConfig change");

  engine_->Release();
  ASSERT_TRUE(Until([&] { return !settled_.empty(); }));
  EXPECT_EQ(settled_, std::vector<std::string>{"SetUserConfig applied"});
  EXPECT_EQ(client_.UnsettledChangesForTesting(), 0u);
  EXPECT_EQ(client_.Link(), TEngineClient::TLink::kAttached);
}

// When the link ends first, what became of the change is not known.
TEST_F(EngineClientLinkTest, AChangeWhoseLinkEndsIsSettledAsUnknown) {
  client_.SetUserCallLimitForTesting(200);
  engine_->Hold();
  bool saved = true;
  EXPECT_FALSE(ZorasvcLib::Succeeded(client_.Server()->SetUserConfig("bob", "<user/>", saved)));
  std::thread stop([&] { server_->Stop(100); });
  ASSERT_TRUE(Until([&] { return !settled_.empty(); }));
  engine_->Release();
  stop.join();
  EXPECT_EQ(settled_, std::vector<std::string>{"SetUserConfig unknown"});
  EXPECT_EQ(client_.Link(), TEngineClient::TLink::kGone);
}

}  // namespace
}  // namespace ZORASRV

namespace ZORASRV {
namespace {

// One change, one bound: the late answer of a refresh given up before it
// and its own answer are waited for within one user's limit together.
TEST_F(EngineClientLinkTest, AChangeWaitsWithinOneBoundWhateverItWaitsFor) {
  constexpr int kLimitMs = 1500;
  client_.SetUserCallLimitForTesting(kLimitMs);
  engine_->delayMs = 1000;
  uint32_t count = 0;
  EXPECT_FALSE(ZorasvcLib::Succeeded(client_.Server()->GetConns(count)));  // given up after 300 ms
  ASSERT_EQ(client_.Link(), TEngineClient::TLink::kNotAnswering);
  engine_->Hold();
  QElapsedTimer change;
  change.start();
  bool saved = true;
  EXPECT_FALSE(ZorasvcLib::Succeeded(client_.Server()->SetUserConfig("bob", "<user/>", saved)));
  const qint64 waited = change.elapsed();
  EXPECT_LT(waited, kLimitMs + 250) << "the refresh's late answer and the change's own share one bound";
  EXPECT_EQ(failures_, std::vector<std::string>{"SetUserConfig change unsettled"});
  engine_->delayMs = 0;
  engine_->Release();
  ASSERT_TRUE(Until([&] { return !settled_.empty(); }));
}

// A wait of the user's never holds the window: its loop runs (timers,
// clicks), and what it asks of the engine meanwhile is refused at once,
// the user's own asking told as such; the wait's own answer still comes.
TEST_F(EngineClientLinkTest, AUsersWaitLetsTheWindowRunAndRefusesWhatItAsksMeanwhile) {
  engine_->delayMs = 600;
  int ticks = 0;
  std::vector<ZorasvcLib::HResult> asked;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    ++ticks;
    if (ticks != 3) return;
    uint32_t count = 0;
    asked.push_back(client_.Server()->GetConns(count));  // a refresh: skipped without a word
    TEngineClient::UserCall user(client_);
    asked.push_back(client_.Server()->GetConns(count));  // the user's: told
  });
  tick.start(20);
  bool saved = false;
  EXPECT_EQ(client_.Server()->SetUserConfig("bob", "<user/>", saved), ZorasvcLib::S_OK);
  EXPECT_TRUE(saved);
  EXPECT_GE(ticks, 10) << "the window's loop ran while the change waited";
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_FALSE(ZorasvcLib::Succeeded(asked[0]));
  EXPECT_FALSE(ZorasvcLib::Succeeded(asked[1]));
  EXPECT_EQ(failures_, std::vector<std::string>{"GetConns busy"});
  EXPECT_EQ(client_.Link(), TEngineClient::TLink::kAttached);
  engine_->delayMs = 0;
  uint32_t count = 0;
  EXPECT_EQ(client_.Server()->GetConns(count), ZorasvcLib::S_OK) << "the link is whole after the wait";
}

// A request refused while a change waited does not take the change's
// place: the change given up is still settled by its late answer.
TEST_F(EngineClientLinkTest, AChangeGivenUpAfterARequestRefusedMeanwhileIsStillSettled) {
  client_.SetUserCallLimitForTesting(400);
  engine_->Hold();
  QTimer::singleShot(50, [&] {
    TEngineClient::UserCall user(client_);
    uint32_t count = 0;
    client_.Server()->GetConns(count);
  });
  bool saved = true;
  EXPECT_FALSE(ZorasvcLib::Succeeded(client_.Server()->SetUserConfig("bob", "<user/>", saved)));
  EXPECT_EQ(failures_, (std::vector<std::string>{"GetConns busy", "SetUserConfig change unsettled"}));
  engine_->Release();
  ASSERT_TRUE(Until([&] { return !settled_.empty(); }));
  EXPECT_EQ(settled_, std::vector<std::string>{"SetUserConfig applied"});
}

}  // namespace
}  // namespace ZORASRV
