// typed-words DIR: what the dialogs say of a text they refuse, and the
// question of an empty password, on a real display (Xvfb with a window
// manager), each grabbed with the whole screen to DIR/NAME.png:
//
//   password-past-bound         a 1025-character password pasted: the word
//                               at the field
//   password-control-character  a tab pasted into a password
//   announced-address-refused   "host name.example" as the address
//                               announced to clients
//   anti-hammer-page            the page and its hint
//   brake-refused               OK with a brake on and a block of 0 s
//   link-name-slash             a virtual link named "my/docs"
//   link-name-dots              a virtual link named ".."
//   name-too-long               a new user's name the login line cannot carry
//   empty-password-question     the wizard's question, Cancel its default
//   home-too-long               a home holding a name above 255 bytes
//   text-area-escape            Escape after typing in the welcome file's text
//
// No engine is needed: the dialogs are made alone, with the shipped
// language ($ZORA_SOURCE_DIR/lang/lang.xml).

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QKeyEvent>
#include <QTimer>
#include <QWizard>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/dialogs/MacroFileFrm.h"
#include "admin/dialogs/NewUserFrm.h"
#include "admin/dialogs/NewUserWizardDlg.h"
#include "admin/dialogs/ServerConfFrm.h"
#include "admin/dialogs/UserAuthDlg.h"
#include "admin/dialogs/VlinkItemsFrm.h"
#include "admin/dialogs/ordered_list_editor.h"
#include "admin/dialogs/property_grid.h"
#include "tests/e2e/admin_driver/scenario.h"

namespace ZORASRV::admin_driver {
namespace {

using F = TServerConfForm;

std::string g_folder;

// Lets the window manager place and the program paint for |ms|.
void Settle(int ms = 900) {
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 50);
}

void Shoot(const char* name) {
  const QString path = QString::fromStdString(g_folder + "/" + name + ".png");
  if (!QGuiApplication::primaryScreen()->grabWindow(0).save(path))
    std::fprintf(stderr, "typed-words: %s not saved\n", name);
  std::printf("shot %s\n", name);
  std::fflush(stdout);
}

void ShowActive(QWidget& window) {
  window.show();
  window.raise();
  window.activateWindow();
  Settle();
}

// The next message box, once it shows, grabbed as |name| and answered with
// its default button, as Enter does.
void ShootNextBox(const char* name) {
  QTimer::singleShot(100, [name] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return ShootNextBox(name);
    Settle();
    Shoot(name);
    if (QPushButton* button = box->defaultButton()) {
      button->click();
    } else {
      box->reject();
    }
  });
}

// Types |text| into a grid row as a user does and leaves it.
void TypeIntoRow(TPropertyGrid& grid, int row, const QString& text) {
  QWidget* editor = grid.Editor(row);
  QLineEdit* edit = qobject_cast<QLineEdit*>(editor);
  if (auto* combo = qobject_cast<QComboBox*>(editor)) edit = combo->lineEdit();
  editor->setFocus();
  edit->selectAll();
  edit->insert(text);
  emit edit->editingFinished();
}

void PasswordWords() {
  TUserAuthDialog dialog(nullptr);
  ShowActive(dialog);
  auto* field = dialog.findChild<QLineEdit*>("PasswordEdit1");
  field->setFocus();
  field->insert(QString(1025, QLatin1Char('p')));
  Settle();
  Shoot("password-past-bound");
  field->insert(QStringLiteral("a\tb"));
  Settle();
  Shoot("password-control-character");
}

void ServerDialogWords() {
  TServerConfForm form;
  ShowActive(form);
  form.ShowPage(F::kPassivePage);
  Settle(300);
  ShootNextBox("announced-address-refused");
  TypeIntoRow(*form.Grid(F::kPassivePage), F::kOutIpRow, QStringLiteral("host name.example"));
  form.ShowPage(F::kAntiHammerPage);
  Settle();
  Shoot("anti-hammer-page");
  TypeIntoRow(*form.Grid(F::kAntiHammerPage), F::kConnectionsRow, QStringLiteral("5"));
  ShootNextBox("brake-refused");
  form.findChild<QPushButton*>("ButtonOK")->click();
}

void LinkWords() {
  TVlinkItemsForm form(nullptr);
  form.SetAllowedDirs({"/"});
  ShowActive(form);
  for (const auto& [name, shot] : {std::pair{"my/docs", "link-name-slash"}, std::pair{"..", "link-name-dots"}}) {
    form.findChild<QLineEdit*>("LinkNameEdit")->setText(QString::fromUtf8(name));
    form.findChild<QLineEdit*>("DirEdit")->setText(QStringLiteral("/srv/docs"));
    ShootNextBox(shot);
    form.ItemsEditor().Add();
  }
}

void NewUserWords() {
  TNewUserForm form(nullptr);
  form.SetUserNames({});
  ShowActive(form);
  form.findChild<QLineEdit*>("NameEdit")->setText(QString(4090, QLatin1Char('n')));
  ShootNextBox("name-too-long");
  form.findChild<QPushButton*>("ButtonOK")->click();
  form.hide();

  TNewUserWizardDialog wizard(nullptr);
  wizard.SetUserNames({});
  ShowActive(wizard);
  wizard.findChild<QLineEdit*>("NameEdit")->setText(QStringLiteral("c"));
  wizard.next();
  Settle(300);
  ShootNextBox("empty-password-question");
  wizard.next();
  wizard.findChild<QLineEdit*>("PasswordEdit")->setText(QStringLiteral("S3cret-pass"));
  wizard.next();
  wizard.next();
  wizard.findChild<QLineEdit*>("HomeDirEdit")->setText(QStringLiteral("/srv/") + QString(256, QLatin1Char('n')));
  ShootNextBox("home-too-long");
  wizard.button(QWizard::FinishButton)->click();
}

void TextAreaWords() {
  TMacroFileForm form(nullptr);
  form.setWindowTitle(QString::fromStdString(LangStr[kLangWelcomeFile_263].text));
  ShowActive(form);
  auto* area = form.findChild<QPlainTextEdit*>("MacroFileMemo");
  area->setFocus();
  area->insertPlainText(QStringLiteral("Welcome, $(USER).\nSecond line typed."));
  Settle(300);
  QTimer::singleShot(100, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    Settle();
    Shoot("text-area-escape");
    box->reject();  // Cancel: the lines stay
  });
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(area, &escape);
}

int TypedWords(const std::vector<std::string>& args) {
  if (args.size() != 1) return 2;
  g_folder = args[0];
  if (const char* source = std::getenv("ZORA_SOURCE_DIR")) LoadLanguage(std::string(source) + "/lang/lang.xml");
  PasswordWords();
  ServerDialogWords();
  LinkWords();
  NewUserWords();
  TextAreaWords();
  return 0;
}

ZORA_ADMIN_SCENARIO("typed-words", "DIR", TypedWords);

}  // namespace
}  // namespace ZORASRV::admin_driver
