// Scenarios for screenshots of what a user sees on a real display (Xvfb
// with a window manager):
//   grab-screen PNG    the whole screen of $DISPLAY saved as PNG
//   cert-dialog HOME   the certificate dialog for the engine home HOME,
//                      shown until the process is ended ("shown" once it is)

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "admin/base/lang_table.h"
#include "admin/dialogs/dialog_factory.h"
#include "tests/e2e/admin_driver/scenario.h"

namespace ZORASRV::admin_driver {
namespace {

int GrabScreen(const std::vector<std::string>& args) {
  if (args.size() != 1) return 2;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr || !screen->grabWindow(0).save(QString::fromStdString(args[0]))) {
    std::fprintf(stderr, "grab-screen: %s not saved\n", args[0].c_str());
    return 1;
  }
  return 0;
}

int CertDialog(const std::vector<std::string>& args) {
  if (args.size() != 1) return 2;
  if (const char* source = std::getenv("ZORA_SOURCE_DIR")) LoadLanguage(std::string(source) + "/lang/lang.xml");
  std::unique_ptr<ICertDialog> dialog = Dialogs::NewCertDialog(nullptr, args[0]);
  if (!dialog) return 1;
  QTimer::singleShot(500, [] {
    std::printf("shown\n");
    std::fflush(stdout);
  });
  dialog->Run();
  return 0;
}

ZORA_ADMIN_SCENARIO("grab-screen", "PNG", GrabScreen);
ZORA_ADMIN_SCENARIO("cert-dialog", "HOME", CertDialog);

}  // namespace
}  // namespace ZORASRV::admin_driver
