// Scenario "accounts": the account dialogs driven through the main window
// against a running engine, as an administrator fills them in:
//
//   wizard NAME PASSWORD HOME UPLOAD(0|1)   new user wizard, no group
//   wizard-enter NAME HOME                  new user wizard: NAME typed, then
//                                           Enter on each step (HOME typed on
//                                           the home step), at most five
//                                           times; prints "wizard stays at
//                                           step N" and cancels it when it is
//                                           still open
//   new-group NAME                          new group dialog
//   new-user NAME PASSWORD HOME             new user dialog, no group
//   behind-user NAME HOME / behind-group NAME
//                                           the account added on the engine by
//                                           another administrator: the window's
//                                           tree does not know of it
//   in-tree NAME                            waits until the tree shows the
//                                           account NAME (user or group)
//   user-rights USER ENTRIES                user sheet, directory rights
//   group-rights GROUP ENTRIES              group sheet, directory rights
//       ENTRIES: "LETTERS,DIR" joined by '|', replacing the whole list
//   user-ip USER RULES / group-ip GROUP RULES
//                                           IP access rules, '|'-joined, replacing the list
//   user-vdir USER NAME REAL MAPPED         user sheet, one virtual directory added
//   user-vlink USER NAME DIR                user sheet, one virtual link added
//                                           (cancelled when the editor
//                                           refuses it)
//   user-limit USER CONNECTIONS             user sheet, General page
//   user-expiry-on USER                     user sheet, expiry switched on, OK
//   welcome USER FILE TEXT                  user sheet, message file editor;
//                                           "\n" in TEXT is a line break;
//                                           prints "peak memory: N KiB" after
//   shots USER GROUP                        every sheet page and dialog once,
//                                           cancelled, saved in $ZORA_SCREENSHOT_DIR
//
// Message boxes are answered with their default button and printed as
// "box: TEXT" (the main window's as "box: CAPTION | TEXT"; with
// $ZORA_SCREENSHOT_DIR set these are shown too, and saved there).

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QWizard>

#include <cstdio>
#include <fstream>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "admin/base/app_conf.h"
#include "admin/base/app_folders.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/text_util.h"
#include "admin/dialogs/DirAccessItemsFrm.h"
#include "admin/dialogs/GroupConfFrm.h"
#include "admin/dialogs/NewUserWizardDlg.h"
#include "admin/dialogs/OrderItemsFrm.h"
#include "admin/dialogs/UserConfFrm.h"
#include "admin/dialogs/dialogs_testing.h"
#include "admin/dialogs/ordered_list_editor.h"
#include "admin/dialogs/permission_letters.h"
#include "admin/dialogs/property_grid.h"
#include "admin/main/MainForm.h"
#include "admin/main/config_tree_model.h"
#include "admin/model/conf_data.h"
#include "admin/monitor/engine_client.h"
#include "tests/e2e/admin_driver/engine_attach.h"
#include "tests/e2e/admin_driver/modal_driver.h"
#include "tests/e2e/admin_driver/scenario.h"
#include "tests/e2e/model_driver/engine_link.h"
#include "ui_MainForm.h"

namespace ZORASRV::admin_driver {
namespace {

class TAccountsMainForm : public TMainForm {
 public:
  using TMainForm::TMainForm;
  int ShowMessageBox(TBoxKind kind, const std::string& caption, const std::string& text, int buttons) override {
    std::printf("box: %s | %s\n", caption.c_str(), text.c_str());
    std::fflush(stdout);
    // Taking pictures: the box itself is shown, for the drivers to answer
    // and save.
    if (!qEnvironmentVariable("ZORA_SCREENSHOT_DIR").isEmpty())
      return TMainForm::ShowMessageBox(kind, caption, text, buttons);
    for (int button : {kOk, kYes}) {
      if (buttons & button) return button;
    }
    return kOk;
  }
};

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The drivers of one command: each acts once on the window it names, in
// whatever order and nesting the windows come.
class TDrivers {
 public:
  void On(const char* window, std::function<void(QWidget&)> act) { drivers_.emplace_back(window, std::move(act)); }
  ~TDrivers() {
    for (const ModalDriver& driver : drivers_)
      for (const QString& text : driver.BoxTexts()) std::printf("box: %s\n", text.toUtf8().constData());
    std::fflush(stdout);
  }

