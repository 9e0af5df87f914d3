/*
 * A two-column table of captions and value editors. Each row's value cell holds a line edit, a
 * combo box, or a line edit with a "..." button. rows_ runs parallel to the table rows and holds
 * each row's widgets, validator, click handler and last accepted value. An edit is checked when it
 * finishes: on editingFinished, on Return through eventFilter, on a choice from a combo's list, or
 * through FinishGridEdit. CheckRow runs the validator, puts the last accepted value back when the
 * typed text is refused, and shows the refusal, while Escape puts that value back without a check.
 * Row heights and the caption width are refitted when a row is added, and on show, font change and
 * resize.
 */
#include "admin/dialogs/property_grid.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>


#include "admin/base/lang_names.h"
#include "admin/base/field_checks.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/line_validator.h"
#include "admin/dialogs/message_box.h"
#include "admin/dialogs/pick_list.h"

namespace ZORASRV {

TPropertyGrid::Validator DecimalValidator(uint64_t maximum) {
  // Each factory captures its limit by value, so the validator keeps working after the factory
  // returns.
  return [maximum](std::string& value) { return CheckDecimalNumber(value, maximum); };
}

TPropertyGrid::Validator NumberValidator(uint64_t maximum) {
  return [maximum](std::string& value) { return CheckWholeNumber(value, maximum); };
}

TPropertyGrid::Validator PortValidator() {
  return [](std::string& value) { return CheckPort(value); };
}

TPropertyGrid::TPropertyGrid(QWidget* parent) : QTableWidget(0, 2, parent) {
  horizontalHeader()->hide();
  verticalHeader()->hide();
  horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
  horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  // The table's items are neither selectable nor editable and the table takes no focus: all
  // editing happens in the cell widgets.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFocusPolicy(Qt::NoFocus);
  // Tab goes from value to value, as the editors stand in the focus chain:
  // the table's own Tab would move to the next row's caption.
  setTabKeyNavigation(false);
  setWordWrap(false);
}

QLineEdit* TPropertyGrid::NewLineEdit(int maxLength) {
  auto* edit = new QLineEdit;
  edit->setFrame(false);
  // The validator is parented to the edit, so it goes when the edit does.
  edit->setValidator(new TLineValidator(maxLength, edit));
  return edit;
}

int TPropertyGrid::AppendRow(const std::string& caption, QWidget* editor) {
  int row = RowCount();
  // A row is appended to the table and to rows_ together, so a row number indexes both. The
  // returned number is captured by the lambdas below.
  insertRow(row);
  auto* key = new QTableWidgetItem(ToQ(caption));
  // Enabled only: the caption cannot be selected or edited.
  key->setFlags(Qt::ItemIsEnabled);
  setItem(row, 0, key);
  setCellWidget(row, 1, editor);
  rows_.push_back(Row{});
  rows_.back().caption = caption;
  return row;
}

void TPropertyGrid::ConnectLeaving(int row, QLineEdit* edit) {
  // gridRow lets eventFilter find the row of the widget it watches.
  edit->setProperty("gridRow", row);
  edit->installEventFilter(this);
  // A text the line validator rewrote (a pasted control character) counts
  // as edited, though the line edit forgets that it was.
  connect(edit, &QLineEdit::textEdited, edit, [edit] { edit->setModified(true); });
  // Only a modified edit is checked, and the flag is cleared first. So leaving an unchanged row,
  // or the focus loss after Return has already checked it, does not run the validator again.
  connect(edit, &QLineEdit::editingFinished, this, [this, row, edit] {
    if (!edit->isModified()) return;
    edit->setModified(false);
    CheckRow(row);
  });
}

void TPropertyGrid::ShowWholeAsTip(QLineEdit* edit) {
  connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
    // Rich text, so that a long one wraps instead of running off the screen.
    edit->setToolTip(text.isEmpty() ? QString() : "<p>" + ShownQ(FromQ(text)).toHtmlEscaped() + "</p>");
  });
}

