// Scenario "monitor": the main window's live monitor against a running
// engine, driven line by line from stdin while the window's event loop
// runs, so that a test can run FTP clients meanwhile and look at what the
// window shows. Each command line is answered with one JSON line on stdout:
//
//   snapshot              the connection list and tree, transfer, past and
//                         refused lists (the selected past connection's
//                         downloads too), logs, panels and status bar
//   select ID             selects the connection ID in the connection list
//   select-past ROW       selects the row ROW (as shown) of the past connections
//   click LIST COLUMN     clicks a column header of the list conns or downloads
//   spy | stop-spy | kill | stop-transfer
//                         the connection actions, as their menu items
//   kill-ban SECONDS      kills the selected connection with a ban
//   mode realtime|nolog|clean   the run-mode menu items
//   server stop|start     the Stop and Start menu items (a question about
//                         open connections is answered OK)
//   quick KEY VALUE       sets the server's quick setting KEY (leaving the
//                         cell, as a user does) and presses Apply
//   page NAME             shows a page of the main view (log, spy, downloads, ...),
//                         or conn-downloads / past-downloads: the downloads of
//                         the selected (past) connection
//   left activity|config  shows a page of the left panel
//   geometry W H          gives the window that size (not maximised)
//   screenshot PNG        grabs the window into PNG
//   quit
//
// Message boxes are answered with their first button and reported in the
// answer's "boxes"; with $ZORA_REAL_BOXES set (for screenshots) each is
// told at once on a line {"box": "CAPTION | TEXT"} and then shown as the
// program shows it, the command answering once it is closed.

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeView>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "admin/base/app_conf.h"
#include "admin/base/app_folders.h"
#include "admin/dialogs/message_box.h"
#include "admin/main/MainForm.h"
#include "admin/main/conf_tree_node.h"
#include "admin/main/config_tree_model.h"
#include "admin/main/live_monitor.h"
#include "admin/monitor/engine_client.h"
#include "admin/monitor/quick_settings_editor.h"
#include "tests/e2e/admin_driver/engine_attach.h"
#include "tests/e2e/admin_driver/scenario.h"
#include "ui_MainForm.h"
#include "ui_MonitorPanel.h"

