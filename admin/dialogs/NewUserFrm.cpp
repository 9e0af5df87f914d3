/*
 * Collects what a new user needs: name, log-in kind, password or domain, and either a home folder
 * with its rights or a user to copy from. SetUserNames supplies the existing names before Run.
 * showEvent uses them to enable the anonymous box and to fill the sorted copy list.
 * CopySettingComboBoxChange keeps copyFrom_ in step with the pick and disables the home fields
 * while copying. ButtonOKClick runs the checks in a fixed order, asks for confirmations, and only
 * then stores result_ and accepts.
 */
#include "admin/dialogs/NewUserFrm.h"

#include "admin/base/lang_names.h"
#include "admin/base/text_util.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/folder_browser.h"
#include "admin/dialogs/line_validator.h"
#include "admin/dialogs/new_account_check.h"
#include "admin/dialogs/pick_list.h"
#include "admin/dialogs/typed_text.h"
#include "ui_NewUserFrm.h"

namespace ZORASRV {

TNewUserForm::TNewUserForm(QWidget* owner)
    : TBaseDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::NewUserFrm>()) {
  ui_->setupUi(this);
  KeepPickListNarrow(ui_->CopySettingComboBox);
  SetUpDialog(ui_->ButtonOK, ui_->ButtonCancel);
  KeepFieldsOnOneLine(this);
  KeepNamesAsTyped({ui_->NameEdit, ui_->HomedirEdit});
  KeepPasswordsAsTyped({ui_->PasswordEdit});
  setWindowTitle(Lang(kLangNewUser_196));
  ui_->NameLabel->setText(Lang(kLangUserName));
  ui_->AnonymousCheckBox->setText(Lang(kLangAnonymousAccount));
  ui_->AuthRadioGroup->setTitle(Lang(kLangHowUserLogs));
  ui_->PasswordRadio->setText(Lang(kLangPasswordThisServer_200));
  ui_->LocalComputerRadio->setText(Lang(kLangSystemAccountThisComputer));
  ui_->NTDomainRadio->setText(Lang(kLangSystemAccountDomain));
  ui_->CopySettingLabel->setText(Lang(kLangCopySettings_203));
  ui_->HomedirLabel->setText(Lang(kLangHomeDirectory_205));
  ui_->HomedirAccessLabel->setText(Lang(kLangRightsHomeDirectory));
  ui_->FileCheckLabel->setText(Lang(kLangFiles));
  ui_->DirCheckLabel->setText(Lang(kLangDirectories));
  perms_.boxes = {ui_->ReadCheckBox,  ui_->WriteCheckBox,  ui_->DeleteCheckBox, ui_->AppendCheckBox,
                  ui_->ListCheckBox,  ui_->CreateCheckBox, ui_->RemoveCheckBox, ui_->InheritCheckBox};
  perms_.SetCaptions();
  perms_.Set(PermsOf("RLI"));
  ui_->PasswordRadio->setChecked(true);
  // The radio is set before any signal is connected, so the handler is called here by hand to
  // match the enabled fields to it.
  PasswordRadioClick();

  connect(ui_->AnonymousCheckBox, &QCheckBox::clicked, this, &TNewUserForm::AnonymousCheckBoxClick);
  // All three radios feed one handler; it reads the radios' current states, so running once for
  // the button turned off and once for the one turned on gives the same result.
  for (QRadioButton* radio : {ui_->PasswordRadio, ui_->LocalComputerRadio, ui_->NTDomainRadio})
    connect(radio, &QRadioButton::toggled, this, &TNewUserForm::PasswordRadioClick);
  // activated fires only on a user's pick, not on setCurrentIndex, so showEvent calls the handler
  // itself after resetting the list.
  connect(ui_->CopySettingComboBox, &QComboBox::activated, this, &TNewUserForm::CopySettingComboBoxChange);
  connect(ui_->BrowseButton, &QToolButton::clicked, this, [this] {
    const std::string folder = BrowseForFolder(this);
    if (!folder.empty()) ui_->HomedirEdit->setText(ToQ(folder));
  });
  connect(ui_->ButtonOK, &QPushButton::clicked, this, &TNewUserForm::ButtonOKClick);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TNewUserForm::~TNewUserForm() = default;

std::string TNewUserForm::PermsText() const { return ZORASRV::PermsText(perms_.Get()); }

void TNewUserForm::showEvent(QShowEvent* event) {
  // The anonymous box is offered only while no existing user is named anonymous.
  ui_->AnonymousCheckBox->setEnabled(!NameTaken(userNames_, "anonymous"));
  ui_->CopySettingComboBox->clear();
  ui_->CopySettingComboBox->addItem(Lang(kLangNoUser));
  // The existing names are listed sorted, after the no-user entry at index 0.
  AddPickNames(ui_->CopySettingComboBox, SortedNames(userNames_));
  ui_->CopySettingComboBox->setCurrentIndex(0);
  CopySettingComboBoxChange(0);
  QDialog::showEvent(event);
}

void TNewUserForm::AnonymousCheckBoxClick() {
  // Ticking fills in and locks the name; unticking clears the field rather than restoring what was
  // typed.
  const bool anonymous = ui_->AnonymousCheckBox->isChecked();
  ui_->NameEdit->setText(anonymous ? QStringLiteral("anonymous") : QString());
  ui_->NameEdit->setEnabled(!anonymous);
}

void TNewUserForm::PasswordRadioClick() {
  ui_->PasswordEdit->setEnabled(ui_->PasswordRadio->isChecked());
  ui_->NTDomainEdit->setEnabled(ui_->NTDomainRadio->isChecked());
}

void TNewUserForm::CopySettingComboBoxChange(int index) {
  copyFrom_ = PickedName(ui_->CopySettingComboBox, index);
  // An empty copyFrom_ means the user gets a home of its own, so the home field, browse button and
  // right boxes are enabled only then.
  const bool ownHome = copyFrom_.empty();
  ui_->HomedirEdit->setEnabled(ownHome);
  ui_->BrowseButton->setEnabled(ownHome);
  perms_.SetEnabled(ownHome);
}

void TNewUserForm::ButtonOKClick() {
  const std::string name = TakeTrimmed(ui_->NameEdit);
  // The domain kind is the fallback when neither of the other radios is checked.
  const TAuthKind kind = ui_->PasswordRadio->isChecked()        ? TAuthKind::kPassword
                         : ui_->LocalComputerRadio->isChecked() ? TAuthKind::kLocalAccount
                                                                : TAuthKind::kDomainAccount;
  const std::string domain = FromQ(ui_->NTDomainEdit->text());
  const std::string home = TrimBlanks(FromQ(ui_->HomedirEdit->text()));
  // The name is checked before authentication, and only the first refusal found is shown.
  size_t refusal = CheckNewUserName(name, userNames_);
  if (!refusal) refusal = CheckNewAccountAuth(kind, domain, FromQ(ui_->PasswordEdit->text()));
  if (refusal) {
    ShowRefusal(this, refusal);
    return;
  }
  // The trimmed home is put back into the field before it is checked.
  ui_->HomedirEdit->setText(ToQ(home));
  if (std::optional<std::string> homeRefusal = CheckNewUserHome(copyFrom_, home)) {
    ShowRefusal(this, *homeRefusal);
    return;
  }
  // Rights are required only when no user is copied; a copied user brings its own.
  if (copyFrom_.empty() && PermsText().empty()) {
    ShowRefusal(this, kLangGiveUserAtLeastOne);
    return;
  }
  const TNewUserInfo info =
      NewUserInfoOf(name, kind, FromQ(ui_->PasswordEdit->text()), domain, copyFrom_, home, PermsText());
  // Confirmations come only after every check has passed. Declining either one leaves the dialog
  // open with result_ unchanged.
  if (AcceptsAnyPassword(info.authText) && !ConfirmEmptyPassword(this)) return;
  // The new-home question is asked only when not copying, because a copied user's home is not
  // taken from this field.
  if (copyFrom_.empty() && !ConfirmNewHome(this, home)) return;
  result_ = info;
  accept();
}

}  // namespace ZORASRV
