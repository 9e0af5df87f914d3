// zora_model_driver: the administration program's configuration model driven
// against a running engine through its automation socket, one scenario per
// run, for the end-to-end tests. It reads the engine's texts into the model
// objects, lets scripted dialogs change them, and sends them back the way
// the administration program does (Edit, with its calls and its checks).
//
//   zora_model_driver SOCKET round-trip
//       every object read and sent back unchanged; the engine's texts
//       (serverSetting, serverReplyConfig, serverEventConfig) read again
//       must equal those read first
//   zora_model_driver SOCKET set-port PORT
//       the server's port through the server dialog, then the server
//       stopped and started
//   zora_model_driver SOCKET set-rights USER LETTERS
//       the right letters of every directory-rights entry of USER
//   zora_model_driver SOCKET set-reply INDEX TEXT
//       reply text INDEX (0 to 13) through the server dialog
//   zora_model_driver SOCKET set-event TYPE LINE
//       the command line of event TYPE through the event editor
//   zora_model_driver SOCKET set-credit USER BYTES
//       the user's current credit (64-bit) through the user property sheet
//   zora_model_driver SOCKET add-user NAME GROUP HOME PASSWORD LETTERS
//       a new user object (the model's own initial values) with that home
//       folder, clear password and rights on the home folder, added in
//       GROUP (none when empty) with its text
//
// Exit status 0 when the scenario held, 1 when it did not (the reason on
// stderr), 2 for a wrong command line.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "admin/base/path_util.h"
#include "admin/base/xml_file.h"
#include "admin/model/server_event_conf.h"
#include "tests/e2e/model_driver/configuration_tree.h"
#include "tests/e2e/model_driver/engine_link.h"
#include "tests/e2e/model_driver/scripted_dialogs.h"

namespace ZORASRV::model_driver {
namespace {

using ZorasvcLib::HResult;
using ZorasvcLib::IZServer;

// A scenario step that did not hold.
struct Failure {
  std::string reason;
};

void Require(bool condition, const std::string& reason) {
  if (!condition) throw Failure{reason};
}

void RequireApplied(const TSendResult& result, const std::string& what) {
  if (result.Applied()) return;
  const char* status = result.status == TSendStatus::kRefused     ? "refused"
                       : result.status == TSendStatus::kCancelled ? "cancelled"
                                                                 : "failed";
  throw Failure{what + ": " + result.member + " " + status};
}

// The three texts a round trip must leave as they were.
struct EngineTexts {
  std::string setting;
  std::string replies;
  std::string events;
};

std::string GetText(HResult (IZServer::*get)(std::string&), IZServer& server, const char* name) {
  std::string text;
  Require((server.*get)(text) == ZorasvcLib::S_OK, std::string("get ") + name + " failed");
  return text;
}

EngineTexts ReadEngineTexts(IZServer& server) {
  return {GetText(&IZServer::get_serverSetting, server, "serverSetting"),
          GetText(&IZServer::get_serverReplyConfig, server, "serverReplyConfig"),
          GetText(&IZServer::get_serverEventConfig, server, "serverEventConfig")};
}

// Splits at "\n", keeping a "\r" where it stood, so that a difference of
// line ends shows too.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string Visible(const std::string& line) {
  std::string out;
  for (char c : line) out += c == '\r' ? std::string("\\r") : std::string(1, c);
  return out;
}

// Nothing when equal; else where the two texts part, with a line around.
void RequireSame(const std::string& before, const std::string& after, const char* name) {
  if (before == after) return;
  const std::vector<std::string> a = Lines(before);
  const std::vector<std::string> b = Lines(after);
  size_t line = 0;
  while (line < a.size() && line < b.size() && a[line] == b[line]) ++line;
  std::string report = std::string(name) + " changed at line " + std::to_string(line + 1) + ":\n";
  for (size_t i = line > 0 ? line - 1 : 0; i <= line + 1; ++i) {
    if (i < a.size()) report += "  before: " + Visible(a[i]) + "\n";
    if (i < b.size()) report += "  after:  " + Visible(b[i]) + "\n";
  }
  throw Failure{report};
}

class Driver {
 public:
  explicit Driver(const std::string& socketPath) : tree_(link_, dialogs_), events_(link_, dialogs_) {
    std::string error;
    Require(link_.Connect(socketPath, error), "cannot reach the engine: " + error);
  }

  IZServer& Engine() { return *link_.Server(); }

  // Reads the configuration, the reply texts and the event document into
  // the model, as the main window does at start.
  EngineTexts ReadModel() {
    EngineTexts texts = ReadEngineTexts(Engine());
    std::string error;
    Require(tree_.Load(texts.setting, error), error);
    TXMLFile replies;
    replies.LoadText(texts.replies);
    tree_.Server().LoadReplies(replies.Root());
    TXMLFile events;
    events.LoadText(texts.events);
    Require(events_.Load(events.Root()), "the event document has no <general>");
    return texts;
  }

  void RoundTrip() {
    const EngineTexts before = ReadModel();
    // Each dialog closes with OK and changes nothing, so every object and
    // the two documents go back exactly as the model read them.
    RequireApplied(testing::EditNow(tree_.Server()), "server");
    for (const auto& group : tree_.Groups()) RequireApplied(testing::EditNow(*group), "group " + group->name);
    for (const auto& user : tree_.Users()) RequireApplied(testing::EditNow(*user), "user " + user->name);
    RequireApplied(testing::EditNow(events_), "events");
    const EngineTexts after = ReadEngineTexts(Engine());
    RequireSame(before.setting, after.setting, "serverSetting");
    RequireSame(before.replies, after.replies, "serverReplyConfig");
    RequireSame(before.events, after.events, "serverEventConfig");
    std::cout << "unchanged: server, " << tree_.Groups().size() << " groups, " << tree_.Users().size()
              << " users, replies, events\n";
  }

