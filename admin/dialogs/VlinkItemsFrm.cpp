#include "admin/dialogs/VlinkItemsFrm.h"

#include "admin/base/lang_names.h"
#include "admin/base/text_util.h"
#include "admin/dialogs/folder_browser.h"
#include "admin/dialogs/line_validator.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/typed_text.h"
#include "admin/dialogs/message_box.h"
#include "admin/dialogs/path_rows.h"
#include "ui_VlinkItemsFrm.h"

namespace ZORASRV {

TVlinkItemsForm::TVlinkItemsForm(QWidget* owner)
    : TItemListForm(owner), ui_(std::make_unique<Ui::VlinkItemsFrm>()) {
  ui_->setupUi(this);
  SetUpList(ui_->ItemsEditor, ui_->ButtonOK, ui_->ButtonCancel, kLangVirtualLinks_233,
            {ui_->LinkNameEdit, ui_->DirEdit});
  KeepNamesAsTyped({ui_->LinkNameEdit, ui_->DirEdit});
  ui_->LinkNameLabel->setText(Lang(kLangLinkName));
  ui_->DirLabel->setText(Lang(kLangDirectory));
  connect(ui_->BrowseButton, &QToolButton::clicked, this, [this] {
    const std::string folder = BrowseForFolder(this);
    if (!folder.empty()) ui_->DirEdit->setText(ToQ(folder));
  });
}

TVlinkItemsForm::~TVlinkItemsForm() = default;

std::optional<std::string> TVlinkItemsForm::ComposeEntry() {
  const std::string dir = TakeTrimmed(ui_->DirEdit);
  const std::string name = TakeTrimmed(ui_->LinkNameEdit);
  if (dir.empty() || name.empty()) return std::nullopt;
  // The first comma of the entry ends the name: a comma in it would save
  // another name and another directory. A link is one name in its folder's
  // listing: a slash, or a name that is "." or "..", would be saved and
  // never listed, and its CWD answered 550. The name takes any other
  // character.
  if (name.find_first_of(",/") != std::string::npos) {
    ShowMessageBox(this, LangUtf8(kLangError), RefusedCharactersErrorText(", /"), TBoxIcon::kError);
    return std::nullopt;
  }
  if (name == "." || name == "..") {
    ShowMessageBox(this, LangUtf8(kLangError), LangUtf8(kLangLinkNameCannotLoneDot), TBoxIcon::kError);
    return std::nullopt;
  }
  if (std::optional<std::string> refusal = PathFieldRefusal(dir)) {
    ShowMessageBox(this, LangUtf8(kLangError), *refusal, TBoxIcon::kError);
    return std::nullopt;
  }
  if (!FullPathGiven(dir, false) ||
      !ConfirmAllowed(dir, kLangNoDirectoryRightThisAccount_235, kLangNoDirectoryRightThisGroup_559))
    return std::nullopt;
  return name + "," + dir;
}

void TVlinkItemsForm::ShowEntry(const std::string& line) {
  // The first comma ends the name; the directory may hold more.
  const size_t comma = line.find(',');
  ui_->LinkNameEdit->setText(ToQ(line.substr(0, comma)));
  ui_->DirEdit->setText(comma == std::string::npos ? QString() : ToQ(line.substr(comma + 1)));
}

}  // namespace ZORASRV
