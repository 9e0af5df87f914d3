// Escape in every dialog, sheet and wizard of the program: it takes back
// the one-line field being edited; with nothing being edited it closes a dialog in
// which nothing was changed, and asks first in one that was (escape_key.h).
// One Escape had closed the event editor with a command line being typed,
// the list editors, the certificate maker and a sheet with a new password.

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWizard>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "admin/base/app_conf.h"
#include "admin/base/lang_names.h"
#include "admin/dialogs/AccountSheetFrm.h"
#include "admin/dialogs/BoundItemsFrm.h"
#include "admin/dialogs/CertFrm.h"
#include "admin/dialogs/DirAccessItemsFrm.h"
#include "admin/dialogs/GroupConfFrm.h"
#include "admin/dialogs/MacroFileFrm.h"
#include "admin/dialogs/NewGroupFrm.h"
#include "admin/dialogs/NewUserFrm.h"
#include "admin/dialogs/NewUserWizardDlg.h"
#include "admin/dialogs/OrderItemsFrm.h"
#include "admin/dialogs/ServerConfFrm.h"
#include "admin/dialogs/ServerConfStepDlg.h"
#include "admin/dialogs/ServerEventFrm.h"
#include "admin/dialogs/TimeSelectFrm.h"
#include "admin/dialogs/UserAuthDlg.h"
#include "admin/dialogs/UserConfFrm.h"
#include "admin/dialogs/VdirItemsFrm.h"
#include "admin/dialogs/VlinkItemsFrm.h"
#include "admin/dialogs/account_dialogs_testing.h"
#include "admin/dialogs/keys_testing.h"
#include "admin/dialogs/modal_runner.h"
#include "admin/dialogs/ordered_list_editor.h"
#include "admin/dialogs/vdir_entry.h"
#include "admin/main/AboutDlg.h"
#include "admin/main/OptionsFrm.h"
#include "admin/model/model_testing.h"
#include "admin/model/server_conf.h"
#include "admin/model/server_event_conf.h"
#include "admin/model/user_conf.h"
#include "tests/support/temp_dir.h"

namespace ZORASRV {
namespace {

using testing::ShowActive;

QString ValueOf(QWidget* field) {
  if (auto* edit = qobject_cast<QLineEdit*>(field)) return edit->text();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) return plain->toPlainText();
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(field)) return spin->text();
  return {};
}

// Types as a user does: text into a line or text field, the next value
// into a date or time field.
void Type(QWidget* field) {
  field->setFocus();
  QApplication::processEvents();
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(field)) {
    // Down when Up cannot step on (the hour 23 has no next).
    const QString before = spin->text();
    QTest::keyClick(field, Qt::Key_Up);
    if (spin->text() == before) QTest::keyClick(field, Qt::Key_Down);
  } else {
    QTest::keyClicks(field, "17");
  }
}

void PressEscape() {
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  QTest::keyClick(focus, Qt::Key_Escape);
  QApplication::processEvents();
}

class DialogsEscapeTest : public ::testing::Test, public testing::TTestLanguage {
 protected:
  DialogsEscapeTest() {
    GetAppConf();
    server.port = "21";
    server.maxconnections = "0";
    user.name = "bob";
    user.homedir = home.path();
    user.password = "{clear}old";
    group.name = "staff";
  }
  ~DialogsEscapeTest() override { FreeAppConf(); }

  testing::FakeEngine engine;
  testing::ScriptedDialogs dialogs;
  TServerConf server{engine, dialogs};
  TUserConf user{engine, dialogs};
  TGroupConf group{engine, dialogs};
  TServerEventConf events{engine, dialogs};
  zora_testing::TempDir home;
};

// A list editor with one item, the change its deletion.
template <typename Form>
std::unique_ptr<QDialog> WithOneItem(std::unique_ptr<Form> form, const std::string& item) {
  form->SetItems({item});
  return form;
}

void DeleteTheItem(QDialog& dialog) {
  TOrderedListEditor* editor = dialog.findChild<TOrderedListEditor*>();
  editor->Choose(0);
  editor->Delete();
}