int TPropertyGrid::AddTextRow(const std::string& caption, int maxLength) {
  QLineEdit* edit = NewLineEdit(maxLength);
  int row = AppendRow(caption, edit);
  rows_[row].edit = edit;
  ConnectLeaving(row, edit);
  // Only rows made with maxLength 0 get the whole value as their tool tip.
  if (maxLength == 0) ShowWholeAsTip(edit);
  FitRowHeights();
  return row;
}

int TPropertyGrid::AddNumberRow(const std::string& caption, int maxLength, uint64_t maximum) {
  int row = AddTextRow(caption, maxLength);
  // A number row is a text row whose validator is CheckWholeNumber with |maximum|.
  SetValidator(row, NumberValidator(maximum));
  return row;
}

int TPropertyGrid::AddPickRow(const std::string& caption, const std::vector<std::string>& items, TPick pick,
                              int maxLength) {
  auto* combo = new QComboBox;
  combo->setFrame(false);
  combo->setEditable(pick == TPick::kEditable);
  if (pick == TPick::kEditable) KeepTypedText(combo);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // Keeps at least eight characters of width, so long items do not widen the grid.
  combo->setMinimumContentsLength(8);
  int row = AppendRow(caption, combo);
  rows_[row].combo = combo;
  SetPickItems(row, items);
  if (pick == TPick::kEditable) {
    QLineEdit* edit = combo->lineEdit();
    edit->setValidator(new TLineValidator(maxLength, edit));
    rows_[row].edit = edit;
    ConnectLeaving(row, edit);
    // The combo takes the keys and passes them on to its edit itself.
    combo->setProperty("gridRow", row);
    combo->installEventFilter(this);
  }
  // A choice from the list is a finished edit of the row.
  connect(combo, qOverload<int>(&QComboBox::activated), this, [this, row](int) { CheckRow(row); });
  FitRowHeights();
  return row;
}

int TPropertyGrid::AddFlagRow(const std::string& caption) {
  // Yes comes first, and a new flag row starts on Yes.
  int row = AddPickRow(caption, {LangUtf8(kLangYes), LangUtf8(kLangNo)});
  SetValue(row, LangUtf8(kLangYes));
  return row;
}

int TPropertyGrid::AddButtonRow(const std::string& caption, ButtonHandler onClick, bool typing, int maxLength) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  QLineEdit* edit = NewLineEdit(maxLength);
  edit->setReadOnly(!typing);
  auto* button = new QToolButton;
  button->setText(QStringLiteral("..."));
  layout->addWidget(edit, 1);
  layout->addWidget(button);
  int row = AppendRow(caption, box);
  rows_[row].edit = edit;
  rows_[row].button = button;
  rows_[row].onClick = std::move(onClick);
  ConnectLeaving(row, edit);
  if (maxLength == 0) ShowWholeAsTip(edit);
  connect(button, &QToolButton::clicked, this, [this, row] {
    // The handler is read from rows_ at click time, and a row without one does nothing.
    if (rows_[row].onClick) rows_[row].onClick(row);
  });
  FitRowHeights();
  return row;
}

void TPropertyGrid::SetValidator(int row, Validator validator) { rows_.at(row).validator = std::move(validator); }

void TPropertyGrid::SetPickItems(int row, const std::vector<std::string>& items) {
  QComboBox* combo = rows_.at(row).combo;
  if (combo == nullptr) return;
  // The value is kept across the refill. Signals are blocked so that clearing and adding emit
  // nothing. SetValue then selects the old text again, adding it to a fixed list that no longer
  // holds it.
  std::string value = Value(row);
  combo->blockSignals(true);
  combo->clear();
  for (const std::string& item : items) combo->addItem(ToQ(item));
  combo->blockSignals(false);
  SetValue(row, value);
}

std::string TPropertyGrid::Caption(int row) const { return rows_.at(row).caption; }

std::string TPropertyGrid::Value(int row) const {
  const Row& r = rows_.at(row);
  if (r.combo != nullptr) return FromQ(r.combo->currentText());
  return FromQ(r.edit->text());
}

