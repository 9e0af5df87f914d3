/*
 * Drives a real AutomationServer on a temporary socket path, through proxies, automation clients
 * and raw line sockets. The fixture runs the io_context on one thread and the owner's blocking
 * runner on a two-thread pool. Its hooks record each event channel made, each log line, and each
 * connect, disconnect, drop and object release, so that tests check the server from outside. Fake
 * and distinct-value engines check that members and events carry their values to the right place.
 * Other tests cover ordering, malformed input, slow peers, the connection cap, stopping, the
 * socket's folder and peer screening.
 */
#include "platform/ipc/automation_server.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <span>
#include <tuple>
#include <mutex>
#include <future>
#include <thread>

#include "idl/recording_events_testing.h"
#include "idl/recording_zserver_testing.h"
#include "idl/member_signature.h"
#include "idl/parameter_list.h"
#include "platform/ipc/event_reader.h"
#include "platform/ipc/event_writer.h"
#include "platform/ipc/line_socket.h"
#include "platform/ipc/wire_value.h"
#include "platform/ipc/zorad_proxy.h"
#include "platform/ipc/zorad_stub.h"
#include "platform/ipc/zserver_proxy.h"
#include "platform/ipc/zserver_stub.h"
#include "tests/support/temp_dir.h"

namespace platform::ipc {
namespace {

using nlohmann::json;
using ZorasvcLib::HResult;
using ZorasvcLib::S_FALSE;
using ZorasvcLib::S_OK;
using ZorasvcLib::Variant;
using ZorasvcLib::WireKind;
using ZorasvcLib::testing::RecordingZServer;
using ZorasvcLib::testing::RecordingZServerEvents;

// The recording engine, with the members that hand out values filled in.
class FakeZServer : public RecordingZServer {
 public:
  // Ids reported as open connections; GetConns and GetConnsId read them.
  std::vector<uint32_t> connIds;
  std::function<void()> duringStart;  // runs inside StartServer

  HResult StartServer(bool& result) override {
    // Runs on a runner thread inside the call, so a hook that blocks holds up this connection's
    // requests but not the I/O thread.
    if (duringStart) duringStart();
    return RecordingZServer::StartServer(result);
  }
  HResult GetConns(uint32_t& result) override {
    // The base call records the signature; its result is then replaced by the count of connIds.
    RecordingZServer::GetConns(result);
    result = static_cast<uint32_t>(connIds.size());
    return S_OK;
  }
  HResult GetConnsId(Variant& ids, bool& result) override {
    const HResult hr = RecordingZServer::GetConnsId(ids, result);
    std::vector<Variant> elements;
    for (uint32_t id : connIds) elements.push_back(Variant::UInt32(id));
    // No ids gives an empty Variant rather than an empty array, which ResultsAndOutValuesComeBack
    // checks.
    if (hr == S_OK) ids = elements.empty() ? Variant() : Variant::Array(elements);
    return hr;
  }
  HResult GetConnInfo(uint32_t id, Variant& info, bool& result) override {
    const HResult hr = RecordingZServer::GetConnInfo(id, info, result);
    // Filled only for a successful, true answer, so a false one leaves info as the recording
    // engine set it.
    if (hr == S_OK && result)
      info = Variant::Array({Variant::UInt32(0x0100007F), Variant::String("bob"), Variant::String("/srv/bob"),
                             Variant::UInt32(2), Variant::String("/srv/bob/a.bin"), Variant::UInt32(123456)});
    return hr;
  }
  HResult GetConnActivityEx(uint32_t id, uint32_t& activity, std::string& file, bool& result) override {
    const HResult hr = RecordingZServer::GetConnActivityEx(id, activity, file, result);
    if (hr == S_OK && result) {
      activity = 3;
      file = "/srv/up.bin";
    }
    return hr;
  }
  HResult GetServerTempStatandReset(int64_t& down, int64_t& up, bool& result) override {
    const HResult hr = RecordingZServer::GetServerTempStatandReset(down, up, result);
    // (1 << 40) + 1 needs more than 32 bits, so the answer checks that 64-bit values cross whole;
    // these are set whatever hr is, and AFailedMemberLeavesTheOutValuesAlone checks that the
    // caller's values stay unchanged on S_FALSE.
    down = (int64_t{1} << 40) + 1;
    up = 5;
    return hr;
  }
};

// Answers only the two members that ZoradAnswersItsTwoMembers calls.
class FakeZorad : public ZorasvcLib::IZorad {
 public:
  HResult Reserve(uint32_t, bool& result) override {
    result = true;
    return S_OK;
  }
  HResult get_serverNames(std::string& result) override {
    result = "<ftpd><server>default</server></ftpd>";
    return S_OK;
  }
};

// Reads what the engine sent within |waitMs| without waiting for more, each
// event to |sink| (when given) and each answer to |answers|; false once the
// connection has ended.
bool ReadEvents(AutomationClient& client, int waitMs, RecordingZServerEvents* sink = nullptr,
                std::vector<WireIncoming>* answers = nullptr) {
  // A client that has lost its connection reads nothing.
  if (!client.IsConnected()) return false;
  pollfd entry{client.Handle(), POLLIN, 0};
  ::poll(&entry, 1, waitMs);
  // The poll above only delays until something is readable or waitMs has passed; its result is not
  // used, and Read takes whatever is there.
  return client.Read(
      [&](WireIncoming incoming) {
        if (incoming.kind == WireIncoming::Kind::kEvent && sink) DeliverZServerEvent(incoming, *sink);
        if (incoming.kind == WireIncoming::Kind::kAnswer && answers) answers->push_back(std::move(incoming));
      },
      1000000);
}

// Checks done every 5 ms until it holds or the deadline passes; a condition met on the last check
// still counts.
bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class AutomationServerTest : public ::testing::Test {
 protected:
  // The work guard keeps io_.run from returning while no handler is queued, so the I/O thread
  // lives as long as the fixture; the runner's two threads leave one free while a call is held.
  AutomationServerTest() : work_(asio::make_work_guard(io_)), runner_(2) {
    ioThread_ = std::thread([this] { io_.run(); });
  }

  // The server is stopped while the I/O thread still runs, since Stop waits for connections whose
  // handlers run only on that thread; the runner is joined last, after any held call was let go.
  ~AutomationServerTest() override {
    if (server_) server_->Stop();
    server_.reset();
    work_.reset();
    io_.stop();
    ioThread_.join();
    runner_.join();
  }

  // Inside the temporary folder's run subfolder, which Start makes.
  std::string SocketPath() const { return dir_.file("run/zorad.sock"); }

  AutomationServerOptions Options() {
    AutomationServerOptions options;
    options.socketPath = SocketPath();
    // The engine's user is this process's, so the test process is admitted as a peer;
    // APeerThatIsNoAdministratorIsClosedUnheard changes it.
    options.peers.engineUid = ::geteuid();
    return options;
  }

  AutomationServerHooks Hooks() {
    AutomationServerHooks hooks;
    // Channels are kept in creation order, so Channel(0) belongs to the first object; keeping them
    // lets tests raise events and see them refused after the connection ended.
    hooks.create = [this](std::string_view name,
                          std::shared_ptr<EventChannel> channel) -> std::shared_ptr<AutomationObject> {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        channels_.push_back(channel);
      }
      if (name == "ZServer")
        return std::make_shared<ZServerStub>(served_ ? served_ : engine_, [this] { ++released_; });
      if (name == "Zorad") return std::make_shared<ZoradStub>(zorad_);
      return nullptr;
    };
    hooks.runBlocking = [this](std::function<void()> job) {
      // Always accepts the job, so no request is refused for want of a runner.
      asio::post(runner_, std::move(job));
      return true;
    };
    hooks.clientConnected = [this] { ++connected_; };
    hooks.clientDisconnected = [this](ClientEnd end) {
      ++disconnected_;
      if (end == ClientEnd::kDropped) ++dropped_;
    };
    // The origin is dropped; tests check only the text.
    hooks.log = [this](const std::string& line, const platform::log::LineOrigin&) {
      std::lock_guard<std::mutex> lock(mutex_);
      log_.push_back(line);
    };
    return hooks;
  }