// The focus away from the field, as a click elsewhere moves it (the dialog
// the user works in again after one it opened).
void FocusAway(QDialog& dialog) {
  dialog.activateWindow();
  QApplication::setActiveWindow(&dialog);
  if (qobject_cast<QWizard*>(&dialog) != nullptr) {
    // A wizard's buttons take no focus: Tab leaves the field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  } else {
    dialog.findChild<QPushButton*>("ButtonCancel", Qt::FindChildrenRecursively)->setFocus();
  }
  QApplication::processEvents();
}

TEST_F(DialogsEscapeTest, EveryDialogTakesBackAFieldClosesWhenUnchangedAndAsksWhenChanged) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<QDialog>()> make;
    // A field the user types in; null for a dialog without one.
    std::function<QWidget*(QDialog&)> field;
    // A change made and left; null: |field| typed in and left.
    std::function<void(QDialog&)> change;
  };
  auto named = [](const char* name) { return [name](QDialog& d) { return d.findChild<QWidget*>(name); }; };
  auto gridRow = [](auto* form, int page, int row) -> QWidget* { return form->Grid(page)->Editor(row); };
  const Case cases[] = {
      {"server dialog",
       [this] {
         auto form = std::make_unique<TServerConfForm>();
         form->LoadFromServer(server);
         return std::unique_ptr<QDialog>(std::move(form));
       },
       [&](QDialog& d) {
         return gridRow(static_cast<TServerConfForm*>(&d), TServerConfForm::kGeneralPage,
                        TServerConfForm::kMaxConnsRow);
       },
       nullptr},
      {"server wizard",
       [this] {
         auto wizard = std::make_unique<TServerConfStepDialog>();
         wizard->LoadServerSetting(server);
         return std::unique_ptr<QDialog>(std::move(wizard));
       },
       [](QDialog& d) -> QWidget* { return static_cast<TServerConfStepDialog&>(d).PortEdit(); }, nullptr},
      {"user sheet",
       [this] {
         auto sheet = std::make_unique<TUserConfForm>(nullptr);
         sheet->LoadFromUser(user);
         return std::unique_ptr<QDialog>(std::move(sheet));
       },
       [&](QDialog& d) {
         return gridRow(static_cast<TUserConfForm*>(&d), TUserConfForm::kGeneralPage, TUserConfForm::kMaxConnsRow);
       },
       nullptr},
      // A new password shows in no field: a second Escape had dropped it.
      {"user sheet, new password",
       [this] {
         auto sheet = std::make_unique<TUserConfForm>(nullptr);
         sheet->LoadFromUser(user);
         return std::unique_ptr<QDialog>(std::move(sheet));
       },
       nullptr,
       [](QDialog& d) {
         TModalScript play([](QDialog& dialog) {
           auto& auth = dynamic_cast<TUserAuthDialog&>(dialog);
           auth.show();
           auth.findChild<QLineEdit*>("PasswordEdit1")->setText("n3w");
           auth.findChild<QLineEdit*>("PasswordEdit2")->setText("n3w");
           auth.findChild<QPushButton*>("ButtonOK")->click();
           return auth.result();
         });
         static_cast<TUserConfForm&>(d).EditPassword();
       }},
      // Lists only: its virtual links listed otherwise.
      {"group sheet",
       [this] {
         auto sheet = std::make_unique<TGroupConfForm>(nullptr);
         sheet->LoadFromGroup(group);
         return std::unique_ptr<QDialog>(std::move(sheet));
       },
       nullptr,
       [](QDialog& d) {
         auto* grid = d.findChild<TPropertyGrid*>("VlinkListEditor");
         testing::Choose(*grid, 1, testing::L(grid->Value(1) == testing::L(kLangYes) ? kLangNo : kLangYes));
       }},
      {"rule list",
       [] {
         auto form = std::make_unique<TOrderItemsForm>();
         form->Setup("Rules", "", TOrderItemsForm::ValidateIpRule);
         return WithOneItem(std::move(form), "+127.0.0.1");
       },
       [](QDialog& d) -> QWidget* { return static_cast<TOrderItemsForm&>(d).ItemEdit(); }, DeleteTheItem},
      {"traffic items", [] { return WithOneItem(std::make_unique<TBoundItemsForm>(), "100,60,/srv"); },
       [](QDialog& d) -> QWidget* { return static_cast<TBoundItemsForm&>(d).DirEdit(); }, DeleteTheItem},
      {"directory rights", [] { return WithOneItem(std::make_unique<TDirAccessItemsForm>(nullptr), "RL,/srv"); },
       named("DirEdit"), DeleteTheItem},
      {"virtual directories",
       [] { return WithOneItem(std::make_unique<TVdirItemsForm>(nullptr), VdirEntryText("pub", "/srv", "/pub", true, false)); },
       named("VdirNameEdit"), DeleteTheItem},
      {"virtual links", [] { return WithOneItem(std::make_unique<TVlinkItemsForm>(nullptr), "pub,/srv/pub"); },
       named("LinkNameEdit"), DeleteTheItem},
      {"event actions",
       [this] {
         auto form = std::make_unique<TServerEventForm>();
         form->LoadEvents(events);
         return std::unique_ptr<QDialog>(std::move(form));
       },
       [](QDialog& d) -> QWidget* { return static_cast<TServerEventForm&>(d).CmdEdit(); },
       // A line typed for one event, then another event chosen.
       [](QDialog& d) {
         auto& form = static_cast<TServerEventForm&>(d);
         Type(form.CmdEdit());
         form.ChooseEvent(1);
       }},
      {"certificate", [this] { return std::make_unique<TCertForm>(nullptr, home.path()); }, named("CommonNameEdit"),
       nullptr},
      // A text area's lines are never taken back without the question.
      {"message file", [] { return std::make_unique<TMacroFileForm>(nullptr); }, named("FileEdit"),
       [](QDialog& d) { Type(d.findChild<QWidget*>("MacroFileMemo")); }},
      {"password", [] { return std::make_unique<TUserAuthDialog>(nullptr); }, named("PasswordEdit1"), nullptr},
      {"time", [] { return std::make_unique<TTimeSelectForm>(nullptr); }, named("TimePicker"), nullptr},
      {"new user", [] { return std::make_unique<TNewUserForm>(nullptr); }, named("NameEdit"), nullptr},
      {"new group", [] { return std::make_unique<TNewGroupForm>(nullptr); }, named("NameEdit"), nullptr},
      {"new user wizard", [] { return std::make_unique<TNewUserWizardDialog>(nullptr); }, named("NameEdit"), nullptr},
      {"options",
       [] {
         auto options = std::make_unique<TOptionsForm>(nullptr);
         options->ShowPage(1);
         return std::unique_ptr<QDialog>(std::move(options));
       },
       nullptr, [](QDialog& d) { Type(d.findChild<QWidget*>("PopHintMemo")); }},
      {"about", [] { return std::make_unique<TAboutDialog>(nullptr); }, nullptr, nullptr},
  };
  TMessageBoxRecorder boxes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.boxes.clear();
    std::unique_ptr<QDialog> dialog = c.make();
    ShowActive(*dialog);
    QWidget* field = c.field ? c.field(*dialog) : nullptr;
    if (field) {
      // Being edited: taken back, the dialog stays.
      const QString before = ValueOf(field);
      Type(field);
      ASSERT_NE(ValueOf(field), before);
      PressEscape();
      EXPECT_EQ(ValueOf(field), before);
      EXPECT_TRUE(dialog->isVisible());
    }
    // Nothing changed: closed, nothing asked.
    PressEscape();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(boxes.boxes.empty());
    if (!field && !c.change) continue;

    // Changed: asked first; Cancel stays, OK closes.
    dialog = c.make();
    ShowActive(*dialog);
    field = c.field ? c.field(*dialog) : nullptr;
    if (c.change) {
      c.change(*dialog);
    } else {
      Type(field);
    }
    FocusAway(*dialog);
    boxes.answer = false;
    PressEscape();
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(testing::BoxTexts(boxes), std::vector<std::string>{testing::L(kLangCloseThisWindowLoseChanges)});
    EXPECT_EQ(boxes.boxes[0].buttons, TBoxButtons::kOkCancel);
    boxes.answer = true;
    PressEscape();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
  }
}

