#pragma once

// TNewUserForm: what the main window needs to create a user: its name, how
// it logs in, and either its home folder with the rights on it or an
// existing user whose settings it copies. It checks the input and composes
// the result (new_account_check.h); it never talks to the engine.


#include <memory>
#include <string>
#include <vector>

#include "admin/dialogs/base_dialog.h"
#include "admin/dialogs/dialog_factory.h"
#include "admin/dialogs/modal_runner.h"
#include "admin/dialogs/permission_letters.h"

namespace Ui {
class NewUserFrm;
}

namespace ZORASRV {

class TNewUserForm : public TBaseDialog, public INewUserDialog {
  Q_OBJECT

 public:
  explicit TNewUserForm(QWidget* owner);
  ~TNewUserForm() override;

  void SetUserNames(const std::vector<std::string>& names) override { userNames_ = names; }
  bool Run() override { return RunModal(*this) == QDialog::Accepted; }
  TNewUserInfo Result() const override { return result_; }

  // The letters of the ticked boxes, in the order R W D A L M V I.
  std::string PermsText() const;

  Ui::NewUserFrm& Form() { return *ui_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void AnonymousCheckBoxClick();
  void PasswordRadioClick();
  void CopySettingComboBoxChange(int index);
  void ButtonOKClick();

  std::unique_ptr<Ui::NewUserFrm> ui_;
  TPermBoxes perms_;
  std::vector<std::string> userNames_;
  std::string copyFrom_;
  TNewUserInfo result_;
};

}  // namespace ZORASRV
