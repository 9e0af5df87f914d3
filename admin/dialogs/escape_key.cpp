#include "admin/dialogs/escape_key.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

#include <map>
#include <optional>
#include <utility>

#include "admin/base/lang_names.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/message_box.h"
#include "admin/dialogs/ordered_list_editor.h"

namespace ZORASRV {
namespace {

constexpr char kLeftOut[] = "zoraLeftOutOfDialogState";

// The one-line field that holds what a user types in |widget|: the widget
// itself, or the pick list or number field whose line edit it is; null for
// a widget nothing is typed into, one that may not be changed, and a text
// area (lines of typing are never taken back without the question).
QWidget* TypedField(QWidget* widget) {
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    QWidget* owner = edit->parentWidget();
    if (qobject_cast<QComboBox*>(owner) || qobject_cast<QAbstractSpinBox*>(owner)) return TypedField(owner);
    return edit->isReadOnly() ? nullptr : edit;
  }
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->isEditable() ? combo : nullptr;
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) return spin->isReadOnly() ? nullptr : spin;
  return nullptr;
}

QString TypedValue(QWidget* field) {
  if (auto* edit = qobject_cast<QLineEdit*>(field)) return edit->text();
  if (auto* combo = qobject_cast<QComboBox*>(field)) return combo->currentText();
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(field)) return spin->text();
  return {};
}

void SetTypedValue(QWidget* field, const QString& value) {
  if (auto* edit = qobject_cast<QLineEdit*>(field)) {
    edit->setText(value);
  } else if (auto* combo = qobject_cast<QComboBox*>(field)) {
    combo->setEditText(value);
  } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(field)) {
    if (QLineEdit* line = spin->findChild<QLineEdit*>()) line->setText(value);
    spin->interpretText();
  }
}

// Whether |widget| is a part of another widget below |root| whose value
// stands for it (a pick list's popup, a calendar's month table, a number
// field's line edit), or was left out.
bool PartOfAnother(const QWidget& root, const QWidget* widget) {
  if (widget->property(kLeftOut).toBool()) return true;
  for (const QWidget* above = widget->parentWidget(); above && above != &root; above = above->parentWidget()) {
    if (above->property(kLeftOut).toBool()) return true;
    if (qobject_cast<const QComboBox*>(above) || qobject_cast<const QAbstractSpinBox*>(above) ||
        qobject_cast<const QCalendarWidget*>(above))
      return true;
  }
  return false;
}

void AppendModel(const QAbstractItemModel& model, const QModelIndex& parent, QString& out) {
  for (int row = 0; row < model.rowCount(parent); ++row) {
    for (int column = 0; column < model.columnCount(parent); ++column) {
      const QModelIndex index = model.index(row, column, parent);
      out += index.data(Qt::DisplayRole).toString() + QChar(0x1f) + index.data(Qt::CheckStateRole).toString() +
             QChar(0x1f);
    }
    AppendModel(model, model.index(row, 0, parent), out);
  }
}

class TEscapeGuard : public QObject {
 public:
  TEscapeGuard(QDialog* dialog, std::function<std::string()> heldState)
      : QObject(dialog), dialog_(dialog), heldState_(std::move(heldState)) {
    dialog->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { FollowFocus(now); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != dialog_) return false;
    if (event->type() == QEvent::Show && !shown_) {
      // Once the dialog has filled itself as it shows.
      QTimer::singleShot(0, this, [this] {
        if (!shown_) shown_ = State();
      });
      return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
    return OnEscape();
  }

 private:
  void FollowFocus(QWidget* now) {
    if (!now || !dialog_->isAncestorOf(now)) return;
    QWidget* field = TypedField(now);
    if (field == field_) return;
    field_ = field;
    if (field) fieldValue_ = TypedValue(field);
  }

  std::string State() const {
    std::string state = DialogState(*dialog_);
    if (heldState_) state += heldState_();
    return state;
  }

  bool Changed() const {
    if (!shown_) return false;
    for (const TOrderedListEditor* editor : dialog_->findChildren<TOrderedListEditor*>())
      if (editor->HasPendingEntry()) return true;
    return State() != *shown_;
  }

  // True when the Escape was used here; false lets the dialog close.
  bool OnEscape() {
    QWidget* field = TypedField(QApplication::focusWidget());
    if (field && field == field_ && TypedValue(field) != fieldValue_) {
      SetTypedValue(field, fieldValue_);
      return true;
    }
    if (!Changed()) return false;
    if (ShowMessageBox(dialog_, FromQ(dialog_->windowTitle()), LangUtf8(kLangCloseThisWindowLoseChanges),
                       TBoxIcon::kWarning, TBoxButtons::kOkCancel))
      dialog_->reject();
    return true;
  }

  QDialog* dialog_;
  std::function<std::string()> heldState_;
  std::optional<std::string> shown_;
  QPointer<QWidget> field_;
  QString fieldValue_;
};

}  // namespace

void GuardEscape(QDialog* dialog, std::function<std::string()> heldState) {
  new TEscapeGuard(dialog, std::move(heldState));
}

void LeaveOutOfDialogState(QWidget* field) { field->setProperty(kLeftOut, true); }

std::string DialogState(const QWidget& root) {
  // Each widget's part in the order of the widgets' addresses, which stay
  // while they live: the order of the children changes whenever a page is
  // brought to the front, and that changes nothing the dialog would save.
  std::map<const QWidget*, QString> parts;
  const QChar unit(0x1f);
  for (const QWidget* widget : root.findChildren<QWidget*>()) {
    if (PartOfAnother(root, widget)) continue;
    QString out;
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) {
      out += QStringLiteral("e") + edit->text() + unit;
    } else if (auto* combo = qobject_cast<const QComboBox*>(widget)) {
      out += QStringLiteral("c") + QString::number(combo->currentIndex()) + unit + combo->currentText() + unit;
    } else if (auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) {
      out += QStringLiteral("s") + spin->text() + unit;
    } else if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
      out += QStringLiteral("t") + plain->toPlainText() + unit;
    } else if (auto* rich = qobject_cast<const QTextEdit*>(widget)) {
      out += QStringLiteral("t") + rich->toPlainText() + unit;
    } else if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
      if (button->isCheckable()) out += QStringLiteral("b") + QString::number(button->isChecked()) + unit;
    } else if (auto* calendar = qobject_cast<const QCalendarWidget*>(widget)) {
      out += QStringLiteral("d") + calendar->selectedDate().toString(Qt::ISODate) + unit;
    } else if (auto* view = qobject_cast<const QAbstractItemView*>(widget)) {
      if (view->model()) AppendModel(*view->model(), {}, out);
    }
    if (!out.isEmpty()) parts.emplace(widget, out);
  }
  QString state;
  for (const auto& [widget, part] : parts) state += part;
  return state.toStdString();
}

}  // namespace ZORASRV
