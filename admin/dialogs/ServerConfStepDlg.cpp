/*
 * Runs a three-page QWizard that edits a server configuration's port, listening address and
 * connection limit. LoadServerSetting fills the fields. Run restarts at the first page and runs
 * the wizard modally. validateCurrentPage sends each Next or Finish to the check for the page on
 * show, which shows an error box and keeps the page on refusal. SaveServerSetting writes the
 * fields back into the TServerConf.
 */
#include "admin/dialogs/ServerConfStepDlg.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include <string>

#include "admin/base/field_checks.h"
#include "admin/base/lang_names.h"
#include "admin/base/local_addresses.h"
#include "admin/base/number_text.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/escape_key.h"
#include "admin/dialogs/line_validator.h"
#include "admin/dialogs/message_box.h"
#include "admin/dialogs/modal_runner.h"
#include "admin/dialogs/pick_list.h"
#include "admin/dialogs/server_conf_texts.h"
#include "admin/model/server_conf.h"
#include "ui_ServerConfStepDlg.h"

namespace ZORASRV {
namespace {

// The wildcard address as TServerConf stores it; Load and Save swap it with the translated
// all-addresses entry.
constexpr char kAllAddresses[] = "0.0.0.0";

// True only for a non-empty run of ASCII digits, so "", "2 1" and "-21" all fail; no length or
// range is checked here.
bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

TServerConfStepDialog::TServerConfStepDialog(QWidget* owner)
    : QWizard(owner), ui_(std::make_unique<Ui::ServerConfStepDlg>()) {
  ui_->setupUi(this);
  GuardEscape(this);
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // Entry 0 is the all-addresses text, ahead of the local addresses, and stays selected until
  // LoadServerSetting sets the edit text.
  ui_->IPComboBox->addItem(Lang(kLangAllAddresses));
  std::vector<std::string> addresses;
  ListLocalAddresses(addresses);
  for (const std::string& address : addresses) ui_->IPComboBox->addItem(ToQ(address));
  ui_->IPComboBox->setCurrentIndex(0);
  KeepTypedText(ui_->IPComboBox);
  ui_->IPComboBox->lineEdit()->setValidator(new TLineValidator(15, ui_->IPComboBox));
  ui_->PortEdit->setValidator(new TLineValidator(5, ui_->PortEdit));
  ui_->ConnsEdit->setValidator(new TLineValidator(5, ui_->ConnsEdit));
  ApplyLangFont(this);
  KeepFieldsOnOneLine(this);
  setWindowTitle(Lang(kLangBasicServerSettings_442));
  setButtonText(QWizard::BackButton, "<<  " + Lang(kLangBack));
  setButtonText(QWizard::NextButton, Lang(kLangNext) + "  >>");
  setButtonText(QWizard::FinishButton, Lang(kLangFinish));
  setButtonText(QWizard::CancelButton, Lang(kLangCancel));
  ui_->HintStep1->setText(Lang(kLangEnterPortFtpServerListens));
  ui_->HintStep2->setText(Lang(kLangChooseAddressFtpServerListens));
  ui_->HintStep3->setText(Lang(kLangEnterHowManyClientsMay));
  ui_->PortLabel->setText(Lang(kLangPort_254));
  ui_->ConnsLabel->setText(Lang(kLangMaximumConnections_255));
  ui_->IPLabel->setText(Lang(kLangListeningAddress_252));
  setMinimumSize(QSize(420, 260).expandedTo(minimumSizeHint()));
  restart();
}

TServerConfStepDialog::~TServerConfStepDialog() = default;

void TServerConfStepDialog::LoadServerSetting(const TServerConf& server) {
  ui_->IPComboBox->setEditText(server.ip == kAllAddresses ? Lang(kLangAllAddresses) : ToQ(server.ip));
  ui_->PortEdit->setText(ToQ(server.port));
  ui_->ConnsEdit->setText(ToQ(server.maxconnections));
}

// The values as the engine will hold them, so that the server dialog shows
// what the engine holds: the steps have checked them, "02203" is port
// 2203; an address passes its step only as the engine reads it.
void TServerConfStepDialog::SaveServerSetting(TServerConf& server) {
  const std::string ip = FromQ(ui_->IPComboBox->currentText());
  server.ip = ip == LangUtf8(kLangAllAddresses) ? std::string(kAllAddresses) : ip;
  server.port = NormalizeIntText(FromQ(ui_->PortEdit->text()));
  server.maxconnections = NormalizeIntText(FromQ(ui_->ConnsEdit->text()));
}

bool TServerConfStepDialog::Run() {
  // Every run starts at the port step, whatever page the last run ended on.
  restart();
  return RunModal(*this) == QDialog::Accepted;
}

// Step() maps page ids 0..2 to 1..3; any other id passes unchecked.
bool TServerConfStepDialog::validateCurrentPage() {
  switch (Step()) {
    case 1: return CheckPortStep();
    case 2: return CheckIpStep();
    case 3: return CheckMaxConnsStep();
    default: return true;
  }
}

void TServerConfStepDialog::Refuse(size_t message) { ShowMessageBox(this, "", LangUtf8(message), TBoxIcon::kError); }

bool TServerConfStepDialog::CheckPortStep() {
  const std::string typed = FromQ(ui_->PortEdit->text());
  std::string port = typed;
  // CheckPort gets a copy, so the field keeps exactly what was typed; it supplies the empty-field
  // and range messages.
  std::optional<std::string> refusal = CheckPort(port);
  // The step takes the port as typed: a blank around it is refused as a
  // letter is.
  if (!refusal && !AllDigits(typed)) refusal = LangUtf8(kLangPortNumberFrom165535);
  if (refusal) ShowMessageBox(this, "", *refusal, TBoxIcon::kError);
  return !refusal;
}

bool TServerConfStepDialog::CheckIpStep() {
  std::string ip = TrimBlanks(FromQ(ui_->IPComboBox->currentText()));
  ui_->IPComboBox->setEditText(ToQ(ip));
  if (ip == LangUtf8(kLangAllAddresses)) return true;
  if (CheckIpv4Address(ip)) {
    Refuse(kLangAddressNotValidIpv4Address);
    return false;
  }
  return true;
}

bool TServerConfStepDialog::CheckMaxConnsStep() {
  // An empty count is written into the field as "0", so it passes and SaveServerSetting saves "0".
  if (ui_->ConnsEdit->text().isEmpty()) ui_->ConnsEdit->setText("0");
  if (!AllDigits(FromQ(ui_->ConnsEdit->text()))) {
    Refuse(kLangNumberConnectionsWrittenWithDigits);
    return false;
  }
  return true;
}

QLineEdit* TServerConfStepDialog::PortEdit() const { return ui_->PortEdit; }
QComboBox* TServerConfStepDialog::IPComboBox() const { return ui_->IPComboBox; }
QLineEdit* TServerConfStepDialog::ConnsEdit() const { return ui_->ConnsEdit; }

}  // namespace ZORASRV
