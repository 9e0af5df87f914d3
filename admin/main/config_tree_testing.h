#pragma once

// What the tests of the configuration tree share: an engine that answers at
// once, no dialogs, the engine's serverSetting text of a few accounts, and
// the tree's shape as text.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "admin/main/conf_tree_node.h"
#include "admin/model/conf_dialogs.h"
#include "admin/model/zserver_source_testing.h"
#include "idl/recording_zserver_testing.h"

namespace ZORASRV::testing {

class FakeEngine : public TAnsweringSource {
 public:
  ZorasvcLib::IZServer* Server() override { return &server; }
  ZorasvcLib::testing::RecordingZServer server;
};

class NoDialogs : public IConfDialogs {
 public:
  std::unique_ptr<IServerConfDialog> NewServerConfDialog() override { return nullptr; }
  std::unique_ptr<IServerWizard> NewServerWizard() override { return nullptr; }
  std::unique_ptr<IGroupConfDialog> NewGroupConfDialog() override { return nullptr; }
  std::unique_ptr<IUserConfDialog> NewUserConfDialog() override { return nullptr; }
  std::unique_ptr<IServerEventDialog> NewServerEventDialog() override { return nullptr; }
  bool ConfirmWarning(const std::string&, const std::string&) override { return true; }
};

inline std::string UserElement(const std::string& name) {
  return "<user name=\"" + name + "\"><enable>1</enable><homedir>/srv/" + name + "</homedir></user>";
}

// The engine's serverSetting text: users without a group, then groups
// (their own settings first, then their users).
inline std::string Setting(const std::vector<std::string>& ungrouped,
                           const std::vector<std::pair<std::string, std::vector<std::string>>>& groups) {
  std::string text =
      "<server name=\"default\"><server_conf><autostart>1</autostart><port>21</port></server_conf><users><nogroup>";
  for (const auto& user : ungrouped) text += UserElement(user);
  text += "</nogroup>";
  for (const auto& [group, users] : groups) {
    text += "<group>" + UserElement(group);
    for (const auto& user : users) text += UserElement(user);
    text += "</group>";
  }
  return text + "</users></server>";
}

// "name(children...)" of the tree below |node|.
inline std::string Shape(const TConfTreeNode& node) {
  std::string text = node.text;
  if (node.children.empty()) return text;
  text += "(";
  for (size_t i = 0; i < node.children.size(); ++i) text += (i ? " " : "") + Shape(*node.children[i]);
  return text + ")";
}

// The shapes of the nodes a reading made below the server node.
inline std::string ShapeOf(const std::vector<std::unique_ptr<TConfTreeNode>>& nodes) {
  std::string text;
  for (const auto& node : nodes) text += (text.empty() ? "" : " ") + Shape(*node);
  return text;
}

}  // namespace ZORASRV::testing
