/*
 * Runs the dialog that chooses how a user authenticates. The caller sets the stored value,
 * `showEvent` turns it into a mode and radio state through `AuthChoiceOf`, and the two check boxes
 * switch modes through `SetPasswordMode`. On OK the fields are checked for the chosen mode and a
 * new stored value is built with `NewAccountAuthText` or `SystemAccountText`. The caller reads
 * that value with `Password` after the dialog is accepted.
 */
#include "admin/dialogs/UserAuthDlg.h"

#include "admin/base/lang_names.h"
#include "admin/base/text_util.h"
#include "admin/dialogs/auth_choice.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/line_validator.h"
#include "admin/dialogs/message_box.h"
#include "admin/dialogs/new_account_check.h"
#include "ui_UserAuthDlg.h"

namespace ZORASRV {

TUserAuthDialog::TUserAuthDialog(QWidget* owner)
    : TBaseDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::UserAuthDlg>()) {
  ui_->setupUi(this);
  SetUpDialog(ui_->ButtonOK, ui_->ButtonCancel);
  KeepFieldsOnOneLine(this);
  KeepPasswordsAsTyped({ui_->PasswordEdit1, ui_->PasswordEdit2});
  setWindowTitle(Lang(kLangPasswordLogin));
  ui_->PasswordCheck->setText(Lang(kLangPasswordThisServer_430));
  ui_->NTAuthCheck->setText(Lang(kLangSystemAccount));
  ui_->PasswordLabel1->setText(Lang(kLangPassword_432));
  ui_->PasswordLabel2->setText(Lang(kLangPasswordAgain));
  ui_->LocalComputerRadio->setText(Lang(kLangAccountThisComputer));
  ui_->NTDomainRadio->setText(Lang(kLangAccountDomain));
  connect(ui_->PasswordCheck, &QCheckBox::clicked, this, &TUserAuthDialog::PasswordCheckClick);
  connect(ui_->NTAuthCheck, &QCheckBox::clicked, this, &TUserAuthDialog::NTAuthCheckClick);
  connect(ui_->ButtonOK, &QPushButton::clicked, this, &TUserAuthDialog::ButtonOKClick);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TUserAuthDialog::~TUserAuthDialog() = default;

// Runs each time the dialog is shown, so the widgets are rebuilt from `password_` as it stands
// then.
void TUserAuthDialog::showEvent(QShowEvent* event) {
  const TAuthChoice choice = AuthChoiceOf(password_);
  SetPasswordMode(choice.kind == TAuthKind::kPassword);
  ui_->PasswordEdit1->clear();
  ui_->PasswordEdit2->clear();
  // A password value sets no radio; the radios keep their previous state, disabled by password
  // mode.
  if (choice.kind == TAuthKind::kLocalAccount) {
    ui_->LocalComputerRadio->setChecked(true);
  } else if (choice.kind == TAuthKind::kDomainAccount) {
    ui_->NTDomainRadio->setChecked(true);
    ui_->NTDomainEdit->setText(ToQ(choice.domain));
  }
  QDialog::showEvent(event);
}

// The two boxes always hold opposite states; each click picks a mode.
void TUserAuthDialog::PasswordCheckClick() { SetPasswordMode(ui_->PasswordCheck->isChecked()); }

void TUserAuthDialog::NTAuthCheckClick() { SetPasswordMode(!ui_->NTAuthCheck->isChecked()); }

// `setChecked` from code does not emit `clicked`, so setting both boxes here does not call back
// into the click handlers.
void TUserAuthDialog::SetPasswordMode(bool passwordMode) {
  ui_->PasswordCheck->setChecked(passwordMode);
  ui_->NTAuthCheck->setChecked(!passwordMode);
  ui_->PasswordEdit1->setEnabled(passwordMode);
  ui_->PasswordEdit2->setEnabled(passwordMode);
  ui_->LocalComputerRadio->setEnabled(!passwordMode);
  ui_->NTDomainRadio->setEnabled(!passwordMode);
  ui_->NTDomainEdit->setEnabled(!passwordMode);
}

void TUserAuthDialog::ButtonOKClick() {
  if (ui_->PasswordCheck->isChecked()) {
    // The mismatch check comes first, so two differing entries are reported before the blank rule
    // is tried.
    if (ui_->PasswordEdit1->text() != ui_->PasswordEdit2->text()) {
      ShowMessageBox(this, LangUtf8(kLangError), LangUtf8(kLangTwoPasswordsDiffer), TBoxIcon::kError);
      return;
    }
    // A nonzero result is a refusal, which `ShowRefusal` reports while the dialog stays open.
    if (size_t refusal = CheckPasswordBlanks(FromQ(ui_->PasswordEdit1->text()))) {
      ShowRefusal(this, refusal);
      return;
    }
    // An empty password needs the administrator's confirmation; declining keeps the dialog open.
    if (ui_->PasswordEdit1->text().isEmpty() && !ConfirmEmptyPassword(this)) return;
    // A typed password is a password whatever it holds: "{NTAuth}." typed
    // here must not become the system account.
    password_ = NewAccountAuthText(TAuthKind::kPassword, FromQ(ui_->PasswordEdit1->text()), {});
    accept();
    return;
  }
  // The trimmed domain is written back, so the field shows what will be stored. An empty domain is
  // refused only when a domain account is chosen.
  const std::string domain = TrimBlanks(FromQ(ui_->NTDomainEdit->text()));
  ui_->NTDomainEdit->setText(ToQ(domain));
  const bool local = ui_->LocalComputerRadio->isChecked();
  if (!local && domain.empty()) {
    ShowMessageBox(this, LangUtf8(kLangError), LangUtf8(kLangEnterNameDomain_437), TBoxIcon::kError);
    return;
  }
  password_ = SystemAccountText(local, domain);
  accept();
}

}  // namespace ZORASRV
