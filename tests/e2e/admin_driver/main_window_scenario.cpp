// Scenario "main-window": the administration program's main window against
// a running engine, driven by a list of commands, each printing what the
// window then shows. Message boxes are answered with their first button
// (OK or Yes) and their texts printed as "box: CAPTION | TEXT".

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QKeySequence>
#include <QMimeData>
#include <QScreen>
#include <QStatusTipEvent>

#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeView>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "admin/base/app_conf.h"
#include "admin/base/app_folders.h"
#include "admin/main/MainForm.h"
#include "admin/main/config_tree_model.h"
#include "admin/model/conf_data.h"
#include "admin/monitor/engine_client.h"
#include "tests/e2e/admin_driver/engine_attach.h"
#include "tests/e2e/admin_driver/modal_driver.h"
#include "tests/e2e/admin_driver/scenario.h"
#include "ui_MainForm.h"

namespace ZORASRV::admin_driver {
namespace {

constexpr int kWaitMs = 20000;

class TDrivenMainForm : public TMainForm {
 public:
  using TMainForm::TMainForm;
  int ShowMessageBox(TBoxKind, const std::string& caption, const std::string& text, int buttons) override {
    ++boxes;
    std::printf("box: %s | %s\n", caption.c_str(), text.c_str());
    std::fflush(stdout);
    for (int button : {kOk, kYes, kAbort}) {
      if (buttons & button) return button;
    }
    return kOk;
  }
  int boxes = 0;
  // The settings dialogs asked for are named, not shown.
  std::unique_ptr<IServerConfDialog> NewServerConfDialog() override {
    std::printf("dialog: server\n");
    return nullptr;
  }
  std::unique_ptr<IUserConfDialog> NewUserConfDialog() override {
    std::printf("dialog: user\n");
    return nullptr;
  }
};

void PrintTree(const TConfTreeNode& node, int depth) {
  const char* kind = node.Kind() == kServerConfType ? "server" : node.Kind() == kGroupConfType ? "group" : "user";
  std::printf("tree: %*s%s %s\n", depth * 2, "", kind, node.text.c_str());
  for (const auto& child : node.children) PrintTree(*child, depth + 1);
}

// Asked as an action asks, so that an engine slowed by a busy machine is
// waited for instead of taken for one that does not answer.
bool Running(TMainForm& form) {
  const auto answer = AskAndWait<&ZorasvcLib::IZServer::get_serverStarted>(form.Engine(), 60000);
  return answer && std::get<1>(*answer);
}

int Run(const std::vector<std::string>& args) {
  if (args.size() < 2) return 2;
  auto engine = AttachToEngine("main-window", args[0], args[1]);
  if (!engine) return 1;
  TDrivenMainForm form(std::move(engine));
  form.show();
  QApplication::processEvents();
  Ui::TMainForm& ui = form.Form();
  TConfigTreeModel& tree = form.ConfigTree();

  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& command = args[i];
    // What the window asked the engine before (at its start, or the last
    // command) has come back: the window shows it now.
    Settle(form);
    auto next = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
    auto find = [&](int kind, const std::string& name) -> TConfTreeNode* {
      TConfTreeNode* node = tree.FindNode(kind, name);
      if (!node) std::fprintf(stderr, "main-window: no node %s\n", name.c_str());
      return node;
    };
    if (command == "tree") {
      PrintTree(*tree.ServerNode(), 0);
    } else if (command == "shown-tree") {
      // What the tree shows of each node, depth first.
      QAbstractItemModel* model = ui.ConfigTree->model();
      std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
          const QModelIndex index = model->index(row, 0, parent);
          std::printf("shown: %s\n", index.data(Qt::DisplayRole).toString().toStdString().c_str());
          walk(index);
        }
      };
      walk(QModelIndex());
    } else if (command == "find") {
      // find TEXT: typed into the find field a key at a time; "find ^"
      // presses Enter there, "find ~" Escape.
      const std::string text = next();
      auto& field = *form.findChild<QLineEdit*>(QStringLiteral("ConfigFindEdit"));
      ui.ControlPage->setCurrentWidget(ui.ConfigTab);
      field.setFocus();
      if (text == "^" || text == "~") {
        TypeKey(field, text == "^" ? Qt::Key_Return : Qt::Key_Escape);
      } else {
        for (const QChar c : QString::fromStdString(text)) TypeKey(field, c.unicode(), QString(c));
      }
      QApplication::processEvents();
      const TConfTreeNode* current = ShownNode(form, ui.ConfigTree->currentIndex());
      std::printf("find: \"%s\" chosen %s\n", field.text().toStdString().c_str(),
                  current ? current->text.c_str() : "-");
    } else if (command == "title") {
      std::printf("title: %s\n", form.windowTitle().toStdString().c_str());
    } else if (command == "start" || command == "stop") {
      QAction* action = command == "start" ? ui.StartServerAction : ui.StopServerAction;
      form.ActionListUpdate();
      if (!action->isEnabled()) {
        std::fprintf(stderr, "main-window: %s is disabled\n", command.c_str());
        return 1;
      }
      action->trigger();
      const bool want = command == "start";
      if (!WaitFor([&] { return Running(form) == want; }, kWaitMs)) return 1;
      form.ActionListUpdate();
      std::printf("%s: start %d stop %d\n", want ? "running" : "stopped", ui.StartServerAction->isEnabled(),
                  ui.StopServerAction->isEnabled());
    } else if (command == "rename-user") {
      const std::string from = next();
      const std::string to = next();
      TConfTreeNode* node = find(kUserConfType, from);
      if (!node) return 1;
      // As an edit of the label in place; a refusal's box is answered.
      ModalDriver refusals("", [](QWidget&) {});
      ui.ConfigTree->model()->setData(ShownIndex(form, node), QString::fromStdString(to), Qt::EditRole);
      Settle(form);
      const TConfTreeNode* shown = tree.FindNode(kUserConfType, to);
      if (!shown) shown = tree.FindNode(kUserConfType, from);
      std::printf("renamed: %s\n", shown ? shown->text.c_str() : "?");
      for (const QString& text : refusals.BoxTexts()) std::printf("box: %s\n", text.toUtf8().constData());
    } else if (command == "delete-user" || command == "delete-group") {
      const bool user = command == "delete-user";
      TConfTreeNode* node = find(user ? kUserConfType : kGroupConfType, next());
      if (!node) return 1;
      ui.ControlPage->setCurrentWidget(ui.ConfigTab);
      form.SelectNode(node);
      form.ActionListUpdate();
      (user ? ui.DelUserAction : ui.DelGroupAction)->trigger();
    } else if (command == "move-user") {
      TConfTreeNode* node = find(kUserConfType, next());
      const std::string group = next();
      TConfTreeNode* target = group.empty() ? tree.ServerNode() : find(kGroupConfType, group);
      if (!node || !target) return 1;
      // As the view drops a dragged node onto another.
      std::unique_ptr<QMimeData> data(tree.mimeData({tree.IndexOf(node)}));
      const std::string user = node->text;
      const int targetKind = target->Kind();
      const std::string targetName = target->text;
      tree.dropMimeData(data.get(), Qt::MoveAction, -1, -1, tree.IndexOf(target));
      // The move runs once the drop has been handled.
      WaitFor([&] { return tree.DropsPendingForTesting() == 0; }, kWaitMs);
      Settle(form);
      const TConfTreeNode* moved = tree.FindNode(kUserConfType, user);
      const bool into = moved && moved->parent && moved->parent->Kind() == targetKind &&
                        (targetKind == kServerConfType || moved->parent->text == targetName);
      std::printf("moved: %d\n", into);
    } else if (command == "double-click") {
      // double-click server | double-click USER: as the mouse on its node
      const std::string name = next();
      TConfTreeNode* node = name == "server" ? tree.ServerNode() : find(kUserConfType, name);
      if (!node) return 1;
      ui.ControlPage->setCurrentWidget(ui.ConfigTab);
      form.SelectNode(node);
      emit ui.ConfigTree->doubleClicked(ShownIndex(form, node));
    } else if (command == "edit-user") {
      TConfTreeNode* node = find(kUserConfType, next());
      if (!node) return 1;
      ui.ControlPage->setCurrentWidget(ui.ConfigTab);
      form.SelectNode(node);
      form.ActionListUpdate();
      ui.UserSettingAction->trigger();
    } else if (command == "geometry") {
      const int x = std::stoi(next()), y = std::stoi(next()), w = std::stoi(next()), h = std::stoi(next());
      form.setWindowState(Qt::WindowNoState);
      form.move(x, y);
      form.resize(w, h);
      QApplication::processEvents();
    } else if (command == "resize") {
      // A new size from outside, the window's state left as it is (what a
      // display without a window manager does).
      const int w = std::stoi(next()), h = std::stoi(next());
      form.resize(w, h);
      QApplication::processEvents();
    } else if (command == "print-geometry") {
      QApplication::processEvents();
      std::printf("geometry: %d %d %d %d maximized %d\n", form.x(), form.y(), form.width(), form.height(),
                  form.isMaximized());
      std::printf("minimum: %d %d\n", form.minimumSizeHint().width(), form.minimumSizeHint().height());
    } else if (command == "close") {
      // As the window's close button, then the program's exit: the window
      // closes once the engine has stopped the server, as the options ask.
      form.close();
      WaitFor([&] { return !form.isVisible(); }, kWaitMs);
      if (!AppConf->SaveAppConf()) return 1;
      std::printf("closed: %d\n", !form.isVisible());
    } else if (command == "placeholders") {
      // Every caption the user can see: none may still be the form's own.
      auto report = [](const QString& where, const QString& text) {
        if (text.startsWith('#'))
          std::printf("placeholder: %s %s\n", where.toStdString().c_str(), text.toStdString().c_str());
      };
      report("title", form.windowTitle());
      for (QAction* action : form.findChildren<QAction*>()) report(action->objectName(), action->text());
      for (QMenu* menu : form.findChildren<QMenu*>()) report(menu->objectName(), menu->title());
      for (QLabel* label : form.findChildren<QLabel*>()) report(label->objectName(), label->text());
      for (QAbstractButton* button : form.findChildren<QAbstractButton*>())
        report(button->objectName(), button->text());
      for (QGroupBox* box : form.findChildren<QGroupBox*>()) report(box->objectName(), box->title());
      for (QLineEdit* edit : form.findChildren<QLineEdit*>()) report(edit->objectName(), edit->placeholderText());
      for (QTabWidget* tabs : form.findChildren<QTabWidget*>())
        for (int t = 0; t < tabs->count(); ++t) report(tabs->objectName(), tabs->tabText(t));
      for (QTreeView* view : form.findChildren<QTreeView*>()) {
        QAbstractItemModel* model = view->model();
        for (int c = 0; model && c < model->columnCount(); ++c)
          report(view->objectName(), model->headerData(c, Qt::Horizontal).toString());
      }
      std::printf("placeholders checked\n");
    } else if (command == "accelerators") {
      // Every menu of the window (the menu bar's, its popups and the tray's)
      // and every item in it: a letter marked in its caption, none marked
      // twice in one menu.
      std::vector<std::pair<QString, QList<QAction*>>> menus{{"MainMenu", form.menuBar()->actions()}};
      for (QMenu* menu : form.findChildren<QMenu*>()) menus.emplace_back(menu->objectName(), menu->actions());
      int items = 0;
      for (const auto& [menu, actions] : menus) {
        std::map<QString, QString> letters;
        for (QAction* action : actions) {
          if (action->isSeparator() || !action->isVisible()) continue;
          ++items;
          const QString text = action->text();
          const QString letter = QKeySequence::mnemonic(text).toString().toLower();
          if (letter.isEmpty()) {
            std::printf("missing: %s %s\n", menu.toStdString().c_str(), text.toStdString().c_str());
          } else if (letters.count(letter)) {
            std::printf("clash: %s %s %s | %s\n", menu.toStdString().c_str(), letter.toStdString().c_str(),
                        letters[letter].toStdString().c_str(), text.toStdString().c_str());
          } else {
            letters[letter] = text;
          }
        }
      }
      std::printf("accelerators: %zu menus %d items\n", menus.size(), items);
    } else if (command == "readability") {
      // Every shown caption of the statistics whole, and every column at
      // least as wide as its title.
      QApplication::processEvents();
      for (QLabel* label : form.findChildren<QLabel*>()) {
        const QString name = label->objectName();
        if (!label->isVisible() || !name.endsWith("Label")) continue;
        // A value is judged by the room it keeps for large numbers.
        const QSize need = name.endsWith("VLabel") ? label->minimumSizeHint().expandedTo(label->minimumSize())
                                                   : label->sizeHint();
        if (label->width() < need.width() || label->height() < need.height())
          std::printf("clipped: %s %dx%d of %dx%d\n", name.toStdString().c_str(), label->width(), label->height(),
                      need.width(), need.height());
        // Whole, yet cut by what holds it (a label scrolled out of sight
        // altogether is not cut: the scroll bar says there is more).
        const QRect shown = label->visibleRegion().boundingRect();
        if (!shown.isEmpty() && shown.width() < std::min(label->width(), need.width()))
          std::printf("cut: %s %d of %d\n", name.toStdString().c_str(), shown.width(), need.width());
      }
      for (QTreeView* view : form.findChildren<QTreeView*>()) {
        QHeaderView* header = view->header();
        if (view == ui.ConnTree || header->isHidden()) continue;
        for (int c = 0; c < header->count(); ++c) {
          if (!header->isSectionHidden(c) && header->sectionSize(c) < header->sectionSizeHint(c))
            std::printf("narrow: %s %d %d < %d\n", view->objectName().toStdString().c_str(), c, header->sectionSize(c),
                        header->sectionSizeHint(c));
        }
      }
      std::printf("readability checked\n");
    } else if (command == "help") {
      // F1, as the key does; a box that follows (the browser could not be
      // started) is waited for a few seconds.
      const int before = form.boxes;
      ui.HelpAction->trigger();
      WaitFor([&] { return form.boxes > before; }, 5000);
    } else if (command == "options-ok") {
      // The options dialog confirmed as it stands.
      ModalDriver confirm("TOptionsForm", [](QWidget& dialog) { static_cast<QDialog&>(dialog).accept(); });
      ui.OptionsAction->trigger();
      Settle(form);
      std::printf("options: %d\n", confirm.Acted());
    } else if (command == "status-tip") {
      // A hovered action's hint, as a tool button sends it.
      QStatusTipEvent tip(QString::fromStdString(next()));
      QApplication::sendEvent(ui.MainToolBar, &tip);
      QApplication::processEvents();
      std::printf("status: %d %d | %s\n", form.StatusPanel(0)->isVisible(), form.StatusPanel(1)->isVisible(),
                  form.StatusPanel(2)->text().toStdString().c_str());
    } else if (command == "quick-settings") {
      // quick-settings server | quick-settings USER: every row of the grid
      // shown whole, its key and its value.
      const std::string name = next();
      TConfTreeNode* node = name == "server" ? tree.ServerNode() : find(kUserConfType, name);
      if (!node) return 1;
      ui.ControlPage->setCurrentWidget(ui.ConfigTab);
      form.SelectNode(node);
      QApplication::processEvents();
      std::printf("label: %s\n", ui.QuickSettingLabel->text().toStdString().c_str());
      for (QTableWidget* grid : ui.QSEditorHost->findChildren<QTableWidget*>()) {
        if (!grid->isVisible()) continue;
        int whole = 0;
        for (int row = 0; row < grid->rowCount(); ++row) {
          const QString key = grid->item(row, 0)->text();
          QWidget* value = grid->cellWidget(row, 1);
          const bool shown = grid->viewport()->rect().contains(grid->visualRect(grid->model()->index(row, 1))) &&
                             grid->viewport()->rect().contains(grid->visualRect(grid->model()->index(row, 0)));
          const bool keyWhole = grid->columnWidth(0) >= grid->fontMetrics().horizontalAdvance(key);
          const bool valueWhole = value->width() >= value->sizeHint().width() ||
                                  (qobject_cast<QLineEdit*>(value) &&
                                   value->width() >= value->fontMetrics().horizontalAdvance(QString(10, '9')));
          if (shown && keyWhole && valueWhole)
            ++whole;
          else
            std::printf("cut: %s shown %d key %d value %d (%d of %d)\n", key.toStdString().c_str(), shown, keyWhole,
                        valueWhole, value->width(), value->sizeHint().width());
        }
        std::printf("quick: %d of %d whole\n", whole, grid->rowCount());
      }
    } else if (command == "wait-maximized") {
      // Until a window manager has maximised the window (bounded).
      WaitFor([&] { return form.isMaximized() && form.frameGeometry().size() == form.screen()->availableSize(); },
              kWaitMs);
      QApplication::processEvents();
      std::printf("maximized: %d %dx%d\n", form.isMaximized(), form.width(), form.height());
    } else if (command == "menu-shot") {
      // menu-shot MENU PNG: the menu (by object name) open, grabbed.
      const QString name = QString::fromStdString(next());
      const std::string path = next();
      auto* menu = form.findChild<QMenu*>(name);
      if (!menu) return 1;
      menu->popup(form.mapToGlobal(QPoint(20, 20)));
      QApplication::processEvents();
      const bool saved = menu->grab().save(QString::fromStdString(path));
      menu->hide();
      if (!saved) return 1;
    } else if (command == "wait-startup") {
      // Until the window's start-up step has run (bounded): it tells of
      // settings that could not be read.
      WaitFor([&] { return AppConf->SettingsNotice().empty(); }, kWaitMs);
      std::printf("started: %d\n", AppConf->SettingsNotice().empty());
    } else if (command == "wait-on-screen") {
      // Until the window's frame lies inside its screen's work area
      // (bounded): "frame: X Y W H area: X Y W H inside 0|1".
      auto inside = [&] {
        const QWindow* window = form.windowHandle();
        return window && window->isExposed() && form.screen()->availableGeometry().contains(form.frameGeometry());
      };
      const bool reached = WaitFor(inside, kWaitMs);
      const QRect frame = form.frameGeometry();
      const QRect area = form.screen()->availableGeometry();
      std::printf("frame: %d %d %d %d area: %d %d %d %d inside %d\n", frame.x(), frame.y(), frame.width(),
                  frame.height(), area.x(), area.y(), area.width(), area.height(), reached);
    } else if (command == "screenshot") {
      const std::string path = next();
      QApplication::processEvents();
      if (!form.grab().save(QString::fromStdString(path))) return 1;
    } else {
      std::fprintf(stderr, "main-window: unknown command %s\n", command.c_str());
      return 2;
    }
    std::fflush(stdout);
  }
  Settle(form);
  std::fflush(stdout);
  return 0;
}

}  // namespace

ZORA_ADMIN_SCENARIO(
    "main-window",
    "HOME SOCKET [tree|title|start|stop|rename-user OLD NEW|delete-user NAME|delete-group NAME|"
    "move-user NAME GROUP|edit-user NAME|find TEXT|find ^|find ~|geometry X Y W H|print-geometry|placeholders|close|help|options-ok|"
    "status-tip TEXT|quick-settings server|USER|wait-maximized|wait-on-screen|wait-startup|screenshot PNG]...",
    Run);

}  // namespace ZORASRV::admin_driver
