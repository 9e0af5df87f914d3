/*
 * Edits one entry at a time of a directory-rights list inside the shared item-list form. The base
 * form calls ShowEntry to load a chosen line into the directory field and the eight right boxes.
 * It calls ComposeEntry to turn those fields back into a line. perms_ converts between ticked
 * boxes and right letters in both directions. ComposeEntry gives back nothing when the entry
 * should not be taken, and it shows an error box for an empty set of rights or a refused
 * character.
 */
#include "admin/dialogs/DirAccessItemsFrm.h"

#include "admin/base/lang_names.h"
#include "admin/base/text_util.h"
#include "admin/dialogs/folder_browser.h"
#include "admin/dialogs/line_validator.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/typed_text.h"
#include "admin/dialogs/message_box.h"
#include "admin/dialogs/path_rows.h"
#include "ui_DirAccessItemsFrm.h"

namespace ZORASRV {

TDirAccessItemsForm::TDirAccessItemsForm(QWidget* owner)
    : TItemListForm(owner), ui_(std::make_unique<Ui::DirAccessItemsFrm>()) {
  ui_->setupUi(this);
  // Listed in the letter order R W D A L M V I; perms_ reads and sets the boxes through this list.
  perms_.boxes = {ui_->ReadCheckBox,  ui_->WriteCheckBox,  ui_->DeleteCheckBox, ui_->AppendCheckBox,
                  ui_->ListCheckBox,  ui_->CreateCheckBox, ui_->RemoveCheckBox, ui_->InheritCheckBox};
  std::vector<QWidget*> fields{ui_->DirEdit};
  fields.insert(fields.end(), perms_.boxes.begin(), perms_.boxes.end());
  SetUpList(ui_->ItemsEditor, ui_->ButtonOK, ui_->ButtonCancel, kLangDirectoryRights_179, fields);
  KeepNamesAsTyped({ui_->DirEdit});
  perms_.SetCaptions();
  ui_->DirLabel->setText(Lang(kLangDirectory));
  ui_->FileCheckLabel->setText(Lang(kLangFiles));
  ui_->DirCheckLabel->setText(Lang(kLangDirectories));
  // An empty result from the folder browser leaves the typed directory as it was.
  connect(ui_->BrowseButton, &QToolButton::clicked, this, [this] {
    const std::string folder = BrowseForFolder(this);
    if (!folder.empty()) ui_->DirEdit->setText(ToQ(folder));
  });
}

TDirAccessItemsForm::~TDirAccessItemsForm() = default;

std::string TDirAccessItemsForm::PermsText() const { return ZORASRV::PermsText(perms_.Get()); }

void TDirAccessItemsForm::SetPermChecks(const std::string& letters) { perms_.Set(PermsOf(letters)); }

std::optional<std::string> TDirAccessItemsForm::ComposeEntry() {
  const std::string dir = TakeTrimmed(ui_->DirEdit);
  const std::string letters = PermsText();
  // The directory is tested before the rights, so a blank row gives back nothing without any box
  // about rights.
  if (dir.empty()) return std::nullopt;
  if (letters.empty()) {
    ShowMessageBox(this, LangUtf8(kLangError), LangUtf8(kLangChooseAtLeastOneRight), TBoxIcon::kError);
    return std::nullopt;
  }
  if (std::optional<std::string> refusal = PathFieldRefusal(dir)) {
    ShowMessageBox(this, LangUtf8(kLangError), *refusal, TBoxIcon::kError);
    return std::nullopt;
  }
  if (!FullPathGiven(dir, true)) return std::nullopt;
  return letters + "," + dir;
}

// The reverse of ComposeEntry: the line is split into its letters and its directory, and each part
// fills its own widgets.
void TDirAccessItemsForm::ShowEntry(const std::string& line) {
  const TDirAccessEntry entry = SplitDirAccessEntry(line);
  SetPermChecks(entry.letters);
  ui_->DirEdit->setText(ToQ(entry.directory));
}

}  // namespace ZORASRV
