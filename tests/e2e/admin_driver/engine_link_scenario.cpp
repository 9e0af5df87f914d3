// Scenario "engine-link": the main window attached to an engine that the
// test stops, kills and starts again meanwhile. The window runs its own
// event loop; commands come one per line on standard input, read on the GUI
// thread between its other work (so a prompt answer proves the thread is not
// held), and each prints one line:
//   ping                 "pong"
//   link                 "link: attached|silent|gone"
//   wait-link STATE      the same once the link is STATE ("timeout" after 60 s)
//   status               "status: PANEL0 | PANEL1 | PANEL2", "tray: HINT", "server: ON/OFF LABEL",
//                        "timeon: TIME ON"
//   log-has TEXT         "log-has: 1|0", whether the window's log shows TEXT
//   hint                 the window made 700 pixels wide: "hint: 1|0 SHOWN", 1 when it took that
//                        width, SHOWN what the status bar's hint panel shows of its text
//   conns                "conns: N" (rows of the live connection list)
//   actions              "actions: start 0|1 stop 0|1 kill 0|1", the actions' enabled states as shown
//   start                Start pressed, as the tool bar does: "pressed"; once a start of the engine (when
//                        it was gone) has ended, boxes print "box: TEXT", then "started"
//   stop                 Stop pressed, as the tool bar does (a question answered OK): "stopping"
//   bound MS             how long a request of the user's may wait, from now on: "bound: MS"
//   unsettled            "unsettled: N", the changes whose answer did not come in time and is not known yet
//   select-conn          the first row of the live connection list selected, as a click does: "selected: N" rows
//   wait-downloads N     "downloads: N" once the download list has N rows
//   tree                 "tree: NAME..." (the users and groups, one line)
//   edit-user NAME       opens the user's sheet from the tree; boxes print "box: TEXT"
//   user-limit NAME N    the user's sheet from the tree, its connection limit set to N and saved:
//                        "edited: NAME" once the engine answered
//   rename-user A B      the user's label edited in the tree, as the view commits it: "renamed: LABEL"
//                        once the engine answered
//   move-user NAME GROUP the user dropped on the group's node (the server's when GROUP is "-"): "moved: 0|1"
//                        once the engine answered
//   user-conf NAME       what the window holds for the user: "conf: GROUP MAXCONNECTIONS" ("-" for no group)
//   open-user NAME       opens the user's sheet from the tree and leaves it open: "sheet: open" once it shows,
//                        "edited: NAME" once the edit has ended (the engine answered the change, or it was
//                        refused or cancelled)
//   sheet-ok N           the open sheet's connection limit set to N, then OK: "pressed"
//   wait-owing           "owing" once the window waits for an answer the engine owes while the link is still
//                        attached (a refresh waits on an engine that has just fallen silent)
//   refresh on|off       the window's once-a-second refresh of the engine's figures started or
//                        stopped (none is under way when this is read): "refresh: on|off"
//   options-system       the options dialog confirmed with the start mode "with the system":
//                        "options: opening", then "options: done" once the action has returned
//   click-tab            a mouse click on the left panel's other tab: "clicking: N", then "tab: N"
//                        once the window has handled it
//   open-boxes           "boxes: N", then "open: TEXT" for each message box on the screen
//                        (with $ZORA_REAL_BOXES set, boxes are shown as the program shows them)
//   dismiss-box          the box in front answered with its default button: "dismissed: 0|1"
//   node-pos NAME        where the user's or group's node of the tree ("-": the server's) is on the
//                        screen: "pos: X Y"
//   screenshot W H PNG   the window at W x H pixels, saved as PNG: "saved: PNG"
//   quit                 closes the window as the user does and ends once it has closed
//
//   zora_admin_driver engine-link HOME SOCKET
//
// $ZORA_READING_BOUND_MS, when set, is how long the window waits for the
// configuration it reads (its first reading included).

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "admin/base/app_conf.h"
#include "admin/dialogs/UserConfFrm.h"
#include "admin/dialogs/property_grid.h"
#include "admin/main/MainForm.h"
#include "admin/main/config_tree_model.h"
#include "admin/main/elided_label.h"
#include "admin/main/live_monitor.h"
#include "admin/model/conf_data.h"
#include "admin/model/user_conf.h"
#include "admin/monitor/engine_client.h"
#include "tests/e2e/admin_driver/engine_attach.h"
#include "tests/e2e/admin_driver/modal_driver.h"
#include "tests/e2e/admin_driver/scenario.h"
#include "ui_MainForm.h"
#include "ui_MonitorPanel.h"

