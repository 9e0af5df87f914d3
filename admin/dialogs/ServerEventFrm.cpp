/*
 * Builds the event command editor over a private copy of the twelve command lines, with `current_`
 * naming the line the edit box shows. Choosing an event first keeps the edit box's trimmed text in
 * the old slot, then loads the new slot. The list's row is moved from code with its signals
 * blocked, so `ChooseEvent` is never re-entered. `Confirm` syncs `current_` with the list before
 * keeping the line. `HeldState` snapshots all lines, with the unkept edit box text in place of its
 * slot.
 */
#include "admin/dialogs/ServerEventFrm.h"

#include "admin/base/lang_names.h"

#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

#include "admin/dialogs/dialog_keys.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/escape_key.h"
#include "admin/dialogs/file_pickers.h"
#include "admin/dialogs/line_validator.h"
#include "admin/dialogs/modal_runner.h"
#include "ui_ServerEventFrm.h"

namespace ZORASRV {

TServerEventForm::TServerEventForm(QWidget* owner) : TBaseDialog(owner), ui_(std::make_unique<Ui::ServerEventFrm>()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  SetUpDialog(ui_->ButtonOK, ui_->ButtonCancel);
  KeepFieldsOnOneLine(this);
  setWindowTitle(Lang(kLangEventActions_438));
  KeepEnterInDialog(this, ui_->ButtonOK);
  LeaveOutOfDialogState(ui_->CmdEdit);
  ui_->EventLabel->setText(Lang(kLangEvent));
  ui_->VarLabel->setText(Lang(kLangMacros));
  ui_->CmdLabel->setText(Lang(kLangProgramRun));
  // The first row is set before the `currentRowChanged` connection below, so construction runs no
  // `ChooseEvent`.
  ui_->EventList->setCurrentRow(0);
  connect(ui_->EventList, &QListWidget::currentRowChanged, this, [this](int row) { ChooseEvent(row); });
  connect(ui_->VarList, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { InsertMacro(ui_->VarList->row(item)); });
  connect(ui_->BrowseButton, &QToolButton::clicked, this, [this] {
    // An empty result leaves the line as it was. A picked program replaces the whole line, macros
    // included, and `EventProgramWord` puts a path with blanks in quotes.
    std::string program = BrowseForFile(this, LangUtf8(kLangProgramRun));
    if (!program.empty()) ui_->CmdEdit->setText(ToQ(EventProgramWord(program)));
  });
  connect(ui_->ButtonOK, &QPushButton::clicked, this, [this] { Confirm(); });
}

TServerEventForm::~TServerEventForm() = default;

void TServerEventForm::LoadEvents(const TServerEventConf& events) {
  lines_ = events.lines;
  current_ = 0;
  ui_->EventList->blockSignals(true);
  ui_->EventList->setCurrentRow(0);
  ui_->EventList->blockSignals(false);
  ui_->CmdEdit->setText(ToQ(lines_[0]));
}

bool TServerEventForm::Run() { return RunModal(*this) == QDialog::Accepted; }

void TServerEventForm::SaveEvents(TServerEventConf& events) { events.lines = lines_; }

// Works on a copy so the method stays const. Each line ends in a newline, so twelve empty lines
// give twelve newlines.
std::string TServerEventForm::HeldState() const {
  std::array<std::string, kEventTypeCount> lines = lines_;
  lines[current_] = TrimBlanks(FromQ(ui_->CmdEdit->text()));
  std::string state;
  for (const std::string& line : lines) state += line + '\n';
  return state;
}

void TServerEventForm::KeepCurrentLine() { lines_[current_] = TrimBlanks(FromQ(ui_->CmdEdit->text())); }

// The same index does nothing and leaves any edit in the box. An index out of range (for example
// -1, which the list sends when it has no current row) keeps the line, clears the box and leaves
// `current_` unchanged.
void TServerEventForm::ChooseEvent(int index) {
  if (index == current_) return;
  KeepCurrentLine();
  if (index < 0 || index >= static_cast<int>(kEventTypeCount)) {
    ui_->CmdEdit->clear();
    return;
  }
  current_ = index;
  // Only direct calls reach this step with the list on another row, so the list is moved quietly
  // to match.
  if (ui_->EventList->currentRow() != index) {
    ui_->EventList->blockSignals(true);
    ui_->EventList->setCurrentRow(index);
    ui_->EventList->blockSignals(false);
  }
  ui_->CmdEdit->setText(ToQ(lines_[current_]));
}

// An index with no item does nothing. `QLineEdit::insert` replaces any selected text, so a
// selection is overwritten by the macro.
void TServerEventForm::InsertMacro(int index) {
  QListWidgetItem* item = ui_->VarList->item(index);
  if (item != nullptr) ui_->CmdEdit->insert(item->text());
}

void TServerEventForm::Confirm() {
  // A row of -1 keeps the last chosen event, so the line on show still goes to its own slot.
  int selected = ui_->EventList->currentRow();
  if (selected >= 0) current_ = selected;
  KeepCurrentLine();
  accept();
}

// These accessors expose the inner widgets so tests can drive them.
QLineEdit* TServerEventForm::CmdEdit() const { return ui_->CmdEdit; }
QListWidget* TServerEventForm::EventList() const { return ui_->EventList; }
QListWidget* TServerEventForm::VarList() const { return ui_->VarList; }
QToolButton* TServerEventForm::BrowseButton() const { return ui_->BrowseButton; }

}  // namespace ZORASRV