// The modal dialog the next call opens over |over|, cancelled as the user
// does once it shows (its Cancel button); counted in |cancelled|.
void CancelNextModal(QDialog& over, int& cancelled) {
  QTimer::singleShot(0, &over, [&over, &cancelled] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == &over) return CancelNextModal(over, cancelled);
    auto* cancel = modal->findChild<QPushButton*>("ButtonCancel");
    ASSERT_NE(cancel, nullptr) << modal->objectName().toStdString();
    cancel->click();
    ++cancelled;
  });
}

// Escape asked "Close this window and lose the changes made in it?" after
// a page was only looked at, or an item editor only opened and cancelled;
// in the welcome file's text area it took back what was typed without a
// question. Escape asks exactly when what the dialog would save differs
// from what it showed, and never discards typing without asking.
TEST_F(DialogsEscapeTest, EscapeAsksOnlyWhenSomethingWouldBeSavedAndNeverDropsATextArea) {
  struct Case {
    std::string name;
    std::function<std::unique_ptr<QDialog>()> make;
    // What the user does; nothing the dialog would save changes.
    std::function<void(QDialog&)> look;
    int editors = 0;  // item editors it opens and cancels
  };
  using Make = std::function<std::unique_ptr<QDialog>()>;
  const Make serverDialog = [this] {
    auto form = std::make_unique<TServerConfForm>();
    form->LoadFromServer(server);
    return std::unique_ptr<QDialog>(std::move(form));
  };
  const Make userSheet = [this] {
    auto sheet = std::make_unique<TUserConfForm>(nullptr);
    sheet->LoadFromUser(user);
    return std::unique_ptr<QDialog>(std::move(sheet));
  };
  const Make groupSheet = [this] {
    auto sheet = std::make_unique<TGroupConfForm>(nullptr);
    sheet->LoadFromGroup(group);
    return std::unique_ptr<QDialog>(std::move(sheet));
  };
  std::vector<Case> cases;
  int cancelled = 0;
  for (int page = 0; page < TServerConfForm::kPageCount; ++page)
    cases.push_back({"server dialog, page " + std::to_string(page) + " shown", serverDialog,
                     [page](QDialog& d) { static_cast<TServerConfForm&>(d).ShowPage(page); }});
  for (int page = 0; page < TUserConfForm::kPageCount; ++page)
    cases.push_back({"user sheet, page " + std::to_string(page) + " shown", userSheet,
                     [page](QDialog& d) { static_cast<TUserConfForm&>(d).ShowPage(page); }});
  for (int page = 0; page < TGroupConfForm::kPageCount; ++page)
    cases.push_back({"group sheet, page " + std::to_string(page) + " shown", groupSheet,
                     [page](QDialog& d) { static_cast<TGroupConfForm&>(d).ShowPage(page); }});
  cases.push_back({"options, tray hint page shown", [] { return std::make_unique<TOptionsForm>(nullptr); },
                   [](QDialog& d) { static_cast<TOptionsForm&>(d).ShowPage(1); }});
  // Each item editor: the dialog, and what opens the editor (which is then
  // cancelled).
  using Open = std::function<void(QDialog&)>;
  const auto server = [](void (TServerConfForm::*edit)()) -> Open {
    return [edit](QDialog& d) { (static_cast<TServerConfForm&>(d).*edit)(); };
  };
  const auto user = [](void (TUserConfForm::*edit)()) -> Open {
    return [edit](QDialog& d) { (static_cast<TUserConfForm&>(d).*edit)(); };
  };
  const auto list = [](void (TAccountListPages::*edit)()) -> Open {
    return [edit](QDialog& d) { (static_cast<TAccountSheet&>(d).ListPagesForTesting().*edit)(); };
  };
  const std::vector<std::tuple<std::string, Make, Open>> editors = {
      {"server dialog, rules", serverDialog, server(&TServerConfForm::EditIpRules)},
      {"server dialog, free files", serverDialog, server(&TServerConfForm::EditFreeFiles)},
      {"server dialog, file log rules", serverDialog, server(&TServerConfForm::EditFileLogIps)},
      {"server dialog, screen log rules", serverDialog, server(&TServerConfForm::EditScreenLogIps)},
      {"server dialog, outbound", serverDialog, server(&TServerConfForm::EditOutboundList)},
      {"server dialog, inbound", serverDialog, server(&TServerConfForm::EditInboundList)},
      {"server dialog, welcome file", serverDialog, server(&TServerConfForm::EditWelcomeFile)},
      {"user sheet, password", userSheet, user(&TUserConfForm::EditPassword)},
      {"user sheet, welcome file", userSheet, user(&TUserConfForm::EditWelcomeFile)},
      {"user sheet, expiry", userSheet, user(&TUserConfForm::EditExpiry)},
      {"user sheet, rights", userSheet, list(&TAccountListPages::EditDirAccess)},
      {"user sheet, rules", userSheet, list(&TAccountListPages::EditIpRules)},
      {"user sheet, virtual directories", userSheet, list(&TAccountListPages::EditVdirs)},
      {"user sheet, virtual links", userSheet, list(&TAccountListPages::EditVlinks)},
      {"user sheet, upload patterns", userSheet, list(&TAccountListPages::EditUploadRules)},
      {"group sheet, rights", groupSheet, list(&TAccountListPages::EditDirAccess)},
      {"group sheet, rules", groupSheet, list(&TAccountListPages::EditIpRules)},
      {"group sheet, virtual directories", groupSheet, list(&TAccountListPages::EditVdirs)},
      {"group sheet, virtual links", groupSheet, list(&TAccountListPages::EditVlinks)},
      {"group sheet, upload patterns", groupSheet, list(&TAccountListPages::EditUploadRules)},
  };
  for (const auto& [name, make, open] : editors) {
    cases.push_back({name + " editor cancelled", make,
                     [open, &cancelled](QDialog& d) {
                       CancelNextModal(d, cancelled);
                       open(d);
                     },
                     1});
  }
  TMessageBoxRecorder boxes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.boxes.clear();
    std::unique_ptr<QDialog> dialog = c.make();
    ShowActive(*dialog);
    cancelled = 0;
    c.look(*dialog);
    EXPECT_EQ(cancelled, c.editors);
    FocusAway(*dialog);
    PressEscape();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(testing::BoxTexts(boxes).empty());
  }

  // Typed in a text area: Escape asks; Cancel keeps the text, and so does
  // a second Escape answered so; Ctrl+Z then takes back the typing.
  const std::vector<std::pair<const char*, std::function<std::unique_ptr<QDialog>()>>> areas = {
      {"message file", [] { return std::make_unique<TMacroFileForm>(nullptr); }},
      {"options",
       [] {
         auto options = std::make_unique<TOptionsForm>(nullptr);
         options->ShowPage(1);
         return std::unique_ptr<QDialog>(std::move(options));
       }},
  };
  for (const auto& [name, make] : areas) {
    SCOPED_TRACE(name);
    boxes.boxes.clear();
    std::unique_ptr<QDialog> dialog = make();
    ShowActive(*dialog);
    auto* area = dialog->findChild<QPlainTextEdit*>();
    ASSERT_NE(area, nullptr);
    const QString before = area->toPlainText();
    area->setFocus();
    QApplication::processEvents();
    QTest::keyClicks(area, "line one");
    QTest::keyClick(area, Qt::Key_Return);
    QTest::keyClicks(area, "line two");
    const QString typed = area->toPlainText();
    boxes.answer = false;
    PressEscape();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(area->toPlainText(), typed);
    ASSERT_EQ(testing::BoxTexts(boxes), std::vector<std::string>{testing::L(kLangCloseThisWindowLoseChanges)});
    area->setFocus();
    QTest::keyClick(area, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(area->toPlainText(), typed);
    while (area->document()->isUndoAvailable()) area->undo();
    EXPECT_EQ(area->toPlainText(), before);
    boxes.answer = true;
  }
}

}  // namespace
}  // namespace ZORASRV
