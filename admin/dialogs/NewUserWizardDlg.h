#pragma once

// TNewUserWizardDialog: the new user in four steps: name, how it logs in,
// an existing user to copy the settings of, and (when copying nothing) the
// home folder with one choice: whether uploads are allowed there. Each step
// is checked before the next one shows; copying ends the wizard at step
// three. The results have the forms of the new user dialog, the home rights
// being "RWALMI,$(HOME)" with uploads and "RLI,$(HOME)" without.

#include <QWizard>

#include <memory>
#include <string>
#include <vector>

#include "admin/dialogs/dialog_factory.h"
#include "admin/dialogs/modal_runner.h"

namespace Ui {
class NewUserWizardDlg;
}

namespace ZORASRV {

class TNewUserWizardDialog : public QWizard, public INewUserDialog {
  Q_OBJECT

 public:
  enum TStep { kNameStep, kAuthStep, kCopyStep, kHomeStep };

  explicit TNewUserWizardDialog(QWidget* owner);
  ~TNewUserWizardDialog() override;

  void SetUserNames(const std::vector<std::string>& names) override { userNames_ = names; }
  bool Run() override { return RunModal(*this) == QDialog::Accepted; }
  TNewUserInfo Result() const override { return result_; }

  int nextId() const override;
  bool validateCurrentPage() override;
  void done(int result) override;

  Ui::NewUserWizardDlg& Form() { return *ui_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void AnonymousCheckBoxClick();
  void PasswordRadioClick();
  void CopyUserCheckBoxClick();
  bool Copying() const;

  std::unique_ptr<Ui::NewUserWizardDlg> ui_;
  std::vector<std::string> userNames_;
  TNewUserInfo result_;
};

}  // namespace ZORASRV
