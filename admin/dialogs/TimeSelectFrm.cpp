/*
 * Reads and writes the account-expiry moment in the form "yyyy-MM-ddTHH:mm:ss", and runs the
 * picker dialog for it. The date and the time are parsed apart. The pickers start on the present,
 * `SetMoment` moves them to a readable row value, and OK formats both back into text.
 */
#include "admin/dialogs/TimeSelectFrm.h"

#include "admin/base/lang_names.h"

#include <QDateTime>

#include "admin/dialogs/dialog_text.h"
#include "ui_TimeSelectFrm.h"

namespace ZORASRV {
namespace {

// The date and the time of the day apart: a local time a clock change
// skips is still a moment the row may hold.
std::pair<QDate, QTime> ReadMoment(const std::string& rowValue) {
  // Exactly one 'T' is needed: "2003-01-31T18:00:00" splits into "2003-01-31" and "18:00:00". A
  // value with no 'T', or with two, gives a default QDate and QTime, both invalid.
  const QStringList parts = ToQ(rowValue).split(QLatin1Char('T'));
  if (parts.size() != 2) return {};
  return {QDate::fromString(parts[0], QStringLiteral("yyyy-MM-dd")),
          QTime::fromString(parts[1], QStringLiteral("HH:mm:ss"))};
}

}  // namespace

// Both halves must parse; "2003-01-31 18:00:00", with a blank for the 'T', is refused.
bool IsReadableMoment(const std::string& rowValue) {
  const auto [date, time] = ReadMoment(rowValue);
  return date.isValid() && time.isValid();
}

TTimeSelectForm::TTimeSelectForm(QWidget* owner)
    : TBaseDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::TimeSelectFrm>()) {
  ui_->setupUi(this);
  SetUpDialog(ui_->ButtonOK, ui_->ButtonCancel);
  setWindowTitle(Lang(kLangChooseDateTime));
  // Local present time, so a row without a readable moment opens on now.
  const QDateTime now = QDateTime::currentDateTime();
  ui_->DatePicker->setDate(now.date());
  ui_->TimePicker->setTime(now.time());
  connect(ui_->ButtonOK, &QPushButton::clicked, this, &TTimeSelectForm::ButtonOKClick);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TTimeSelectForm::~TTimeSelectForm() = default;

void TTimeSelectForm::SetMoment(const std::string& rowValue) {
  // An unreadable value leaves the pickers on the present.
  if (!IsReadableMoment(rowValue)) return;
  const auto [date, time] = ReadMoment(rowValue);
  ui_->DatePicker->setDate(date);
  ui_->TimePicker->setTime(time);
}

void TTimeSelectForm::ButtonOKClick() {
  // The texts are set only here, so after Cancel they stay empty. "HH" is the 24-hour hour and the
  // seconds come from the picker.
  dateText_ = FromQ(ui_->DatePicker->date().toString(QStringLiteral("yyyy-MM-dd")));
  timeText_ = FromQ(ui_->TimePicker->time().toString(QStringLiteral("HH:mm:ss")));
  accept();
}

}  // namespace ZORASRV
