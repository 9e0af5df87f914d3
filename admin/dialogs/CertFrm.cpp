#include "admin/dialogs/CertFrm.h"

#include <QTimer>

#include <QApplication>
#include <QPushButton>

#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/dialogs/dialog_keys.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/escape_key.h"
#include "admin/dialogs/line_validator.h"
#include "admin/dialogs/ui_CertFrm.h"

namespace ZORASRV {
namespace {

QString FromStd(const std::string& text) { return QString::fromStdString(text); }
std::string Std(const QString& text) { return text.toStdString(); }

// The two key lengths offered, in list order.
constexpr int kKeyLengths[] = {Cert::kDefaultBits, Cert::kLargeBits};

// The cursor is the hour-glass while a key is made, and comes back whatever
// happens on the way.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

TCertForm::TCertForm(QWidget* owner, std::string engineHome)
    : QDialog(owner), ui_(std::make_unique<Ui::CertFrm>()), engineHome_(std::move(engineHome)) {
  ui_->setupUi(this);
  KeepFieldsOnOneLine(this);
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &TCertForm::ButtonOkClick);
  // Making the certificate replaces the present one: never from a subject
  // half typed.
  KeepEnterInDialog(this, ui_->ButtonOk);
  GuardEscape(this);
  FormCreate();
}

TCertForm::~TCertForm() = default;

void TCertForm::Run() {
  // Said once the dialog is on the screen: a box owned by a dialog not yet
  // shown has no place to be centred on and appears in the screen's corner.
  if (!readFailure_.isEmpty())
    QTimer::singleShot(0, this, [this] { ShowBox(QMessageBox::Critical, Lang(kLangError), readFailure_); });
  exec();
}

void TCertForm::FormCreate() {
  setWindowTitle(Lang(kLangSslCertificate_453));
  ui_->HintText->setText(Lang(kLangNewKeySelfSignedCertificate));
  ui_->KeyLengthText->setText(Lang(kLangKeyLengthBits));
  ui_->CommonNameText->setText(Lang(kLangCommonNameHostName));
  ui_->EmailText->setText(Lang(kLangEMailAddress));
  ui_->OrganizationText->setText(Lang(kLangOrganisation));
  ui_->UnitText->setText(Lang(kLangOrganisationalUnit));
  ui_->CityText->setText(Lang(kLangCity));
  ui_->StateText->setText(Lang(kLangStateProvince));
  ui_->CountryText->setText(Lang(kLangCountryCodeTwoLetters));
  ui_->ButtonOk->setText(Lang(kLangMakeCertificate));
  ui_->ButtonCancel->setText(Lang(kLangCancel));
  for (int bits : kKeyLengths) ui_->KeyLengthCombo->addItem(QString::number(bits));

  int bits = Cert::kDefaultBits;
  CertSubject subject;
  Cert cert(engineHome_);
  // Told when the dialog is shown; the fields are then empty. No
  // certificate yet is no failure: the dialog is there to make one.
  const bool read = cert.ReadCertInfo(bits, subject) == 0;
  if (!read && cert.Missing())
    ui_->HintText->setText(Lang(kLangThereNoCertificateYetAs) + "\n\n" + Lang(kLangNewKeySelfSignedCertificate));
  else if (!read)
    readFailure_ = Lang(kLangPresentCertificateCouldNotRead) + "\n\n" + FromStd(cert.Error());
  ui_->KeyLengthCombo->setCurrentIndex(bits < Cert::kLargeBits ? 0 : 1);
  ui_->CommonNameEdit->setText(FromStd(subject.commonName));
  ui_->EmailEdit->setText(FromStd(subject.email));
  ui_->OrganizationEdit->setText(FromStd(subject.organization));
  ui_->UnitEdit->setText(FromStd(subject.unit));
  ui_->CityEdit->setText(FromStd(subject.city));
  ui_->StateEdit->setText(FromStd(subject.state));
  ui_->CountryEdit->setText(FromStd(subject.country));
}

CertSubject TCertForm::TypedSubject() const {
  // As typed: an attribute's blanks are the administrator's to choose.
  return CertSubject{Std(ui_->CommonNameEdit->text()), Std(ui_->EmailEdit->text()),
                     Std(ui_->OrganizationEdit->text()), Std(ui_->UnitEdit->text()),
                     Std(ui_->CityEdit->text()), Std(ui_->StateEdit->text()),
                     Std(ui_->CountryEdit->text())};
}

void TCertForm::ButtonOkClick() {
  // A text the certificate cannot hold would be left out of it without a
  // word: the field is named, and nothing is made.
  const CertSubject typed = TypedSubject();
  if (const std::string* refused = RefusedAttribute(typed)) {
    const std::pair<const std::string*, QLabel*> fields[] = {
        {&typed.commonName, ui_->CommonNameText}, {&typed.email, ui_->EmailText},
        {&typed.organization, ui_->OrganizationText}, {&typed.unit, ui_->UnitText},
        {&typed.city, ui_->CityText}, {&typed.state, ui_->StateText}, {&typed.country, ui_->CountryText}};
    const QString word = Lang(kLangCertificateCannotHoldThisText);
    for (const auto& [field, label] : fields)
      if (field == refused) ShowBox(QMessageBox::Critical, Lang(kLangError), label->text() + ": " + word);
    return;
  }
  int bits = kKeyLengths[ui_->KeyLengthCombo->currentIndex() == 1 ? 1 : 0];
  Cert cert(engineHome_);
  int result;
  {
    WaitCursor wait;
    result = cert.MakeCert(TypedSubject(), bits);
  }
  if (result == 0) {
    // Titled as the dialog, not "OK" (the designed caption, a button's word).
    ShowBox(QMessageBox::Information, Lang(kLangSslCertificate_453), Lang(kLangNewCertificateHasBeenMade));
  } else {
    ShowBox(QMessageBox::Critical, Lang(kLangError),
            Lang(kLangCertificateCouldNotMade) + "\n\n" + FromStd(cert.Error()));
  }
  accept();
}

void TCertForm::ShowBox(QMessageBox::Icon icon, const QString& caption, const QString& text) {
  QMessageBox box(icon, caption, text, QMessageBox::Ok, this);
  box.exec();
}

}  // namespace ZORASRV