namespace ZORASRV::admin_driver {
namespace {

constexpr int kWaitMs = 60000;

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// Boxes are printed and answered at once; with $ZORA_REAL_BOXES set they
// are printed and then shown as the program shows them, for the commands
// open-boxes and dismiss-box.
class TLinkForm : public TMainForm {
 public:
  using TMainForm::TMainForm;
  int ShowMessageBox(TBoxKind kind, const std::string& caption, const std::string& text, int buttons) override {
    std::printf("box: %s\n", OneLine(text).c_str());
    std::fflush(stdout);
    if (qEnvironmentVariableIsSet("ZORA_REAL_BOXES")) return TMainForm::ShowMessageBox(kind, caption, text, buttons);
    for (int button : {kOk, kYes}) {
      if (buttons & button) return button;
    }
    return kCancel;
  }
};

// The message boxes on the screen now.
std::vector<QMessageBox*> OpenBoxes() {
  std::vector<QMessageBox*> boxes;
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) boxes.push_back(box);
  return boxes;
}

const char* LinkName(TEngineClient::TLink link) {
  switch (link) {
    case TEngineClient::TLink::kAttached: return "attached";
    case TEngineClient::TLink::kNotAnswering: return "silent";
    case TEngineClient::TLink::kGone: return "gone";
  }
  return "?";
}

std::string Text(QLabel* label) { return label ? label->text().toStdString() : std::string(); }

void TreeLine(const TConfTreeNode& node, std::string& out) {
  for (const auto& child : node.children) {
    out += " " + child->text;
    TreeLine(*child, out);
  }
}

// Sets the connection limit on the General page of the user's sheet, as
// typed, and presses OK.
void SaveLimit(QWidget& window, const std::string& limit) {
  auto& form = dynamic_cast<TUserConfForm&>(window);
  auto* edit = qobject_cast<QLineEdit*>(form.Grid(TUserConfForm::kGeneralPage)->Editor(TUserConfForm::kMaxConnsRow));
  edit->setText(QString::fromStdString(limit));
  edit->setModified(true);
  emit edit->editingFinished();
  Named<QPushButton>(window, "ButtonOK").click();
}

int Run(const std::vector<std::string>& args) {
  if (args.size() < 2) return 2;
  auto engine = AttachToEngine("engine-link", args[0], args[1]);
  if (!engine) return 1;
  // How long the window waits for the configuration it reads, from its
  // first reading on.
  if (const char* bound = std::getenv("ZORA_READING_BOUND_MS")) engine->SetReadingCallLimitForTesting(std::atoi(bound));
  AppConf->SetStopServerOnExit(false);
  TLinkForm form(std::move(engine));
  form.resize(1024, 700);
  form.show();
  Ui::TMainForm& ui = form.Form();
  Ui::TMonitorPanel& mon = ui.MainPanel->Form();
  TMonitor& monitor = dynamic_cast<TLiveMonitor&>(form.MonitorForTesting()).Core();

  auto handle = [&](const std::string& line) {
    std::istringstream words(line);
    std::string command, arg;
    words >> command >> arg;
    TEngineClient& client = form.Engine();
    if (command == "ping") {
      std::printf("pong\n");
    } else if (command == "link") {
      std::printf("link: %s\n", LinkName(client.Link()));
    } else if (command == "wait-link") {
      AnswerWhen([&client, arg] { return arg == LinkName(client.Link()); }, kWaitMs, [arg](bool reached) {
        std::printf(reached ? "link: %s\n" : "timeout %s\n", arg.c_str());
        std::fflush(stdout);
      });
    } else if (command == "status") {
      std::printf("status: %s | %s | %s\n", Text(form.StatusPanel(0)).c_str(), Text(form.StatusPanel(1)).c_str(),
                  Text(form.StatusPanel(2)).c_str());
      std::printf("tray: %s\n", form.TrayHint().c_str());
      std::printf("server: %s\n", mon.SOnOffVLabel->text().toStdString().c_str());
      std::printf("timeon: %s\n", mon.STimeOnVLabel->text().toStdString().c_str());
    } else if (command == "log-has") {
      const std::string wanted = line.substr(std::min(line.size(), line.find(' ') + 1));
      std::printf("log-has: %d\n", mon.LogEdit->toPlainText().toStdString().find(wanted) != std::string::npos);
    } else if (command == "hint") {
      // What the hint panel shows of its text, and whether the window still
      // takes the width it was given.
      auto* hint = static_cast<TElidedLabel*>(form.StatusPanel(2));
      form.resize(700, form.height());
      QApplication::processEvents();
      std::printf("hint: %d %s\n", form.width() == 700, hint->ShownText().toStdString().c_str());
    } else if (command == "actions") {
      // As the tool bar shows them now: nothing brings them up to date here.
      std::printf("actions: start %d stop %d kill %d\n", ui.StartServerAction->isEnabled(),
                  ui.StopServerAction->isEnabled(), ui.KillConnAction->isEnabled());
    } else if (command == "start") {
      ui.StartServerAction->trigger();
      std::printf("pressed\n");
      // With the engine gone, the engine starts while the window goes on.
      AnswerWhen([&client] { return !client.Starting(); }, kWaitMs, [](bool) {
        std::printf("started\n");
        std::fflush(stdout);
      });
    } else if (command == "stop") {
      ui.StopServerAction->trigger();
      std::printf("stopping\n");
    } else if (command == "bound") {
      client.SetUserCallLimitForTesting(std::stoi(arg));
      std::printf("bound: %s\n", arg.c_str());
    } else if (command == "unsettled") {
      std::printf("unsettled: %zu\n", client.UnsettledChangesForTesting());
    } else if (command == "select-conn") {
      QAbstractItemModel* rows = mon.ConnListView->model();
      if (rows->rowCount() > 0)
        mon.ConnListView->selectionModel()->setCurrentIndex(
            rows->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      std::printf("selected: %d\n", rows->rowCount());
    } else if (command == "conns") {
      std::printf("conns: %d\n", monitor.ConnList().rowCount());
    } else if (command == "wait-downloads") {
      const int want = std::stoi(arg);
      AnswerWhen([&monitor, want] { return monitor.Downloads().rowCount() >= want; }, kWaitMs, [&monitor](bool) {
        std::printf("downloads: %d\n", monitor.Downloads().rowCount());
        std::fflush(stdout);
      });
    } else if (command == "tree") {
      std::string out;
      TreeLine(*form.ConfigTree().ServerNode(), out);
      std::printf("tree:%s\n", out.c_str());
    } else if (command == "edit-user") {
      if (TConfTreeNode* node = form.ConfigTree().FindNode(kUserConfType, arg)) {
        ui.ControlPage->setCurrentWidget(ui.ConfigTab);
        form.SelectNode(node);
        form.ActionListUpdate();
        ui.UserSettingAction->trigger();
      }
      std::printf("edited: %s\n", arg.c_str());
    } else if (command == "user-limit") {
      std::string limit;
      words >> limit;
      ModalDriver sheet("UserConfFrm", [&](QWidget& window) { SaveLimit(window, limit); });
      if (TConfTreeNode* node = form.ConfigTree().FindNode(kUserConfType, arg)) {
        ui.ControlPage->setCurrentWidget(ui.ConfigTab);
        form.SelectNode(node);
        form.ActionListUpdate();
        ui.UserSettingAction->trigger();
        // The sheet opens once the user's statistics came, and the change
        // is told once the engine answered it.
        WaitFor([&] { return form.EditsUnderWayForTesting() == 0; }, kWaitMs);
      }
      std::printf("edited: %s\n", arg.c_str());
    } else if (command == "open-user") {
      const std::string name = arg;
      // The action runs from the event loop, and this command returns: the
      // sheet stays open for the commands that follow.
      QTimer::singleShot(0, &form, [&form, &ui, name] {
        if (TConfTreeNode* node = form.ConfigTree().FindNode(kUserConfType, name)) {
          ui.ControlPage->setCurrentWidget(ui.ConfigTab);
          form.SelectNode(node);
          form.ActionListUpdate();
          ui.UserSettingAction->trigger();
        }
        AnswerWhen([&form] { return form.EditsUnderWayForTesting() == 0; }, 10 * kWaitMs,
                   [name](bool) {
                     std::printf("edited: %s\n", name.c_str());
                     std::fflush(stdout);
                   });
      });
      auto* watch = new QTimer(&form);
      QObject::connect(watch, &QTimer::timeout, [watch] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != "UserConfFrm") return;
        std::printf("sheet: open\n");
        std::fflush(stdout);
        watch->deleteLater();
      });
      watch->start(20);
      std::printf("opening: %s\n", name.c_str());
    } else if (command == "sheet-ok") {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal && modal->objectName() == "UserConfFrm") SaveLimit(*modal, arg);
      std::printf(modal ? "pressed\n" : "no sheet\n");
    } else if (command == "wait-owing") {
      AnswerWhen([&client] { return client.OwesAnswers() && client.Link() == TEngineClient::TLink::kAttached; },
                 kWaitMs,
                 [](bool reached) {
                   std::printf(reached ? "owing\n" : "timeout owing\n");
                   std::fflush(stdout);
                 });
    } else if (command == "refresh") {
      auto* timer = form.findChild<QTimer*>(QStringLiteral("RefreshTimer"));
      if (timer && arg == "on") timer->start();
      if (timer && arg == "off") timer->stop();
      std::printf("refresh: %s\n", timer ? arg.c_str() : "?");
    } else if (command == "rename-user") {
      std::string to;
      words >> to;
      TConfTreeNode* node = form.ConfigTree().FindNode(kUserConfType, arg);
      QAbstractItemModel* model = ui.ConfigTree->model();
      // As the view's editor commits an edited label.
      if (node) model->setData(ShownIndex(form, node), QString::fromStdString(to), Qt::EditRole);
      // The label follows once the engine answered.
      WaitFor([&] { return form.EditsUnderWayForTesting() == 0; }, kWaitMs);
      const TConfTreeNode* shown = form.ConfigTree().FindNode(kUserConfType, to);
      if (!shown) shown = form.ConfigTree().FindNode(kUserConfType, arg);
      std::printf("renamed: %s\n", shown ? shown->text.c_str() : "?");
    } else if (command == "move-user") {
      std::string group;
      words >> group;
      TConfigTreeModel& tree = form.ConfigTree();
      TConfTreeNode* node = tree.FindNode(kUserConfType, arg);
      TConfTreeNode* target = group == "-" ? tree.ServerNode() : tree.FindNode(kGroupConfType, group);
      bool moved = false;
      if (node && target) {
        // As the view drops a dragged node onto another.
        std::unique_ptr<QMimeData> data(tree.mimeData({tree.IndexOf(node)}));
        const int targetKind = target->Kind();
        const std::string targetName = target->text;
        tree.dropMimeData(data.get(), Qt::MoveAction, -1, -1, tree.IndexOf(target));
        // The move runs once the drop has been handled, and the node moves
        // once the engine answered.
        WaitFor([&] { return tree.DropsPendingForTesting() == 0 && form.EditsUnderWayForTesting() == 0; }, kWaitMs);
        const TConfTreeNode* now = tree.FindNode(kUserConfType, arg);
        moved = now && now->parent && now->parent->Kind() == targetKind &&
                (targetKind == kServerConfType || now->parent->text == targetName);
      }
      std::printf("moved: %d\n", moved);
    } else if (command == "user-conf") {
      if (const TConfTreeNode* node = form.ConfigTree().FindNode(kUserConfType, arg)) {
        const auto* user = static_cast<const TUserConf*>(node->data);
        const bool grouped = node->parent && node->parent->Kind() == kGroupConfType;
        std::printf("conf: %s %s\n", grouped ? node->parent->text.c_str() : "-", user->maxconnections.c_str());
      } else {
        std::printf("conf: none\n");
      }
    } else if (command == "options-system") {
      // The options dialog confirmed with the server started "with the
      // system", from the event loop as a click on its OK: "options: done"
      // once the action has returned.
      AppConf->SetServerStartType(TServerStart::kWithSystem);
      QTimer::singleShot(0, &form, [&ui] {
        auto* accept = new QTimer(QApplication::instance());
        QObject::connect(accept, &QTimer::timeout, [accept] {
          QWidget* modal = QApplication::activeModalWidget();
          if (!modal || modal->objectName() != "TOptionsForm") return;
          accept->deleteLater();
          QMetaObject::invokeMethod(modal, [modal] { static_cast<QDialog*>(modal)->accept(); }, Qt::QueuedConnection);
        });
        accept->start(20);
        ui.OptionsAction->trigger();
        std::printf("options: done\n");
        std::fflush(stdout);
      });
      std::printf("options: opening\n");
    } else if (command == "click-tab") {
      // A click of the mouse on the left panel's other tab, posted as the
      // window system posts one: "tab: N" once the tab has been shown.
      QTabWidget* tabs = ui.ControlPage;
      const int other = tabs->currentIndex() == 0 ? 1 : 0;
      auto shown = std::make_shared<QMetaObject::Connection>();
      *shown = QObject::connect(tabs, &QTabWidget::currentChanged, [shown](int index) {
        std::printf("tab: %d\n", index);
        std::fflush(stdout);
        QObject::disconnect(*shown);
      });
      QTabBar* bar = tabs->tabBar();
      const QPointF at = bar->tabRect(other).center();
      const QPointF global = bar->mapToGlobal(at);
      QApplication::postEvent(bar, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                   Qt::LeftButton, Qt::NoModifier));
      QApplication::postEvent(bar, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                                   Qt::NoButton, Qt::NoModifier));
      std::printf("clicking: %d\n", other);
    } else if (command == "open-boxes") {
      // "boxes: N" and then "open: TEXT" for each box on the screen.
      const std::vector<QMessageBox*> boxes = OpenBoxes();
      std::printf("boxes: %zu\n", boxes.size());
      for (QMessageBox* box : boxes) std::printf("open: %s\n", OneLine(box->text().toStdString()).c_str());
    } else if (command == "dismiss-box") {
      // The box the user sees (the active modal one) answered with its
      // default button: "dismissed: 0|1".
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QAbstractButton* button = box ? box->defaultButton() : nullptr;
      if (box && !button && !box->buttons().isEmpty()) button = box->buttons().first();
      if (button) QTimer::singleShot(0, button, &QAbstractButton::click);
      std::printf("dismissed: %d\n", button != nullptr);
    } else if (command == "node-pos") {
      // The middle of the tree node of the user or group NAME on the
      // screen (the configuration page shown first): "pos: X Y".
      ui.ControlPage->setCurrentWidget(ui.ConfigTab);
      ui.ConfigTree->expandAll();
      QApplication::processEvents();
      TConfTreeNode* node = arg == "-" ? form.ConfigTree().ServerNode() : form.ConfigTree().FindNode(kUserConfType, arg);
      if (!node) node = form.ConfigTree().FindNode(kGroupConfType, arg);
      const QRect rect = node ? ui.ConfigTree->visualRect(ShownIndex(form, node)) : QRect();
      const QPoint at = ui.ConfigTree->viewport()->mapToGlobal(QPoint(rect.left() + 30, rect.center().y()));
      std::printf("pos: %d %d\n", at.x(), at.y());
    } else if (command == "screenshot") {
      std::string height, path;
      words >> height >> path;
      form.showNormal();
      form.resize(std::stoi(arg), std::stoi(height));
      WaitFor([&] { return form.width() == std::stoi(arg); }, kWaitMs);
      QElapsedTimer settle;
      settle.start();
      while (settle.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 50);
      std::printf(form.grab().save(QString::fromStdString(path)) ? "saved: %s\n" : "failed: %s\n", path.c_str());
    } else if (command == "quit") {
      // As the user closes the window: it may first stop the server (the
      // options say so), and closes once the engine answered.
      form.close();
      AnswerWhen([&form] { return !form.isVisible(); }, kWaitMs, [](bool) { QApplication::exit(0); });
      return;
    } else {
      std::printf("unknown: %s\n", command.c_str());
    }
    std::fflush(stdout);
  };

  std::string buffer;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char chunk[512];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) {
      input.setEnabled(false);
      QApplication::exit(0);
      return;
    }
    buffer.append(chunk, static_cast<size_t>(got));
    for (size_t end; (end = buffer.find('\n')) != std::string::npos;) {
      const std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      handle(line);
    }
  });
  // The window has read the engine's configuration.
  Settle(form, kWaitMs);
  std::printf("ready\n");
  std::fflush(stdout);
  return QApplication::exec();
}

}  // namespace

ZORA_ADMIN_SCENARIO("engine-link", "HOME SOCKET (commands on standard input)", Run);

}  // namespace ZORASRV::admin_driver
