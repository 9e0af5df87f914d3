// Scenario "escape-question": the event editor as the program shows it, a
// command line typed for one event and another event chosen, then Escape:
// the question whether to lose the changes stays on the screen, for a
// screenshot. Prints "asking" as Escape is pressed.
//
//   zora_admin_driver escape-question HOME

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

#include "admin/base/app_conf.h"
#include "admin/base/app_folders.h"
#include "admin/dialogs/ServerEventFrm.h"
#include "tests/e2e/admin_driver/scenario.h"

namespace ZORASRV::admin_driver {
namespace {

int Run(const std::vector<std::string>& args) {
  if (args.size() != 1) return 2;
  SetHomeFolder(args[0]);
  GetAppConf();
  AppConf->LoadAppConf();
  TServerEventForm form;
  form.show();
  QApplication::processEvents();
  form.CmdEdit()->setFocus();
  form.CmdEdit()->setText(QStringLiteral("/usr/local/bin/notify-upload $(USER) $(FILE)"));
  form.ChooseEvent(1);
  form.CmdEdit()->setFocus();
  QTimer::singleShot(500, &form, [&form] {
    std::printf("asking\n");
    std::fflush(stdout);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(form.CmdEdit(), &escape);
    std::printf("answered\n");
  });
  form.exec();
  return 0;
}

}  // namespace

ZORA_ADMIN_SCENARIO("escape-question", "HOME", Run);

}  // namespace ZORASRV::admin_driver
