/*
 * Connects each dialog interface to its Qt form. Each function builds a new form under the given
 * owner widget and hands it back as a unique_ptr to the interface, so the caller owns the dialog
 * and destroys it when the pointer goes.
 */
#include "admin/dialogs/dialog_factory.h"

#include "admin/dialogs/CertFrm.h"
#include "admin/dialogs/GroupConfFrm.h"
#include "admin/dialogs/MacroFileFrm.h"
#include "admin/dialogs/NewGroupFrm.h"
#include "admin/dialogs/NewUserFrm.h"
#include "admin/dialogs/NewUserWizardDlg.h"
#include "admin/dialogs/ServerConfFrm.h"
#include "admin/dialogs/ServerConfStepDlg.h"
#include "admin/dialogs/ServerEventFrm.h"
#include "admin/dialogs/UserConfFrm.h"

namespace ZORASRV::Dialogs {

std::unique_ptr<IServerConfDialog> NewServerConfDialog(QWidget* owner) {
  return std::make_unique<TServerConfForm>(owner);
}
std::unique_ptr<IServerWizard> NewServerWizard(QWidget* owner) {
  return std::make_unique<TServerConfStepDialog>(owner);
}
std::unique_ptr<IGroupConfDialog> NewGroupConfDialog(QWidget* owner) { return std::make_unique<TGroupConfForm>(owner); }
std::unique_ptr<IUserConfDialog> NewUserConfDialog(QWidget* owner) { return std::make_unique<TUserConfForm>(owner); }
std::unique_ptr<IServerEventDialog> NewServerEventDialog(QWidget* owner) {
  return std::make_unique<TServerEventForm>(owner);
}

std::unique_ptr<INewUserDialog> NewUserDialog(QWidget* owner) { return std::make_unique<TNewUserForm>(owner); }
// The wizard answers the same INewUserDialog as the plain form, so an opener calls SetUserNames,
// Run and Result the same way with either.
std::unique_ptr<INewUserDialog> NewUserWizard(QWidget* owner) { return std::make_unique<TNewUserWizardDialog>(owner); }
std::unique_ptr<INewGroupDialog> NewGroupDialog(QWidget* owner) { return std::make_unique<TNewGroupForm>(owner); }
// The engine home folder goes to the form's constructor, before any Run.
std::unique_ptr<ICertDialog> NewCertDialog(QWidget* owner, const std::string& engineHome) {
  return std::make_unique<TCertForm>(owner, engineHome);
}
std::unique_ptr<IMacroFileDialog> NewMacroFileDialog(QWidget* owner) { return std::make_unique<TMacroFileForm>(owner); }

}  // namespace ZORASRV::Dialogs