void TPropertyGrid::SetValue(int row, std::string_view value) {
  Row& r = rows_.at(row);
  // Every SetValue sets accepted, so a value set by code becomes what Escape and a refused edit go
  // back to.
  r.accepted = std::string(value);
  QString text = ToQ(value);
  if (r.combo != nullptr && !r.combo->isEditable()) {
    int index = r.combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // An empty text that is not in the list gives index -1, which leaves the combo with no current
    // item.
    if (index < 0 && !text.isEmpty()) {
      r.combo->addItem(text);
      index = r.combo->count() - 1;
    }
    r.combo->setCurrentIndex(index);
    return;
  }
  if (r.combo != nullptr) {
    r.combo->setEditText(text);
    r.combo->lineEdit()->setCursorPosition(0);
    return;
  }
  r.edit->setText(text);
  r.edit->setCursorPosition(0);
  // The flag is cleared so that a value set by code is not checked when the row is left.
  r.edit->setModified(false);
}

int TPropertyGrid::MaxLength(int row) const {
  const QLineEdit* edit = rows_.at(row).edit;
  // 0 for a fixed pick row, which has no edit, or when the edit's validator is not a
  // TLineValidator.
  auto* limit = edit != nullptr ? dynamic_cast<const TLineValidator*>(edit->validator()) : nullptr;
  return limit != nullptr ? limit->MaxLength() : 0;
}

// Any text other than the language's Yes counts as off.
bool TPropertyGrid::FlagValue(int row) const { return Value(row) == LangUtf8(kLangYes); }

void TPropertyGrid::SetFlagValue(int row, bool on) { SetValue(row, LangUtf8(on ? kLangYes : kLangNo)); }

bool TPropertyGrid::CheckRow(int row) {
  Row& r = rows_.at(row);
  // checking stops a nested check of the same row, since showing the message box can make the edit
  // finish again. A row without a validator takes anything.
  if (!r.validator || r.checking) return true;
  r.checking = true;
  const std::string typed = Value(row);
  std::string value = typed;
  // The validator may rewrite value, for example by trimming it, and that rewrite is shown in the
  // row.
  std::optional<std::string> refusal = r.validator(value);
  // A refused value the validator left as typed gives way to the row's last
  // accepted one, so that no refused text is saved.
  if (refusal && value == typed) value = r.accepted;
  if (value != typed) SetValue(row, value);
  // Read back from the widget, so accepted matches what the row shows.
  r.accepted = Value(row);
  // An empty refusal text refuses without a message.
  if (refusal && !refusal->empty()) {
    std::string text = FromQ(window()->windowTitle()) + "\r\n" + r.caption + ": " + *refusal;
    ShowMessageBox(this, LangUtf8(kLangError), text, TBoxIcon::kError);
  }
  r.checking = false;
  return !refusal;
}

// Checks the row whose editor holds |focus| if it was modified: a line edit that still has focus
// has not emitted editingFinished. Answers true when no row matches, when the row is unchanged, or
// when the check accepts it.
bool TPropertyGrid::FinishEdit(const QWidget* focus) {
  for (int row = 0; row < RowCount(); ++row) {
    Row& r = rows_[static_cast<size_t>(row)];
    if (r.edit == nullptr || (focus != r.edit && focus != r.combo)) continue;
    if (!r.edit->isModified()) return true;
    r.edit->setModified(false);
    return CheckRow(row);
  }
  return true;
}

bool FinishGridEdit(QWidget* focus) {
  // Walks up from |focus| to the grid it is in. Focus outside any grid passes.
  for (QWidget* widget = focus; widget != nullptr; widget = widget->parentWidget()) {
    if (auto* grid = qobject_cast<TPropertyGrid*>(widget)) return grid->FinishEdit(focus);
  }
  return true;
}

QWidget* TPropertyGrid::Editor(int row) const {
  const Row& r = rows_.at(row);
  if (r.combo != nullptr) return r.combo;
  return r.edit;
}

QToolButton* TPropertyGrid::Button(int row) const { return rows_.at(row).button; }

