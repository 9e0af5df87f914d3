// Scenario "main-dialogs": the options, about and certificate dialogs of
// the main window as a user sees them, saved as PNG files for a visual
// check: OUTDIR/options-general.png, options-hint.png, about.png and
// certificate.png (the certificate of an engine home of HOME/engine, none
// there).

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "admin/base/app_conf.h"
#include "admin/base/app_folders.h"
#include "admin/dialogs/CertFrm.h"
#include "admin/main/AboutDlg.h"
#include "admin/main/OptionsFrm.h"
#include "tests/e2e/admin_driver/scenario.h"

namespace ZORASRV::admin_driver {
namespace {

bool Shoot(QWidget& dialog, const std::string& path) {
  dialog.show();
  QApplication::processEvents();
  const bool saved = dialog.grab().save(QString::fromStdString(path));
  std::printf("%s %dx%d\n", path.c_str(), dialog.width(), dialog.height());
  return saved;
}

int Run(const std::vector<std::string>& args) {
  if (args.size() != 2) return 2;
  SetHomeFolder(args[0]);
  GetAppConf();
  AppConf->LoadAppConf();
  const std::string out = args[1] + "/";
  TOptionsForm options(nullptr);
  if (!Shoot(options, out + "options-general.png")) return 1;
  options.ShowPage(1);
  if (!Shoot(options, out + "options-hint.png")) return 1;
  TAboutDialog about(nullptr);
  if (!Shoot(about, out + "about.png")) return 1;
  TCertForm certificate(nullptr, args[0] + "/engine");
  if (!Shoot(certificate, out + "certificate.png")) return 1;
  return 0;
}

}  // namespace

ZORA_ADMIN_SCENARIO("main-dialogs", "HOME OUTDIR", Run);

}  // namespace ZORASRV::admin_driver
