#include "admin/dialogs/line_validator.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QWidget>

namespace ZORASRV {
namespace {

bool IsControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }

// |text| with each run of control characters as one blank (SingleLine's
// rule, on Qt's text).
QString OneLine(const QString& text) {
  QString line;
  line.reserve(text.size());
  bool inControls = false;
  for (QChar c : text) {
    const bool control = IsControl(c);
    if (!control) {
      line.append(c);
    } else if (!inControls) {
      line.append(QLatin1Char(' '));
    }
    inControls = control;
  }
  return line;
}

}  // namespace

QValidator::State TLineValidator::validate(QString& input, int& position) const {
  if (std::any_of(input.cbegin(), input.cend(), IsControl)) {
    position = static_cast<int>(OneLine(input.left(position)).size());
    input = OneLine(input);
  }
  return maxLength_ > 0 && input.size() > maxLength_ ? Invalid : Acceptable;
}

void KeepFieldsOnOneLine(QWidget* form) {
  for (QLineEdit* edit : form->findChildren<QLineEdit*>()) {
    // A spin box's or a date field's own edit checks its text itself.
    if (qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) != nullptr) continue;
    if (edit->validator() == nullptr) edit->setValidator(new TLineValidator(0, edit));
  }
}

}  // namespace ZORASRV
