#pragma once

// TConfigurationTree: the engine's configuration as the administration
// program holds it after reading serverSetting: one TServerConf from
// <server_conf>, one TGroupConf per <group> (its first <user> element) and
// one TUserConf per user element, those without a group (under <nogroup>)
// and those of each group, in document order.

#include <memory>
#include <string>
#include <vector>

#include "admin/model/group_conf.h"
#include "admin/model/server_conf.h"
#include "admin/model/user_conf.h"

namespace ZORASRV::model_driver {

class TConfigurationTree {
 public:
  TConfigurationTree(IZServerSource& engine, IConfDialogs& dialogs);

  // Reads the text of serverSetting into fresh objects. False with |error|
  // set when it does not parse or has no <server_conf>.
  bool Load(const std::string& serverSetting, std::string& error);

  TServerConf& Server() { return server_; }
  const std::vector<std::unique_ptr<TGroupConf>>& Groups() const { return groups_; }
  const std::vector<std::unique_ptr<TUserConf>>& Users() const { return users_; }
  // Null when there is none of that name (compared exactly).
  TGroupConf* FindGroup(const std::string& name) const;
  TUserConf* FindUser(const std::string& name) const;

 private:
  void LoadUsers(const XmlNode& users);
  void LoadGroup(const XmlNode& group);
  void AddUser(const XmlNode& element);

  IZServerSource* engine_;
  IConfDialogs* dialogs_;
  TServerConf server_;
  std::vector<std::unique_ptr<TGroupConf>> groups_;
  std::vector<std::unique_ptr<TUserConf>> users_;
};

}  // namespace ZORASRV::model_driver
