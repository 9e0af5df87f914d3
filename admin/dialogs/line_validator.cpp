#include "admin/dialogs/line_validator.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QToolTip>
#include <QWidget>

#include <algorithm>

#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "platform/text/visible_text.h"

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

// A surrogate not in a pair is no character of its own, and UTF-8 cannot
// carry it.
bool HoldsWhatNoDocumentCan(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    if (unit == 0xFFFE || unit == 0xFFFF) return true;
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
      ++i;
    } else if (QChar::isSurrogate(unit)) {
      return true;
    }
  }
  return false;
}

QValidator::State TLineValidator::validate(QString& input, int& position) const {
  if (kind_ == TKind::kNameOrPath) {
    if (!platform::text::IsNameOrPathText(input.toStdString()) || HoldsWhatNoDocumentCan(input)) {
      TellRefusal(input);
      return Invalid;
    }
  } else {
    if (HoldsWhatNoDocumentCan(input)) {
      TellRefusal(input);
      return Invalid;
    }
    if (std::any_of(input.cbegin(), input.cend(), IsControl)) {
      position = static_cast<int>(OneLine(input.left(position)).size());
      input = OneLine(input);
    }
  }
  return maxLength_ > 0 && input.size() > maxLength_ ? Invalid : Acceptable;
}

void TLineValidator::TellRefusal(const QString& input) const {
  auto* field = qobject_cast<QWidget*>(parent());
  if (field == nullptr) return;
  // The refused text as the logs show it, so the character can be seen.
  const std::string shown = platform::text::VisibleText(input.toStdString());
  const std::string word = kind_ == TKind::kNameOrPath ? LangStr[kLangNameCannotHoldControlCharacter].text
                                                       : LangStr[kLangThisCharacterCannotKeptSettings].text;
  QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())),
                     QString::fromStdString(word + "\n\"" + shown + "\""), field);
}

void KeepFieldsOnOneLine(QWidget* form) {
  for (QLineEdit* edit : form->findChildren<QLineEdit*>()) {
    // A spin box's or a date field's own edit checks its text itself.
    if (qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) != nullptr) continue;
    if (edit->validator() == nullptr) edit->setValidator(new TLineValidator(0, edit));
  }
}

void KeepNamesAsTyped(std::initializer_list<QLineEdit*> edits) {
  for (QLineEdit* edit : edits) {
    if (edit == nullptr) continue;
    const auto* had = dynamic_cast<const TLineValidator*>(edit->validator());
    edit->setValidator(new TLineValidator(had ? had->MaxLength() : 0, edit, TLineValidator::TKind::kNameOrPath));
  }
}

}  // namespace ZORASRV
