/*
 * Edits one virtual directory at a time inside the list editor. The constructor hands the list
 * base the five field widgets and wires both browse buttons to fill a path edit. ComposeEntry
 * reads the trimmed fields and returns the entry text with both flags. It refuses an entry with an
 * empty field, a comma or invalid character in the name, a refused path, a path not given in full,
 * or a folder the administrator declines. ShowEntry puts a stored line back into the fields.
 */
#include "admin/dialogs/VdirItemsFrm.h"

#include "admin/base/lang_names.h"
#include "admin/base/text_util.h"
#include "admin/dialogs/folder_browser.h"
#include "admin/dialogs/line_validator.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/typed_text.h"
#include "admin/dialogs/message_box.h"
#include "admin/dialogs/path_rows.h"
#include "ui_VdirItemsFrm.h"
#include "admin/dialogs/vdir_entry.h"

namespace ZORASRV {
TVdirItemsForm::TVdirItemsForm(QWidget* owner)
    : TItemListForm(owner), ui_(std::make_unique<Ui::VdirItemsFrm>()) {
  ui_->setupUi(this);
  // These five widgets are the ones ComposeEntry reads and ShowEntry fills.
  SetUpList(ui_->ItemsEditor, ui_->ButtonOK, ui_->ButtonCancel, kLangVirtualDirectories_226,
            {ui_->VdirNameEdit, ui_->RealPathEdit, ui_->MapPathEdit, ui_->VisibleCheckBox, ui_->LinkCheckBox});
  KeepNamesAsTyped({ui_->VdirNameEdit, ui_->RealPathEdit, ui_->MapPathEdit});
  ui_->VdirNameLabel->setText(Lang(kLangVirtualName));
  ui_->RealPathLabel->setText(Lang(kLangRealPath));
  ui_->MapPathLabel->setText(Lang(kLangMappedInto));
  ui_->VisibleCheckBox->setText(Lang(kLangVisibleListings));
  ui_->LinkCheckBox->setText(Lang(kLangShownAsLink));
  // An empty folder from BrowseForFolder leaves the edit's text as it was.
  auto browseInto = [this](QLineEdit* edit) {
    const std::string folder = BrowseForFolder(this);
    if (!folder.empty()) edit->setText(ToQ(folder));
  };
  connect(ui_->RealPathButton, &QToolButton::clicked, this, [=, this] { browseInto(ui_->RealPathEdit); });
  connect(ui_->MapPathButton, &QToolButton::clicked, this, [=, this] { browseInto(ui_->MapPathEdit); });
}

TVdirItemsForm::~TVdirItemsForm() = default;

std::optional<std::string> TVdirItemsForm::ComposeEntry() {
  const std::string name = TakeTrimmed(ui_->VdirNameEdit);
  const std::string realPath = TakeTrimmed(ui_->RealPathEdit);
  const std::string mappedPath = TakeTrimmed(ui_->MapPathEdit);
  // Any empty field gives nullopt before any check below runs.
  if (name.empty() || realPath.empty() || mappedPath.empty()) return std::nullopt;
  // The entry's fields are joined by commas and split at every comma when
  // read back: a comma in a field would save a different directory.
  if (HasInvalidNameChars(name) || name.find(',') != std::string::npos) {
    ShowInvalidNameError(this, ",");
    return std::nullopt;
  }
  // Both paths go through the same refusal with the comma added; the first refusal is shown and
  // ends the attempt.
  for (const std::string& path : {realPath, mappedPath}) {
    if (std::optional<std::string> refusal = PathFieldRefusal(path, ",")) {
      ShowMessageBox(this, LangUtf8(kLangError), *refusal, TBoxIcon::kError);
      return std::nullopt;
    }
  }
  // The engine stands the mapped path in the account's home; the real path
  // is a folder of the machine.
  if (!FullPathGiven(realPath, false) || !FullPathGiven(mappedPath, true)) return std::nullopt;
  // The real path is confirmed before the mapped one, each with its own account and group texts;
  // declining the first never asks about the second.
  if (!ConfirmAllowed(realPath, kLangNoDirectoryRightThisAccount_232, kLangNoDirectoryRightThisGroup_557) ||
      !ConfirmAllowed(mappedPath, kLangNoDirectoryRightThisAccount_469, kLangNoDirectoryRightThisGroup_558))
    return std::nullopt;
  return VdirEntryText(name, realPath, mappedPath, ui_->VisibleCheckBox->isChecked(),
                       ui_->LinkCheckBox->isChecked());
}

void TVdirItemsForm::ShowEntry(const std::string& line) {
  const std::optional<VdirConf> vdir = ParseVdirEntry(line);
  // A line ParseVdirEntry cannot read leaves every field showing what it held before.
  if (!vdir) return;
  ui_->VdirNameEdit->setText(ToQ(vdir->virtualname));
  ui_->RealPathEdit->setText(ToQ(vdir->realpath));
  ui_->MapPathEdit->setText(ToQ(vdir->mappedtopath));
  ui_->VisibleCheckBox->setChecked(vdir->visibleinlist);
  ui_->LinkCheckBox->setChecked(vdir->showaslink);
}

}  // namespace ZORASRV