void TPropertyGrid::FocusValueColumn() {
  // Focuses row 0's editor, which is the combo for a pick row.
  if (!rows_.empty()) Editor(0)->setFocus();
}

void TPropertyGrid::FitRowHeights() {
  for (int row = 0; row < rowCount(); ++row) {
    QWidget* editor = cellWidget(row, 1);
    if (editor != nullptr) editor->ensurePolished();
    int height = editor != nullptr ? editor->sizeHint().height() : 0;
    // Each row is at least a line of text plus 8 pixels, or its editor's hint if that is taller.
    setRowHeight(row, std::max(height, fontMetrics().height() + 8));
  }
  FitCaptionColumn();
  // With a fixed vertical policy the grid's height follows its rows.
  if (sizePolicy().verticalPolicy() == QSizePolicy::Fixed) setFixedHeight(sizeHint().height());
  updateGeometry();
}

// The line edit would hand Return on to the dialog, whose default button
// would take every row of every page as it stands: Return commits the row
// and stays here. Ctrl+Enter goes on to the dialog's save shortcut.
// Escape in a row being edited gives the row back its last accepted value
// and stays too; the dialog's own Escape (Cancel, every edit of every page
// gone) needs a second one.
bool TPropertyGrid::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* press = static_cast<QKeyEvent*>(event);
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (auto* combo = qobject_cast<QComboBox*>(watched)) edit = combo->lineEdit();
    const bool enter = press->key() == Qt::Key_Return || press->key() == Qt::Key_Enter;
    const bool plain = !(press->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // Return without Ctrl is taken here even when nothing changed, so the dialog's default button
    // never gets it. With Ctrl held it passes on.
    if (enter && edit != nullptr && !(press->modifiers() & Qt::ControlModifier)) {
      if (edit->isModified()) {
        edit->setModified(false);
        CheckRow(edit->property("gridRow").toInt());
      }
      event->accept();
      return true;
    }
    // Only a modified edit takes Escape, so a second Escape, or one in an unchanged row, reaches
    // the dialog.
    if (press->key() == Qt::Key_Escape && plain && edit != nullptr && edit->isModified()) {
      const int row = edit->property("gridRow").toInt();
      SetValue(row, rows_.at(row).accepted);
      edit->setModified(false);
      event->accept();
      return true;
    }
  }
  return QTableWidget::eventFilter(watched, event);
}

void TPropertyGrid::changeEvent(QEvent* event) {
  QTableWidget::changeEvent(event);
  // A new font changes text heights, so the rows and the caption column are refitted.
  if (event->type() == QEvent::FontChange) FitRowHeights();
}

void TPropertyGrid::showEvent(QShowEvent* event) {
  // Refitted before showing, since the editors' size hints depend on their polish.
  FitRowHeights();
  QTableWidget::showEvent(event);
}

void TPropertyGrid::resizeEvent(QResizeEvent* event) {
  QTableWidget::resizeEvent(event);
  // The caption cap depends on the viewport's width, so it is recomputed on every resize.
  FitCaptionColumn();
}

// The captions take what they need, but never more than three fifths of
// the width: the values stay readable in a narrow dialog.
int TPropertyGrid::CaptionWidth() const { return sizeHintForColumn(0) + 8; }

void TPropertyGrid::FitCaptionColumn() {
  int wanted = CaptionWidth();
  // For example, a viewport of 500 pixels caps the captions at 300, so captions that want 350 get
  // 300. The column is never narrower than 40.
  int cap = viewport()->width() * 3 / 5;
  setColumnWidth(0, std::max(40, std::min(wanted, cap)));
}

QSize TPropertyGrid::sizeHint() const {
  QSize hint = QTableWidget::sizeHint();
  int height = 2 * frameWidth();
  for (int row = 0; row < rowCount(); ++row) height += rowHeight(row);
  // At least 360 wide, and exactly as tall as the rows plus the frame on both sides.
  return {std::max(hint.width(), 360), height};
}

// A fixed small minimum, so a dialog can shrink the grid well below its hint.
QSize TPropertyGrid::minimumSizeHint() const { return {200, 60}; }

}  // namespace ZORASRV
