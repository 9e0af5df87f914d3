#include "admin/monitor/engine_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "admin/base/app_folders.h"
#include "admin/base/exception_log.h"
#include "admin/model/send_result.h"
#include "idl/recording_zserver_testing.h"
#include "platform/ipc/automation_server.h"
#include "platform/ipc/zserver_stub.h"
#include "platform/service/registration.h"
#include "tests/support/temp_dir.h"

namespace ZORASRV {
namespace {

using ZorasvcLib::HResult;
using ZorasvcLib::IZServer;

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
  client.FollowEvent(&TEngineClient::NewConnection, &client, "E_VNC: ", [&](uint32_t id, uint32_t) {
    seen.push_back("new " + std::to_string(id));
    if (id == 2) throw std::runtime_error("boom");
  });
  client.FollowEvent(&TEngineClient::DisConnect, &client, "E_VDC: ", [&](uint32_t id, const ZorasvcLib::Variant&) {
    seen.push_back("gone " + std::to_string(id));
    throw 7;
  });
  client.FollowEvent(&TEngineClient::DisConnect, &client, "",
                     [&](uint32_t id, const ZorasvcLib::Variant&) { seen.push_back("after " + std::to_string(id)); });
  client.FollowEvent(&TEngineClient::Login, &client, "", [&](uint32_t id, const std::string& user) {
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

// Runs the event loop until |done| or 10 s.
bool Until(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Without a connection the link is gone and a request fails without
// waiting, later, as every answer comes: never inside Send.
TEST(EngineClientTest, WithoutAConnectionTheLinkIsGoneAndRequestsFailLater) {
  TEngineClient client;
  EXPECT_EQ(client.Link(), TEngineClient::TLink::kGone);
  std::vector<std::string> told;
  client.SetFailureHandler([&](const TCallFailure& failure) { told.push_back(std::string(failure.member)); });
  std::optional<HResult> answered;
  Ask<&IZServer::GetConns>(client, [&](HResult hr, uint32_t) { answered = hr; });
  EXPECT_FALSE(answered) << "answered inside Send";
  ASSERT_TRUE(Until([&] { return answered.has_value(); }));
  EXPECT_FALSE(ZorasvcLib::Succeeded(*answered));
  EXPECT_EQ(told, std::vector<std::string>{"GetConns"});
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

  HResult SetUserConfig(const std::string& name, const std::string& text, bool& result) override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return !held_; });
    }
    Pause();
    std::lock_guard<std::mutex> lock(mutex_);
    return RecordingZServer::SetUserConfig(name, text, result);
  }
  HResult GetConns(uint32_t& result) override {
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
    StartServer();
    ioThread_ = std::thread([this] { io_.run(); });
    std::string error;
    EXPECT_TRUE(client_.ConnectSocket(dir_.file("run/zorad.sock"), error)) << error;
    client_.SetFailureHandler([this](const TCallFailure& failure) {
      failures_.push_back(std::string(failure.member) + (failure.change ? " change" : "") +
                          (failure.unsettled ? " unsettled" : "") + (failure.busy ? " busy" : ""));
    });
    QObject::connect(&client_, &TEngineClient::changeSettled,
                     [this](const std::string& member, bool known, bool applied) {
                       settled_.push_back(member + (known ? (applied ? " applied" : " refused") : " unknown"));
                     });
    QObject::connect(&client_, &TEngineClient::reattached, [this] { ++reattached_; });
  }
  ~EngineClientLinkTest() override {
    if (server_) server_->Stop();
    server_.reset();
    work_.reset();
    io_.stop();
    ioThread_.join();
    runner_.join();
  }

  // The engine's socket, listening again on the same path.
  void StartServer() {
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
  }

