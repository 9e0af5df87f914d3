// A whole control connection (CPI) over a loopback socket: login, the
// session and file commands, the data-channel set-up commands and the
// secure commands, run by the real dispatcher against a small tree. Two
// accounts: "anonymous" (read-only, any password) and "bob" (password
// "pw", every right in his own folder). After each input the files outside
// bob's folder must be untouched, whatever the client sent.
//
// Input: the bytes the client sends, then the client closes its sending
// side. Inputs naming PORT are skipped: an active data connection would
// connect to whatever listens on the machine's loopback ports.

#include <csignal>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include <asio.hpp>

#include "engine/admission/server_admission.h"
#include "engine/base/blocking_pool.h"
#include "engine/base/engine_util.h"
#include "engine/base/timer_queue.h"
#include "engine/config/conf_manager.h"
#include "engine/login/server_login.h"
#include "engine/protocol/connection_registry.h"
#include "engine/protocol/pi.h"
#include "engine/protocol/server_environment.h"
#include "engine/server/ban_list.h"
#include "engine/session/command_args.h"
#include "engine/session/server_log.h"
#include "platform/xml/xml_document.h"
#include "tests/fuzz/fuzz_support.h"

using namespace ZORAD;
using zora_fuzz::Check;
namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every reply line the client got ends in CR LF and holds neither alone:
// nothing a client sends may cut a reply or forge one. A last line cut off
// by the close is not judged.
void CheckReplyLines(std::string_view replies) {
  size_t at = 0;
  for (;;) {
    const size_t end = replies.find("\r\n", at);
    if (end == std::string_view::npos) break;
    const std::string_view line = replies.substr(at, end - at);
    Check(line.find_first_of("\r\n") == std::string_view::npos, "reply line holds a bare CR or LF",
          std::string(line));
    at = end + 2;
  }
}

