// make-cert: the certificate dialog made for an engine's home folder, filled
// in and confirmed as an administrator would; prints the hint it opened
// with ("hint: TEXT", line breaks as blanks) and the boxes it showed.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>

#include "admin/base/lang_table.h"
#include "admin/dialogs/dialog_factory.h"
#include "tests/e2e/admin_driver/modal_driver.h"
#include "tests/e2e/admin_driver/scenario.h"

namespace ZORASRV::admin_driver {
namespace {

int MakeCert(const std::vector<std::string>& args) {
  if (args.size() != 4) return 2;
  const std::string& home = args[0];
  const std::string& bits = args[1];
  const std::string& commonName = args[2];
  const std::string& organization = args[3];
  if (const char* source = std::getenv("ZORA_SOURCE_DIR")) LoadLanguage(std::string(source) + "/lang/lang.xml");

  ModalDriver driver("CertFrm", [&](QWidget& form) {
    std::printf("hint: %s\n", Named<QLabel>(form, "HintText").text().replace('\n', ' ').toUtf8().constData());
    auto& keyLength = Named<QComboBox>(form, "KeyLengthCombo");
    keyLength.setCurrentIndex(keyLength.findText(QString::fromStdString(bits)));
    Named<QLineEdit>(form, "CommonNameEdit").setText(QString::fromStdString(commonName));
    Named<QLineEdit>(form, "OrganizationEdit").setText(QString::fromStdString(organization));
    Named<QPushButton>(form, "ButtonOk").click();
  });
  std::unique_ptr<ICertDialog> dialog = Dialogs::NewCertDialog(nullptr, home);
  if (!dialog) {
    std::fprintf(stderr, "make-cert: no certificate dialog in this build\n");
    return 1;
  }
  dialog->Run();
  for (const QString& text : driver.BoxTexts()) std::printf("box: %s\n", text.toUtf8().constData());
  if (!driver.Acted()) {
    std::fprintf(stderr, "make-cert: the dialog never showed\n");
    return 1;
  }
  return 0;
}

ZORA_ADMIN_SCENARIO("make-cert", "HOME BITS COMMON_NAME ORGANIZATION", MakeCert);

}  // namespace
}  // namespace ZORASRV::admin_driver
