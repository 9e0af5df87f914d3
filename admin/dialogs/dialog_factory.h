#pragma once

// Makes the program's dialogs for whoever opens them: the configuration
// objects' Edit (through the main window's IConfDialogs), and the main
// window's own menu items. Each dialog is created on demand, owned by the
// caller, run modally and destroyed. Each function answers a dialog, never
// nullptr.

#include <memory>
#include <string>
#include <vector>

#include "admin/dialogs/message_file_row.h"
#include "admin/dialogs/new_account_info.h"
#include "admin/model/conf_dialogs.h"

class QWidget;

namespace ZORASRV {

// The new-user dialog and the new-user wizard: the opener passes the
// existing user names (for the copy choice and the duplicate check), runs it
// and, when Run() answered true, reads Result().
class INewUserDialog {
 public:
  virtual ~INewUserDialog() = default;
  virtual void SetUserNames(const std::vector<std::string>& names) = 0;
  virtual bool Run() = 0;
  virtual TNewUserInfo Result() const = 0;
};

// The new-group dialog, opened the same way with the existing group names.
class INewGroupDialog {
 public:
  virtual ~INewGroupDialog() = default;
  virtual void SetGroupNames(const std::vector<std::string>& names) = 0;
  virtual bool Run() = 0;
  virtual TNewGroupInfo Result() const = 0;
};

// The certificate dialog: shows the current certificate of the engine whose
// home folder it is given and, on OK, makes a new one there. The opener uses
// no result.
class ICertDialog {
 public:
  virtual ~ICertDialog() = default;
  virtual void Run() = 0;
};

namespace Dialogs {

std::unique_ptr<IServerConfDialog> NewServerConfDialog(QWidget* owner);
std::unique_ptr<IServerWizard> NewServerWizard(QWidget* owner);
std::unique_ptr<IGroupConfDialog> NewGroupConfDialog(QWidget* owner);
std::unique_ptr<IUserConfDialog> NewUserConfDialog(QWidget* owner);
std::unique_ptr<IServerEventDialog> NewServerEventDialog(QWidget* owner);

std::unique_ptr<INewUserDialog> NewUserDialog(QWidget* owner);
std::unique_ptr<INewUserDialog> NewUserWizard(QWidget* owner);
std::unique_ptr<INewGroupDialog> NewGroupDialog(QWidget* owner);
std::unique_ptr<ICertDialog> NewCertDialog(QWidget* owner, const std::string& engineHome);
// The message-file editor of the welcome-file rows (message_file_row.h).
std::unique_ptr<IMacroFileDialog> NewMacroFileDialog(QWidget* owner);

}  // namespace Dialogs
}  // namespace ZORASRV