  void SetPort(const std::string& port) {
    ReadModel();
    dialogs_.editServer = [&](TServerConf& server) { server.port = port; };
    RequireApplied(testing::EditNow(tree_.Server()), "server");
    bool stopped = false;
    Require(Engine().StopServer("", stopped) == ZorasvcLib::S_OK && stopped, "StopServer failed");
    bool started = false;
    Require(Engine().StartServer(started) == ZorasvcLib::S_OK && started, "StartServer failed");
    std::cout << "restarted on port " << port << "\n";
  }

  void SetRights(const std::string& userName, const std::string& letters) {
    ReadModel();
    TUserConf* user = tree_.FindUser(userName);
    Require(user != nullptr, "no user " + userName);
    dialogs_.editUser = [&](TUserConf& edited) {
      for (std::string& entry : edited.diraccess.items) {
        const size_t comma = entry.find(',');
        entry = letters + (comma == std::string::npos ? "," + entry : entry.substr(comma));
      }
    };
    RequireApplied(testing::EditNow(*user), "user " + userName);
    std::cout << "rights of " << userName << ": " << letters << "\n";
  }

  void SetReply(size_t index, const std::string& text) {
    Require(index < kReplyTextCount, "no reply text " + std::to_string(index));
    ReadModel();
    dialogs_.editServer = [&](TServerConf& server) { server.replies.texts[index] = text; };
    RequireApplied(testing::EditNow(tree_.Server()), "server");
    std::cout << "reply " << index << " set\n";
  }

  void SetEvent(const std::string& type, const std::string& line) {
    const auto found = std::find(kEventTypes.begin(), kEventTypes.end(), type);
    Require(found != kEventTypes.end(), "no event type " + type);
    ReadModel();
    dialogs_.editEvents = [&](TServerEventConf& events) { events.lines[found - kEventTypes.begin()] = line; };
    RequireApplied(testing::EditNow(events_), "events");
    std::cout << "event " << type << " set\n";
  }

  void SetCredit(const std::string& userName, uint64_t credit) {
    ReadModel();
    TUserConf* user = tree_.FindUser(userName);
    Require(user != nullptr, "no user " + userName);
    dialogs_.editUser = [&](TUserConf& edited) { edited.currentcredit = credit; };
    RequireApplied(testing::EditNow(*user), "user " + userName);
    std::cout << "credit of " << userName << ": " << credit << "\n";
  }

  void AddUser(const std::string& name, const std::string& group, const std::string& home,
               const std::string& password, const std::string& letters) {
    TUserConf user(link_, dialogs_);
    user.name = name;
    user.homedir = ToLongPath(home);
    user.password = "{clear}" + password;
    user.diraccess.items.push_back(letters + "," + home);
    bool added = false;
    Require(Engine().AddUser(name, group, user.Save(), added) == ZorasvcLib::S_OK && added, "AddUser refused");
    std::cout << "added " << name << "\n";
  }

 private:
  TEngineLink link_;
  TScriptedDialogs dialogs_;
  TConfigurationTree tree_;
  TServerEventConf events_;
};

int Usage() {
  std::cerr << "usage: zora_model_driver SOCKET round-trip | set-port PORT | set-rights USER LETTERS |\n"
               "                         set-reply INDEX TEXT | set-event TYPE LINE | set-credit USER BYTES |\n"
               "                         add-user NAME GROUP HOME PASSWORD LETTERS\n";
  return 2;
}

// One scenario: its name, the number of its own arguments, and what it does
// with them (args[0] is its first).
struct Scenario {
  std::string_view name;
  size_t arguments;
  std::function<void(Driver&, const std::vector<std::string>&)> run;
};

const std::vector<Scenario>& Scenarios() {
  using Args = const std::vector<std::string>&;
  static const std::vector<Scenario> scenarios = {
      {"round-trip", 0, [](Driver& d, Args) { d.RoundTrip(); }},
      {"set-port", 1, [](Driver& d, Args a) { d.SetPort(a[0]); }},
      {"set-rights", 2, [](Driver& d, Args a) { d.SetRights(a[0], a[1]); }},
      {"set-reply", 2, [](Driver& d, Args a) { d.SetReply(std::strtoul(a[0].c_str(), nullptr, 10), a[1]); }},
      {"set-event", 2, [](Driver& d, Args a) { d.SetEvent(a[0], a[1]); }},
      {"set-credit", 2, [](Driver& d, Args a) { d.SetCredit(a[0], std::strtoull(a[1].c_str(), nullptr, 10)); }},
      {"add-user", 5, [](Driver& d, Args a) { d.AddUser(a[0], a[1], a[2], a[3], a[4]); }},
  };
  return scenarios;
}

int Run(const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage();
  const auto& scenarios = Scenarios();
  const auto scenario = std::find_if(scenarios.begin(), scenarios.end(),
                                     [&](const Scenario& s) { return s.name == args[1]; });
  if (scenario == scenarios.end() || args.size() != scenario->arguments + 2) return Usage();
  try {
    Driver driver(args[0]);
    scenario->run(driver, std::vector<std::string>(args.begin() + 2, args.end()));
  } catch (const Failure& failure) {
    std::cerr << failure.reason << "\n";
    return 1;
  } catch (const std::exception& error) {
    std::cerr << "error: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace ZORASRV::model_driver

int main(int argc, char** argv) {
  return ZORASRV::model_driver::Run(std::vector<std::string>(argv + 1, argv + argc));
}
