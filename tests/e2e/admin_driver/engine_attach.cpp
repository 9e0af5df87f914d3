#include "tests/e2e/admin_driver/engine_attach.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "admin/base/app_conf.h"
#include "admin/base/app_folders.h"
#include "platform/service/registration.h"

namespace ZORASRV::admin_driver {

std::unique_ptr<TEngineClient> AttachToEngine(const std::string& scenario, const std::string& home,
                                              const std::string& socket) {
  SetHomeFolder(home);
  GetAppConf();
  AppConf->LoadAppConf();
  AppConf->SetFirstRun(false);
  auto engine = std::make_unique<TEngineClient>();
  std::string error;
  const std::optional<platform::service::Registration> registration =
      socket.ends_with(".json") ? platform::service::ReadRegistration(socket) : std::nullopt;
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

bool WaitFor(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) return false;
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
  auto* check = new QTimer(QCoreApplication::instance());
  auto spent = std::make_shared<QElapsedTimer>();
  spent->start();
  check->setInterval(20);
  QObject::connect(check, &QTimer::timeout, [check, spent, limitMs, done = std::move(done), answer = std::move(answer)] {
    const bool reached = done();
    if (!reached && spent->elapsed() <= limitMs) return;
    check->stop();
    check->deleteLater();
    answer(reached);
  });
  check->start();
}

}  // namespace ZORASRV::admin_driver
