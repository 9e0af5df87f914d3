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
//
// Exit status 0 when the scenario held, 1 when it did not (the reason on
// stderr), 2 for a wrong command line.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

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
  const char* status = result.status == TSendStatus::Refused     ? "refused"
                       : result.status == TSendStatus::Cancelled ? "cancelled"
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
    RequireApplied(tree_.Server().Edit(), "server");
    for (const auto& group : tree_.Groups()) RequireApplied(group->Edit(), "group " + group->name);
    for (const auto& user : tree_.Users()) RequireApplied(user->Edit(), "user " + user->name);
    RequireApplied(events_.Edit(), "events");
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
    RequireApplied(tree_.Server().Edit(), "server");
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
    RequireApplied(user->Edit(), "user " + userName);
    std::cout << "rights of " << userName << ": " << letters << "\n";
  }

  void SetReply(size_t index, const std::string& text) {
    Require(index < kReplyTextCount, "no reply text " + std::to_string(index));
    ReadModel();
    dialogs_.editServer = [&](TServerConf& server) { server.replies.texts[index] = text; };
    RequireApplied(tree_.Server().Edit(), "server");
    std::cout << "reply " << index << " set\n";
  }

  void SetEvent(const std::string& type, const std::string& line) {
    const auto found = std::find(kEventTypes.begin(), kEventTypes.end(), type);
    Require(found != kEventTypes.end(), "no event type " + type);
    ReadModel();
    dialogs_.editEvents = [&](TServerEventConf& events) { events.lines[found - kEventTypes.begin()] = line; };
    RequireApplied(events_.Edit(), "events");
    std::cout << "event " << type << " set\n";
  }

 private:
  TEngineLink link_;
  TScriptedDialogs dialogs_;
  TConfigurationTree tree_;
  TServerEventConf events_;
};

int Usage() {
  std::cerr << "usage: zora_model_driver SOCKET round-trip | set-port PORT | set-rights USER LETTERS |\n"
               "                         set-reply INDEX TEXT | set-event TYPE LINE\n";
  return 2;
}

int Run(const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage();
  const std::string& command = args[1];
  const size_t needed = command == "round-trip"   ? 2
                        : command == "set-port"   ? 3
                        : command == "set-rights" || command == "set-reply" || command == "set-event" ? 4
                                                  : 0;
  if (needed == 0 || args.size() != needed) return Usage();
  try {
    Driver driver(args[0]);
    if (command == "round-trip") driver.RoundTrip();
    if (command == "set-port") driver.SetPort(args[2]);
    if (command == "set-rights") driver.SetRights(args[2], args[3]);
    if (command == "set-reply") driver.SetReply(std::strtoul(args[2].c_str(), nullptr, 10), args[3]);
    if (command == "set-event") driver.SetEvent(args[2], args[3]);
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