  // A change of the user's: its outcome once answered.
  std::optional<TSendResult>& Change(const std::string& user) {
    outcomes_.emplace_back();
    std::optional<TSendResult>& outcome = outcomes_.back();
    SendChange(client_, Request<&IZServer::SetUserConfig>(user, std::string("<user/>")),
               [&outcome](const TSendResult& result) { outcome = result; });
    return outcome;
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
  std::deque<std::optional<TSendResult>> outcomes_;
  int reattached_ = 0;
};

// Nothing waits: a request's answer comes to its continuation from the
// loop, and continuations run in the order their requests went out.
TEST_F(EngineClientLinkTest, AnswersComeLaterInTheOrderAsked) {
  // An engine slow enough that a Send which waited for it could not hide.
  engine_->delayMs = 1000;
  std::vector<std::string> order;
  QElapsedTimer sending;
  sending.start();
  AskRefresh<&IZServer::GetConns>(
      client_, [&](HResult, uint32_t count) { order.push_back("refresh " + std::to_string(count)); });
  std::optional<TSendResult>& saved = Change("bob");
  Ask<&IZServer::GetConns>(client_, [&](HResult, uint32_t count) { order.push_back("user " + std::to_string(count)); });
  EXPECT_LT(sending.elapsed(), 1000) << "Send waited for the engine";
  EXPECT_TRUE(order.empty());
  ASSERT_TRUE(Until([&] { return order.size() == 2 && saved; }));
  EXPECT_EQ(order, (std::vector<std::string>{"refresh 0", "user 0"}));
  EXPECT_TRUE(saved->Applied());
  EXPECT_EQ(client_.Link(), TEngineClient::TLink::kAttached);
  EXPECT_TRUE(failures_.empty());
}

// A refresh given up on a busy engine leaves the link not answering; a
// change asked meanwhile is held, and goes out once the late answer came.
TEST_F(EngineClientLinkTest, AChangeAfterARefreshGivenUpWaitsForItsLateAnswerAndGoesOut) {
  engine_->delayMs = 3 * TEngineClient::kPollCallMs;
  std::optional<HResult> refreshed;
  AskRefresh<&IZServer::GetConns>(client_, [&](HResult hr, uint32_t) { refreshed = hr; });
  ASSERT_TRUE(Until([&] { return refreshed.has_value(); }));
  EXPECT_FALSE(ZorasvcLib::Succeeded(*refreshed));
  EXPECT_EQ(client_.Link(), TEngineClient::TLink::kNotAnswering);
  EXPECT_TRUE(failures_.empty()) << "a refresh's failure is not the user's";
  // A refresh now is skipped at once.
  std::optional<HResult> skipped;
  AskRefresh<&IZServer::GetConns>(client_, [&](HResult hr, uint32_t) { skipped = hr; });
  ASSERT_TRUE(Until([&] { return skipped.has_value(); }));

  engine_->delayMs = 0;
  QElapsedTimer change;
  change.start();
  std::optional<TSendResult>& saved = Change("bob");
  ASSERT_TRUE(Until([&] { return saved.has_value(); }));
  EXPECT_TRUE(saved->Applied());
  EXPECT_LT(change.elapsed(), TEngineClient::kUserCallMs / 2) << "held past the late answer";
  EXPECT_EQ(client_.Link(), TEngineClient::TLink::kAttached);
  EXPECT_TRUE(failures_.empty());
  EXPECT_EQ(engine_->Signatures(), (std::vector<std::string>{"GetConns", "SetUserConfig"}));
}

// A change given up on a silent engine is not known to be lost: its late
// answer says what the engine did. Another asked while it is silent is
// held, and not sent when the silence outlasts its bound.
TEST_F(EngineClientLinkTest, AChangeGivenUpIsSettledByItsLateAnswer) {
  client_.SetUserCallLimitForTesting(200);
  engine_->Hold();
  std::optional<TSendResult>& first = Change("bob");
  ASSERT_TRUE(Until([&] { return first.has_value(); }));
  EXPECT_EQ(first->status, TSendStatus::kFailed);
  EXPECT_EQ(failures_, std::vector<std::string>{"SetUserConfig change unsettled"});
  EXPECT_EQ(client_.UnsettledChangesForTesting(), 1u);
  std::optional<TSendResult>& second = Change("tim");
  ASSERT_TRUE(Until([&] { return second.has_value(); }));
  EXPECT_EQ(second->status, TSendStatus::kFailed);
  EXPECT_EQ(failures_.back(), "SetUserConfig change");

  engine_->Release();
  ASSERT_TRUE(Until([&] { return !settled_.empty(); }));
  EXPECT_EQ(settled_, std::vector<std::string>{"SetUserConfig applied"});
  EXPECT_EQ(client_.UnsettledChangesForTesting(), 0u);
  EXPECT_EQ(client_.Link(), TEngineClient::TLink::kAttached);
  EXPECT_EQ(engine_->Signatures(), std::vector<std::string>{"SetUserConfig"}) << "the held change was not sent";
}

// When the link ends first, what became of the change is not known.
TEST_F(EngineClientLinkTest, AChangeWhoseLinkEndsIsSettledAsUnknown) {
  client_.SetUserCallLimitForTesting(200);
  engine_->Hold();
  std::optional<TSendResult>& saved = Change("bob");
  ASSERT_TRUE(Until([&] { return saved.has_value(); }));
  std::thread stop([&] { server_->Stop(100); });
  ASSERT_TRUE(Until([&] { return !settled_.empty(); }));
  engine_->Release();
  stop.join();
  EXPECT_EQ(settled_, std::vector<std::string>{"SetUserConfig unknown"});
  EXPECT_EQ(client_.Link(), TEngineClient::TLink::kGone);
}

// One change, one bound: the late answer of a refresh given up before it
// and its own answer are waited for within one user's limit together.
TEST_F(EngineClientLinkTest, AChangeWaitsWithinOneBoundWhateverItWaitsFor) {
  constexpr int kLimitMs = 1500;
  client_.SetUserCallLimitForTesting(kLimitMs);
  engine_->delayMs = 1000;
  std::optional<HResult> refreshed;
  AskRefresh<&IZServer::GetConns>(client_, [&](HResult hr, uint32_t) { refreshed = hr; });
  ASSERT_TRUE(Until([&] { return client_.Link() == TEngineClient::TLink::kNotAnswering; }));
  engine_->Hold();
  QElapsedTimer change;
  change.start();
  std::optional<TSendResult>& saved = Change("bob");
  ASSERT_TRUE(Until([&] { return saved.has_value(); }));
  // A bound for the refresh's late answer and then one for the change's
  // own would take twice the limit.
  EXPECT_LT(change.elapsed(), kLimitMs + 500) << "the refresh's late answer and the change's own share one bound";
  EXPECT_EQ(saved->status, TSendStatus::kFailed);
  EXPECT_EQ(failures_, std::vector<std::string>{"SetUserConfig change unsettled"});
  engine_->delayMs = 0;
  engine_->Release();
  ASSERT_TRUE(Until([&] { return !settled_.empty(); }));
}

// While a change waits, the window's loop runs, a second change is refused
// at once (told), and the first's answer still comes.
TEST_F(EngineClientLinkTest, WhileAChangeWaitsTheLoopRunsAndASecondChangeIsRefused) {
  engine_->Hold();
  std::optional<TSendResult>& first = Change("bob");
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(20);
  ASSERT_TRUE(Until([&] { return ticks >= 10; }));
  std::optional<TSendResult>& second = Change("tim");
  ASSERT_TRUE(Until([&] { return second.has_value(); }));
  EXPECT_EQ(second->status, TSendStatus::kFailed);
  EXPECT_EQ(failures_, std::vector<std::string>{"SetUserConfig change busy"});
  EXPECT_FALSE(first);
  engine_->Release();
  ASSERT_TRUE(Until([&] { return first.has_value(); }));
  EXPECT_TRUE(first->Applied());
  EXPECT_EQ(client_.Link(), TEngineClient::TLink::kAttached);
}

// The engine ends the link while a request waits for its answer (as it
// drops a window that fell behind): the request fails, the link is gone,
// and the window attaches again by itself once the engine listens again,
// telling it with reattached.
TEST_F(EngineClientLinkTest, ALinkEndedWhileARequestWaitsIsAttachedAgainOnceTheEngineIsBack) {
  engine_->delayMs = 200;
  std::optional<HResult> answered;
  Ask<&IZServer::GetConns>(client_, [&](HResult hr, uint32_t) { answered = hr; });
  server_->Stop(0);
  ASSERT_TRUE(Until([&] { return answered.has_value(); }));
  EXPECT_FALSE(ZorasvcLib::Succeeded(*answered));
  ASSERT_TRUE(Until([&] { return client_.Link() == TEngineClient::TLink::kGone; }));
  engine_->delayMs = 0;
  StartServer();
  ASSERT_TRUE(Until([&] { return client_.Link() == TEngineClient::TLink::kAttached && reattached_ == 1; }))
      << "not attached again";
  std::optional<HResult> again;
  Ask<&IZServer::GetConns>(client_, [&](HResult hr, uint32_t) { again = hr; });
  ASSERT_TRUE(Until([&] { return again.has_value(); }));
  EXPECT_EQ(*again, ZorasvcLib::S_OK);
}

// A change may wait 8 s for its answer; the window says after a second
// that the engine is silent, not once the change's own bound has passed
// (the status bar was silent for 8.5 s with the engine frozen before OK).
TEST_F(EngineClientLinkTest, ASilenceIsToldAfterASecondWhateverTheRequestsBound) {
  std::vector<bool> told;
  QObject::connect(&client_, &TEngineClient::quietChanged, [&] { told.push_back(client_.Quiet()); });
  engine_->Hold();
  QElapsedTimer waited;
  waited.start();
  std::optional<TSendResult>& saved = Change("bob");
  ASSERT_TRUE(Until([&] { return client_.Quiet(); }));
  EXPECT_GE(waited.elapsed(), TEngineClient::kQuietMs) << "a moment's delay is no silence";
  EXPECT_FALSE(saved.has_value()) << "told only once the change was given up";
  EXPECT_EQ(client_.Link(), TEngineClient::TLink::kAttached) << "the change is still within its bound";
  engine_->Release();
  ASSERT_TRUE(Until([&] { return saved.has_value() && !client_.Quiet(); }));
  EXPECT_TRUE(saved->Applied());
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

// The way out says goodbye: the window's object is detached and its
// answer read before the link is closed, so the engine writes nothing to a
// closed socket (and logs no client dropped); nothing is sent afterwards.
TEST_F(EngineClientLinkTest, TheWayOutDetachesAndSendsNothingAfter) {
  client_.DeliverToldAndStop(5000);
  EXPECT_TRUE(client_.Left());
  EXPECT_EQ(engine_->Signatures(), (std::vector<std::string>{"StopEvent", "DetachServer"}));
  EXPECT_FALSE(client_.OwesAnswers()) << "both answers read before it returned";
  std::optional<HResult> answered;
  Ask<&IZServer::GetConns>(client_, [&](HResult hr, uint32_t) { answered = hr; });
  ASSERT_TRUE(Until([&] { return answered.has_value(); }));
  EXPECT_FALSE(ZorasvcLib::Succeeded(*answered));
  EXPECT_EQ(engine_->Signatures().size(), 2u);
  EXPECT_TRUE(failures_.empty()) << "a user leaving is told nothing";
}

// Start with the engine gone starts the engine program and goes on: the
// window's loop runs while the engine comes up, and the start is told once
// the window has attached, or the engine has ended (in its own words).
TEST_F(EngineClientLinkTest, StartingTheEngineHoldsNothingAndTellsWhatBecameOfIt) {
  const std::string up = dir_.file("up");
  struct Case {
    const char* name;
    std::string script;
    bool attached;
  } cases[] = {
      {"ends", "sleep 1; echo 'zoradsvc: nothing to serve' >&2; exit 1", false},
      {"comes up", "echo $$ > '" + up + "'; exec sleep 60", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program = dir_.write(std::string("engine-") + (c.attached ? "up" : "ends"), "#!/bin/sh\n" + c.script + "\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    platform::service::Registration registration;
    registration.program = program;
    registration.home = dir_.path();
    registration.socket = dir_.file("run/zorad.sock");
    std::string error;
    ASSERT_TRUE(client_.Connect(registration, error)) << error;
    server_->Stop(0);
    ASSERT_TRUE(Until([&] { return client_.Link() == TEngineClient::TLink::kGone; }));

    std::optional<std::pair<bool, std::string>> started;
    client_.StartEngine([&](bool attached, const std::string& why) { started.emplace(attached, why); });
    EXPECT_TRUE(client_.Starting());
    EXPECT_FALSE(started.has_value()) << "told inside the call";
    int ticks = 0;
    bool listening = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      ++ticks;
      // The engine program, once up, listens (here: the test's engine).
      if (!listening && std::filesystem::exists(up)) {
        listening = true;
        StartServer();
      }
    });
    tick.start(20);
    ASSERT_TRUE(Until([&] { return started.has_value(); }));
    EXPECT_GT(ticks, 0) << "the loop did not run while the engine started";
    EXPECT_FALSE(client_.Starting());
    EXPECT_EQ(started->first, c.attached) << started->second;
    if (c.attached) {
      EXPECT_EQ(client_.Link(), TEngineClient::TLink::kAttached);
      const pid_t engine = static_cast<pid_t>(std::stol(zora_testing::TempDir::read(up)));
      if (engine > 0) ::kill(engine, SIGKILL);
    } else {
      EXPECT_TRUE(client_.EngineEndedAtStart());
      EXPECT_NE(started->second.find("ended at its start"), std::string::npos) << started->second;
      EXPECT_NE(started->second.find("zoradsvc: nothing to serve"), std::string::npos) << started->second;
      // The test's engine listens again for the next case.
      StartServer();
    }
  }
}

}  // namespace
}  // namespace ZORASRV
