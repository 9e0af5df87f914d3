#include "admin/main/OptionsFrm.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QLineEdit>
#include <QStyledItemDelegate>

#include <algorithm>

#include "admin/base/app_conf.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/dialogs/dialog_keys.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/escape_key.h"
#include "admin/dialogs/line_validator.h"
#include "admin/dialogs/message_box.h"
#include "ui_OptionsFrm.h"

namespace ZORASRV {

namespace {

// Tab and Shift+Tab go from value to value, as in every grid of the
// program: the table's own went to the next row's caption. False when
// there is no row that way (the focus then leaves the table as usual).
bool TabToValue(QTableWidget* grid, int row, bool forward) {
  const int next = row + (forward ? 1 : -1);
  if (next < 0 || next >= grid->rowCount()) return false;
  grid->setCurrentCell(next, 1);
  if (QWidget* choice = grid->cellWidget(next, 1)) {
    choice->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  } else {
    grid->setFocus();
    grid->editItem(grid->item(next, 1));
  }
  return true;
}

// The key of a Tab or Shift+Tab without another modifier, as TabToValue's
// |forward|; nullopt for any other event.
std::optional<bool> TabKey(QEvent* event) {
  if (event->type() != QEvent::KeyPress) return std::nullopt;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return std::nullopt;
  if (key->key() == Qt::Key_Tab) return true;
  if (key->key() == Qt::Key_Backtab) return false;
  return std::nullopt;
}

// Tab on the table itself or on a choice row's list.
class TValueTabs : public QObject {
 public:
  explicit TValueTabs(QTableWidget* grid) : QObject(grid), grid_(grid) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const std::optional<bool> forward = TabKey(event);
    if (!forward) return QObject::eventFilter(watched, event);
    int row = grid_->currentRow();
    for (int r = 0; r < grid_->rowCount(); ++r)
      if (grid_->cellWidget(r, 1) == watched) row = r;
    return TabToValue(grid_, row, *forward);
  }

 private:
  QTableWidget* grid_;
};

// The typed rows: at most ten characters, checked when the cell is left as
// every number row of the program is (CheckOptionValue): a refused number
// is said in a box, and the cell keeps what it held. Tab commits the cell
// and goes on to the next value.
class TNumberDelegate : public QStyledItemDelegate {
 public:
  explicit TNumberDelegate(QTableWidget* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    const std::optional<bool> forward = TabKey(event);
    auto* editor = qobject_cast<QWidget*>(watched);
    if (!forward || !editor) return QStyledItemDelegate::eventFilter(watched, event);
    const int row = grid_->currentRow();
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    TabToValue(grid_, row, *forward);
    return true;
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setValidator(new TLineValidator(kOptionNumberLength, line));
    return editor;
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line) return QStyledItemDelegate::setModelData(editor, model, index);
    if (refusing_) return;
    std::string value = line->text().toStdString();
    if (std::optional<std::string> refusal = CheckOptionValue(static_cast<size_t>(index.row()), value)) {
      refusing_ = true;
      const std::string key = model->index(index.row(), 0).data().toString().toStdString();
      ShowMessageBox(line->window(), LangStr[kLangError].text, key + ": " + *refusal, TBoxIcon::kError);
      refusing_ = false;
      return;
    }
    model->setData(index, QString::fromStdString(value));
  }

 private:
  QTableWidget* grid_;
  // The box's own focus change commits the cell again meanwhile.
  mutable bool refusing_ = false;
};

// The tray hint's page: the second of the tree.
constexpr int kHintPage = 1;

}  // namespace

TOptionsForm::TOptionsForm(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::TOptionsForm>()) {
  ui_->setupUi(this);
  QFont font(QString::fromStdString(LangFontName));
  if (LangFontSize > 0) font.setPointSize(static_cast<int>(LangFontSize));
  setFont(font);
  setWindowTitle(Lang(kLangOptions_412));
  ui_->ButtonOK->setText(Lang(kLangOk));
  ui_->ButtonCancel->setText(Lang(kLangCancel));
  // The hint is kept in tovakadmin.xml, which has no room for U+FFFF: such
  // a character is refused with a word rather than saved changed.
  connect(ui_->ButtonOK, &QPushButton::clicked, this, [this] {
    if (!HoldsWhatNoDocumentCan(ui_->PopHintMemo->toPlainText())) {
      accept();
      return;
    }
    ShowPage(kHintPage);
    ShowMessageBox(this, LangUtf8(kLangError), LangUtf8(kLangThisCharacterCannotKeptSettings), TBoxIcon::kError);
  });
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  KeepEnterInDialog(this, ui_->ButtonOK);
  GuardEscape(this);

  ui_->OptionTree->clear();
  for (size_t text : {kLangGeneral_413, kLangTrayIconHint})
    ui_->OptionTree->addTopLevelItem(new QTreeWidgetItem({Lang(text)}));
  connect(ui_->OptionTree, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item) { OptionTreeChange(item); });
  for (const char* macro : TrayHintMacros()) ui_->PopHintVarList->addItem(QString::fromLatin1(macro));
  connect(ui_->PopHintVarList, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { InsertMacro(ui_->PopHintVarList->row(item)); });

  LoadOptions();
  ui_->PopHintMemo->setPlainText(QString::fromStdString(AppConf->TrayPopupHint()));
  ui_->OptionTree->setCurrentItem(ui_->OptionTree->topLevelItem(0));
}

