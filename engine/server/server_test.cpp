/*
 * Runs a real CServer on a loopback port against blocking socket clients. The tests cover its
 * replies, connection registry, kills and bans, connection limits, stop and restart, TLS start-up
 * and how it routes blocking work to pool lanes. The ServerTest fixture builds the configuration,
 * login, admission, hub and server in dependency order from one XML server element, and tears them
 * down in reverse so each outlives its users. Asynchronous effects are awaited with Eventually.
 * BlockingLanesTest parks every thread of a blocking-pool lane on a shared future to show what
 * waits and what is refused.
 */
#include "engine/server/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "engine/admission/server_admission.h"
#include "engine/base/blocking_pool.h"
#include "engine/base/engine_util.h"
#include "engine/base/io_pool.h"
#include "engine/base/timer_queue.h"
#include "engine/config/reply_table.h"
#include "engine/config/server_conf.h"
#include "engine/config/server_settings.h"
#include "engine/config/xml_file.h"
#include "engine/login/server_login.h"
#include "engine/session/server_log.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificate.h"
#include "tests/support/tls_test_client.h"

namespace ZORAD {
namespace {

using namespace std::chrono_literals;

// A blocking loopback client with a receive time-out.
class Client {
 public:
  // The socket is made in the initializer. A failed connect is only recorded in connected_, so a
  // client whose connection the server refuses can still be built and probed.
  explicit Client(uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    // The five-second receive time-out makes recv fail instead of blocking forever when the server
    // stays silent, so Line returns empty and the test goes on.
    timeval timeout{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~Client() { close(fd_); }

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  // MSG_NOSIGNAL keeps a send to a peer that has already closed from raising SIGPIPE and ending
  // the test process; the whole text must leave in one send.
  void Send(const std::string& text) { ASSERT_EQ(send(fd_, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size())); }

  // The next line without CR LF; empty at the end of the stream.
  std::string Line() {
    // Reads until a full CR LF line is buffered. Bytes after that line stay in buffer_ for the
    // next call, which is what lets pipelined replies be taken one at a time.
    while (buffer_.find("\r\n") == std::string::npos) {
      char chunk[1024];
      const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
      // EOF, a reset and the receive time-out all end the read with an empty string, even when
      // part of a line is buffered.
      if (got <= 0) return std::string();
      buffer_.append(chunk, size_t(got));
    }
    const size_t end = buffer_.find("\r\n");
    std::string line = buffer_.substr(0, end);
    // Drops the line and its two-byte terminator: "220 A\r\n331 B\r\n" leaves "331 B\r\n".
    buffer_.erase(0, end + 2);
    return line;
  }
  std::string Command(const std::string& line) {
    Send(line + "\r\n");
    return Line();
  }
  // True when the stream ends (EOF or reset) with no byte left unread.
  bool ClosedWithoutData() {
    // A buffered byte means the server sent something before closing, so the close did not come
    // without data.
    if (!buffer_.empty()) return false;
    char byte;
    // Waits up to the time-out; a time-out also returns a negative value and so counts as a close.
    return recv(fd_, &byte, 1, 0) <= 0;
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string buffer_;
};

// Port 0 leaves the choice to the system, and StartServer reads back the bound port. |settings| is
// spliced into server_conf, and the one anonymous user gets |home| as its home directory and its
// only directory access.
std::string ServerElement(const std::string& home, uint16_t port, const std::string& settings) {
  return "<server name=\"default\">\r\n<server_conf>\r\n<autostart>0</autostart>\r\n<ip>127.0.0.1</ip>\r\n"
         "<port>" + std::to_string(port) + "</port>\r\n<logintimeout>30</logintimeout>\r\n<maxloginfailed>3</maxloginfailed>\r\n" +
         settings +
         "</server_conf>\r\n<users>\r\n<nogroup>\r\n"
         "<user name=\"anonymous\">\r\n<enable>1</enable>\r\n<password></password>\r\n<homedir>" +
         home + "</homedir>\r\n<diraccess>\r\n<access>RLI," + home + "</access>\r\n</diraccess>\r\n</user>\r\n</nogroup>\r\n</users>\r\n</server>\r\n";
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reply table is global and must exist before a server answers; TearDown destroys it only
    // after the server.
    CReplyTable::Create();
    Configure("");
  }
  void TearDown() override {
    // Reverse of building order: the server uses the hub, the login and the admission, and all of
    // them use the configuration.
    server_.reset();
    hub_.reset();
    admission_.reset();
    login_.reset();
    configuration_.reset();
    CReplyTable::Destroy();
  }

  void Configure(const std::string& settings, uint16_t port = 0) {
    // The old objects go first, in the same order as TearDown, before the new configuration
    // replaces the one they point to. Destroying the old server is what frees its port for
    // ClosedPortIsReportedAsAFailedStart.
    server_.reset();
    hub_.reset();
    admission_.reset();
    login_.reset();
    configuration_ = std::make_unique<CServerConf>();
    CXMLFile document;
    document.LoadXML(ServerElement(home_.path(), port, settings));
    configuration_->Load(document.GetRoot());
    login_ = std::make_unique<CServerLogin>(*configuration_);
    admission_ = std::make_unique<CServerAdmission>(*configuration_);
    hub_ = std::make_unique<CServerLog>(configuration_.get(), login_.get(), admission_.get());
    // The pools and the timer queue are fixture members declared before the server objects, so
    // they outlive every server built here.
    CServerEnvironment runtime;
    runtime.io = &io_.Context();
    runtime.ioPool = &io_;
    runtime.timers = &timers_;
    runtime.blocking = &blocking_;
    // With a delay of 0, failed logins answer at once, so the limit and brake tests need not wait.
    runtime.failedLoginDelayMs = 0;  // the delay has tests of its own, end to end
    server_ = std::make_unique<CServer>(configuration_.get(), login_.get(), admission_.get(), hub_.get(), runtime);
  }

  uint16_t StartServer() {
    // Start returns 0 on success. The port handed back is the one actually bound, not the
    // configured 0.
    EXPECT_EQ(server_->Start(), 0);
    return server_->GetListenPortForTesting();
  }

  template <class Condition>
  static bool Eventually(Condition condition) {
    // Up to 300 polls 10 ms apart, about three seconds. The last check after the loop still counts
    // a condition met during the final sleep.
    for (int i = 0; i < 300; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return condition();
  }

  zora_testing::TempDir home_;
  // Three I/O threads and two blocking threads. A job that holds one I/O thread leaves the others
  // running.
  CIoPool io_{3};
  CBlockingPool blocking_{2};
  // Built on io_'s context, so it must be declared after io_.
  CTimerQueue timers_{io_.Context()};
  std::unique_ptr<CServerConf> configuration_;
  std::unique_ptr<CServerLogin> login_;
  std::unique_ptr<CServerAdmission> admission_;
  std::unique_ptr<CServerLog> hub_;
  std::unique_ptr<CServer> server_;
};

TEST_F(ServerTest, GreetsLogsInAndRunsPipelinedCommands) {
  Client client(StartServer());
  EXPECT_EQ(client.Line(), "220 Server Ready.");
  // All four commands go out in one write, so the server must split the pipelined lines and answer
  // them in order.
  client.Send("USER anonymous\r\nPASS x\r\nNOOP\r\nQUIT\r\n");
  EXPECT_EQ(client.Line(), "331 Password required for anonymous.");
  EXPECT_EQ(client.Line(), "230 User anonymous logged in.");
  EXPECT_EQ(client.Line(), "200 NOOP command okay.");
  EXPECT_EQ(client.Line(), "221 Bye bye.");
  // After 221 the server closes the control connection with nothing more to send.
  EXPECT_TRUE(client.ClosedWithoutData());
  // The registry drops a closed connection asynchronously, hence the polling.
  EXPECT_TRUE(Eventually([&] { return server_->GetConnCount() == 0; }));
}

// What a running server listens on and logs to is what it took when it
// started: a change of the settings meanwhile waits for its next start.
TEST_F(ServerTest, TheRunningSettingsAreThoseItStartedWith) {
  // No snapshot exists before the first Start.
  EXPECT_EQ(server_->RunningSettings(), nullptr);
  StartServer();
  const std::shared_ptr<const CServerSettings> started = server_->RunningSettings();
  ASSERT_NE(started, nullptr);
  // The snapshot keeps the configured port 0, not the port the system chose.
  EXPECT_EQ(started->port, 0u);
  CXMLFile document;
  document.LoadXML(ServerElement(home_.path(), 2121, ""));
  // Port 2121 goes into the configuration while the server runs. The configuration changes, but
  // the server's snapshot stays the same object, compared by pointer.
  ASSERT_TRUE(configuration_->ApplySettings(document.GetRoot().FirstChild()));
  EXPECT_EQ(configuration_->Settings()->port, 2121u);
  EXPECT_EQ(server_->RunningSettings(), started);
  server_->Stop();
  // Stop releases the snapshot.
  EXPECT_EQ(server_->RunningSettings(), nullptr);
}

TEST_F(ServerTest, RegistryAnswersForLiveConnectionsOnly) {
  Client client(StartServer());
  ASSERT_EQ(client.Line(), "220 Server Ready.");
  // Only the USER step has run, so the connection is known by name but not logged in.
  ASSERT_EQ(client.Command("USER someone"), "331 Password required for someone.");
  const std::vector<uint32_t> ids = server_->GetConnIds();
  ASSERT_EQ(ids.size(), 1u);
  CConnInfo info;
  ASSERT_TRUE(server_->GetConnInfo(ids[0], info));
  EXPECT_EQ(info.userName, "someone");
  EXPECT_EQ(info.peerAddress, htonl(INADDR_LOOPBACK));
  std::vector<uint32_t> stat;
  ASSERT_TRUE(server_->GetConnStat(ids[0], stat));
  // A connection that has done nothing yet reports eight values, all zero.
  EXPECT_EQ(stat, std::vector<uint32_t>(8, 0));
  uint32_t code = 7;
  EXPECT_TRUE(server_->GetConnActivity(ids[0], code));
  EXPECT_EQ(code, 0u);  // not logged in
  EXPECT_FALSE(server_->IsConnOver(ids[0]));
  // ids[0] + 1 was never handed out, so it acts as an unknown connection: it counts as over, has
  // no info and cannot be killed.
  EXPECT_TRUE(server_->IsConnOver(ids[0] + 1));
  EXPECT_FALSE(server_->GetConnInfo(ids[0] + 1, info));
  EXPECT_FALSE(server_->KillConn(ids[0] + 1, 0));
}

TEST_F(ServerTest, IdentifiersAreNeverReused) {
  const uint16_t port = StartServer();
  uint32_t last = 0;
  for (int i = 0; i < 3; ++i) {
    // Each client connects only after the previous one has left the registry. A reused identifier
    // would show as an id no greater than the last.
    Client client(port);
    ASSERT_EQ(client.Line(), "220 Server Ready.");
    const std::vector<uint32_t> ids = server_->GetConnIds();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_GT(ids[0], last);
    last = ids[0];
    client.Send("QUIT\r\n");
    ASSERT_EQ(client.Line(), "221 Bye bye.");
    ASSERT_TRUE(Eventually([&] { return server_->GetConnCount() == 0; }));
  }
}

TEST_F(ServerTest, KillWithBanRefusesTheAddressWithoutAByte) {
  const uint16_t port = StartServer();
  Client first(port);
  ASSERT_EQ(first.Line(), "220 Server Ready.");
  const uint32_t id = server_->GetConnIds().at(0);
  // A nonzero second argument also bans the peer's address. The killed connection gets no reply
  // before its close.
  EXPECT_TRUE(server_->KillConn(id, 60));
  EXPECT_TRUE(first.ClosedWithoutData());
  Client banned(port);
  // A new connection from the same loopback address is closed before any greeting.
  EXPECT_TRUE(banned.ClosedWithoutData());
}

TEST_F(ServerTest, KillWithoutBanLetsTheAddressBackIn) {
  const uint16_t port = StartServer();
  Client first(port);
  ASSERT_EQ(first.Line(), "220 Server Ready.");
  EXPECT_TRUE(server_->KillConn(server_->GetConnIds().at(0), 0));
  EXPECT_TRUE(first.ClosedWithoutData());
  // With 0 no ban is set, so the same address is greeted again.
  Client again(port);
  EXPECT_EQ(again.Line(), "220 Server Ready.");
}

TEST_F(ServerTest, ConnectionLimitRepliesThenCloses) {
  // One connection in all. Here 0 leaves the per-address limit out of play, since the first client
  // is still greeted.
  Configure("<maxconnections>1</maxconnections>\r\n<maxconns_perip>0</maxconns_perip>\r\n");
  const uint16_t port = StartServer();
  Client first(port);
  ASSERT_EQ(first.Line(), "220 Server Ready.");
  Client second(port);
  // Over the limit the server still sends a 421 that names the limit, then closes.
  EXPECT_EQ(second.Line(), "421 max 1 connections now, please try again later");
  EXPECT_TRUE(second.ClosedWithoutData());
}

// Peers that wait together in the backlog are taken in one burst; each is
// counted before the next is screened, so the limit still holds.
TEST_F(ServerTest, PeersAcceptedTogetherMeetThePerAddressLimitOneAfterAnother) {
  Configure("<maxconnections>0</maxconnections>\r\n<maxconns_perip>2</maxconns_perip>\r\n");
  const uint16_t port = StartServer();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> held{0};
  // The listener's thread is held, so the peers wait to be accepted together.
  asio::post(io_.Context(), [released, &held] {
    ++held;
    released.wait();
  });
  // The posted job must really be running before any peer connects, or the peers could be accepted
  // one by one.
  ASSERT_TRUE(Eventually([&] { return held == 1; }));
  std::vector<std::unique_ptr<Client>> clients;
  // Eight connections from the one loopback address, against a per-address limit of 2.
  for (int i = 0; i < 8; ++i) clients.push_back(std::make_unique<Client>(port));
  release.set_value();
  int greeted = 0;
  int refused = 0;
  for (auto& client : clients) {
    const std::string line = client->Line();
    if (line == "220 Server Ready.") ++greeted;
    if (line == "421 your ip has max 2 connections now, please try again later") ++refused;
  }
  // Two greetings and six 421 refusals. A screen that counted only after the whole burst would let
  // more than two through.
  EXPECT_EQ(greeted, 2);
  EXPECT_EQ(refused, 6);
}

TEST_F(ServerTest, StopClosesEveryConnectionWithinTheBoundAndCanStartAgain) {
  const uint16_t port = StartServer();
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(std::make_unique<Client>(port));
    ASSERT_EQ(clients.back()->Line(), "220 Server Ready.");
  }
  ASSERT_EQ(clients[0]->Command("USER anonymous"), "331 Password required for anonymous.");
  ASSERT_EQ(clients[0]->Command("PASS x"), "230 User anonymous logged in.");
  const auto started = std::chrono::steady_clock::now();
  server_->Stop();
  // Stop must return within 5.5 s with five open connections, one of them logged in.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5500ms);
  EXPECT_FALSE(server_->IsStarted());
  EXPECT_EQ(server_->GetConnCount(), 0u);
  // Every client's stream ends without a farewell byte.
  for (auto& client : clients) EXPECT_TRUE(client->ClosedWithoutData());
  // The configuration's shared statistics must also show no open connection after Stop.
  EXPECT_EQ(configuration_->Stat().GetOpenConnections(), 0u);

  // The same server object starts again on a fresh port and greets.
  const uint16_t again = StartServer();
  Client client(again);
  EXPECT_EQ(client.Line(), "220 Server Ready.");
}

TEST_F(ServerTest, ClosedPortIsReportedAsAFailedStart) {
  const uint16_t port = StartServer();
  Configure("", port);
  // The first server (destroyed by Configure) stopped and freed its port, so
  // this one binds it; a third on the same port fails.
  ASSERT_EQ(server_->Start(), 0);
  CServerEnvironment runtime;
  runtime.io = &io_.Context();
  runtime.ioPool = &io_;
  runtime.timers = &timers_;
  runtime.blocking = &blocking_;
  // A third server on the same configuration and runtime tries the port the second one holds.
  CServer other(configuration_.get(), login_.get(), admission_.get(), hub_.get(), runtime);
  EXPECT_EQ(other.Start(), -1);
  EXPECT_FALSE(other.IsStarted());
}

// Runs the TLS handshake of |tls| over |client|'s socket; true once done.
bool HandshakeOver(Client& client, zora_testing::TlsTestClient& tls) {
  // At most 20 rounds. Each round sends whatever handshake bytes the TLS client produced, then
  // feeds it one recv of the server's answer. A closed or timed-out socket ends the handshake as a
  // failure.
  for (int round = 0; round < 20 && !tls.HandshakeDone(); ++round) {
    tls.Handshake();
    const std::string hello = tls.TakeCiphertext();
    if (!hello.empty()) client.Send(hello);
    if (tls.HandshakeDone()) break;
    char chunk[16384];
    const ssize_t got = recv(client.fd(), chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    tls.PutCiphertext(std::string_view(chunk, size_t(got)));
  }
  return tls.HandshakeDone();
}

TEST_F(ServerTest, SslServerStartsOnlyWithAUsableCertPemAndOnceItIsMended) {
  // cert.pem is looked for in the module directory, here the temporary home.
  EngineUtil::SetModuleDirectory(home_.path());
  Configure("<type>implicit_ssl</type>\r\n");
  // An implicit_ssl server with no cert.pem present fails to start and stays stopped.
  EXPECT_EQ(server_->Start(), -1);
  EXPECT_FALSE(server_->IsStarted());

  zora_testing::TestCertificate certificate;
  certificate.WriteCertPem(home_.file("cert.pem"), "quindlex");
  // The same server object starts once the certificate file exists.
  Client client(StartServer());
  zora_testing::TlsTestClient tls;
  ASSERT_TRUE(HandshakeOver(client, tls));
  char chunk[4096];
  std::string greeting;
  // The greeting arrives encrypted after the handshake. Records are received and decrypted until a
  // CR LF shows up.
  while (greeting.find("\r\n") == std::string::npos) {
    const ssize_t got = recv(client.fd(), chunk, sizeof chunk, 0);
    ASSERT_GT(got, 0);
    tls.PutCiphertext(std::string_view(chunk, size_t(got)));
    greeting += tls.Read();
  }
  EXPECT_EQ(greeting, "220 Server Ready.\r\n");
  server_->Stop();
  // The module directory is global; resetting it keeps this home from leaking into later tests.
  EngineUtil::SetModuleDirectory("");
}

// The data connection a "227" reply names, connected.
std::unique_ptr<Client> OpenPassive(const std::string& reply) {
  // Reads the six numbers after the first '('. The port is high * 256 + low, so "(127,0,0,1,4,1)"
  // gives 4 * 256 + 1 = 1025, and the client connects to that port on loopback.
  unsigned a, b, c, d, high, low;
  const size_t open = reply.find('(');
  if (open == std::string::npos ||
      sscanf(reply.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &a, &b, &c, &d, &high, &low) != 6) {
    return nullptr;
  }
  return std::make_unique<Client>(static_cast<uint16_t>(high * 256 + low));
}

// Everything a data connection sends until the server closes it.
std::string ReadAll(Client& data) {
  std::string text;
  char chunk[65536];
  // Reads until the server closes the data connection; a receive time-out also ends the loop.
  for (ssize_t got; (got = recv(data.fd(), chunk, sizeof chunk, 0)) > 0;) text.append(chunk, size_t(got));
  return text;
}

class BlockingLanesTest : public ServerTest {
 protected:
  // Occupies every thread of |lane| with a job that waits for Release, and
  // queues |waiting| more behind them.
  void Hold(BlockingLane lane, size_t waiting = 0) {
    // One job per thread of the lane, each parked on held_. Waiting until all have started ensures
    // the lane has no idle thread before the test goes on.
    const unsigned threads = blocking_.ThreadCountForTesting(lane);
    std::atomic<unsigned> started{0};
    for (unsigned i = 0; i < threads; ++i) {
      ASSERT_TRUE(blocking_.Post(lane, [this, &started] {
        ++started;
        held_.wait();
      }));
    }
    ASSERT_TRUE(Eventually([&] { return started == threads; }));
    // These jobs sit in the lane's queue behind the running ones, and Post must accept each of
    // them.
    for (size_t i = 0; i < waiting; ++i) ASSERT_TRUE(blocking_.Post(lane, [this] { held_.wait(); }));
  }
  void Release() {
    // A promise takes its value only once. TearDown calls Release again after a test may already
    // have done so, hence the flag.
    if (!released_) release_.set_value();
    released_ = true;
  }
  void TearDown() override {
    Release();
    ServerTest::TearDown();
    // The held jobs still return from held_.wait() on pool threads after the
    // release; they must be gone before the promise and future they use.
    blocking_.Join();
  }

  // Greeting, USER and PASS for anonymous. Failures are only EXPECTs, so the client is returned
  // even after one of them.
  std::unique_ptr<Client> LoggedIn(uint16_t port) {
    auto client = std::make_unique<Client>(port);
    EXPECT_EQ(client->Line(), "220 Server Ready.");
    EXPECT_EQ(client->Command("USER anonymous"), "331 Password required for anonymous.");
    EXPECT_EQ(client->Command("PASS x"), "230 User anonymous logged in.");
    return client;
  }

  std::promise<void> release_;
  // Shared, so every held job can wait on the same release.
  std::shared_future<void> held_ = release_.get_future().share();
  bool released_ = false;
};

TEST_F(BlockingLanesTest, LoginAndSmallListingCompleteWhileTheLongLaneIsHeld) {
  // Big enough to be listed on the long lane on any usual file system.
  const std::string big = home_.file("big");
  for (int i = 0; i < 3000; ++i) home_.write("big/entry-with-a-longish-name-" + std::to_string(i), "");
  home_.write("small/one.txt", "1");
  const uint16_t port = StartServer();
  // Every long-lane thread is taken before any command is sent.
  Hold(BlockingLane::kLong);

  auto waiting = LoggedIn(port);
  auto bigData = OpenPassive(waiting->Command("PASV"));
  ASSERT_TRUE(bigData && bigData->connected());
  // This listing must wait for the long lane; no reply is read yet.
  waiting->Send("LIST /big\r\n");

  auto client = LoggedIn(port);  // the login's checks ran on the quick lane
  auto data = OpenPassive(client->Command("PASV"));
  ASSERT_TRUE(data && data->connected());
  // The small listing completes while the long lane is still held.
  EXPECT_EQ(client->Command("LIST /small"), "150 Opening data connection for file list of \"/small\"");
  EXPECT_NE(ReadAll(*data).find(" one.txt\r\n"), std::string::npos);
  EXPECT_EQ(client->Line(), "226 Transfer complete.");

  char byte;
  // MSG_DONTWAIT with MSG_PEEK returns a negative value when nothing has arrived, so not even the
  // 150 of the big listing has been sent.
  EXPECT_LT(recv(waiting->fd(), &byte, 1, MSG_DONTWAIT | MSG_PEEK), 0);  // still waiting for the long lane
  Release();
  // Once released, the queued listing runs: 150, then every entry down to the last one, then 226.
  EXPECT_EQ(waiting->Line(), "150 Opening data connection for file list of \"/big\"");
  EXPECT_NE(ReadAll(*bigData).find(" entry-with-a-longish-name-2999\r\n"), std::string::npos);
  EXPECT_EQ(waiting->Line(), "226 Transfer complete.");
}

TEST_F(BlockingLanesTest, AnOverloadedLaneRefusesAtOnceWithTheFailureReply) {
  // The guesser brake blocks an address at its first counted refusal.
  Configure(
      "<anti-hammer><connections>0</connections><failedlogins>1</failedlogins>"
      "<failedinseconds>60</failedinseconds><failedblockseconds>60</failedblockseconds></anti-hammer>\r\n");
  home_.write("small/one.txt", "1");
  const uint16_t port = StartServer();
  auto client = LoggedIn(port);
  auto data = OpenPassive(client->Command("PASV"));
  ASSERT_TRUE(data && data->connected());
  // Fills every quick-lane thread and the lane's whole queue, so the next quick job is refused at
  // once.
  Hold(BlockingLane::kQuick, blocking_.QueueLimitForTesting(BlockingLane::kQuick));

  // The refusal comes straight back as a 426 instead of waiting for a free thread.
  EXPECT_EQ(client->Command("LIST /small"), "426 Can't open data connection or connection closed, transfer aborted.");
  EXPECT_EQ(client->Command("NOOP"), "200 NOOP command okay.");  // the session goes on
  Client late(port);
  ASSERT_EQ(late.Line(), "220 Server Ready.");
  ASSERT_EQ(late.Command("USER anonymous"), "331 Password required for anonymous.");
  // A login nothing could judge: the server's shortage, not a guess.
  EXPECT_EQ(late.Command("PASS x"), "421 The login could not be checked now, try again later.");
  // After that 421 the server closes the connection.
  EXPECT_TRUE(late.ClosedWithoutData());

  Release();
  std::atomic<bool> drained{false};  // the held jobs have run
  // Posting succeeds again only once the held and queued jobs have left the queue. The posted job
  // then shows that the lane runs again.
  ASSERT_TRUE(Eventually([&] { return blocking_.Post(BlockingLane::kQuick, [&] { drained = true; }); }));
  ASSERT_TRUE(Eventually([&] { return drained.load(); }));
  // Counted by no brake: the address logs in, and of the two refusals the
  // brake needs to block it (an unknown name each), the first leaves it
  // free.
  LoggedIn(port);
  for (int guess = 0; guess < 2; ++guess) {
    Client guesser(port);
    ASSERT_EQ(guesser.Line(), "220 Server Ready.") << guess;
    ASSERT_EQ(guesser.Command("USER nobody"), "331 Password required for nobody.");
    EXPECT_EQ(guesser.Command("PASS x"), "530 Login or password incorrect.");
  }
  // After the two counted refusals the address is blocked, so the next connection closes without a
  // greeting.
  Client blocked(port);
  EXPECT_TRUE(blocked.ClosedWithoutData());
}

}  // namespace
}  // namespace ZORAD
