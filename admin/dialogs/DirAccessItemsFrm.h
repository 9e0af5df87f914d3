#pragma once

// TDirAccessItemsForm: the ordered directory-rights list of a user or
// group. An entry is the right letters, in the order R W D A L M V I, one
// comma and the directory ("RLI,$(HOME)"); the eight boxes carry the
// letters. The dialog checks that a directory holds no refused character; it
// neither requires the directory to exist nor interprets "$(HOME)".

#include <memory>

#include "admin/dialogs/item_list_form.h"
#include "admin/dialogs/permission_letters.h"

namespace Ui {
class DirAccessItemsFrm;
}

namespace ZORASRV {

class TDirAccessItemsForm : public TItemListForm {
  Q_OBJECT

 public:
  explicit TDirAccessItemsForm(QWidget* owner);
  ~TDirAccessItemsForm() override;

  std::string PermsText() const;
  void SetPermChecks(const std::string& letters);

  Ui::DirAccessItemsFrm& Form() { return *ui_; }

 protected:
  std::optional<std::string> ComposeEntry() override;
  void ShowEntry(const std::string& line) override;

 private:
  std::unique_ptr<Ui::DirAccessItemsFrm> ui_;
  TPermBoxes perms_;
};

}  // namespace ZORASRV
