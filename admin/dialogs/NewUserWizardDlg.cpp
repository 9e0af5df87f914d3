/*
 * Walks through creating a user in up to four steps: name, log-in kind, copy source, home folder.
 * The result is the same kind of record the single-page form gives. nextId makes the copy step the
 * last one while a user is picked to copy from. validateCurrentPage checks each page as it is
 * left. done checks the last page again, asks about the new home, and composes result_. showEvent
 * refreshes the anonymous box and the copy list from the names set before showing.
 */
#include "admin/dialogs/NewUserWizardDlg.h"

#include "admin/base/lang_names.h"
#include "admin/base/text_util.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/escape_key.h"
#include "admin/dialogs/folder_browser.h"
#include "admin/dialogs/line_validator.h"
#include "admin/dialogs/new_account_check.h"
#include "admin/dialogs/pick_list.h"
#include "admin/dialogs/typed_text.h"
#include "ui_NewUserWizardDlg.h"

namespace ZORASRV {
TNewUserWizardDialog::TNewUserWizardDialog(QWidget* owner)
    : QWizard(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::NewUserWizardDlg>()) {
  ui_->setupUi(this);
  GuardEscape(this);
  KeepPickListNarrow(ui_->CopySettingComboBox);
  ApplyLangFont(this);
  KeepFieldsOnOneLine(this);
  KeepNamesAsTyped({ui_->NameEdit, ui_->HomeDirEdit});
  KeepPasswordsAsTyped({ui_->PasswordEdit});
  setWindowTitle(Lang(kLangNewUserWizard_446));
  setButtonText(QWizard::BackButton, QStringLiteral("<<  ") + Lang(kLangBack));
  setButtonText(QWizard::NextButton, Lang(kLangNext) + QStringLiteral("  >>"));
  setButtonText(QWizard::FinishButton, Lang(kLangFinish));
  ui_->HintUserName->setText(Lang(kLangEnterNameUserLogsWith));
  ui_->NameLabel->setText(Lang(kLangUserName));
  ui_->AnonymousCheckBox->setText(Lang(kLangAnonymousAccount));
  ui_->HintUserAuth->setText(Lang(kLangChooseHowUserProvesWho));
  ui_->PasswordRadio->setText(Lang(kLangPasswordThisServer_200));
  ui_->LocalComputerRadio->setText(Lang(kLangSystemAccountThisComputer));
  ui_->NTDomainRadio->setText(Lang(kLangSystemAccountDomain));
  ui_->HintUserCopy->setText(Lang(kLangNewUserCanTakeEvery));
  ui_->CopyUserCheckBox->setText(Lang(kLangCopySettingsExistingUser));
  ui_->CopySettingLabel->setText(Lang(kLangCopySettings_203));
  ui_->HintUserHome->setText(Lang(kLangChooseHomeDirectoryUserSees));
  ui_->HomeDirLabel->setText(Lang(kLangHomeDirectory_205));
  ui_->UploadCheckBox->setText(Lang(kLangAllowUploadsHomeDirectory));
  // Called before the radios are connected, so the password and domain fields start enabled to
  // match the radios' initial states.
  PasswordRadioClick();

  connect(ui_->AnonymousCheckBox, &QCheckBox::clicked, this, &TNewUserWizardDialog::AnonymousCheckBoxClick);
  for (QRadioButton* radio : {ui_->PasswordRadio, ui_->LocalComputerRadio, ui_->NTDomainRadio})
    connect(radio, &QRadioButton::toggled, this, &TNewUserWizardDialog::PasswordRadioClick);
  connect(ui_->CopyUserCheckBox, &QCheckBox::toggled, this, &TNewUserWizardDialog::CopyUserCheckBoxClick);
  connect(ui_->BrowseButton, &QToolButton::clicked, this, [this] {
    const std::string folder = BrowseForFolder(this);
    if (!folder.empty()) ui_->HomeDirEdit->setText(ToQ(folder));
  });
}

TNewUserWizardDialog::~TNewUserWizardDialog() = default;

void TNewUserWizardDialog::showEvent(QShowEvent* event) {
  // The anonymous box is offered only while no existing user is named anonymous.
  ui_->AnonymousCheckBox->setEnabled(!NameTaken(userNames_, "anonymous"));
  ui_->CopySettingComboBox->clear();
  AddPickNames(ui_->CopySettingComboBox, SortedNames(userNames_));
  // No placeholder entry is added, so index 0 is the first existing user. With no users the list
  // stays at index -1 and the copy box below is disabled.
  ui_->CopySettingComboBox->setCurrentIndex(0);
  ui_->CopyUserCheckBox->setEnabled(!userNames_.empty());
  QWizard::showEvent(event);
}

// Copying needs both the tick and a picked entry; an empty list (index -1) counts as not copying,
// even when ticked.
bool TNewUserWizardDialog::Copying() const {
  return ui_->CopyUserCheckBox->isChecked() && ui_->CopySettingComboBox->currentIndex() >= 0;
}

// Steps run name, auth, copy, then home unless copying. Returning -1 tells QWizard there is no
// next page, so the copy step becomes the last.
int TNewUserWizardDialog::nextId() const {
  switch (currentId()) {
    case kNameStep:
      return kAuthStep;
    case kAuthStep:
      return kCopyStep;
    case kCopyStep:
      return Copying() ? -1 : kHomeStep;
    default:
      return -1;
  }
}

bool TNewUserWizardDialog::validateCurrentPage() {
  size_t refusal = 0;
  switch (currentId()) {
    case kNameStep:
      refusal = CheckNewUserName(TakeTrimmed(ui_->NameEdit), userNames_);
      break;
    case kAuthStep:
      refusal = CheckNewAccountAuth(ui_->NTDomainRadio->isChecked() ? TAuthKind::kDomainAccount
                                                                     : TAuthKind::kPassword,
                                    FromQ(ui_->NTDomainEdit->text()), FromQ(ui_->PasswordEdit->text()));
      break;
    case kHomeStep:
      // The home is checked with an empty copy source, since nextId reaches this page only when
      // not copying.
      if (std::optional<std::string> homeRefusal = CheckNewUserHome({}, TakeTrimmed(ui_->HomeDirEdit))) {
        ShowRefusal(this, *homeRefusal);
        return false;
      }
      break;
    default:
      break;
  }
  ShowRefusal(this, refusal);
  if (refusal != 0) return false;
  // Only the auth step asks anything more. With password log-in and an empty password the
  // administrator must confirm, and declining keeps the page.
  if (currentId() != kAuthStep) return true;
  return !ui_->PasswordRadio->isChecked() || !ui_->PasswordEdit->text().isEmpty() || ConfirmEmptyPassword(this);
}

void TNewUserWizardDialog::done(int result) {
  // The last page is checked here too, for a finish that came without the
  // wizard's own check; a refusal keeps the wizard open on it. The page
  // check asks nothing of a page that passes, so the home folder question
  // comes here, once.
  if (result == QDialog::Accepted && !validateCurrentPage()) return;
  // The home question comes only when finishing from the home step; finishing from the copy step
  // while copying asks nothing about a folder.
  if (result == QDialog::Accepted && currentId() == kHomeStep &&
      !ConfirmNewHome(this, FromQ(ui_->HomeDirEdit->text())))
    return;
  // Any other result, such as Cancel, goes straight to QWizard::done and leaves result_ untouched.
  if (result == QDialog::Accepted) {
    const TAuthKind kind = ui_->PasswordRadio->isChecked()        ? TAuthKind::kPassword
                           : ui_->LocalComputerRadio->isChecked() ? TAuthKind::kLocalAccount
                                                                  : TAuthKind::kDomainAccount;
    // The copy source is taken from the list only while Copying holds; otherwise it is empty, and
    // the home and rights are used.
    const std::string copyFrom =
        Copying() ? PickedName(ui_->CopySettingComboBox, ui_->CopySettingComboBox->currentIndex()) : std::string();
    // Rights are not chosen box by box here: "RWALMI" when uploads are allowed, "RLI" otherwise.
    result_ = NewUserInfoOf(FromQ(ui_->NameEdit->text()), kind, FromQ(ui_->PasswordEdit->text()),
                            FromQ(ui_->NTDomainEdit->text()), copyFrom, FromQ(ui_->HomeDirEdit->text()),
                            ui_->UploadCheckBox->isChecked() ? "RWALMI" : "RLI");
  }
  QWizard::done(result);
}

void TNewUserWizardDialog::AnonymousCheckBoxClick() {
  const bool anonymous = ui_->AnonymousCheckBox->isChecked();
  // Ticking fills in and locks the name; unticking clears the field rather than restoring what was
  // typed.
  ui_->NameEdit->setText(anonymous ? QStringLiteral("anonymous") : QString());
  ui_->NameEdit->setEnabled(!anonymous);
}

void TNewUserWizardDialog::PasswordRadioClick() {
  ui_->PasswordEdit->setEnabled(ui_->PasswordRadio->isChecked());
  ui_->NTDomainEdit->setEnabled(ui_->NTDomainRadio->isChecked());
}

void TNewUserWizardDialog::CopyUserCheckBoxClick() {
  // The copy list is usable only while the box is ticked.
  ui_->CopySettingComboBox->setEnabled(ui_->CopyUserCheckBox->isChecked());
  // The step button becomes Finish on the copy step while copying; marking
  // the page makes the wizard lay its buttons out anew.
  ui_->UserCopyPanel->setFinalPage(ui_->CopyUserCheckBox->isChecked());
}

}  // namespace ZORASRV
