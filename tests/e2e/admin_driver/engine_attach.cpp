/*
 * Helpers shared by the main-window scenarios. AttachToEngine loads the home folder's settings and
 * attaches a client to an engine. ShownIndex and ShownNode map between configuration tree nodes
 * and rows of the tree view, through the view's proxy model when there is one. Two kinds of
 * waiting are offered: WaitFor and Settle spin a nested event loop until a predicate holds or the
 * limit passes. AnswerWhen instead polls from a timer on whatever loop runs, returns at once and
 * reports through a callback.
 */
#include "tests/e2e/admin_driver/engine_attach.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <string>
#include <functional>
#include <memory>
#include <optional>

#include "admin/base/app_conf.h"
#include "admin/base/app_folders.h"
#include "admin/main/config_tree_model.h"
#include "ui_MainForm.h"
#include "platform/service/registration.h"

namespace ZORASRV::admin_driver {

std::unique_ptr<TEngineClient> AttachToEngine(const std::string& scenario, const std::string& home,
                                              const std::string& socket) {
  // The home folder is set before the settings are loaded, so they are read from |home|.
  SetHomeFolder(home);
  GetAppConf();
  AppConf->LoadAppConf();
  AppConf->SetFirstRun(false);
  auto engine = std::make_unique<TEngineClient>();
  std::string error;
  const std::optional<platform::service::Registration> registration =
      socket.ends_with(".json") ? platform::service::ReadRegistration(socket) : std::nullopt;
  // A socket path ending in ".json" is read as a registration file; an unreadable one fails here
  // rather than being tried as a raw socket.
  if (socket.ends_with(".json") && !registration) {
    std::fprintf(stderr, "%s: no registration in %s\n", scenario.c_str(), socket.c_str());
    return nullptr;
  }
  if (registration ? !engine->Connect(*registration, error) : !engine->ConnectSocket(socket, error)) {
    std::fprintf(stderr, "%s: %s\n", scenario.c_str(), error.c_str());
    return nullptr;
  }
  return engine;
}

QModelIndex ShownIndex(TMainForm& form, const TConfTreeNode* node) {
  auto* shown = qobject_cast<QAbstractProxyModel*>(form.Form().ConfigTree->model());
  const QModelIndex index = form.ConfigTree().IndexOf(node);
  // Without a proxy, the view's model is the tree model itself, so the source index is used
  // unchanged.
  return shown ? shown->mapFromSource(index) : index;
}

long PeakMemoryKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  // -1 when the status file is missing or has no VmHWM line.
  return -1;
}

void TypeKey(QWidget& widget, int key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(&widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(&widget, &release);
}

TConfTreeNode* ShownNode(TMainForm& form, const QModelIndex& index) {
  auto* shown = qobject_cast<QAbstractProxyModel*>(form.Form().ConfigTree->model());
  return form.ConfigTree().NodeOf(shown ? shown->mapToSource(index) : index);
}

bool WaitFor(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) return false;
    // The limit is checked between passes, each handling events for at most 50 ms.
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

bool Settle(TMainForm& form, int limitMs) {
  return WaitFor(
      [&] {
        return form.EditsUnderWayForTesting() == 0 && form.Engine().SettledForTesting() &&
               !form.TreeReadingForTesting();
      },
      limitMs);
}

void AnswerWhen(std::function<bool()> done, int limitMs, std::function<void(bool)> answer) {
  // Parented to the application so it outlives the caller's frame. It polls every 20 ms.
  auto* check = new QTimer(QCoreApplication::instance());
  auto spent = std::make_shared<QElapsedTimer>();
  spent->start();
  check->setInterval(20);
  QObject::connect(check, &QTimer::timeout, [check, spent, limitMs, done = std::move(done), answer = std::move(answer)] {
    const bool reached = done();
    // The timer is stopped before |answer| runs, so a loop inside |answer| cannot fire it again
    // and answer twice.
    if (!reached && spent->elapsed() <= limitMs) return;
    check->stop();
    check->deleteLater();
    answer(reached);
  });
  check->start();
}

}  // namespace ZORASRV::admin_driver