  void Start(AutomationServerOptions options) {
    server_ = std::make_unique<AutomationServer>(io_, std::move(options), Hooks());
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
  }
  void Start() { Start(Options()); }

  std::shared_ptr<AutomationClient> Connect(std::string_view className = "ZServer") {
    auto client = std::make_shared<AutomationClient>();
    std::string error;
    EXPECT_TRUE(client->Connect(SocketPath(), className, &error)) << error;
    return client;
  }

  std::shared_ptr<EventChannel> Channel(size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Null until the server has created that connection's object, which is why tests wait for it.
    return index < channels_.size() ? channels_[index] : nullptr;
  }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  bool LogHas(const std::string& part) {
    for (const std::string& line : Log())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  zora_testing::TempDir dir_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::thread_pool runner_;
  std::thread ioThread_;
  std::shared_ptr<FakeZServer> engine_ = std::make_shared<FakeZServer>();
  // What the ZServer connections reach instead of engine_, when set.
  std::shared_ptr<ZorasvcLib::IZServer> served_;
  std::shared_ptr<ZorasvcLib::IZorad> zorad_ = std::make_shared<FakeZorad>();
  std::unique_ptr<AutomationServer> server_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<EventChannel>> channels_;
  std::vector<std::string> log_;
  std::atomic<int> connected_{0};
  std::atomic<int> disconnected_{0};
  std::atomic<int> dropped_{0};  // of those disconnected
  // One count per ZServer stub let go.
  std::atomic<int> released_{0};
};

// Calls every member of IZServer once through the proxy, in interface
// order.
void CallEveryMember(ZorasvcLib::IZServer& s) {
  // The order must follow the interface's table: EveryMemberCrossesWithItsArguments compares the
  // recorded signatures with the table in order and reads arguments by position.
  bool b = false;
  std::string text;
  uint32_t word = 0;
  int64_t down = 0, up = 0;
  Variant v;
  s.AttachServer("default", b);
  s.DetachServer(b);
  s.get_serverStarted(b);
  s.StartServer(b);
  s.StopServer("now", b);
  s.CancelStop(b);
  s.get_serverSetting(text);
  s.get_serverConfig(text);
  s.put_serverConfig("<server_conf/>");
  s.GetGroupConfig("staff", text);
  s.SetGroupConfig("staff", "<user name=\"staff\"/>", b);
  s.GetUserConfig("bob", text);
  s.SetUserConfig("bob", "<user name=\"bob\"/>", b);
  s.ChangeUserName("bob", "rob", b);
  s.ChangeGroupName("staff", "crew", b);
  s.ChangeUserGroup("rob", "", b);
  s.AddUser("ann", "crew", "<user name=\"ann\"/>", b);
  s.AddGroup("ops", "<user name=\"ops\"/>", b);
  s.DeleteUser("ann", b);
  s.DeleteGroup("ops", b);
  // -1 checks that a negative number crosses.
  s.ChangeUserStat("rob", "currentquota", -1, b);
  s.SaveServerStat(b);
  s.StartEvent(b);
  s.StopEvent(b);
  s.PauseEvent(b);
  s.ContinueEvent(b);
  s.GetConns(word);
  s.GetConnsId(v, b);
  // 4294967295 is the largest uint32, so the top of the range must cross unchanged.
  s.IsConnOver(4294967295u, b);
  s.GetConnInfo(1, v, b);
  s.GetConnActivity(1, word, b);
  s.GetConnActivityEx(1, word, text, b);
  s.SpyConn(2, b);
  s.StopSpy(2, b);
  s.KillConn(3, 60, b);
  s.StopTransfer(3, b);
  s.GetServerStat(v, b);
  s.GetUserStat("rob", v, b);
  s.GetConnStat(3, v, b);
  s.GetServerTempStatandReset(down, up, b);
  s.GetConnTempStatandReset(3, down, up, b);
  s.UpdateDirCache();
  s.get_serverEventConfig(text);
  s.put_serverEventConfig("<zoradevent/>");
  s.get_serverReplyConfig(text);
  s.put_serverReplyConfig("<zoradreply/>");
  s.AuthUser("rob", "secret", b);
  s.ChangeUserPassword("rob", "new", b);
  s.get_runningConfig(text);
}

TEST_F(AutomationServerTest, EveryMemberCrossesWithItsArguments) {
  Start();
  ZServerProxy proxy(Connect());
  CallEveryMember(proxy);

  std::vector<std::string> expected;
  // Calls are named as they stand; other kinds are prefixed with their kind's wire name, as the
  // recording engine writes signatures.
  for (const ZorasvcLib::WireMember& m : ZorasvcLib::ZServerMembers())
    expected.push_back(m.kind == WireKind::kCall ? std::string(m.name)
                                                : std::string(ZorasvcLib::WireKindName(m.kind)) + " " +
                                                      std::string(m.name));
  EXPECT_EQ(engine_->Signatures(), expected);
  const auto& calls = engine_->Calls();
  // Positions follow CallEveryMember: 16 is AddUser, 20 ChangeUserStat, 28 IsConnOver, 34
  // KillConn.
  EXPECT_EQ(calls[16].args, (std::vector<std::string>{"ann", "crew", "<user name=\"ann\"/>"}));
  EXPECT_EQ(calls[20].args, (std::vector<std::string>{"rob", "currentquota", "-1"}));
  EXPECT_EQ(calls[28].args, (std::vector<std::string>{"4294967295"}));
  EXPECT_EQ(calls[34].args, (std::vector<std::string>{"3", "60"}));
}

TEST_F(AutomationServerTest, ResultsAndOutValuesComeBack) {
  Start();
  ZServerProxy proxy(Connect());
  // The \r\n line ends must come back byte for byte.
  engine_->texts["serverConfig"] = "<server_conf>\r\n<port>21</port>\r\n</server_conf>\r\n";
  // DeleteUser answers S_OK with a false result, which must reach the caller as false.
  engine_->SetAnswer("DeleteUser", S_OK, false);

  std::string text;
  EXPECT_EQ(proxy.get_serverConfig(text), S_OK);
  EXPECT_EQ(text, engine_->texts["serverConfig"]);

  bool result = true;
  EXPECT_EQ(proxy.DeleteUser("bob", result), S_OK);
  EXPECT_FALSE(result);

  // The caller's earlier value is replaced, since the engine's empty list is an answer.
  Variant ids = Variant::UInt32(99);
  EXPECT_EQ(proxy.GetConnsId(ids, result), S_OK);
  EXPECT_TRUE(result);
  EXPECT_TRUE(ids.IsEmpty());  // no connection: an empty VARIANT

  // Two ids: GetConns returns 2 and GetConnsId an array of both.
  engine_->connIds = {3, 7};
  uint32_t count = 0;
  EXPECT_EQ(proxy.GetConns(count), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(proxy.GetConnsId(ids, result), S_OK);
  EXPECT_EQ(ids, Variant::Array({Variant::UInt32(3), Variant::UInt32(7)}));

  Variant info;
  EXPECT_EQ(proxy.GetConnInfo(3, info, result), S_OK);
  ASSERT_EQ(info.AsArray().size(), 6u);
  // 0x0100007F is the first element FakeZServer::GetConnInfo sets.
  EXPECT_EQ(info.AsArray()[0], Variant::UInt32(0x0100007F));
  EXPECT_EQ(info.AsArray()[4].AsString(), "/srv/bob/a.bin");

  uint32_t activity = 0;
  std::string file = "untouched";
  EXPECT_EQ(proxy.GetConnActivityEx(3, activity, file, result), S_OK);
  EXPECT_EQ(activity, 3u);
  EXPECT_EQ(file, "/srv/up.bin");

  int64_t down = 0, up = 0;
  EXPECT_EQ(proxy.GetServerTempStatandReset(down, up, result), S_OK);
  EXPECT_EQ(down, (int64_t{1} << 40) + 1);
  EXPECT_EQ(up, 5);

  engine_->variants["GetUserStat"] = Variant::Array({Variant::UInt32(1), Variant::UInt32(5)});
  Variant stat;
  EXPECT_EQ(proxy.GetUserStat("bob", stat, result), S_OK);
  EXPECT_EQ(stat, engine_->variants["GetUserStat"]);
}

TEST_F(AutomationServerTest, AFailedMemberLeavesTheOutValuesAlone) {
  Start();
  ZServerProxy proxy(Connect());
  engine_->SetAnswer("GetConnActivityEx", S_FALSE);
  engine_->SetAnswer("GetServerTempStatandReset", S_FALSE);
  engine_->SetAnswer("get serverConfig", S_FALSE);
  engine_->SetAnswer("put serverConfig", S_FALSE);

  // Starting values other than the defaults show whether anything was written to them.
  uint32_t activity = 9;
  std::string file = "mine";
  bool result = true;
  EXPECT_EQ(proxy.GetConnActivityEx(3, activity, file, result), S_FALSE);
  EXPECT_FALSE(result);
  EXPECT_EQ(activity, 9u);
  EXPECT_EQ(file, "mine");

  int64_t down = -1, up = -1;
  EXPECT_EQ(proxy.GetServerTempStatandReset(down, up, result), S_FALSE);
  EXPECT_EQ(down, -1);
  EXPECT_EQ(up, -1);

  std::string text = "mine";
  EXPECT_EQ(proxy.get_serverConfig(text), S_FALSE);
  EXPECT_EQ(text, "mine");
  // A put with no out values still brings its hr back.
  EXPECT_EQ(proxy.put_serverConfig("<server_conf>"), S_FALSE);
}

TEST_F(AutomationServerTest, AFalseAnswerSendsNoTextAndNoValueItDidNotSet) {
  Start();
  ZServerProxy proxy(Connect());
  engine_->SetAnswer("GetConnInfo", S_OK, false);
  engine_->SetAnswer("GetConnActivityEx", S_OK, false);

  // Unlike the list of connections, whose null is the empty list, a value
  // the engine left empty is no answer and the caller's stays.
  Variant info = Variant::UInt32(7);
  bool result = true;
  EXPECT_EQ(proxy.GetConnInfo(9, info, result), S_OK);
  EXPECT_FALSE(result);
  EXPECT_EQ(info, Variant::UInt32(7));

  // The number crosses as the engine cleared it; the text is not sent.
  uint32_t activity = 9;
  std::string file = "mine";
  EXPECT_EQ(proxy.GetConnActivityEx(9, activity, file, result), S_OK);
  EXPECT_FALSE(result);
  EXPECT_EQ(activity, 0u);
  EXPECT_EQ(file, "mine");
}

TEST_F(AutomationServerTest, ZoradAnswersItsTwoMembers) {
  Start();
  ZoradProxy zorad(Connect("Zorad"));
  bool result = false;
  EXPECT_EQ(zorad.Reserve(5, result), S_OK);
  EXPECT_TRUE(result);
  std::string names;
  EXPECT_EQ(zorad.get_serverNames(names), S_OK);
  EXPECT_EQ(names, "<ftpd><server>default</server></ftpd>");
}

// A value of each type for the parameter at |place| of the member or
// event at |row| of its table, distinct from every other parameter's, so
// that a value that reaches another parameter, or another member, shows.
void DistinctValue(size_t row, size_t place, std::string& value) {
  // The text embeds row and place and ends with escaped bytes and a double quote, so the wire's
  // quoting is exercised along with the placement.
  value = "row " + std::to_string(row) + " place " + std::to_string(place) + " \xc3\xa9\"";
}
void DistinctValue(size_t row, size_t place, uint32_t& value) {
  // The top bit is set so that values past the signed range cross; row*8+place stays distinct
  // while a member has fewer than eight parameters, e.g. row 3 place 1 gives 0x80000019.
  value = 0x80000000u + static_cast<uint32_t>(row * 8 + place);
}
// The +1 keeps every value negative and nonzero: row 0 place 0 gives -1, never the default 0.
void DistinctValue(size_t row, size_t place, int32_t& value) { value = -static_cast<int32_t>(row * 8 + place + 1); }
void DistinctValue(size_t row, size_t place, int64_t& value) {
  // Negative and past 32 bits: row 0 place 2 gives -((1 << 40) + 2).
  value = -((int64_t{1} << 40) + static_cast<int64_t>(row * 8 + place));
}
void DistinctValue(size_t row, size_t place, Variant& value) {
  std::string text;
  DistinctValue(row, place, text);
  // Three element kinds in one array: the row, the text for that place and a 64-bit number.
  value = Variant::Array({Variant::UInt32(static_cast<uint32_t>(row)), Variant::String(text),
                          Variant::Int64((int64_t{1} << 40) + static_cast<int64_t>(place))});
}
// A bool can only be a result, and true is the one that carries every out
// value; a false one is checked by the tests above.
void DistinctValue(size_t, size_t, bool& value) { value = true; }

// Where the member named |name| in C++ stands in |table|.
size_t RowOf(std::span<const ZorasvcLib::WireMember> table, std::string_view name) {
  // The C++ name is mapped to its wire name and kind, so get_ and put_ names find their property
  // rows.
  const ZorasvcLib::WireMember* member =
      ZorasvcLib::FindMember(table, ZorasvcLib::WireNameOf(name), ZorasvcLib::WireKindOf(name));
  EXPECT_NE(member, nullptr) << name;
  // A name not found reports the failure and gives the table's size as the row.
  return member ? static_cast<size_t>(member - table.data()) : table.size();
}

// An engine object that writes down, by member, the in arguments that
// reached it and gives each out value its distinct value.
class DistinctValueObject {
 public:
  // Null JSON for a member never reached, which differs from any array of sent values, even an
  // empty one.
  json Received(const std::string& member) {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_.contains(member) ? received_[member] : json();
  }
  // Counts names reached, so a member called twice counts once.
  size_t MembersReached() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_.size();
  }

 protected:
  // P is deduced only from the member pointer; type_identity_t keeps the values out of deduction,
  // so they convert to the member's own parameter types.
  template <typename Interface, typename... P>
  HResult Answer(HResult (Interface::*)(P...), std::span<const ZorasvcLib::WireMember> table, std::string_view name,
                 std::type_identity_t<P>... values) {
    const size_t row = RowOf(table, name);
    json ins = json::array();
    // Out parameters receive their distinct values; in parameters are recorded as the JSON they
    // cross as.
    [[maybe_unused]] auto one = [&]<typename Q, size_t Place>(auto& value) {
      if constexpr (ZorasvcLib::kIsOut<Q>) {
        DistinctValue(row, Place, value);
      } else {
        ins.push_back(WireValueJson(value));
      }
    };
    // Expands over the parameter indices in order, handling each value with its own type and
    // place.
    [&]<size_t... I>(std::index_sequence<I...>) { (one.template operator()<P, I>(values), ...); }
    (std::index_sequence_for<P...>{});
    std::lock_guard<std::mutex> lock(mutex_);
    // A later call of the same member replaces the record of the earlier one.
    received_[std::string(name)] = std::move(ins);
    return S_OK;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, json> received_;
};

class DistinctValueZServer : public ZorasvcLib::IZServer, public DistinctValueObject {
 public:
// One override per member listed in the .def file, each forwarding its parameters to Answer with
// the member's C++ name.
#define ZSERVER_MEMBER(NAME, DISPID, USE, ...)                                                 \
  HResult NAME IDL_PARAMETERS(__VA_ARGS__) override {                                          \
    return Answer(&IZServer::NAME, ZorasvcLib::ZServerMembers(),                               \
                  #NAME __VA_OPT__(, ) IDL_ARGUMENTS(__VA_ARGS__));                            \
  }
#include "idl/zserver_members.def"
#undef ZSERVER_MEMBER
};

class DistinctValueZorad : public ZorasvcLib::IZorad, public DistinctValueObject {
 public:
// The same expansion for the members of IZorad.
#define ZORAD_MEMBER(NAME, DISPID, USE, ...)                                                   \
  HResult NAME IDL_PARAMETERS(__VA_ARGS__) override {                                          \
    return Answer(&IZorad::NAME, ZorasvcLib::ZoradMembers(), #NAME __VA_OPT__(, ) IDL_ARGUMENTS(__VA_ARGS__)); \
  }
#include "idl/zorad_members.def"
#undef ZORAD_MEMBER
};

// Calls |member| through |proxy| with the distinct in values of |row|, and
// checks that they reached |object| in their places and that each out
// value came back from its place.
template <typename Interface, typename... P>
void CrossWithDistinctValues(std::type_identity_t<Interface>& proxy, HResult (Interface::*member)(P...), std::string_view name,
                             std::span<const ZorasvcLib::WireMember> table, DistinctValueObject& object) {
  // Both sides take the row from the same table and name, so a value matches only when it reached
  // the same place of the same member.
  const size_t row = RowOf(table, name);
  // Value-initialized, so an out value the server never set stays at its default, which differs
  // from every distinct value.
  std::tuple<ZorasvcLib::ParamValue<P>...> values{};
  json sent = json::array(), got = json::array(), expected = json::array();
  [[maybe_unused]] auto in = [&]<typename Q, size_t Place>(auto& value) {
    if constexpr (!ZorasvcLib::kIsOut<Q>) {
      DistinctValue(row, Place, value);
      sent.push_back(WireValueJson(value));
    }
  };
  // Out values are read after the call and compared with what DistinctValue gives for their place.
  [[maybe_unused]] auto out = [&]<typename Q, size_t Place>(const auto& value) {
    if constexpr (ZorasvcLib::kIsOut<Q>) {
      ZorasvcLib::ParamValue<Q> want{};
      DistinctValue(row, Place, want);
      expected.push_back(WireValueJson(want));
      got.push_back(WireValueJson(value));
    }
  };
  [&]<size_t... I>(std::index_sequence<I...>) {
    (in.template operator()<P, I>(std::get<I>(values)), ...);
    // The call goes through the proxy, the socket and the stub to the object.
    EXPECT_EQ(std::apply([&](auto&... value) { return (proxy.*member)(value...); }, values), S_OK) << name;
    (out.template operator()<P, I>(std::get<I>(values)), ...);
  }(std::index_sequence_for<P...>{});
  // The object's record of in values must equal what was sent, in order.
  EXPECT_EQ(object.Received(std::string(name)), sent) << name;
  EXPECT_EQ(got, expected) << name;
}

TEST_F(AutomationServerTest, EachMemberCarriesEachValueToItsPlaceAndBack) {
  auto zserver = std::make_shared<DistinctValueZServer>();
  auto zorad = std::make_shared<DistinctValueZorad>();
  // Set before Start and before any connection, since the create hook reads served_ and zorad_
  // when an object is made.
  served_ = zserver;
  zorad_ = zorad;
  Start();

  ZServerProxy proxy(Connect());
#define ZSERVER_MEMBER(NAME, DISPID, USE, ...) \
  CrossWithDistinctValues(proxy, &ZorasvcLib::IZServer::NAME, #NAME, ZorasvcLib::ZServerMembers(), *zserver);
#include "idl/zserver_members.def"
#undef ZSERVER_MEMBER
  // Every member of the table was reached under a name of its own.
  EXPECT_EQ(zserver->MembersReached(), ZorasvcLib::ZServerMembers().size());

  ZoradProxy zoradProxy(Connect("Zorad"));
#define ZORAD_MEMBER(NAME, DISPID, USE, ...) \
  CrossWithDistinctValues(zoradProxy, &ZorasvcLib::IZorad::NAME, #NAME, ZorasvcLib::ZoradMembers(), *zorad);
#include "idl/zorad_members.def"
#undef ZORAD_MEMBER
  EXPECT_EQ(zorad->MembersReached(), ZorasvcLib::ZoradMembers().size());
}

TEST_F(AutomationServerTest, EachEventCarriesEachValueToItsPlace) {
  Start();
  auto client = Connect();
  // Events written through the first connection's channel go to that client.
  ZServerEventWriter writer(Channel(0));
  // The same calls made on a sink directly are what the far side must see.
  RecordingZServerEvents direct;
  // The dispid is used as the row, so each event's values differ from every other event's.
  auto raise = [&]<typename... P>(void (ZorasvcLib::IZServerEvents::*event)(P...), int32_t dispid) {
    std::tuple<ZorasvcLib::ParamValue<P>...> values{};
    [&]<size_t... I>(std::index_sequence<I...>) { (DistinctValue(dispid, I, std::get<I>(values)), ...); }
    (std::index_sequence_for<P...>{});
    std::apply([&](const auto&... value) { (writer.*event)(value...); }, values);
    std::apply([&](const auto&... value) { (direct.*event)(value...); }, values);
  };
#define ZSERVER_EVENT(NAME, DISPID, USE, ...) raise(&ZorasvcLib::IZServerEvents::NAME, DISPID);
#include "idl/zserver_events.def"
#undef ZSERVER_EVENT

  RecordingZServerEvents sink;
  // Reads in 50 ms steps until as many events arrived as were raised directly.
  ASSERT_TRUE(WaitUntil([&] {
    ReadEvents(*client, 50, &sink);
    return sink.Count() >= direct.Count();
  }));
  // Every event of the table was raised once.
  EXPECT_EQ(direct.Count(), ZorasvcLib::ZServerEvents().size());
  EXPECT_EQ(sink.Events(), direct.Events());
}

TEST_F(AutomationServerTest, EventsArriveInOrderBeforeTheAnswerOfTheCallThatRaisedThem) {
  Start();
  auto client = Connect();
  RecordingZServerEvents sink;
  ZServerEventWriter writer(Channel(0));
  // Events the engine raises while a call runs reach the socket before its
  // answer.
  engine_->duringStart = [&] {
    // These run on the runner thread inside the call, before its answer is queued.
    writer.ServerStart(1, 0, 2121);
    writer.NewConnection(1, 0x0100007F);
  };
  const ZorasvcLib::WireMember& start =
      *ZorasvcLib::FindMember(ZorasvcLib::ZServerMembers(), "StartServer", ZorasvcLib::WireKind::kCall);
  // Sent without the proxy so that the answer and the events can be read together.
  ASSERT_TRUE(client->Send(start, json::array(), 5000));
  std::vector<WireIncoming> answers;
  ASSERT_TRUE(WaitUntil([&] {
    ReadEvents(*client, 50, &sink, &answers);
    return !answers.empty();
  }));
  // 0x0100007F arrives as 16777343, its decimal form.
  EXPECT_EQ(sink.Events(), (std::vector<std::string>{"ServerStart 1 0 2121", "NewConnection 1 16777343"}));
  EXPECT_EQ(answers.front().result, json(true));

  // A log event among state events keeps its place in the order.
  writer.ClientCmd(1, "PASS ******");
  // (1 << 32) + 5 is 4294967301, a size past 32 bits.
  writer.SendFileOver(1, "/srv/a", (int64_t{1} << 32) + 5, 250);
  writer.DisConnect(1, Variant::Array({Variant::UInt32(1), Variant::UInt32(0), Variant::UInt32(1),
                                       Variant::UInt32(5), Variant::UInt32(0), Variant::UInt32(0),
                                       Variant::UInt32(0), Variant::UInt32(0)}));
  writer.DenyConnection(0x0200007F, 1);
  ASSERT_TRUE(WaitUntil([&] {
    ReadEvents(*client, 50, &sink);
    // Six events: the two raised during the call and the four above.
    return sink.Count() >= 6;
  }));
  EXPECT_EQ(sink.Events(), (std::vector<std::string>{
                             "ServerStart 1 0 2121",
                             "NewConnection 1 16777343",
                             "ClientCmd 1 PASS ******",
                             "SendFileOver 1 /srv/a 4294967301 250",
                             "DisConnect 1 1 0 1 5 0 0 0 0",
                             "DenyConnection 33554559 1",
                         }));
}

// A client with a loop of its own reads without waiting, a bounded number
// of lines at a time, answers and events in the order they came.
TEST_F(AutomationServerTest, ReadingWithoutWaitingTakesABurstInBoundedStepsInOrder) {
  Start();
  auto client = Connect();
  ZServerEventWriter writer(Channel(0));
  // Far more events than one Read of at most 100 lines takes.
  constexpr uint32_t kEvents = 5000;
  // Queued before the call is sent, so they stand ahead of its answer.
  for (uint32_t id = 1; id <= kEvents; ++id) writer.Login(id, "u");
  const ZorasvcLib::WireMember& getConns =
      *ZorasvcLib::FindMember(ZorasvcLib::ZServerMembers(), "GetConns", ZorasvcLib::WireKind::kCall);
  const std::optional<int64_t> id = client->Send(getConns, json::array(), 5000);
  ASSERT_TRUE(id);
  std::vector<std::string> taken;
  auto take = [&](WireIncoming incoming) {
    taken.push_back(incoming.kind == WireIncoming::Kind::kEvent ? incoming.event
                                                                : "answer " + std::to_string(*incoming.id));
  };
  ASSERT_TRUE(WaitUntil(
      [&] {
        const size_t before = taken.size();
        // At most 100 lines per Read; more would break the bounded steps.
        EXPECT_TRUE(client->Read(take, 100));
        EXPECT_LE(taken.size() - before, 100u);
        return taken.size() > kEvents;
      },
      60000));
  // 5000 logins and one answer.
  ASSERT_EQ(taken.size(), kEvents + 1);
  // Raised before the call was sent, the logins come before its answer.
  for (uint32_t i = 0; i < kEvents; ++i) ASSERT_EQ(taken[i], "Login");
  EXPECT_EQ(taken[kEvents], "answer " + std::to_string(*id));
}

TEST_F(AutomationServerTest, MalformedRequestsAreAnsweredAndTheConnectionStays) {
  AutomationServerOptions options = Options();
  // A small cap, so that a 300-character argument makes a line over it.
  options.maxRequestBytes = 256;
  Start(std::move(options));
  LineSocket raw;
  ASSERT_TRUE(raw.Connect(SocketPath()));
  auto exchange = [&](const std::string& line) {
    EXPECT_TRUE(raw.WriteLine(line, 2000));
    std::string answer;
    EXPECT_EQ(raw.ReadLine(answer, 5000), LineSocket::ReadResult::kLine) << line;
    return json::parse(answer);
  };
  // A line that is no request has no id to answer with, so id is null.
  const json refusedNoId = {{"id", nullptr}, {"hr", 1}, {"out", json::array()}};
  EXPECT_EQ(exchange("garbage"), refusedNoId);
  // A call before any object exists is refused with its own id.
  EXPECT_EQ(exchange(R"({"id":1,"member":"GetConns","kind":"call","args":[]})"),
            (json{{"id", 1}, {"hr", 1}, {"out", json::array()}}));  // before create
  EXPECT_EQ(exchange(R"({"id":2,"create":"Nothing"})")["hr"], 1);
  EXPECT_EQ(exchange(R"({"id":3,"create":"ZServer"})"), (json{{"id", 3}, {"hr", 0}, {"out", json::array()}}));
  // A second create on the same connection is refused.
  EXPECT_EQ(exchange(R"({"id":4,"create":"ZServer"})")["hr"], 1);  // one object per connection
  EXPECT_EQ(exchange(R"({"id":5,"member":"NoSuchMember"})")["hr"], 1);
  // serverConfig is a property, so asking for it as a call finds no member.
  EXPECT_EQ(exchange(R"({"id":6,"member":"serverConfig","kind":"call","args":[]})")["hr"], 1);  // a property
  // -1 and the string "1" do not fit IsConnOver's argument.
  EXPECT_EQ(exchange(R"({"id":7,"member":"IsConnOver","args":[-1]})")["hr"], 1);
  EXPECT_EQ(exchange(R"({"id":8,"member":"IsConnOver","args":["1"]})")["hr"], 1);
  // Over 256 bytes, yet answered with the id the line begins with.
  EXPECT_EQ(exchange(std::string(R"({"id":9,"member":"AuthUser","args":[")") + std::string(300, 'x') + "\",\"\"]}"),
            (json{{"id", 9}, {"hr", 1}, {"out", json::array()}}));
  // Begins with no id, so it is answered and logged without one.
  EXPECT_EQ(exchange(std::string(R"(["x)") + std::string(300, 'x') + "\"]"), refusedNoId);
  // Each over-long line is told, with its request's id where it begins
  // with one.
  const std::vector<std::string> told = Log();
  // Only the two over-long lines are logged; the other refusals are only answered.
  ASSERT_EQ(told.size(), 2u);
  EXPECT_TRUE(told[0].starts_with("automation request 9 refused (uid " + std::to_string(::getuid()) + ", ")) << told[0];
  EXPECT_TRUE(told[1].starts_with("automation a request refused (uid " + std::to_string(::getuid()) + ", ")) << told[1];
  for (const std::string& line : told) EXPECT_TRUE(line.ends_with("): a line larger than 256 bytes")) << line;
  // A call may leave its kind out, and the connection still answers after every refusal.
  EXPECT_EQ(exchange(R"({"id":10,"member":"GetConns"})"),
            (json{{"id", 10}, {"hr", 0}, {"result", 0}, {"out", json::array()}}));
  EXPECT_EQ(exchange(R"({"id":11,"member":"GetConnActivityEx","args":[4]})"),
            (json{{"id", 11}, {"hr", 0}, {"result", true}, {"out", json::array({3, "/srv/up.bin"})}}));
  // Only the two well-formed calls reached the engine.
  EXPECT_EQ(engine_->Signatures(), (std::vector<std::string>{"GetConns", "GetConnActivityEx"}));
}

TEST_F(AutomationServerTest, RequestsOfOneConnectionAreAnsweredInOrder) {
  Start();
  LineSocket raw;
  ASSERT_TRUE(raw.Connect(SocketPath()));
  // All 51 lines go in one write, so the server must split them and take them one after another.
  std::string batch = R"({"id":0,"create":"ZServer"})";
  for (int id = 1; id <= 50; ++id)
    batch += "\n{\"id\":" + std::to_string(id) + ",\"member\":\"IsConnOver\",\"args\":[" + std::to_string(id) + "]}";
  ASSERT_TRUE(raw.WriteLine(batch, 2000));
  for (int id = 0; id <= 50; ++id) {
    std::string answer;
    ASSERT_EQ(raw.ReadLine(answer, 5000), LineSocket::ReadResult::kLine);
    // Answers come in the order of the ids sent: 0 for the create, then 1 to 50.
    EXPECT_EQ(json::parse(answer)["id"], id);
  }
  ASSERT_EQ(engine_->Calls().size(), 50u);
  // The last call carried 50, so the calls also ran in order.
  EXPECT_EQ(engine_->Calls()[49].args[0], "50");
}

// A waiting call that gets no answer in time closes the connection: its
// late answer could no longer be told from a later call's.
TEST_F(AutomationServerTest, AWaitingCallThatGetsNoAnswerInTimeClosesTheConnection) {
  Start();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Holds StartServer on a runner thread until the end of the test.
  engine_->duringStart = [released] { released.wait(); };
  auto client = Connect();
  ZServerProxy proxy(client);
  // 200 ms, far shorter than the hold.
  client->SetCallTimeout(200);

  bool answer = true;
  EXPECT_EQ(proxy.StartServer(answer), ZorasvcLib::E_FAIL);
  EXPECT_FALSE(answer);
  EXPECT_FALSE(client->IsConnected());
  uint32_t count = 7;
  // Once the client is closed, a call fails at once and clears its out value to 0.
  EXPECT_EQ(proxy.GetConns(count), ZorasvcLib::E_FAIL);
  EXPECT_EQ(count, 0u);
  // Lets the held call return so that the runner can be joined.
  release.set_value();
}

// A call is held in StartServer until the test lets it go.
struct HeldStart {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> running{false};
  std::atomic<bool> finished{false};

  void HoldIn(FakeZServer& engine) {
    engine.duringStart = [this] {
      // Set before the wait so the test knows the call started; finished is set only after
      // release.
      running = true;
      released.wait();
      finished = true;
    };
  }
};

TEST_F(AutomationServerTest, WhatAPeerThatHasGoneSentIsNotStarted) {
  Start();
  HeldStart start;
  start.HoldIn(*engine_);
  LineSocket raw;
  ASSERT_TRUE(raw.Connect(SocketPath()));
  ASSERT_TRUE(raw.WriteLine(R"({"id":0,"create":"ZServer"})"
                            "\n{\"id\":1,\"member\":\"StartServer\",\"args\":[]}"
                            "\n{\"id\":2,\"member\":\"SetUserConfig\",\"args\":[\"bob\",\"<user name=\\\"bob\\\"/>\"]}",
                            2000));
  // The second request is queued behind the held call.
  ASSERT_TRUE(WaitUntil([&] { return start.running.load(); }));
  // The peer goes while StartServer is running.
  raw.Close();
  start.release.set_value();
  ASSERT_TRUE(WaitUntil([&] { return disconnected_.load() == 1; }));
  // SetUserConfig, sent before the close, was never started.
  ASSERT_EQ(engine_->Calls().size(), 1u);
  EXPECT_EQ(engine_->Calls()[0].member, "StartServer");
}

// A window whose link ended attaches again and reads the configuration at
// once: a change its old link was still making must be in what it reads.
// The calls of links that are still open hold nobody up.
TEST_F(AutomationServerTest, ANewLinkIsMadeAfterTheCallsOfLinksThatEnded) {
  Start();
  HeldStart start;
  start.HoldIn(*engine_);
  LineSocket first;
  ASSERT_TRUE(first.Connect(SocketPath()));
  ASSERT_TRUE(first.WriteLine(R"({"id":0,"create":"ZServer"})"
                              "\n{\"id\":1,\"member\":\"StartServer\",\"args\":[]}",
                              2000));
  ASSERT_TRUE(WaitUntil([&] { return start.running.load(); }));
  // Each new link creates a Zorad object and reports whether the answer arrived within waitMs.
  auto create = [&](LineSocket& link, int waitMs) {
    EXPECT_TRUE(link.Connect(SocketPath()));
    EXPECT_TRUE(link.WriteLine(R"({"id":0,"create":"Zorad"})", 2000));
    std::string answer;
    return link.ReadLine(answer, waitMs) == LineSocket::ReadResult::kLine;
  };
  LineSocket beside;
  // first still has its call running, yet a link beside it is made at once.
  EXPECT_TRUE(create(beside, 5000)) << "a link still open held a new one up";

  first.Close();
  LineSocket again;
  // With first closed, its running call holds the new object back for the whole 200 ms.
  EXPECT_FALSE(create(again, 200)) << "made before the ended link's call was done";
  start.release.set_value();
  std::string answer;
  ASSERT_EQ(again.ReadLine(answer, 5000), LineSocket::ReadResult::kLine);
  // The held call had finished by the time the new object was answered.
  EXPECT_TRUE(start.finished.load());
  EXPECT_EQ(json::parse(answer)["hr"], 0);
}

TEST_F(AutomationServerTest, APeerThatNeverReadsIsDroppedAndTheSenderNeverWaits) {
  AutomationServerOptions options = Options();
  // A small queue, so the writer is refused quickly.
  options.maxQueuedEvents = 64;
  Start(std::move(options));
  LineSocket raw;
  ASSERT_TRUE(raw.Connect(SocketPath()));
  ASSERT_TRUE(raw.WriteLine(R"({"id":0,"create":"ZServer"})", 2000));
  ASSERT_TRUE(WaitUntil([&] { return Channel(0) != nullptr; }));
  ZServerEventWriter writer(Channel(0));

  // 1000-byte events fill the socket's buffers and the queue fast.
  const std::string text(1000, 'r');
  int sent = 0;
  const auto began = std::chrono::steady_clock::now();
  try {
    // The socket's own buffers take a few hundred events; then the queue
    // fills and the writer is refused.
    for (; sent < 1000000; ++sent) writer.ChangeDir(1, text);
  } catch (const EventChannelClosed&) {
  }
  // The loop was ended by the writer's exception, well before its bound.
  EXPECT_LT(sent, 1000000);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  // The channel refuses every later event.
  EXPECT_FALSE(Channel(0)->SendEvent("{}"));
  ASSERT_TRUE(WaitUntil([&] { return disconnected_.load() == 1; }));
  // The dropped connection's object was released exactly once.
  EXPECT_EQ(released_.load(), 1);
  EXPECT_TRUE(LogHas("automation client dropped (uid "));
  EXPECT_TRUE(LogHas("its queue of unsent events is full"));
  EXPECT_EQ(server_->ConnectionCountForTesting(), 0u);
  // The owner hears that the peer fell behind: it did not leave.
  EXPECT_EQ(dropped_.load(), 1);
}

// The owner's own queue for the peer overflowed: the connection ends as
// one whose peer fell behind, so that the peer knows it lost events.
TEST_F(AutomationServerTest, APeerTheOwnerGaveUpOnIsDroppedAsFallenBehind) {
  Start();
  auto client = Connect();
  ASSERT_TRUE(WaitUntil([&] { return Channel(0) != nullptr; }));
  // The owner gives up on the peer from the test thread.
  Channel(0)->FellBehind();
  ASSERT_TRUE(WaitUntil([&] { return disconnected_.load() == 1; }));
  EXPECT_EQ(dropped_.load(), 1);
  EXPECT_FALSE(Channel(0)->SendEvent("{}"));
  EXPECT_TRUE(LogHas("its events could not be handed over in time"));
  // The client sees its connection end.
  EXPECT_FALSE(ReadEvents(*client, 1000));
}

TEST_F(AutomationServerTest, LogLinesGiveWayToAPeerThatIsBehindAndAreCounted) {
  AutomationServerOptions options = Options();
  // A roomy queue but a log share of 64 events, so log lines are skipped long before the
  // connection could be dropped.
  options.maxQueuedEvents = 4096;
  options.logQueuedEvents = 64;
  Start(std::move(options));
  LineSocket raw;
  ASSERT_TRUE(raw.Connect(SocketPath()));
  ASSERT_TRUE(raw.WriteLine(R"({"id":0,"create":"ZServer"})", 2000));
  std::string line;
  // The create's answer is read first, so every later line is an event.
  ASSERT_EQ(raw.ReadLine(line, 5000), LineSocket::ReadResult::kLine);
  ASSERT_TRUE(WaitUntil([&] { return Channel(0) != nullptr; }));
  ZServerEventWriter writer(Channel(0));

  // The peer reads nothing meanwhile: far more log lines than the socket's
  // buffers and the log share of the queue hold, with state events among
  // them.
  const std::string text(1000, 'r');
  constexpr int kLogLines = 20000;
  for (int i = 0; i < kLogLines; ++i) {
    writer.ServerReply(1, text);
    // A Login at i = 0, 1000, ..., 19000: 20 state events among the log lines.
    if (i % 1000 == 0) writer.Login(static_cast<uint32_t>(i), "u");
  }
  // ServerStop tells the reader the burst is over.
  writer.ServerStop();

  // Then it reads everything: every state event came, in order, the
  // connection stayed, and the notices account for every line not sent.
  std::vector<uint32_t> logins;
  uint64_t replies = 0, skipped = 0;
  bool stopped = false;
  // Reads until ServerStop, or until 5 seconds pass with no line.
  while (!stopped && raw.ReadLine(line, 5000) == LineSocket::ReadResult::kLine) {
    const json event = json::parse(line);
    const std::string name = event["event"];
    if (name == "Login") logins.push_back(event["args"][0]);
    if (name == "ServerReply") ++replies;
    if (name == "ServerStop") stopped = true;
    if (name == "SysMessage") {
      const std::string notice = event["args"][1];
      // The notice's text begins with the count of skipped lines, which stoull reads.
      const uint64_t count = std::stoull(notice);
      skipped += count;
      // A notice may tell of one line alone; then it says so in the singular.
      EXPECT_NE(notice.find(count == 1 ? "connection log line was skipped" : "connection log lines were skipped"),
                std::string::npos)
          << notice;
    }
  }
  ASSERT_TRUE(stopped);
  // All 20 logins came, in increasing order.
  EXPECT_EQ(logins.size(), 20u);
  EXPECT_TRUE(std::is_sorted(logins.begin(), logins.end()));
  // Lines skipped after the last notice (while the peer was still behind,
  // the notice itself waits) are told when the owner asks, with no event
  // to carry them (a quiet server), and then nothing more is owed.
  writer.TellSkipped();
  // The second call finds nothing owed, hence at most one notice.
  writer.TellSkipped();
  int notices = 0;
  while (raw.ReadLine(line, 500) == LineSocket::ReadResult::kLine) {
    const json event = json::parse(line);
    ASSERT_EQ(event["event"], "SysMessage");
    skipped += std::stoull(std::string(event["args"][1]));
    ++notices;
  }
  EXPECT_LE(notices, 1);
  EXPECT_GT(skipped, 0u);
  // Each of the 20000 replies was either delivered or counted as skipped.
  EXPECT_EQ(replies + skipped, static_cast<uint64_t>(kLogLines));
  // The connection was never dropped.
  EXPECT_EQ(server_->ConnectionCountForTesting(), 1u);
  EXPECT_FALSE(LogHas("dropped"));
}

TEST_F(AutomationServerTest, AClosedConnectionReleasesItsObjectOnce) {
  Start();
  {
    // The client is destroyed at the end of the block, closing its side.
    auto client = Connect();
    ASSERT_TRUE(WaitUntil([&] { return connected_.load() == 1; }));
    EXPECT_EQ(server_->ConnectionCountForTesting(), 1u);
  }
  ASSERT_TRUE(WaitUntil([&] { return disconnected_.load() == 1; }));
  EXPECT_EQ(dropped_.load(), 0);  // the peer left
  EXPECT_EQ(released_.load(), 1);
  EXPECT_EQ(server_->ConnectionCountForTesting(), 0u);
  // The channel kept by the hook refuses events once its connection has ended.
  EXPECT_FALSE(Channel(0)->SendEvent("{}"));
  EXPECT_TRUE(Log().empty());  // an orderly end is not logged
}

TEST_F(AutomationServerTest, StopEndsEveryConnectionAndRemovesTheSocket) {
  Start();
  auto first = Connect();
  auto second = Connect("Zorad");
  ASSERT_TRUE(WaitUntil([&] { return server_->ConnectionCountForTesting() == 2; }));
  // Stop waits for the connections, so the checks below need no waiting.
  server_->Stop();
  EXPECT_EQ(server_->ConnectionCountForTesting(), 0u);
  EXPECT_EQ(disconnected_.load(), 2);
  // Only the ZServer object counts in released_; the Zorad one is not counted.
  EXPECT_EQ(released_.load(), 1);
  // The socket file is gone.
  EXPECT_NE(::access(SocketPath().c_str(), F_OK), 0);
  EXPECT_FALSE(ReadEvents(*first, 1000));
}

TEST_F(AutomationServerTest, ConnectionsBeyondTheCapAreClosedAtOnceAndLoggedOncePerBurst) {
  // The default cap is the constant.
  EXPECT_EQ(AutomationServerOptions().maxConnections, kMaxAutomationConnections);
  AutomationServerOptions options = Options();
  options.maxConnections = 2;
  Start(std::move(options));
  auto first = Connect();
  auto second = Connect();
  ASSERT_TRUE(WaitUntil([&] { return server_->ConnectionCountForTesting() == 2; }));
  for (int refused = 0; refused < 5; ++refused) {
    LineSocket raw;
    ASSERT_TRUE(raw.Connect(SocketPath()));
    // The write may fail once the server has closed the peer, so its result is not checked.
    raw.WriteLine(R"({"id":0,"create":"ZServer"})", 1000);
    std::string line;
    // Each peer over the cap sees its connection closed, with no answer.
    EXPECT_EQ(raw.ReadLine(line, 5000), LineSocket::ReadResult::kClosed) << line;
  }
  EXPECT_EQ(connected_.load(), 2);
  // One line for the whole burst of five.
  EXPECT_EQ(Log(), std::vector<std::string>{
                       "automation client refused: 2 automation connections are open, the most there may be"});

  first.reset();
  // Waits until the server has counted first as ended, so there is room for one more.
  ASSERT_TRUE(WaitUntil([&] { return server_->ConnectionCountForTesting() == 1; }));
  auto third = Connect();  // the burst is over: the count of it is logged
  ZServerProxy proxy(third);
  bool started = false;
  // A round trip, so the third connection was admitted before the log is read.
  EXPECT_EQ(proxy.get_serverStarted(started), S_OK);
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "automation client refused: 2 automation connections are open, the most there may be",
                       "automation clients refused while 2 connections were open: 5"}));
}

TEST_F(AutomationServerTest, TheSocketIsForAdministratorsInAFolderOfItsOwn) {
  Start();
  struct stat folder {}, socket {};
  ASSERT_EQ(::stat(dir_.file("run").c_str(), &folder), 0);
  // Only the permission bits are compared.
  EXPECT_EQ(folder.st_mode & 07777, 0750u);
  ASSERT_EQ(::lstat(SocketPath().c_str(), &socket), 0);
  EXPECT_TRUE(S_ISSOCK(socket.st_mode));
  EXPECT_EQ(socket.st_mode & 07777, 0660u);

  // A second server on the same path finds this one answering.
  AutomationServer second(io_, Options(), Hooks());
  std::string error;
  EXPECT_FALSE(second.Start(&error));
  // The second server refuses the path because the first answers on it.
  EXPECT_NE(error.find("another engine answers"), std::string::npos) << error;
  second.Stop();
  EXPECT_EQ(::access(SocketPath().c_str(), F_OK), 0);  // not the second's to remove
}

TEST_F(AutomationServerTest, AFolderLeftWithAnotherOwnerOrModeIsSetAgainAtStart) {
  ::mkdir(dir_.file("run").c_str(), 0700);
  ::chmod(dir_.file("run").c_str(), 0777);
  // The folder is left too open and, when running as root, with another owner before the server
  // starts.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir_.file("run").c_str(), 65534, 65534), 0);
  }
  AutomationServerOptions options = Options();
  // The admin group is set so that the folder's group can be checked against this process's group.
  options.peers.adminGroup = ::getegid();
  Start(options);
  struct stat folder {};
  ASSERT_EQ(::stat(dir_.file("run").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0750u);
  EXPECT_EQ(folder.st_uid, ::geteuid());
  EXPECT_EQ(folder.st_gid, ::getegid());
  // Stopped so that the same path can be started again below.
  server_->Stop();

  // A folder that is not the socket's alone (say the socket was put in
  // /tmp) is not the engine's to change.
  dir_.write("run/other-file", "x");
  ::chmod(dir_.file("run").c_str(), 0755);
  // With the other file present, the 0755 set above survives the start.
  Start(options);
  ASSERT_EQ(::stat(dir_.file("run").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0755u);
}

// A peer whose accept is under way while the server stops must not join the
// connections after they were ended: nothing would end it again.
TEST_F(AutomationServerTest, APeerAcceptedWhileStoppingIsClosedNotKept) {
  // The race depends on timing, so it is tried 30 times.
  for (int round = 0; round < 30; ++round) {
    Start();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // SocketPath fits sun_path, since Start would have refused a longer one.
    std::strcpy(address.sun_path, SocketPath().c_str());
    // The connect completes before the server accepts, so the accept may still be under way when
    // Stop runs.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    server_->Stop();
    // Let every handler queued before the stop run.
    std::promise<void> drained;
    // Posted after the stop, so on the single I/O thread this runs after every handler queued
    // before it.
    asio::post(io_, [&] { drained.set_value(); });
    drained.get_future().wait();
    // A little more time for anything those handlers queued in turn.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(server_->ConnectionCountForTesting(), 0u) << "round " << round;
    ::close(fd);
    // The next round starts a new server on the same path.
    server_.reset();
  }
}

TEST_F(AutomationServerTest, ALeftOverSocketIsReplacedAndOtherFilesAreNot) {
  // A socket file nobody listens on, as a killed engine leaves it.
  ::mkdir(dir_.file("run").c_str(), 0750);
  // Bound but never listened on, then closed: the file stays with nobody answering.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, SocketPath().c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  Start();
  ZoradProxy zorad(Connect("Zorad"));
  bool result = false;
  // The new server answers on the replaced path.
  EXPECT_EQ(zorad.Reserve(0, result), S_OK);
  server_->Stop();

  // A regular file where the socket was.
  dir_.write("run/zorad.sock", "mine");
  AutomationServer blocked(io_, Options(), Hooks());
  std::string error;
  EXPECT_FALSE(blocked.Start(&error));
  // Start failed and left the file's contents alone.
  EXPECT_EQ(zora_testing::TempDir::read(SocketPath()), "mine");
}

TEST_F(AutomationServerTest, APeerThatIsNoAdministratorIsClosedUnheard) {
  AutomationServerOptions options = Options();
  const bool root = ::geteuid() == 0;
  // As root, the peer is a child running as nobody; otherwise this process
  // itself, with the engine's user made another.
  if (!root) options.peers.engineUid = ::geteuid() + 1;
  // When not root, the engine's user is one more than this process's uid, so this process is
  // refused.
  Start(std::move(options));
  if (!root) {
    LineSocket raw;
    ASSERT_TRUE(raw.Connect(SocketPath()));
    raw.WriteLine(R"({"id":0,"create":"ZServer"})", 1000);
    std::string line;
    EXPECT_EQ(raw.ReadLine(line, 5000), LineSocket::ReadResult::kClosed);
  } else {
    // Let nobody reach the socket, so that the check itself is what stops it.
    ::chmod(dir_.path().c_str(), 0755);
    ::chmod(dir_.file("run").c_str(), 0755);
    ::chmod(SocketPath().c_str(), 0666);
    // The child drops its groups, then takes group and user 65534. It exits 2 if it cannot, 3 if
    // it cannot connect, 4 if the server did not close its connection, and 0 when it did.
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      LineSocket raw;
      if (!raw.Connect(SocketPath())) ::_exit(3);
      raw.WriteLine(R"({"id":0,"create":"ZServer"})", 1000);
      std::string line;
      ::_exit(raw.ReadLine(line, 5000) == LineSocket::ReadResult::kClosed ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit status 0: the child saw its connection closed.
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_TRUE(WaitUntil([&] { return LogHas("automation client refused: uid "); }));
  // Nothing was admitted and no call reached the engine.
  EXPECT_EQ(connected_.load(), 0);
  EXPECT_TRUE(engine_->Calls().empty());
}

}  // namespace
}  // namespace platform::ipc
