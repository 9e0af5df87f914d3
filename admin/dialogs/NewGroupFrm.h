#pragma once

// TNewGroupForm: a new group's name and, optionally, an existing group
// whose settings it copies. It checks the name and hands both to the main
// window; it never talks to the engine.


#include <memory>
#include <string>
#include <vector>

#include "admin/dialogs/base_dialog.h"
#include "admin/dialogs/dialog_factory.h"
#include "admin/dialogs/modal_runner.h"

namespace Ui {
class NewGroupFrm;
}

namespace ZORASRV {

class TNewGroupForm : public TBaseDialog, public INewGroupDialog {
  Q_OBJECT

 public:
  explicit TNewGroupForm(QWidget* owner);
  ~TNewGroupForm() override;

  void SetGroupNames(const std::vector<std::string>& names) override { groupNames_ = names; }
  bool Run() override { return RunModal(*this) == QDialog::Accepted; }
  TNewGroupInfo Result() const override { return result_; }

  Ui::NewGroupFrm& Form() { return *ui_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ButtonOKClick();

  std::unique_ptr<Ui::NewGroupFrm> ui_;
  std::vector<std::string> groupNames_;
  TNewGroupInfo result_;
};

}  // namespace ZORASRV
