#include "admin/dialogs/TimeSelectFrm.h"

#include "admin/base/lang_names.h"

#include <QDateTime>

#include "admin/dialogs/dialog_text.h"
#include "ui_TimeSelectFrm.h"

namespace ZORASRV {

TTimeSelectForm::TTimeSelectForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::TimeSelectFrm>()) {
  ui_->setupUi(this);
  ApplyLangFont(this);
  setWindowTitle(Lang(kLangChooseDateTime));
  ui_->ButtonOK->setText(Lang(kLangOk));
  ui_->ButtonCancel->setText(Lang(kLangCancel));
  const QDateTime now = QDateTime::currentDateTime();
  ui_->DatePicker->setDate(now.date());
  ui_->TimePicker->setTime(now.time());
  connect(ui_->ButtonOK, &QPushButton::clicked, this, &TTimeSelectForm::ButtonOKClick);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TTimeSelectForm::~TTimeSelectForm() = default;

void TTimeSelectForm::SetMoment(const std::string& rowValue) {
  const QDateTime moment = QDateTime::fromString(ToQ(rowValue), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  if (!moment.isValid()) return;
  ui_->DatePicker->setDate(moment.date());
  ui_->TimePicker->setTime(moment.time());
}

void TTimeSelectForm::ButtonOKClick() {
  dateText_ = FromQ(ui_->DatePicker->date().toString(QStringLiteral("yyyy-MM-dd")));
  timeText_ = FromQ(ui_->TimePicker->time().toString(QStringLiteral("HH:mm:ss")));
  accept();
}

}  // namespace ZORASRV
