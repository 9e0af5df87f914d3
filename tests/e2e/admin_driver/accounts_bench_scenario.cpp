// Scenario "accounts-bench": the main window against an engine that holds a
// large site, timed as its administrator meets it (bench/accounts_scale_program.py):
//
//   zora_admin_driver accounts-bench HOME SOCKET NODES FIND USER REPORT.json
//
// From the start of the link to the engine: when the window is on the screen
// and its event loop turns (open), and when the configuration tree holds
// NODES nodes (filled); the longest the GUI thread went without turning its
// loop between the two (a 20 ms probe timer's longest gap), and the most processor
// time the thread itself spent within one gap (its own work, apart from
// waiting for a processor on a busy machine); the peak resident
// memory once filled; the find, typing FIND a key at a time and erasing it
// again, each keystroke timed until the tree has painted what it shows;
// the sheet of the user USER opened from the tree and saved with OK, three
// times (open: from the action until the sheet is shown; save: from OK
// until the engine has answered the change). Writes the figures as JSON.

#include <QAction>
#include <QLabel>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "admin/base/app_conf.h"
#include "admin/dialogs/UserConfFrm.h"
#include "admin/dialogs/property_grid.h"
#include "admin/main/MainForm.h"
#include "admin/main/config_tree_model.h"
#include "admin/model/conf_data.h"
#include "admin/monitor/engine_client.h"
#include "tests/e2e/admin_driver/engine_attach.h"
#include "tests/e2e/admin_driver/scenario.h"
#include "ui_MainForm.h"

namespace ZORASRV::admin_driver {
namespace {

constexpr int kProbeMs = 20;
constexpr int kWaitMs = 300000;
constexpr int kSheetRounds = 3;

class TBenchForm : public TMainForm {
 public:
  using TMainForm::TMainForm;
  int ShowMessageBox(TBoxKind, const std::string& caption, const std::string& text, int buttons) override {
    boxes.push_back(caption + " | " + text);
    for (int button : {kOk, kYes}) {
      if (buttons & button) return button;
    }
    return kOk;
  }
  std::vector<std::string> boxes;
};

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Max(const std::vector<double>& values) {
  return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

// Rows the view shows, depth first through expanded nodes.
int ShownRows(QTreeView& view) {
  QAbstractItemModel* model = view.model();
  int rows = 0;
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
    for (int row = 0; row < model->rowCount(parent); ++row) {
      const QModelIndex index = model->index(row, 0, parent);
      ++rows;
      if (view.isExpanded(index)) walk(index);
    }
  };
  walk(QModelIndex());
  return rows;
}

int Run(const std::vector<std::string>& args) {
  if (args.size() < 6) return 2;
  const size_t nodes = std::stoul(args[2]);
  const std::string find = args[3];
  const std::string sheetUser = args[4];
  nlohmann::json report;

  QElapsedTimer clock;
  clock.start();
  // The probe counts from before the link is made: a loop that does not
  // turn shows as a long gap whenever it happens.
  double longestGap = 0;
  double mostWork = 0;
  qint64 lastTick = clock.nsecsElapsed();
  double lastCpu = ThreadCpuMs();
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(kProbeMs);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    const double cpu = ThreadCpuMs();
    longestGap = std::max(longestGap, (now - lastTick) / 1e6);
    mostWork = std::max(mostWork, cpu - lastCpu);
    lastTick = now;
    lastCpu = cpu;
  });
  probe.start();

  auto engine = AttachToEngine("accounts-bench", args[0], args[1]);
  if (!engine) return 1;
  AppConf->SetStopServerOnExit(false);
  TBenchForm form(std::move(engine));
  form.resize(1000, 700);
  form.ShowOnceSetUp();
  Ui::TMainForm& ui = form.Form();
  ui.ControlPage->setCurrentWidget(ui.ConfigTab);
  TConfigTreeModel& tree = form.ConfigTree();

  // Open: shown, exposed, and the loop has turned once after.
  if (!WaitFor([&] { return form.isVisible() && form.windowHandle() && form.windowHandle()->isExposed(); },
               kWaitMs)) {
    std::fprintf(stderr, "accounts-bench: the window never showed\n");
    return 1;
  }
  bool turned = false;
  QTimer::singleShot(0, [&] { turned = true; });
  WaitFor([&] { return turned; }, kWaitMs);
  report["window_open_s"] = clock.elapsed() / 1000.0;
  report["tree_nodes_at_open"] = tree.NodeCount();
  // From here the window is on the screen: what holds it now, the user
  // meets.
  report["longest_stall_before_open_ms"] = longestGap;
  longestGap = 0;
  mostWork = 0;
  if (!WaitFor([&] { return tree.NodeCount() >= nodes; }, kWaitMs)) {
    // What the window told meanwhile, in its status bar and its boxes.
    const QLabel* hint = form.StatusPanel(2);
    std::fprintf(stderr, "accounts-bench: the tree holds %zu nodes, not %zu; the status bar says \"%s\"\n",
                 tree.NodeCount(), nodes, hint ? hint->text().toStdString().c_str() : "");
    for (const std::string& box : form.boxes) std::fprintf(stderr, "accounts-bench: box: %s\n", box.c_str());
    return 1;
  }
  report["tree_filled_s"] = clock.elapsed() / 1000.0;
  Settle(form);
  report["longest_stall_while_filling_ms"] = longestGap;
  report["most_gui_work_in_a_stall_ms"] = mostWork;
  report["peak_rss_mib"] = PeakMemoryKiB() / 1024.0;