 private:
  std::list<ModalDriver> drivers_;
};

void Press(QWidget& window, const char* button) { Named<QPushButton>(window, button).click(); }

// Replaces the list of the directory rights editor with |entries|, each
// typed into the fields and added as a user does.
void TypeRights(QWidget& window, const std::string& entries) {
  auto& editor = dynamic_cast<TDirAccessItemsForm&>(window);
  TOrderedListEditor& list = editor.ItemsEditor();
  while (!list.Items().empty()) {
    list.Choose(0);
    list.DeleteButtonForTesting()->click();
  }
  std::vector<std::string> lines;
  SplitString(entries, "|", lines);
  const char* boxes[] = {"ReadCheckBox", "WriteCheckBox", "DeleteCheckBox", "AppendCheckBox",
                         "ListCheckBox", "CreateCheckBox", "RemoveCheckBox", "InheritCheckBox"};
  for (const std::string& line : lines) {
    const TDirAccessEntry entry = SplitDirAccessEntry(line);
    const TPermSet perms = PermsOf(entry.letters);
    for (size_t i = 0; i < perms.size(); ++i) Named<QCheckBox>(window, boxes[i]).setChecked(perms[i]);
    Named<QLineEdit>(window, "DirEdit").setText(Q(entry.directory));
    list.Choose(-1);
    list.AddButtonForTesting()->click();
  }
  Press(window, "ButtonOK");
}

// Runs |action| as the menu, the tool bar or the tree's popup menu does:
// on the configuration page, when it is enabled; returns once what it
// asked the engine has come back (its sheets opened and closed meanwhile).
bool Trigger(TMainForm& form, QAction* action) {
  form.Form().ControlPage->setCurrentWidget(form.Form().ConfigTab);
  form.ActionListUpdate();
  if (!action->isEnabled()) {
    std::fprintf(stderr, "accounts: %s is disabled\n", action->objectName().toUtf8().constData());
    return false;
  }
  action->trigger();
  Settle(form);
  return true;
}

// Opens the sheet of the account |name| from the tree, as its settings
// item of the tree's popup menu does.
bool EditNode(TMainForm& form, int kind, const std::string& name) {
  TConfTreeNode* node = form.ConfigTree().FindNode(kind, name);
  if (!node) {
    std::fprintf(stderr, "accounts: no node %s\n", name.c_str());
    return false;
  }
  form.SelectNode(node);
  return Trigger(form, kind == kUserConfType ? form.Form().UserSettingAction : form.Form().GroupSettingAction);
}

void SaveShot(QWidget& window, const std::string& name) {
  const QString folder = qEnvironmentVariable("ZORA_SCREENSHOT_DIR");
  if (!folder.isEmpty()) window.grab().save(folder + "/" + Q(name) + ".png");
}

// Return pressed and let go in the field that has the focus in |window|,
// as a user presses Enter.
void PressEnter(QWidget& window) {
  QWidget* focus = window.focusWidget() != nullptr ? window.focusWidget() : &window;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(focus, &press);
  QApplication::sendEvent(focus, &release);
}

int Run(const std::vector<std::string>& args) {
  if (args.size() < 2) return 2;
  auto engine = AttachToEngine("accounts", args[0], args[1]);
  if (!engine) return 1;
  TAccountsMainForm form(std::move(engine));
  form.show();
  // The window has read the engine's configuration.
  Settle(form);

  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& command = args[i];
    auto next = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
    TDrivers drive;
    if (command == "wizard") {
      const std::string name = next(), password = next(), home = next(), upload = next();
      drive.On("NewUserWizardDlg", [=](QWidget& window) {
        auto& wizard = dynamic_cast<QWizard&>(window);
        Named<QLineEdit>(window, "NameEdit").setText(Q(name));
        wizard.button(QWizard::NextButton)->click();
        Named<QRadioButton>(window, "PasswordRadio").setChecked(true);
        Named<QLineEdit>(window, "PasswordEdit").setText(Q(password));
        wizard.button(QWizard::NextButton)->click();
        wizard.button(QWizard::NextButton)->click();  // copy nothing
        Named<QLineEdit>(window, "HomeDirEdit").setText(Q(home));
        Named<QCheckBox>(window, "UploadCheckBox").setChecked(upload == "1");
        wizard.button(QWizard::FinishButton)->click();
      });
      form.SelectNode(form.ConfigTree().ServerNode());
      if (!Trigger(form, form.Form().NewUserWizardAction)) return 1;
    } else if (command == "wizard-enter") {
      const std::string name = next(), home = next();
      drive.On("NewUserWizardDlg", [=](QWidget& window) {
        auto& wizard = dynamic_cast<TNewUserWizardDialog&>(window);
        Named<QLineEdit>(window, "NameEdit").setText(Q(name));
        for (int enter = 0; enter < 5 && wizard.isVisible(); ++enter) {
          if (wizard.currentId() == TNewUserWizardDialog::kHomeStep)
            Named<QLineEdit>(window, "HomeDirEdit").setText(Q(home));
          PressEnter(wizard);
          QApplication::processEvents();
        }
        if (!wizard.isVisible()) return;
        std::printf("wizard stays at step %d\n", wizard.currentId());
        std::fflush(stdout);
        wizard.reject();
      });
      form.SelectNode(form.ConfigTree().ServerNode());
      if (!Trigger(form, form.Form().NewUserWizardAction)) return 1;
    } else if (command == "new-group") {
      const std::string name = next();
      drive.On("NewGroupFrm", [=](QWidget& window) {
        Named<QLineEdit>(window, "NameEdit").setText(Q(name));
        Press(window, "ButtonOK");
      });
      if (!Trigger(form, form.Form().NewGroupAction)) return 1;
    } else if (command == "new-user") {
      const std::string name = next(), password = next(), home = next();
      drive.On("NewUserFrm", [=](QWidget& window) {
        Named<QLineEdit>(window, "NameEdit").setText(Q(name));
        Named<QLineEdit>(window, "PasswordEdit").setText(Q(password));
        Named<QLineEdit>(window, "HomedirEdit").setText(Q(home));
        Press(window, "ButtonOK");
      });
      form.SelectNode(form.ConfigTree().ServerNode());
      if (!Trigger(form, form.Form().NewUserAction)) return 1;
    } else if (command == "behind-user" || command == "behind-group") {
      const std::string name = next();
      // Another administrator's program, on a connection of its own.
      model_driver::TEngineLink other;
      std::string error;
      if (!other.Connect(args[1], error)) {
        std::fprintf(stderr, "accounts: %s\n", error.c_str());
        return 1;
      }
      bool added = false;
      if (command == "behind-user") {
        const std::string home = next();
        other.Server()->AddUser(name, "", "<user name=\"\"><enable>1</enable><homedir>" + home +
                                             "</homedir><password>{clear}other</password></user>",
                               added);
      } else {
        other.Server()->AddGroup(name, "<user name=\"\"></user>", added);
      }
      if (!added) {
        std::fprintf(stderr, "accounts: the engine did not add %s\n", name.c_str());
        return 1;
      }
    } else if (command == "in-tree") {
      const std::string name = next();
      const bool shown = WaitFor(
          [&] {
            return form.ConfigTree().FindNode(kUserConfType, name) || form.ConfigTree().FindNode(kGroupConfType, name);
          },
          15000);
      if (!shown) {
        std::fprintf(stderr, "accounts: the tree does not show %s\n", name.c_str());
        return 1;
      }
    } else if (command == "user-rights" || command == "group-rights") {
      const bool user = command == "user-rights";
      const std::string name = next(), entries = next();
      drive.On(user ? "UserConfFrm" : "GroupConfFrm", [=](QWidget& window) {
        if (user)
          dynamic_cast<TUserConfForm&>(window).ListPagesForTesting().EditDirAccess();
        else
          dynamic_cast<TGroupConfForm&>(window).ListPagesForTesting().EditDirAccess();
        Press(window, "ButtonOK");
      });
      drive.On("DirAccessItemsFrm", [=](QWidget& window) { TypeRights(window, entries); });
      if (!EditNode(form, user ? kUserConfType : kGroupConfType, name)) return 1;
    } else if (command == "user-ip" || command == "group-ip") {
      const bool user = command == "user-ip";
      const std::string name = next(), rules = next();
      drive.On(user ? "UserConfFrm" : "GroupConfFrm", [=](QWidget& window) {
        if (user)
          dynamic_cast<TUserConfForm&>(window).ListPagesForTesting().EditIpRules();
        else
          dynamic_cast<TGroupConfForm&>(window).ListPagesForTesting().EditIpRules();
        Press(window, "ButtonOK");
      });
      drive.On("OrderItemsFrm", [=](QWidget& window) {
        auto& editor = dynamic_cast<TOrderItemsForm&>(window);
        TOrderedListEditor& list = *editor.Editor();
        while (!list.Items().empty()) {
          list.Choose(0);
          list.DeleteButtonForTesting()->click();
        }
        std::vector<std::string> lines;
        SplitString(rules, "|", lines);
        for (const std::string& rule : lines) {
          editor.ItemEdit()->setText(Q(rule));
          list.Choose(-1);
          list.AddButtonForTesting()->click();
        }
        Press(window, "ButtonOK");
      });
      if (!EditNode(form, user ? kUserConfType : kGroupConfType, name)) return 1;
    } else if (command == "user-vdir") {
      const std::string name = next(), vname = next(), real = next(), mapped = next();
      drive.On("UserConfFrm", [=](QWidget& window) {
        dynamic_cast<TUserConfForm&>(window).ListPagesForTesting().EditVdirs();
        Press(window, "ButtonOK");
      });
      drive.On("VdirItemsFrm", [=](QWidget& window) {
        Named<QLineEdit>(window, "VdirNameEdit").setText(Q(vname));
        Named<QLineEdit>(window, "RealPathEdit").setText(Q(real));
        Named<QLineEdit>(window, "MapPathEdit").setText(Q(mapped));
        Named<QCheckBox>(window, "VisibleCheckBox").setChecked(true);
        Named<TOrderedListEditor>(window, "ItemsEditor").AddButtonForTesting()->click();
        Press(window, "ButtonOK");
      });
      if (!EditNode(form, kUserConfType, name)) return 1;
    } else if (command == "user-vlink") {
      const std::string name = next(), lname = next(), dir = next();
      drive.On("UserConfFrm", [=](QWidget& window) {
        dynamic_cast<TUserConfForm&>(window).ListPagesForTesting().EditVlinks();
        Press(window, "ButtonOK");
      });
      drive.On("VlinkItemsFrm", [=](QWidget& window) {
        Named<QLineEdit>(window, "LinkNameEdit").setText(Q(lname));
        Named<QLineEdit>(window, "DirEdit").setText(Q(dir));
        Named<TOrderedListEditor>(window, "ItemsEditor").AddButtonForTesting()->click();
        Press(window, "ButtonOK");
        // A link the editor refused keeps it open: the user gives up.
        if (window.isVisible()) Press(window, "ButtonCancel");
      });
      if (!EditNode(form, kUserConfType, name)) return 1;
    } else if (command == "user-limit") {
      const std::string name = next(), connections = next();
      drive.On("UserConfFrm", [=](QWidget& window) {
        auto& sheet = dynamic_cast<TUserConfForm&>(window);
        TPropertyGrid* grid = sheet.Grid(TUserConfForm::kGeneralPage);
        auto* edit = qobject_cast<QLineEdit*>(grid->Editor(TUserConfForm::kMaxConnsRow));
        edit->setText(Q(connections));
        edit->setModified(true);
        emit edit->editingFinished();
        Press(window, "ButtonOK");
      });
      if (!EditNode(form, kUserConfType, name)) return 1;
    } else if (command == "user-expiry-on") {
      const std::string name = next();
      drive.On("UserConfFrm", [=](QWidget& window) {
        auto& sheet = dynamic_cast<TUserConfForm&>(window);
        sheet.ShowPage(TUserConfForm::kAutoDeletePage);
        testing::Choose(*sheet.Grid(TUserConfForm::kAutoDeletePage), TUserConfForm::kAutoDeleteEnableRow,
                        LangStr[kLangYes].text);
        Press(window, "ButtonOK");
      });
      if (!EditNode(form, kUserConfType, name)) return 1;
    } else if (command == "welcome") {
      const std::string name = next(), file = next();
      std::string text = next();
      ReplaceAll(text, "\\n", "\n");
      drive.On("UserConfFrm", [=](QWidget& window) {
        auto& sheet = dynamic_cast<TUserConfForm&>(window);
        TPropertyGrid* grid = sheet.Grid(TUserConfForm::kGeneralPage);
        grid->SetValue(TUserConfForm::kWelcomeRow, file);
        sheet.EditWelcomeFile();
        Press(window, "ButtonOK");
      });
      drive.On("MacroFileFrm", [=](QWidget& window) {
        Named<QPlainTextEdit>(window, "MacroFileMemo").setPlainText(Q(text));
        Press(window, "ButtonOK");
      });
      if (!EditNode(form, kUserConfType, name)) return 1;
      std::printf("peak memory: %ld KiB\n", PeakMemoryKiB());
    } else if (command == "shots") {
      const std::string user = next(), group = next();
      drive.On("UserConfFrm", [=](QWidget& window) {
        auto& sheet = dynamic_cast<TUserConfForm&>(window);
        for (int page = 0; page < TUserConfForm::kPageCount; ++page) {
          sheet.ShowPage(page);
          QApplication::processEvents();
          SaveShot(window, "UserConfFrm-" + std::to_string(page));
        }
        sheet.EditPassword();
        sheet.ListPagesForTesting().EditDirAccess();
        sheet.ListPagesForTesting().EditVdirs();
        sheet.ListPagesForTesting().EditVlinks();
        sheet.EditWelcomeFile();
        sheet.EditExpiry();
        Press(window, "ButtonCancel");
      });
      for (const char* window : {"UserAuthDlg", "DirAccessItemsFrm", "VdirItemsFrm", "VlinkItemsFrm",
                                 "MacroFileFrm", "TimeSelectFrm"}) {
        drive.On(window, [=](QWidget& w) {
          SaveShot(w, window);
          Press(w, "ButtonCancel");
        });
      }
      if (!EditNode(form, kUserConfType, user)) return 1;
      TDrivers more;
      more.On("GroupConfFrm", [](QWidget& window) {
        auto& sheet = dynamic_cast<TGroupConfForm&>(window);
        for (int page = 0; page < TGroupConfForm::kPageCount; ++page) {
          sheet.ShowPage(page);
          QApplication::processEvents();
          SaveShot(window, "GroupConfFrm-" + std::to_string(page));
        }
        Press(window, "ButtonCancel");
      });
      more.On("NewUserFrm", [](QWidget& w) {
        SaveShot(w, "NewUserFrm");
        Press(w, "ButtonCancel");
      });
      more.On("NewGroupFrm", [](QWidget& w) {
        SaveShot(w, "NewGroupFrm");
        Press(w, "ButtonCancel");
      });
      more.On("NewUserWizardDlg", [](QWidget& w) {
        auto& wizard = dynamic_cast<QWizard&>(w);
        Named<QLineEdit>(w, "NameEdit").setText("newcomer");
        for (int page = 0; page < 4; ++page) {
          QApplication::processEvents();
          SaveShot(w, "NewUserWizardDlg-" + std::to_string(page));
          if (page == 2) Named<QLineEdit>(w, "HomeDirEdit").setText("/srv/ftp/newcomer");
          wizard.button(QWizard::NextButton)->click();
        }
        wizard.reject();
      });
      if (!EditNode(form, kGroupConfType, group)) return 1;
      for (QAction* action : {form.Form().NewUserAction, form.Form().NewGroupAction, form.Form().NewUserWizardAction})
        if (!Trigger(form, action)) return 1;
    } else {
      std::fprintf(stderr, "accounts: unknown command %s\n", command.c_str());
      return 2;
    }
    std::printf("done: %s\n", command.c_str());
    std::fflush(stdout);
  }
  return 0;
}

ZORA_ADMIN_SCENARIO("accounts", "ADMIN_HOME SOCKET COMMAND...", Run);

}  // namespace
}  // namespace ZORASRV::admin_driver
