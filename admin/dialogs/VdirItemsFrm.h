#pragma once

// TVdirItemsForm: the ordered list of virtual directories of a user or
// group, each as its text form (vdir_entry.h): virtual name, real path,
// mapped path, then ",[visible]" and ",[link]". A real or mapped path
// outside the account's folders (SetAllowedDirs) draws a warning the
// administrator may pass.

#include <memory>

#include "admin/dialogs/item_list_form.h"

namespace Ui {
class VdirItemsFrm;
}

namespace ZORASRV {

class TVdirItemsForm : public TItemListForm {
  Q_OBJECT

 public:
  explicit TVdirItemsForm(QWidget* owner);
  ~TVdirItemsForm() override;

  Ui::VdirItemsFrm& Form() { return *ui_; }

 protected:
  std::optional<std::string> ComposeEntry() override;
  void ShowEntry(const std::string& line) override;

 private:
  std::unique_ptr<Ui::VdirItemsFrm> ui_;
};

}  // namespace ZORASRV
