/*
 * Shows quick-settings rows as a two-column grid whose value column holds one live editor per row,
 * and sizes the grid to fit every row. SetRows builds the widgets and stores the checker and
 * refuser. SetValues fills the editors and records each value as the row's accepted text. When an
 * editor finishes editing, CheckRow either tidies and accepts the value, or shows an error box and
 * restores the accepted text. Values reads the editors back in row order; SetRows must run before
 * SetValues, which fills only existing rows.
 */
#include "admin/monitor/quick_settings_editor.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyleOptionViewItem>

#include <algorithm>

#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/dialogs/line_validator.h"
#include "admin/dialogs/message_box.h"
#include "admin/dialogs/pick_list.h"

namespace ZORASRV {
namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TQuickSettingsEditor::TQuickSettingsEditor(QWidget* parent) : QTableWidget(parent) {
  setColumnCount(2);
  horizontalHeader()->hide();
  verticalHeader()->hide();
  horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  horizontalHeader()->setStretchLastSection(true);
  setSelectionMode(QAbstractItemView::NoSelection);
  // Cells change only through their cell widgets: the table's own item editors never open.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab goes from value to value, as the editors stand in the focus chain:
  // the table's own Tab would move to the next row's key.
  setTabKeyNavigation(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Fixed vertically, so the layout gives the grid exactly the height NeededSize reports.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Height is the frame plus every row's height; width is the frame plus the widest key and the
// widest editor, each with a grid line.
QSize TQuickSettingsEditor::NeededSize() const {
  const int frame = 2 * frameWidth();
  int height = frame;
  int keys = 0;
  int values = 0;
  QStyleOptionViewItem keyOption;
  initViewItemOption(&keyOption);
  const int grid = showGrid() ? 1 : 0;
  for (int row = 0; row < rowCount(); ++row) {
    height += rowHeight(row);
    const QModelIndex key = model()->index(row, 0);
    keys = std::max(keys, itemDelegateForIndex(key)->sizeHint(keyOption, key).width() + grid);
    QWidget* editor = cellWidget(row, 1);
    if (!editor) continue;
    int width = editor->sizeHint().width();
    // A line edit asks for room for about 17 characters whatever it holds;
    // these hold numbers of at most their length in digits.
    if (auto* edit = qobject_cast<QLineEdit*>(editor); edit && !qobject_cast<QComboBox*>(editor->parentWidget())) {
      // A length of 0 (no limit) or above 15 counts as 15 digits. The Port row, length 5, asks for
      // five nines plus 8 pixels, and the style adds the frame around that.
      const int length = rows_[static_cast<size_t>(row)].maxLength;
      const int digits = length > 0 ? std::min(length, 15) : 15;
      QStyleOptionFrame option;
      option.initFrom(edit);
      const QSize text(edit->fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits + 8,
                       edit->fontMetrics().height());
      width = style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, edit).width();
    }
    values = std::max(values, width);
  }
  // Each cell keeps a grid line beside its editor.
  return {frame + keys + values + grid, height};
}

void TQuickSettingsEditor::SetRows(const std::vector<TQuickRow>& rows, Checker checker, Refuser refuser) {
  rows_ = rows;
  checker_ = std::move(checker);
  refuser_ = std::move(refuser);
  accepted_.assign(rows.size(), std::string());
  setRowCount(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    const TQuickRow& row = rows[i];
    const int r = static_cast<int>(i);
    auto* key = new QTableWidgetItem(Text(row.key));
    // Only enabled, so the key is neither selectable nor editable.
    key->setFlags(Qt::ItemIsEnabled);
    setItem(r, 0, key);
    QLineEdit* edit = nullptr;
    if (row.kind == TQuickRow::Kind::kText) {
      edit = new QLineEdit(this);
      setCellWidget(r, 1, edit);
    } else {
      auto* combo = new QComboBox(this);
      std::vector<std::string> picks = row.picks;
      // Flag rows ignore their picks and offer yes then no from the language table, the same texts
      // Show and Apply use.
      if (row.kind == TQuickRow::Kind::kFlag) picks = {LangStr[kLangYes].text, LangStr[kLangNo].text};
      for (const std::string& pick : picks) combo->addItem(Text(pick));
      const bool typing = row.kind == TQuickRow::Kind::kEditablePick;
      combo->setEditable(typing);
      if (typing) KeepTypedText(combo);
      // Only editable picks get a line edit; flag and fixed pick rows have none, so they get no
      // validator and no check on leaving.
      if (typing) edit = combo->lineEdit();
      setCellWidget(r, 1, combo);
    }
    if (edit) {
      // A paste past the row's length is refused whole, with a word at the
      // cell: the line edit's own limit would cut it into a number nobody
      // typed.
      edit->setValidator(new TLineValidator(row.maxLength, edit));
      // The row index is captured by value, so each editor checks its own row.
      connect(edit, &QLineEdit::editingFinished, this, [this, i] { CheckRow(i); });
    }
  }
  resizeRowsToContents();
  // Makes the layout ask again for the size hints, which depend on the new rows.
  updateGeometry();
}

QWidget* TQuickSettingsEditor::Editor(size_t row) const { return cellWidget(static_cast<int>(row), 1); }

std::string TQuickSettingsEditor::Value(size_t row) const {
  QWidget* editor = Editor(row);
  if (auto* combo = qobject_cast<QComboBox*>(editor)) return combo->currentText().toStdString();
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) return edit->text().toStdString();
  return {};
}

void TQuickSettingsEditor::SetValue(size_t row, const std::string& value) {
  QWidget* editor = Editor(row);
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    // findText matches the whole text, so a shown value selects its existing pick.
    const int at = combo->findText(Text(value));
    if (at >= 0) {
      combo->setCurrentIndex(at);
    } else if (combo->isEditable()) {
      combo->setEditText(Text(value));
    } else {
      // A value outside a fixed list is still shown as it is.
      combo->addItem(Text(value));
      // Once added, the value is found by findText next time, so showing it again adds no second
      // item.
      combo->setCurrentIndex(combo->count() - 1);
    }
  } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    edit->setText(Text(value));
  }
}

