/*
 * Shows a message file in a memo, lets macros be inserted into it, and saves it under the name in
 * the file field. OpenFile sets the name and loads through LoadText. LoadText keeps the read
 * result (text, raw bytes, encoding, whether the file exists) in loaded_ and the path in
 * loadedPath_. SaveText compares the memo with these to decide whether to write and how. A failed
 * open is kept in openFailed_, and then Run returns false without showing the dialog. OK checks
 * the name, saves, then accepts.
 */
#include "admin/dialogs/MacroFileFrm.h"

#include <QFileDialog>

#include "admin/base/engine_place.h"
#include "admin/base/lang_names.h"
#include "admin/base/path_util.h"
#include "admin/base/text_util.h"
#include "admin/dialogs/dialog_text.h"
#include "admin/dialogs/line_validator.h"
#include "admin/dialogs/message_box.h"
#include "admin/dialogs/path_rows.h"
#include "admin/dialogs/message_file.h"
#include "admin/dialogs/modal_runner.h"
#include "ui_MacroFileFrm.h"

namespace ZORASRV {

TMacroFileForm::TMacroFileForm(QWidget* owner)
    : TBaseDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::MacroFileFrm>()) {
  ui_->setupUi(this);
  SetUpDialog(ui_->ButtonOK, ui_->ButtonCancel);
  KeepFieldsOnOneLine(this);
  KeepNamesAsTyped({ui_->FileEdit});
  // The title stays empty until SetCaption sets one.
  setWindowTitle(QString());
  ui_->FileLabel->setText(Lang(kLangFile));
  for (const std::string& macro : MessageFileMacros()) ui_->MacroVarList->addItem(ToQ(macro));
  // The first pane of CenterPanel takes four times the spare room of the second.
  ui_->CenterPanel->setStretchFactor(0, 4);
  ui_->CenterPanel->setStretchFactor(1, 1);
  connect(ui_->FileSelButton, &QToolButton::clicked, this, &TMacroFileForm::FileSelButtonClick);
  connect(ui_->MacroVarList, &QListWidget::itemDoubleClicked, this, &TMacroFileForm::MacroVarListDblClick);
  connect(ui_->ButtonOK, &QPushButton::clicked, this, &TMacroFileForm::ButtonOKClick);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TMacroFileForm::~TMacroFileForm() = default;

void TMacroFileForm::OpenFile(const std::string& path) {
  ui_->FileEdit->setText(ToQ(path));
  // The outcome is kept so that Run can end without showing the dialog.
  openFailed_ = !LoadText(path);
}

// The caption may name an account.
void TMacroFileForm::SetCaption(const std::string& caption) { setWindowTitle(ShownQ(caption)); }

// Short-circuits: after a failed open the modal dialog is never shown.
bool TMacroFileForm::Run() { return !openFailed_ && RunModal(*this) == QDialog::Accepted; }

std::string TMacroFileForm::FileName() const { return TrimBlanks(FromQ(ui_->FileEdit->text())); }

// The memo is cleared and loadedPath_ is set before reading, so a failed read leaves an empty
// memo.
bool TMacroFileForm::LoadText(const std::string& path) {
  ui_->MacroFileMemo->clear();
  loadedPath_ = path;
  std::string error;
  if (!ReadMessageFile(path, loaded_, error)) {
    ShowMessageBox(this, LangUtf8(kLangError), error, TBoxIcon::kError);
    return false;
  }
  ui_->MacroFileMemo->setPlainText(ToQ(loaded_.text));
  return true;
}

bool TMacroFileForm::SaveText(const std::string& path) {
  const std::string text = FromQ(ui_->MacroFileMemo->toPlainText());
  std::optional<std::string> bytes;
  // The loaded copy is reused only when the memo matches the loaded text and the file existed. A
  // file that did not exist is written even with unchanged text, and writing creates it.
  if (text == loaded_.text && loaded_.exists) {
    // Unchanged: the file stays as it is, byte for byte; under another name
    // it is copied so.
    if (path == loadedPath_) return true;
    bytes = loaded_.bytes;
  } else {
    // The changed text is encoded as the file was read. If that yields nothing, the administrator
    // is asked whether to write UTF-8 instead; Cancel returns false and writes nothing.
    bytes = ComposeMessageFile(text, loaded_.encoding);
    if (!bytes) {
      if (!ShowMessageBox(this, LangUtf8(kLangFile), LangUtf8(kLangThisFileWasReadAs), TBoxIcon::kWarning,
                          TBoxButtons::kOkCancel))
        return false;
      bytes = ComposeMessageFile(text, TTextEncoding::kUtf8);
    }
  }
  std::string error;
  if (!WriteMessageFile(path, *bytes, error)) {
    ShowMessageBox(this, LangUtf8(kLangError), error, TBoxIcon::kError);
    return false;
  }
  return true;
}

void TMacroFileForm::FileSelButtonClick() {
  const std::string current = FileName();
  // With an empty field the file browser opens in the engine's home folder; otherwise it opens in
  // the folder of the current name.
  const std::string folder = current.empty() ? EngineHome() : FolderPart(current);
  const QString chosen = QFileDialog::getOpenFileName(this, windowTitle(), ToQ(folder),
                                                      Lang(kLangTextFilesTxt));
  if (chosen.isEmpty()) return;
  ui_->FileEdit->setText(chosen);
  // Picking a file reloads the memo from it at once, so edits made so far are replaced.
  LoadText(FromQ(chosen));
}

void TMacroFileForm::MacroVarListDblClick() {
  QListWidgetItem* item = ui_->MacroVarList->currentItem();
  if (!item) return;
  // Inserted at the memo's cursor, then focus goes back to the memo so typing goes on there.
  ui_->MacroFileMemo->insertPlainText(item->text());
  ui_->MacroFileMemo->setFocus();
}

void TMacroFileForm::ButtonOKClick() {
  const std::string name = FileName();
  // The trimmed name is written back into the field before the checks, so the field shows the name
  // that is used.
  ui_->FileEdit->setText(ToQ(name));
  // An empty name skips saving altogether and just accepts.
  if (!name.empty()) {
    if (std::optional<std::string> refusal = PathFieldRefusal(name)) {
      ShowMessageBox(this, LangUtf8(kLangError), *refusal, TBoxIcon::kError);
      return;
    }
    // A bare name is written where the engine reads it, not in whatever
    // folder this program happens to run in.
    if (!SaveText(MessageFilePath(name))) return;
  }
  accept();
}

}  // namespace ZORASRV
