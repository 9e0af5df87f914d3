/*
 * Implements what the item editors share: SetUpList wires a derived form's ordered-list editor to
 * OK, Cancel and the derived ComposeEntry and ShowEntry. Choosing a line fills the fields, and Add
 * or Replace builds an entry from them. OK closes the dialog only once the editor has settled a
 * typed but unadded entry.
 */
#include "admin/dialogs/item_list_form.h"

#include "admin/base/lang_names.h"

#include <QPushButton>

#include "admin/dialogs/allowed_dirs.h"
#include "admin/dialogs/dialog_keys.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/line_validator.h"
#include "admin/dialogs/message_box.h"
#include "admin/dialogs/modal_runner.h"
#include "admin/dialogs/ordered_list_editor.h"

namespace ZORASRV {

TItemListForm::TItemListForm(QWidget* owner)
    : TBaseDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {}

void TItemListForm::SetUpList(TOrderedListEditor* editor, QPushButton* ok, QPushButton* cancel,
                              size_t captionIndex, const std::vector<QWidget*>& fields) {
  editor_ = editor;
  editor_->WatchFields(fields);
  SetUpDialog(ok, cancel);
  KeepFieldsOnOneLine(this);
  setWindowTitle(Lang(captionIndex));
  // Bound through a lambda, the virtual ComposeEntry runs at Add or Replace time and reaches the
  // derived form's override.
  editor_->SetItemMaker([this] { return ComposeEntry(); });
  connect(editor_, &TOrderedListEditor::itemChosen, this,
          [this](int, const QString& text) { ShowEntry(FromQ(text)); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // The fields make an entry only through Add or Replace.
  KeepEnterInDialog(this, ok);
}

void TItemListForm::SetItems(const std::vector<std::string>& entries) { editor_->SetItems(entries); }

std::vector<std::string> TItemListForm::Items() const { return editor_->Items(); }

bool TItemListForm::Run() { return RunModal(*this) == QDialog::Accepted; }

void TItemListForm::accept() {
  // When SettlePendingEntry returns false, the dialog stays open.
  if (editor_->SettlePendingEntry()) QDialog::accept();
}

bool TItemListForm::ConfirmAllowed(const std::string& path, size_t accountQuestion, size_t groupQuestion) {
  if (IsInsideAllowedDir(allowedDirs_, path, home_)) return true;
  return ShowMessageBox(this, LangUtf8(kLangOutsideDirectoryRights),
                        OutsideRightsWarning(path, forGroup_ ? groupQuestion : accountQuestion), TBoxIcon::kWarning,
                        TBoxButtons::kOkCancel);
}

bool TItemListForm::FullPathGiven(const std::string& path, bool home) {
  // For example, "/srv" passes in both modes, "$(HOME)/pub" only with |home|, and "srv/ftp" never;
  // |home| picks which of the two texts the box shows.
  if (path.starts_with('/') || (home && path.starts_with("$(HOME)"))) return true;
  ShowMessageBox(this, LangUtf8(kLangError),
                 LangUtf8(home ? kLangDirectoryFullPathBeginningWith_497 : kLangDirectoryFullPathBeginningWith_496),
                 TBoxIcon::kError);
  return false;
}

}  // namespace ZORASRV
