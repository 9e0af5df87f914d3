#pragma once

// TVlinkItemsForm: the ordered list of virtual links of a user or group,
// each "name,directory" (the directory may hold commas). A directory outside
// the account's folders (SetAllowedDirs) draws a warning the administrator
// may pass.

#include <memory>

#include "admin/dialogs/item_list_form.h"

namespace Ui {
class VlinkItemsFrm;
}

namespace ZORASRV {

class TVlinkItemsForm : public TItemListForm {
  Q_OBJECT

 public:
  explicit TVlinkItemsForm(QWidget* owner);
  ~TVlinkItemsForm() override;

  Ui::VlinkItemsFrm& Form() { return *ui_; }

 protected:
  std::optional<std::string> ComposeEntry() override;
  void ShowEntry(const std::string& line) override;

 private:
  std::unique_ptr<Ui::VlinkItemsFrm> ui_;
};

}  // namespace ZORASRV
