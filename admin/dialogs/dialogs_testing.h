#pragma once

// Test helpers of the dialogs: a language table whose string i reads "L<i>",
// so tests name captions by index whatever lang.xml says; typing into a
// grid row and leaving it as a user does.

#include <QComboBox>
#include <QLineEdit>

#include <string>

#include "admin/base/lang_table.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/property_grid.h"

namespace ZORASRV::testing {

inline void FillTestLanguage() {
  for (size_t i = 0; i < LangStr.size(); ++i) LangStr[i].text = "L" + std::to_string(i);
}

inline std::string L(size_t index) { return "L" + std::to_string(index); }

// Types |text| into the row as the user does and leaves the row; answers
// what the row shows afterwards.
inline std::string TypeInto(TPropertyGrid& grid, int row, const std::string& text) {
  QWidget* editor = grid.Editor(row);
  QLineEdit* edit = qobject_cast<QLineEdit*>(editor);
  if (auto* combo = qobject_cast<QComboBox*>(editor)) edit = combo->lineEdit();
  if (edit != nullptr) {
    QString typed = ToQ(text);
    if (grid.MaxLength(row) > 0) typed.truncate(grid.MaxLength(row));  // typing stops at the limit
    edit->setText(typed);
    edit->setModified(true);
    emit edit->editingFinished();
  }
  return grid.Value(row);
}

// Chooses |text| from the pick list of a row as the user does.
inline void Choose(TPropertyGrid& grid, int row, const std::string& text) {
  auto* combo = qobject_cast<QComboBox*>(grid.Editor(row));
  int index = combo->findText(ToQ(text));
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}

}  // namespace ZORASRV::testing

#include "admin/dialogs/dialog_factory.h"
#include "admin/model/conf_dialogs.h"

namespace ZORASRV::testing {

// The program's own dialogs, owned by no window, for the model's Edit.
class RealDialogs : public IConfDialogs {
 public:
  std::unique_ptr<IServerConfDialog> NewServerConfDialog() override { return Dialogs::NewServerConfDialog(nullptr); }
  std::unique_ptr<IServerWizard> NewServerWizard() override { return Dialogs::NewServerWizard(nullptr); }
  std::unique_ptr<IGroupConfDialog> NewGroupConfDialog() override { return Dialogs::NewGroupConfDialog(nullptr); }
  std::unique_ptr<IUserConfDialog> NewUserConfDialog() override { return Dialogs::NewUserConfDialog(nullptr); }
  std::unique_ptr<IServerEventDialog> NewServerEventDialog() override {
    return Dialogs::NewServerEventDialog(nullptr);
  }
  bool ConfirmWarning(const std::string&, const std::string&) override { return true; }
};

}  // namespace ZORASRV::testing