namespace ZORASRV::admin_driver {
namespace {

using nlohmann::json;

class TMonitoredForm : public TMainForm {
 public:
  using TMainForm::TMainForm;
  int ShowMessageBox(TBoxKind kind, const std::string& caption, const std::string& text, int buttons) override {
    boxes.push_back(caption + " | " + text);
    if (qEnvironmentVariableIsSet("ZORA_REAL_BOXES")) {
      std::printf("%s\n", json{{"box", boxes.back()}}.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
      std::fflush(stdout);
      return TMainForm::ShowMessageBox(kind, caption, text, buttons);
    }
    for (int button : {kOk, kYes, kAbort}) {
      if (buttons & button) return button;
    }
    return kOk;
  }
  std::vector<std::string> boxes;
  // The boxes of the window's own fields and dialogs (the quick settings).
  TMessageBoxRecorder fieldBoxes;
};

std::string Str(const QString& text) { return text.toStdString(); }

// Every row of |model| as its cells' texts, in the order the view shows.
json Rows(const QAbstractItemModel* model, int columns = -1) {
  json rows = json::array();
  if (!model) return rows;
  const int count = columns < 0 ? model->columnCount() : columns;
  for (int row = 0; row < model->rowCount(); ++row) {
    json cells = json::array();
    for (int column = 0; column < count; ++column) cells.push_back(Str(model->index(row, column).data().toString()));
    rows.push_back(cells);
  }
  return rows;
}

json Snapshot(TMonitoredForm& form) {
  Ui::TMainForm& ui = form.Form();
  Ui::TMonitorPanel& mon = ui.MainPanel->Form();
  json out;
  out["conns"] = Rows(mon.ConnListView->model(), 5);
  json tree = json::array();
  if (QAbstractItemModel* model = ui.ConnTree->model()) {
    for (int row = 0; row < model->rowCount(); ++row) tree.push_back(Str(model->index(row, 5).data().toString()));
  }
  out["tree"] = tree;
  out["downloads"] = Rows(mon.DownloadsListView->model());
  out["conndownloads"] = Rows(mon.ConnDownList->model());
  out["uploads"] = Rows(mon.UploadsListView->model());
  out["past"] = Rows(mon.PastConnListView->model());
  out["pastdownloads"] = Rows(mon.PastConnDownList->model());
  out["denied"] = Rows(mon.DenyListView->model());
  out["hits"] = Rows(mon.DownHitsList->model());
  out["log"] = Str(mon.LogEdit->toPlainText());
  out["spy"] = Str(mon.SpyEdit->toPlainText());
  out["connlog"] = Str(mon.ConnLogEdit->toPlainText());
  out["status"] = {Str(form.StatusPanel(0)->text()), Str(form.StatusPanel(1)->text())};
  json panels;
  const std::pair<const char*, QLabel*> labels[] = {
      {"SOnOff", mon.SOnOffVLabel},     {"SConns", mon.SConnsVLabel},   {"SFiles", mon.SFilesVLabel},
      {"STraffic", mon.STrafficVLabel}, {"SSpeed", mon.SSpeedVLabel},   {"SPConns", mon.SPConnsVLabel},
      {"CFiles", mon.CFilesVLabel},     {"CTraffic", mon.CTrafficVLabel}, {"ConnName", mon.ConnNamePanel}};
  for (const auto& [name, label] : labels) panels[name] = Str(label->text());
  out["panels"] = panels;
  out["spytab"] = Str(mon.ServerViewPage->tabText(mon.ServerViewPage->indexOf(mon.SpyTab)));
  // Each list's sort arrow: [column, "asc" | "desc"], or null when none.
  json arrows;
  const std::pair<const char*, QTreeView*> lists[] = {
      {"conns", mon.ConnListView}, {"downloads", mon.DownloadsListView}, {"uploads", mon.UploadsListView},
      {"past", mon.PastConnListView}, {"denied", mon.DenyListView}, {"hits", mon.DownHitsList}};
  for (const auto& [name, view] : lists) {
    const QHeaderView* header = view->header();
    arrows[name] = header->isSortIndicatorShown() && header->sortIndicatorSection() >= 0
                       ? json{header->sortIndicatorSection(),
                              header->sortIndicatorOrder() == Qt::AscendingOrder ? "asc" : "desc"}
                       : json();
  }
  out["arrows"] = arrows;
  const QModelIndexList past = mon.PastConnListView->selectionModel()->selectedRows();
  out["pastselected"] = past.isEmpty() ? -1 : past.first().row();
  out["pastname"] = Str(mon.PastConnNamePanel->text());
  out["tray"] = form.TrayHint();
  return out;
}

bool SelectConn(TMainForm& form, const std::string& id) {
  QTreeView* view = form.Form().MainPanel->Form().ConnListView;
  QAbstractItemModel* model = view->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    if (Str(model->index(row, 0).data().toString()) == id) {
      view->selectionModel()->setCurrentIndex(model->index(row, 0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      return true;
    }
  }
  return false;
}

bool SetQuickSetting(TMainForm& form, const std::string& key, const std::string& value) {
  Ui::TMainForm& ui = form.Form();
  ui.ControlPage->setCurrentWidget(ui.ConfigTab);
  form.SelectNode(form.ConfigTree().ServerNode());
  QApplication::processEvents();
  for (TQuickSettingsEditor* editor : ui.QSEditorHost->findChildren<TQuickSettingsEditor*>()) {
    if (!editor->isVisible()) continue;
    for (int row = 0; row < editor->rowCount(); ++row) {
      if (Str(editor->item(row, 0)->text()) != key) continue;
      // Typed into the cell, which then is left.
      QWidget* cell = editor->Editor(static_cast<size_t>(row));
      auto* edit = qobject_cast<QLineEdit*>(cell);
      if (auto* combo = qobject_cast<QComboBox*>(cell)) edit = combo->lineEdit();
      if (!edit) return false;
      edit->setText(QString::fromStdString(value));
      editor->CheckRow(static_cast<size_t>(row));
      ui.QSApplyButton->click();
      // The engine's answer, and what the window says of it, come later.
      return Settle(form);
    }
  }
  return false;
}

// One command; the answer's "ok" says whether it could be done.
json Command(TMonitoredForm& form, const std::string& line, bool& quit) {
  std::istringstream words(line);
  std::string command, arg, arg2;
  words >> command >> arg;
  std::getline(words >> std::ws, arg2);
  Ui::TMainForm& ui = form.Form();
  Ui::TMonitorPanel& mon = ui.MainPanel->Form();
  auto* monitor = dynamic_cast<TLiveMonitor*>(&form.MonitorForTesting());
  json answer;
  bool ok = monitor != nullptr;
  form.boxes.clear();
  if (!ok) {
  } else if (command == "snapshot") {
    answer = Snapshot(form);
  } else if (command == "select") {
    ok = SelectConn(form, arg);
  } else if (command == "select-past") {
    QTreeView* view = mon.PastConnListView;
    const QModelIndex row = view->model()->index(std::stoi(arg), 0);
    ok = row.isValid();
    if (ok)
      view->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  } else if (command == "click") {
    // click LIST COLUMN: a click on that list's column header
    const std::pair<const char*, QTreeView*> lists[] = {{"conns", mon.ConnListView},
                                                        {"downloads", mon.DownloadsListView}};
    ok = false;
    for (const auto& [name, view] : lists) {
      if (arg != name) continue;
      emit view->header()->sectionClicked(std::stoi(arg2));
      ok = true;
    }
  } else if (command == "spy" || command == "stop-spy" || command == "kill" || command == "stop-transfer") {
    mon.ServerViewPage->setCurrentWidget(mon.ConnTab);
    form.ActionListUpdate();
    QAction* action = command == "spy"             ? ui.SpyUserAction
                      : command == "kill"          ? ui.KillConnAction
                      : command == "stop-transfer" ? ui.StopTransferAction
                                                   : ui.StopSpyAction;
    ok = action->isEnabled();
    if (ok) action->trigger();
  } else if (command == "kill-ban") {
    monitor->Core().KillConnActionExecute(static_cast<uint32_t>(std::stoul(arg)));
  } else if (command == "mode") {
    // As the run mode menu's items.
    if (arg == "realtime")
      ui.RealtimeModeItem->trigger();
    else if (arg == "nolog")
      ui.NologModeItem->trigger();
    else if (arg == "clean")
      ui.CleanModeItem->trigger();
    else ok = false;
  } else if (command == "server") {
    form.ActionListUpdate();
    QAction* action = arg == "stop" ? ui.StopServerAction : arg == "start" ? ui.StartServerAction : nullptr;
    ok = action && action->isEnabled();
    if (ok) action->trigger();
  } else if (command == "quick") {
    ok = SetQuickSetting(form, arg, arg2);
  } else if (command == "page") {
    QWidget* pages[] = {mon.ConnTab,    mon.LogTab,      mon.SpyTab,  mon.DownloadsTab,
                        mon.UploadsTab, mon.PastConnTab, mon.DenyTab, mon.DownHitsTab};
    const char* names[] = {"conns", "log", "spy", "downloads", "uploads", "past", "denied", "hits"};
    ok = false;
    for (size_t i = 0; i < std::size(names); ++i) {
      if (arg == names[i]) {
        mon.ServerViewPage->setCurrentWidget(pages[i]);
        ok = true;
      }
    }
    // The selected connection's and the selected past connection's lists.
    if (arg == "conn-downloads") mon.ActiveConnPage->setCurrentWidget(mon.ConnDownTab);
    if (arg == "past-downloads") mon.PastConnPage->setCurrentWidget(mon.PastConnDownTab);
    ok = ok || arg == "conn-downloads" || arg == "past-downloads";
  } else if (command == "left") {
    ui.ControlPage->setCurrentWidget(arg == "config" ? ui.ConfigTab : ui.ActivityTab);
  } else if (command == "geometry") {
    form.setWindowState(Qt::WindowNoState);
    form.resize(std::stoi(arg), std::stoi(arg2));
  } else if (command == "screenshot") {
    QApplication::processEvents();
    ok = form.grab().save(QString::fromStdString(arg));
  } else if (command == "quit") {
    quit = true;
  } else {
    ok = false;
  }
  answer["ok"] = ok;
  for (const TMessageBoxRecorder::Box& box : form.fieldBoxes.boxes) form.boxes.push_back(box.caption + " | " + box.text);
  form.fieldBoxes.boxes.clear();
  answer["boxes"] = form.boxes;
  return answer;
}

bool LineWaiting() {
  pollfd in{STDIN_FILENO, POLLIN, 0};
  return ::poll(&in, 1, 0) > 0;
}

int Run(const std::vector<std::string>& args) {
  if (args.size() < 2) return 2;
  auto engine = AttachToEngine("monitor", args[0], args[1]);
  if (!engine) return 1;
  TMonitoredForm form(std::move(engine));
  form.resize(1200, 760);
  form.show();
  // The window has read the engine's configuration and connections.
  Settle(form);
  std::printf("%s\n", json{{"ok", true}, {"ready", true}}.dump().c_str());
  std::fflush(stdout);
  bool quit = false;
  std::string line;
  while (!quit) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!LineWaiting()) {
      ::usleep(10000);
      continue;
    }
    if (!std::getline(std::cin, line)) break;
    const json answer = Command(form, line, quit);
    QApplication::processEvents();
    std::printf("%s\n", answer.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
    std::fflush(stdout);
  }
  form.close();
  return 0;
}

}  // namespace

ZORA_ADMIN_SCENARIO("monitor", "HOME SOCKET (then commands on stdin, see monitor_scenario.cpp)", Run);

}  // namespace ZORASRV::admin_driver