void TQuickSettingsEditor::SetValues(const std::vector<std::string>& values) {
  // Values past the last row are ignored; rows past the last value keep their editors and accepted
  // texts unchanged.
  for (size_t i = 0; i < values.size() && i < rows_.size(); ++i) {
    SetValue(i, values[i]);
    // Each shown value becomes the row's accepted text, the one a refused value is replaced by.
    accepted_[i] = values[i];
  }
}

std::vector<std::string> TQuickSettingsEditor::Values() const {
  std::vector<std::string> values;
  for (size_t i = 0; i < rows_.size(); ++i) values.push_back(Value(i));
  return values;
}

void TQuickSettingsEditor::CheckRow(size_t row) {
  // Without a checker no row is checked. The flag makes a nested call return at once, such as one
  // raised while the box or SetValue runs.
  if (!checker_ || row >= rows_.size() || checking_) return;
  checking_ = true;
  const std::string value = Value(row);
  // The refuser goes first; with none, every value is tidied and accepted.
  if (std::optional<std::string> refusal = refuser_ ? refuser_(row, value) : std::nullopt) {
    // Before any SetValues the accepted text is empty, so a refused value then clears the cell.
    SetValue(row, accepted_[row]);
    ShowMessageBox(this, LangStr[kLangError].text, rows_[row].key + ": " + *refusal, TBoxIcon::kError);
  } else {
    const std::string tidied = checker_(row, value);
    // The editor is rewritten only when tidying changed the text, as "02121" becomes "2121".
    if (tidied != value) SetValue(row, tidied);
    accepted_[row] = tidied;
  }
  checking_ = false;
}

}  // namespace ZORASRV
