// Scenario "server-paths": the server's port changed and saved through one
// of the ways to the server's settings, as a user takes it, in the main
// window against a running engine:
//
//   zora_admin_driver server-paths HOME SOCKET PATH PORT [LOGFILE]
//
// PATH: menu-settings (Server menu, settings), menu-wizard (Server menu,
// basic settings), double-click (the tree's server node), alt-enter (the
// same with the keyboard), first-run (the wizard of a first start) or
// quick (the quick settings of the server node). The server dialog and the
// wizard are played as a user plays them: the port typed, then OK or
// Finish (the server dialog also takes LOGFILE, when given, as the file of
// the activity log). Each message box prints "box: TEXT" and is answered with its
// first button; "saved" follows once the engine answered and the window
// has said what it says of it.

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QWizard>

#include <cstdio>
#include <string>
#include <vector>

#include "admin/base/app_conf.h"
#include "admin/dialogs/ServerConfFrm.h"
#include "admin/dialogs/ServerConfStepDlg.h"
#include "admin/dialogs/message_box.h"
#include "admin/dialogs/modal_runner.h"
#include "admin/dialogs/property_grid.h"
#include "admin/main/MainForm.h"
#include "admin/main/config_tree_model.h"
#include "admin/monitor/quick_settings_editor.h"
#include "tests/e2e/admin_driver/engine_attach.h"
#include "tests/e2e/admin_driver/scenario.h"
#include "ui_MainForm.h"

namespace ZORASRV::admin_driver {
namespace {

// A box's text on one line.
void PrintBox(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  std::printf("box: %s\n", text.c_str());
}

// With $ZORA_REAL_BOXES set, the window's boxes are printed and then shown
// as the program shows them (for a screenshot).
class TPathsMainForm : public TMainForm {
 public:
  using TMainForm::TMainForm;
  int ShowMessageBox(TBoxKind kind, const std::string& caption, const std::string& text, int buttons) override {
    PrintBox(text);
    std::fflush(stdout);
    if (qEnvironmentVariableIsSet("ZORA_REAL_BOXES")) return TMainForm::ShowMessageBox(kind, caption, text, buttons);
    for (int button : {kOk, kYes}) {
      if (buttons & button) return button;
    }
    return kNo;
  }
};

// |value| typed into the row and the row left, as a user does.
void TypeRow(TPropertyGrid& grid, int row, const std::string& value) {
  auto* edit = qobject_cast<QLineEdit*>(grid.Editor(row));
  edit->setText(QString::fromStdString(value));
  edit->setModified(true);
  emit edit->editingFinished();
}

// The server dialog or the wizard, the port (and the log file) typed and
// saved.
int PlayPort(QDialog& dialog, const std::string& port, const std::string& logFile) {
  if (auto* form = qobject_cast<TServerConfForm*>(&dialog)) {
    form->show();
    TypeRow(*form->Grid(TServerConfForm::kGeneralPage), TServerConfForm::kPortRow, port);
    if (!logFile.empty()) TypeRow(*form->Grid(TServerConfForm::kFileLogPage), TServerConfForm::kLogFileRow, logFile);
    form->findChild<QPushButton*>("ButtonOK")->click();
    return form->result();
  }
  auto* wizard = qobject_cast<TServerConfStepDialog*>(&dialog);
  if (!wizard) return QDialog::Rejected;
  wizard->show();
  wizard->PortEdit()->setText(QString::fromStdString(port));
  wizard->button(QWizard::NextButton)->click();
  wizard->button(QWizard::NextButton)->click();
  wizard->button(QWizard::FinishButton)->click();
  return wizard->result();
}

bool ApplyQuickPort(TMainForm& form, const std::string& port) {
  Ui::TMainForm& ui = form.Form();
  for (TQuickSettingsEditor* editor : ui.QSEditorHost->findChildren<TQuickSettingsEditor*>()) {
    if (!editor->isVisible()) continue;
    for (int row = 0; row < editor->rowCount(); ++row) {
      if (editor->item(row, 0)->text() != QLatin1String("Port")) continue;
      auto* edit = qobject_cast<QLineEdit*>(editor->Editor(static_cast<size_t>(row)));
      if (!edit) return false;
      edit->setText(QString::fromStdString(port));
      editor->CheckRow(static_cast<size_t>(row));
      ui.QSApplyButton->click();
      return true;
    }
  }
  return false;
}

int Run(const std::vector<std::string>& args) {
  if (args.size() != 4 && args.size() != 5) return 2;
  const std::string& path = args[2];
  const std::string& port = args[3];
  const std::string logFile = args.size() == 5 ? args[4] : std::string();
  auto engine = AttachToEngine("server-paths", args[0], args[1]);
  if (!engine) return 1;
  if (path == "first-run") AppConf->SetFirstRun(true);
  TModalScript user([&](QDialog& dialog) { return PlayPort(dialog, port, logFile); });
  // The dialogs' own boxes (a refused row) are answered OK and printed.
  TMessageBoxRecorder dialogBoxes;
  TPathsMainForm form(std::move(engine));
  form.show();
  if (!Settle(form)) return 1;
  Ui::TMainForm& ui = form.Form();
  ui.ControlPage->setCurrentWidget(ui.ConfigTab);
  form.SelectNode(form.ConfigTree().ServerNode());
  QApplication::processEvents();
  const QModelIndex server = form.ConfigTree().IndexOf(form.ConfigTree().ServerNode());
  if (path == "menu-settings") {
    form.ActionListUpdate();
    ui.ServerSettingAction->trigger();
  } else if (path == "menu-wizard") {
    form.ActionListUpdate();
    ui.ServerBasicSettingAction->trigger();
  } else if (path == "double-click") {
    emit ui.ConfigTree->doubleClicked(server);
  } else if (path == "alt-enter") {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::AltModifier);
    QApplication::sendEvent(ui.ConfigTree, &press);
  } else if (path == "first-run") {
    // The wizard comes from the first start's welcome, answered Yes.
    if (!WaitFor([] { return !AppConf->FirstRun(); }, 30000)) return 1;
  } else if (path == "quick") {
    if (!ApplyQuickPort(form, port)) return 1;
  } else {
    return 2;
  }
  if (!Settle(form)) return 1;
  for (const TMessageBoxRecorder::Box& box : dialogBoxes.boxes) PrintBox(box.text);
  std::printf("saved\n");
  return 0;
}

}  // namespace

ZORA_ADMIN_SCENARIO("server-paths",
                    "HOME SOCKET menu-settings|menu-wizard|double-click|alt-enter|first-run|quick PORT [LOGFILE]", Run);

}  // namespace ZORASRV::admin_driver