class Harness {
 public:
  Harness()
      : root_(zora_fuzz::ScratchHome()), work_(io_.get_executor()), timers_(io_), blocking_(1), acceptor_(io_) {
    EngineUtil::SetModuleDirectory(root_);
    fs::create_directories(root_ + "/ftp/pub");
    fs::create_directories(root_ + "/outside");
    WriteFile(root_ + "/ftp/readme.txt", "read me\n");
    WriteFile(root_ + "/outside/secret.txt", "secret\n");
    ResetBob();

    const std::string config =
        "<zorad><ftpd/><server name=\"default\"><server_conf>"
        "<type>regular</type><ip>127.0.0.1</ip><port>21</port>"
        "<logintimeout>5</logintimeout><transfertimeout>100</transfertimeout>"
        "<FXPenable>0</FXPenable><lowercasepath>0</lowercasepath><deltorecylebin>0</deltorecylebin>"
        "<welcomefile></welcomefile>"
        "<passivemode><port_begin>47100</port_begin><port_end>47199</port_end><ip>127.0.0.1</ip>"
        "<out_ip></out_ip><ignoreout_ip></ignoreout_ip></passivemode>"
        "</server_conf><users><nogroup>"
        "<user name=\"anonymous\"><enable>1</enable><password></password><homedir>" +
        root_ + "/ftp</homedir><diraccess><access>RLI," + root_ +
        "/ftp</access></diraccess></user>"
        "<user name=\"bob\"><enable>1</enable><password>{clear}pw</password><homedir>" +
        root_ + "/bob</homedir><diraccess><access>RWDALMVI," + root_ +
        "/bob</access></diraccess></user>"
        "</nogroup></users></server></zorad>";
    platform::xml::Document document;
    if (!document.LoadText(config)) zora_fuzz::Fail("fixture configuration does not parse", config);
    conf_.LoadConfig(document.Root());
    login_ = std::make_unique<CServerLogin>(*conf_.GetServerConf());
    admission_ = std::make_unique<CServerAdmission>(*conf_.GetServerConf());
    hub_ = std::make_unique<CServerLog>(conf_.GetServerConf(), login_.get(), admission_.get());

    env_.io = &io_;
    env_.timers = &timers_;
    env_.blocking = &blocking_;
    env_.configuration = conf_.GetServerConf();
    env_.login = login_.get();
    env_.admission = admission_.get();
    env_.logHub = hub_.get();
    env_.registry = std::make_shared<CConnRegistry>();
    env_.bans = std::make_shared<CBanList>();
    env_.serverType = ServerType::kRegular;
    env_.failedLoginDelayMs = 0;  // a refused login answers at once: inputs are judged in seconds

    const asio::ip::tcp::endpoint local(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor_.open(local.protocol());
    acceptor_.bind(local);
    acceptor_.listen();
  }

  void ResetBob() {
    std::error_code ignored;
    fs::remove_all(root_ + "/bob", ignored);
    fs::create_directories(root_ + "/bob/dir/sub");
    WriteFile(root_ + "/bob/a.txt", "alpha\n");
    WriteFile(root_ + "/bob/dir/b.txt", "beta\n");
  }

  void Run(std::string_view input) {
    ResetBob();
    asio::ip::tcp::socket client(io_);
    client.connect(acceptor_.local_endpoint());
    asio::ip::tcp::socket server(io_);
    acceptor_.accept(server);
    const uint32_t id = ++lastId_;
    auto connection = std::make_shared<CPI>(id, env_, std::move(server));
    env_.registry->Add(id, connection);
    connection->Start();

    // Send everything, close the sending side, and read replies until the
    // connection closes (or a bound, for commands left waiting on a data
    // connection).
    const std::string bytes(input);
    bool sent = false;
    bool ended = false;
    asio::async_write(client, asio::buffer(bytes), [&](const asio::error_code&, size_t) {
      asio::error_code ignored;
      client.shutdown(asio::socket_base::shutdown_send, ignored);
      sent = true;
    });
    std::array<char, 4096> buffer;
    std::string replies;
    std::function<void()> readMore = [&] {
      client.async_read_some(asio::buffer(buffer), [&](const asio::error_code& error, size_t count) {
        if (error) {
          ended = true;
          return;
        }
        replies.append(buffer.data(), count);
        readMore();
      });
    };
    readMore();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!(sent && ended) && std::chrono::steady_clock::now() < deadline)
      io_.run_one_for(std::chrono::milliseconds(10));

    connection->Disconnect();
    asio::error_code ignored;
    client.close(ignored);
    const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while ((env_.registry->Count() != 0 || connection.use_count() > 1) && std::chrono::steady_clock::now() < settle)
      io_.run_one_for(std::chrono::milliseconds(10));
    Check(env_.registry->Count() == 0, "connection still registered after its close");

    CheckReplyLines(replies);
    Check(ReadFile(root_ + "/outside/secret.txt") == "secret\n", "a file outside every home changed");
    Check(ReadFile(root_ + "/ftp/readme.txt") == "read me\n", "the read-only account's file changed");
    Check(fs::exists(root_ + "/ftp/pub"), "the read-only account's folder was removed");
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(root_)) {
      (void)entry;
      ++entries;
    }
    Check(entries <= 4, "something was made beside the homes");
  }

 private:
  std::string root_;
  asio::io_context io_;
  // Keeps the context running while the blocking pool holds the only work.
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  CTimerQueue timers_;
  CBlockingPool blocking_;
  CConfManager conf_;
  std::unique_ptr<CServerLogin> login_;
  std::unique_ptr<CServerAdmission> admission_;
  std::unique_ptr<CServerLog> hub_;
  CServerEnvironment env_;
  asio::ip::tcp::acceptor acceptor_;
  uint32_t lastId_ = 0;
};

bool NamesPort(std::string_view input) {
  for (size_t i = 0; i + 4 <= input.size(); ++i) {
    const std::string word = ToUpperAscii(input.substr(i, 4));
    if (word == "PORT") return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (NamesPort(input)) return 0;
  static Harness* harness = [] {
    std::signal(SIGPIPE, SIG_IGN);  // as the engine runs: a peer gone is an error code
    return new Harness();
  }();
  harness->Run(input);
  return 0;
}
