#pragma once

// TScriptedDialogs: the dialogs of the configuration objects played by a
// script instead of a user. Every dialog closes with OK and its write-back
// applies the edit given for its kind of object (none: the object goes back
// as it was read); every warning is answered OK and remembered.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin/model/conf_dialogs.h"

namespace ZORASRV::model_driver {

class TScriptedDialogs : public IConfDialogs {
 public:
  std::function<void(TServerConf&)> editServer;
  std::function<void(TGroupConf&)> editGroup;
  std::function<void(TUserConf&)> editUser;
  std::function<void(TServerEventConf&)> editEvents;

  // The warnings shown, as caption, " | ", text.
  std::vector<std::string> warnings;

  std::unique_ptr<IServerConfDialog> NewServerConfDialog() override;
  std::unique_ptr<IServerWizard> NewServerWizard() override;
  std::unique_ptr<IGroupConfDialog> NewGroupConfDialog() override;
  std::unique_ptr<IUserConfDialog> NewUserConfDialog() override;
  std::unique_ptr<IServerEventDialog> NewServerEventDialog() override;
  bool ConfirmWarning(const std::string& caption, const std::string& text) override;
};

}  // namespace ZORASRV::model_driver