TOptionsForm::~TOptionsForm() = default;

void TOptionsForm::LoadOptions() {
  QTableWidget* grid = ui_->GeneralListEditor;
  grid->setColumnCount(2);
  grid->setRowCount(static_cast<int>(kOptionRowCount));
  grid->horizontalHeader()->hide();
  grid->setItemDelegateForColumn(1, new TNumberDelegate(grid));
  auto* tabs = new TValueTabs(grid);
  grid->installEventFilter(tabs);
  const auto values = LoadOptionRows(*AppConf);
  for (size_t row = 0; row < kOptionRowCount; ++row) {
    const TOptionRow& option = OptionRows()[row];
    auto* key = new QTableWidgetItem(Lang(option.key));
    key->setFlags(Qt::ItemIsEnabled);
    grid->setItem(static_cast<int>(row), 0, key);
    if (option.choices.empty()) {
      grid->setItem(static_cast<int>(row), 1, new QTableWidgetItem(QString::fromStdString(values[row])));
      continue;
    }
    // A choice row takes only the values of its pick list.
    auto* choice = new QComboBox(grid);
    choice->installEventFilter(tabs);
    for (size_t text : option.choices) choice->addItem(Lang(text));
    choice->setCurrentText(QString::fromStdString(values[row]));
    grid->setCellWidget(static_cast<int>(row), 1, choice);
  }
  grid->resizeColumnToContents(0);
  // The value column never narrower than its widest choice: with a larger
  // language font the captions would otherwise take its room.
  int valueWidth = 0;
  for (int row = 0; row < grid->rowCount(); ++row) {
    if (const QTableWidgetItem* item = grid->item(row, 1))
      valueWidth = std::max(valueWidth, grid->fontMetrics().horizontalAdvance(item->text()) + 16);
  }
  for (QComboBox* choice : grid->findChildren<QComboBox*>())
    valueWidth = std::max(valueWidth, choice->sizeHint().width());
  constexpr int kGridLines = 4;
  grid->setMinimumWidth(grid->columnWidth(0) + valueWidth + kGridLines + 2 * grid->frameWidth() +
                        grid->verticalScrollBar()->sizeHint().width());
}

std::array<std::string, kOptionRowCount> TOptionsForm::RowValues() const {
  std::array<std::string, kOptionRowCount> values;
  for (size_t row = 0; row < kOptionRowCount; ++row) {
    const int r = static_cast<int>(row);
    if (auto* choice = qobject_cast<QComboBox*>(ui_->GeneralListEditor->cellWidget(r, 1))) {
      values[row] = choice->currentText().toStdString();
    } else if (QTableWidgetItem* item = ui_->GeneralListEditor->item(r, 1)) {
      values[row] = item->text().toStdString();
    }
  }
  return values;
}

void TOptionsForm::SetRowValueForTesting(size_t row, const std::string& value) {
  const int r = static_cast<int>(row);
  if (auto* choice = qobject_cast<QComboBox*>(ui_->GeneralListEditor->cellWidget(r, 1))) {
    choice->setCurrentText(QString::fromStdString(value));
  } else if (QTableWidgetItem* item = ui_->GeneralListEditor->item(r, 1)) {
    std::string checked = value;
    if (!CheckOptionValue(row, checked)) item->setText(QString::fromStdString(checked));
  }
}

std::string TOptionsForm::HintTemplate() const { return ui_->PopHintMemo->toPlainText().toStdString(); }

void TOptionsForm::ShowPage(int page) { ui_->OptionTree->setCurrentItem(ui_->OptionTree->topLevelItem(page)); }

void TOptionsForm::InsertMacro(int index) {
  QListWidgetItem* item = ui_->PopHintVarList->item(index);
  if (!item) return;
  ui_->PopHintMemo->textCursor().insertText(item->text());
}

void TOptionsForm::OptionTreeChange(QTreeWidgetItem* item) {
  if (!item) return;
  const int page = ui_->OptionTree->indexOfTopLevelItem(item);
  ui_->OptionPanel2->setCurrentIndex(page == 0 ? 0 : 1);
  ui_->OptionTitleText->setText(item->text(0));
  setWindowTitle(Lang(kLangOptions_412) + " -> " + item->text(0));
  ui_->HintText->setText(Lang(page == 0 ? kLangHowFtpServerStartedStopped : kLangTextShownOverTrayIcon));
}

void TOptionsForm::SaveOptions() {
  SaveOptionRows(RowValues(), *AppConf);
  AppConf->SetTrayPopupHint(HintTemplate());
  AppConf->SaveAppConf();
}

}  // namespace ZORASRV
