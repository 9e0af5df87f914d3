#pragma once

// TUserAuthDialog: how one user proves who it is: a password of this
// server typed twice, or the system account (PAM) of this computer or of a
// named domain. The user sheet hands it the current value and takes the new
// one after OK (auth_choice.h has the texts):
//   a typed password          "{clear}" + the password, whatever it holds
//   this computer's account   "{NTAuth}."
//   a domain's account        "{NTAuth}" + the trimmed domain
// The current password is never shown: a password value opens with empty
// fields.


#include <memory>
#include <string>

#include "admin/dialogs/base_dialog.h"

namespace Ui {
class UserAuthDlg;
}

namespace ZORASRV {

class TUserAuthDialog : public TBaseDialog {
  Q_OBJECT

 public:
  explicit TUserAuthDialog(QWidget* owner);
  ~TUserAuthDialog() override;

  // The stored value the dialog opens with, and after OK the new one.
  void SetPassword(const std::string& value) { password_ = value; }
  const std::string& Password() const { return password_; }

  Ui::UserAuthDlg& Form() { return *ui_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void PasswordCheckClick();
  void NTAuthCheckClick();
  void SetPasswordMode(bool passwordMode);
  void ButtonOKClick();

  std::unique_ptr<Ui::UserAuthDlg> ui_;
  std::string password_;
};

}  // namespace ZORASRV
