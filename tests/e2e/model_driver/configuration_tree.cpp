/*
 * Turns serverSetting XML text into a server object, group objects and user objects. Load parses
 * the text, looks up <server_conf> and an optional <users> from the root's first child, and fails
 * without <server_conf>. Users under <nogroup> become users; in each <group> the first <user>
 * element becomes the group and later ones become users, appended in document order.
 */
#include "tests/e2e/model_driver/configuration_tree.h"

#include "admin/base/xml_file.h"

namespace ZORASRV::model_driver {

TConfigurationTree::TConfigurationTree(IZServerSource& engine, IConfDialogs& dialogs)
    : engine_(&engine), dialogs_(&dialogs), server_(engine, dialogs) {}

bool TConfigurationTree::Load(const std::string& serverSetting, std::string& error) {
  TXMLFile file;
  try {
    file.LoadText(serverSetting);
  } catch (...) {
    // Any exception is caught, and the reason is then read from the file's last error.
    error = "serverSetting does not parse: " + file.LastError().reason;
    return false;
  }
  XmlNode first = file.Root().FirstChild();
  XmlNode settings = XmlFindElement(first, "server_conf");
  if (!settings) {
    error = "serverSetting has no <server_conf>";
    return false;
  }
  server_.Load(settings);
  if (XmlNode users = XmlFindElement(first, "users")) LoadUsers(users);
  return true;
}

void TConfigurationTree::LoadUsers(const XmlNode& users) {
  for (XmlNode child = users.FirstChild(); child; child = XmlNextSibling(child)) {
    if (child.NameIs("nogroup")) {
      for (XmlNode user = child.FirstChild(); user; user = XmlNextSibling(user))
        if (user.NameIs("user")) AddUser(user);
    } else if (child.NameIs("group")) {
      LoadGroup(child);
    }
  }
}

void TConfigurationTree::LoadGroup(const XmlNode& group) {
  // The first <user> child holds the group's own settings, so a group with one user element adds a
  // group and no users.
  bool settingsRead = false;
  for (XmlNode user = group.FirstChild(); user; user = XmlNextSibling(user)) {
    if (!user.NameIs("user")) continue;
    if (settingsRead) {
      AddUser(user);
      continue;
    }
    auto conf = std::make_unique<TGroupConf>(*engine_, *dialogs_);
    conf->Load(user);
    groups_.push_back(std::move(conf));
    settingsRead = true;
  }
}

void TConfigurationTree::AddUser(const XmlNode& element) {
  auto user = std::make_unique<TUserConf>(*engine_, *dialogs_);
  user->Load(element);
  users_.push_back(std::move(user));
}

TGroupConf* TConfigurationTree::FindGroup(const std::string& name) const {
  // Linear scan by exact name; with repeated names, the first one wins.
  for (const auto& group : groups_)
    if (group->name == name) return group.get();
  return nullptr;
}

TUserConf* TConfigurationTree::FindUser(const std::string& name) const {
  for (const auto& user : users_)
    if (user->name == name) return user.get();
  return nullptr;
}

}  // namespace ZORASRV::model_driver
