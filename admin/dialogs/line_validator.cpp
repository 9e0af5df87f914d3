#include "admin/dialogs/line_validator.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <limits>
#include <string>

#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/text_util.h"
#include "platform/text/visible_text.h"

namespace ZORASRV {
namespace {

// What Qt gives a line edit that was given no maximum length.
constexpr int kQtDefaultMaxLength = 32767;

bool IsControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }

// The limit a form gave |edit| as its maximum length; 0 for none.
int DesignedLimit(const QLineEdit* edit) { return edit->maxLength() == kQtDefaultMaxLength ? 0 : edit->maxLength(); }

QLineEdit* FieldEdit(QObject* field) {
  if (auto* edit = qobject_cast<QLineEdit*>(field)) return edit;
  if (auto* combo = qobject_cast<QComboBox*>(field)) return combo->lineEdit();
  return nullptr;
}

// The pick list |field| types into, if any.
const QComboBox* PickListOf(const QObject* field) {
  if (const auto* combo = qobject_cast<const QComboBox*>(field)) return combo;
  return field != nullptr ? qobject_cast<const QComboBox*>(field->parent()) : nullptr;
}

std::string AtMostWord(int maxLength) {
  std::string word = LangStr[kLangThisFieldTakesAtMost].text;
  ReplaceAll(word, "$(MAX)", std::to_string(maxLength));
  return word;
}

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

TLineValidator::TLineValidator(int maxLength, QObject* parent, TKind kind)
    : QValidator(parent), maxLength_(maxLength), kind_(kind) {
  // The limit is this validator's, refused with a word: the line edit's own
  // would cut what is typed or pasted without one.
  if (QLineEdit* edit = FieldEdit(parent)) edit->setMaxLength(std::numeric_limits<int>::max());
}

QValidator::State TLineValidator::validate(QString& input, int& position) const {
  if (kind_ == TKind::kNameOrPath) {
    if (!platform::text::IsNameOrPathText(input.toStdString()) || HoldsWhatNoDocumentCan(input)) {
      TellRefusal(LangStr[kLangNameCannotHoldControlCharacter].text, input);
      return Invalid;
    }
  } else if (HoldsWhatNoDocumentCan(input)) {
    TellRefusal(LangStr[kLangThisCharacterCannotKeptSettings].text, input);
    return Invalid;
  } else if (kind_ == TKind::kPassword) {
    if (std::any_of(input.cbegin(), input.cend(), IsControl)) {
      TellRefusal(LangStr[kLangPasswordCannotHoldControlCharacter].text, input);
      return Invalid;
    }
  } else if (std::any_of(input.cbegin(), input.cend(), IsControl)) {
    position = static_cast<int>(OneLine(input.left(position)).size());
    input = OneLine(input);
  }
  if (maxLength_ > 0 && input.size() > maxLength_) {
    // A text of the pick list is a choice, whatever its length.
    const QComboBox* pickList = PickListOf(parent());
    if (pickList != nullptr && pickList->findText(input, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
      return Acceptable;
    TellRefusal(AtMostWord(maxLength_), input);
    return Invalid;
  }
  return Acceptable;
}

void TLineValidator::TellRefusal(const std::string& word, const QString& input) const {
  auto* field = qobject_cast<QWidget*>(parent());
  // Only what the user types or pastes goes into the focused field; a text
  // the program sets (a loaded value) is not the user's to be told of.
  const QWidget* focus = QApplication::focusWidget();
  if (field == nullptr || focus == nullptr || (focus != field && !field->isAncestorOf(focus))) return;
  std::string text = word;
  // The refused text as the logs show it, so the character can be seen; a
  // password stays unseen, and a text past the limit is long.
  if (kind_ != TKind::kPassword && (maxLength_ == 0 || input.size() <= maxLength_))
    text += "\n\"" + platform::text::VisibleText(input.toStdString()) + "\"";
  QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), QString::fromStdString(text), field);
}

void KeepFieldsOnOneLine(QWidget* form) {
  for (QLineEdit* edit : form->findChildren<QLineEdit*>()) {
    // A spin box's or a date field's own edit checks its text itself.
    if (qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) != nullptr) continue;
    if (edit->validator() != nullptr) continue;
    edit->setValidator(new TLineValidator(DesignedLimit(edit), edit));
  }
}

void KeepNamesAsTyped(std::initializer_list<QLineEdit*> edits) {
  for (QLineEdit* edit : edits) {
    if (edit == nullptr) continue;
    const auto* had = dynamic_cast<const TLineValidator*>(edit->validator());
    const int limit = had ? had->MaxLength() : DesignedLimit(edit);
    edit->setValidator(new TLineValidator(limit, edit, TLineValidator::TKind::kNameOrPath));
  }
}

void KeepPasswordsAsTyped(std::initializer_list<QLineEdit*> edits) {
  for (QLineEdit* edit : edits)
    edit->setValidator(new TLineValidator(kMaxPasswordChars, edit, TLineValidator::TKind::kPassword));
}

}  // namespace ZORASRV
