#include "tests/e2e/admin_driver/engine_attach.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

#include "admin/base/app_conf.h"
#include "admin/base/app_folders.h"

namespace ZORASRV::admin_driver {

std::unique_ptr<TEngineClient> AttachToEngine(const std::string& scenario, const std::string& home,
                                              const std::string& socket) {
  SetHomeFolder(home);
  GetAppConf();
  AppConf->LoadAppConf();
  AppConf->firstrun = false;
  auto engine = std::make_unique<TEngineClient>();
  std::string error;
  if (!engine->ConnectSocket(socket, error)) {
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

}  // namespace ZORASRV::admin_driver
