#pragma once

// What the tests of the configuration tree share beside the model's own
// (an engine that answers at once, no dialogs): the engine's serverSetting
// text of a few accounts, and the tree's shape as text.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "admin/main/conf_tree_node.h"
#include "admin/model/model_testing.h"

namespace ZORASRV::testing {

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