  // The find, a key at a time, then erased a key at a time.
  if (auto* edit = form.findChild<QLineEdit*>(QStringLiteral("ConfigFindEdit"))) {
    edit->setFocus();
    std::vector<double> typing;
    std::vector<double> erasing;
    QTreeView& view = *ui.ConfigTree;
    auto timed = [&](int key, const QString& text) {
      QElapsedTimer keystroke;
      keystroke.start();
      TypeKey(*edit, key, text);
      // What the user sees: the tree painted anew.
      view.viewport()->repaint();
      return keystroke.nsecsElapsed() / 1e6;
    };
    for (char c : find) typing.push_back(timed(c, QString(QChar(c))));
    report["find_rows_shown"] = ShownRows(view);
    for (size_t i = 0; i < find.size(); ++i) erasing.push_back(timed(Qt::Key_Backspace, QString()));
    report["find_keystroke_median_ms"] = Median(typing);
    report["find_keystroke_max_ms"] = std::max(Max(typing), Max(erasing));
    report["find_erase_median_ms"] = Median(erasing);
    report["find_rows_after_erasing"] = ShownRows(view);
  } else {
    report["find_keystroke_median_ms"] = nullptr;
  }
  Settle(form);

  // The sheet: opened from the tree, one setting changed, OK.
  std::vector<double> opens;
  std::vector<double> saves;
  for (int round = 0; round < kSheetRounds; ++round) {
    TConfTreeNode* node = tree.FindNode(kUserConfType, sheetUser);
    if (!node) {
      std::fprintf(stderr, "accounts-bench: no user %s\n", sheetUser.c_str());
      return 1;
    }
    form.SelectNode(node);
    form.ActionListUpdate();
    QElapsedTimer sheetClock;
    bool shown = false;
    qint64 okAt = 0;
    // Caught as it shows, not by polling: the figure is the sheet's own.
    struct TShowWatch : QObject {
      std::function<void(QWidget&)> onShown;
      bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("UserConfFrm") && onShown) {
          auto* window = static_cast<QWidget*>(watched);
          auto shown = std::exchange(onShown, nullptr);
          QTimer::singleShot(0, window, [window, shown] { shown(*window); });
        }
        return false;
      }
    } watch;
    watch.onShown = [&](QWidget& window) {
      shown = true;
      opens.push_back(sheetClock.nsecsElapsed() / 1e6);
      auto& sheet = dynamic_cast<TUserConfForm&>(window);
      auto* limit = qobject_cast<QLineEdit*>(sheet.Grid(TUserConfForm::kGeneralPage)->Editor(TUserConfForm::kMaxConnsRow));
      limit->setText(QString::number(10 + round));
      limit->setModified(true);
      emit limit->editingFinished();
      okAt = sheetClock.nsecsElapsed();
      window.findChild<QPushButton*>(QStringLiteral("ButtonOK"))->click();
    };
    qApp->installEventFilter(&watch);
    sheetClock.start();
    ui.UserSettingAction->trigger();
    const bool done = WaitFor([&] { return shown && form.EditsUnderWayForTesting() == 0; }, kWaitMs);
    qApp->removeEventFilter(&watch);
    if (!done) {
      std::fprintf(stderr, "accounts-bench: the sheet of %s did not open and close\n", sheetUser.c_str());
      return 1;
    }
    saves.push_back((sheetClock.nsecsElapsed() - okAt) / 1e6);
    Settle(form);
  }
  report["sheet_open_median_ms"] = Median(opens);
  report["sheet_open_max_ms"] = Max(opens);
  report["sheet_save_median_ms"] = Median(saves);
  report["sheet_save_max_ms"] = Max(saves);
  report["boxes"] = form.boxes;
  report["peak_rss_end_mib"] = PeakMemoryKiB() / 1024.0;

  std::ofstream(args[5]) << report.dump(2) << "\n";
  form.close();
  return 0;
}

ZORA_ADMIN_SCENARIO("accounts-bench", "HOME SOCKET NODES FIND USER REPORT.json", Run);

}  // namespace
}  // namespace ZORASRV::admin_driver
