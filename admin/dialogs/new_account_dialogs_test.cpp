// The new user dialog, the new group dialog and the new user wizard: their
// checks refuse with nothing handed on, and their results.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "admin/base/lang_names.h"
#include "admin/base/text_util.h"
#include "admin/dialogs/NewGroupFrm.h"
#include "admin/dialogs/NewUserFrm.h"
#include "admin/dialogs/NewUserWizardDlg.h"
#include "admin/dialogs/UserAuthDlg.h"
#include "admin/dialogs/UserConfFrm.h"
#include "admin/dialogs/account_dialogs_testing.h"
#include "admin/dialogs/keys_testing.h"
#include "admin/dialogs/new_account_check.h"
#include "admin/dialogs/pick_list.h"
#include "admin/dialogs/path_rows.h"
#include "admin/model/model_testing.h"
#include "admin/model/user_conf.h"
#include "ui_NewGroupFrm.h"
#include "ui_NewUserFrm.h"
#include "ui_NewUserWizardDlg.h"
#include "ui_UserAuthDlg.h"

namespace ZORASRV {
namespace {

using testing::L;
using Lines = std::vector<std::string>;

TEST(NewAccountCheckTest, NamesAreComparedWithoutCaseAndSortedSo) {
  EXPECT_TRUE(NameTaken({"Bob", "anonymous"}, "bob"));
  EXPECT_FALSE(NameTaken({"Bob"}, "bobby"));
  EXPECT_EQ(SortedNames({"carol", "Bob", "alice", "Dave"}), (Lines{"alice", "Bob", "carol", "Dave"}));
  // Names with letters beyond ASCII came first, before "alice".
  EXPECT_EQ(SortedNames({"ülrich", "Ölaf", "alice", "émile", "zed", "Émile"}),
            (Lines{"alice", "zed", "émile", "Émile", "Ölaf", "ülrich"}));
  EXPECT_EQ(CheckNewUserName("", {}), 207u);
  EXPECT_EQ(CheckNewUserName("ALICE", {"alice"}), 208u);
  EXPECT_EQ(CheckNewGroupName("", {}), 194u);
  EXPECT_EQ(CheckNewGroupName("Staff", {"staff"}), 195u);
  // The engine refuses such a name; the dialogs say so before it drops it.
  EXPECT_EQ(CheckNewUserName("a\tb", {}), kLangNameCannotHoldControlCharacter);
  EXPECT_EQ(CheckNewGroupName("crew\r\n", {}), kLangNameCannotHoldControlCharacter);
  EXPECT_EQ(CheckNewAccountAuth(TAuthKind::kDomainAccount, "  "), 211u);
  EXPECT_EQ(CheckNewAccountAuth(TAuthKind::kLocalAccount, ""), 0u);
  // The engine drops the blanks that start a PASS argument: such a
  // password would lock the account out.
  for (std::string_view refused : {" pw", "pw ", "\tpw", " "}) {
    EXPECT_EQ(CheckNewAccountAuth(TAuthKind::kPassword, "", refused), 468u) << refused;
  }
  EXPECT_EQ(CheckNewAccountAuth(TAuthKind::kPassword, "", "p w"), 0u);
  EXPECT_EQ(CheckNewAccountAuth(TAuthKind::kPassword, "", ""), 0u);
  EXPECT_EQ(CheckNewAccountAuth(TAuthKind::kLocalAccount, "", " x"), 0u);  // no password is kept
}

// The new user dialog and wizard took a home holding a name above 255
// bytes, which the user sheet refuses: the account could never log in.
// One judge of a home (HomeFolderRefusal) refuses it wherever it is typed.
TEST(NewAccountCheckTest, AHomeIsJudgedAsTheUserSheetJudgesIt) {
  testing::TTestLanguage language;
  const std::string longName(256, 'n');
  EXPECT_EQ(CheckNewUserHome("", ""), L(209));
  EXPECT_EQ(CheckNewUserHome("", "/srv/a*"), InvalidPathErrorText());
  EXPECT_EQ(CheckNewUserHome("", "/srv/" + longName), L(kLangPathTooLongSystemEach));
  EXPECT_EQ(CheckNewUserHome("", "/srv/" + longName.substr(1)), std::nullopt);
  EXPECT_EQ(CheckNewUserHome("bob", ""), std::nullopt);  // the copy brings its home
  for (const std::string& home : {"/srv/" + longName, std::string("/srv/a\u202E")}) {
    std::string typed = home;
    EXPECT_EQ(CheckNewUserHome("", home), HomeFolderRefusal(typed)) << home;
  }
}

// A relative home ("ftp") was saved without a word, and then the engine
// refused every login of the account: the new user dialog and wizard
// (CheckNewUserHome) and the user sheet's row refuse it where it is typed,
// with the engine's reason.
TEST(NewAccountCheckTest, ARelativeHomeIsRefusedWhereverItIsTyped) {
  testing::TTestLanguage language;
  for (const char* home : {"ftp", "./ftp", "~/ftp"})
    EXPECT_EQ(CheckNewUserHome("", home), L(kLangDirectoryFullPathBeginningWith_496)) << home;
  EXPECT_EQ(CheckNewUserHome("", "/srv/ftp"), std::nullopt);

  TMessageBoxRecorder boxes;
  testing::FakeEngine engine;
  testing::ScriptedDialogs dialogs;
  TUserConf user(engine, dialogs);
  user.homedir = "/srv/ftp";
  TUserConfForm sheet(nullptr);
  sheet.LoadFromUser(user);
  EXPECT_EQ(testing::TypeInto(*sheet.Grid(TUserConfForm::kGeneralPage), TUserConfForm::kHomeDirRow, "ftp"),
            "/srv/ftp");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_NE(boxes.boxes[0].text.find(L(kLangDirectoryFullPathBeginningWith_496)), std::string::npos);
}

class NewUserFormTest : public ::testing::Test, public testing::TTestLanguage {
 protected:
  Ui::NewUserFrm& ui() { return form.Form(); }
  void Open(const Lines& names) {
    form.SetUserNames(names);
    form.show();
  }
  void Fill(const char* name, const char* home) {
    ui().NameEdit->setText(name);
    ui().HomedirEdit->setText(home);
  }
  TNewUserForm form{nullptr};
};

TEST_F(NewUserFormTest, StartsWithReadListInheritAndSortedCopyChoices) {
  Open({"carol", "Anonymous", "bob"});
  EXPECT_EQ(FromQ(form.windowTitle()), L(kLangNewUser_196));
  EXPECT_EQ(form.PermsText(), "RLI");
  EXPECT_TRUE(ui().PasswordRadio->isChecked());
  EXPECT_FALSE(ui().NTDomainEdit->isEnabled());
  EXPECT_FALSE(ui().AnonymousCheckBox->isEnabled());  // "Anonymous" exists already
  ASSERT_EQ(ui().CopySettingComboBox->count(), 4);
  EXPECT_EQ(FromQ(ui().CopySettingComboBox->itemText(0)), L(kLangNoUser));
  EXPECT_EQ(ui().CopySettingComboBox->itemText(1), "Anonymous");
  EXPECT_EQ(ui().CopySettingComboBox->itemText(3), "carol");
}

TEST_F(NewUserFormTest, EachRefusalShowsItsMessageAndHandsNothingOn) {
  TMessageBoxRecorder boxes;
  Open({"bob"});
  auto ok = [&] { ui().ButtonOK->click(); };
  Fill("  ", "/srv/x");
  ok();
  Fill("BOB", "/srv/x");
  ok();
  Fill("amy", "/srv/x");
  ui().NTDomainRadio->setChecked(true);
  ok();
  ui().PasswordRadio->setChecked(true);
  Fill("amy", "   ");
  ok();
  Fill("amy", "/srv/x?");
  ok();
  Fill("amy", "/srv/x");
  for (QCheckBox* box : {ui().ReadCheckBox, ui().ListCheckBox, ui().InheritCheckBox}) box->setChecked(false);
  ok();
  EXPECT_EQ(testing::BoxTexts(boxes),
            (Lines{L(kLangEnterNameUser), L(kLangUserWithThisNameExists), L(kLangEnterNameDomain_211),
                   L(kLangEnterHomeDirectoryUser), InvalidPathErrorText(), L(kLangGiveUserAtLeastOne)}));
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.result(), 0);
  EXPECT_EQ(form.Result().name, "");
}

TEST_F(NewUserFormTest, PasswordKeepsInnerBlanksAndRightsFollowTheBoxes) {
  TMessageBoxRecorder boxes;
  Open({});
  Fill(" amy ", " /srv/amy ");
  ui().PasswordEdit->setText(" pw ");
  ui().ButtonOK->click();
  EXPECT_EQ(testing::BoxTexts(boxes), (Lines{L(kLangPasswordCannotBeginEndWith)}));
  EXPECT_EQ(form.result(), 0);
  ui().PasswordEdit->setText("p w");
  for (QCheckBox* box : {ui().WriteCheckBox, ui().DeleteCheckBox, ui().AppendCheckBox, ui().CreateCheckBox,
                         ui().RemoveCheckBox})
    box->setChecked(true);
  ui().ButtonOK->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  const TNewUserInfo info = form.Result();
  EXPECT_EQ(info.name, "amy");
  EXPECT_EQ(info.authText, "{clear}p w");
  EXPECT_EQ(info.homeDir, "/srv/amy");
  EXPECT_EQ(info.homeAccess, "RWDALMVI,$(HOME)");
  EXPECT_EQ(info.copyFrom, "");
}

TEST_F(NewUserFormTest, CopyingAUserNeedsNoHomeAndGivesNone) {
  Open({"bob"});
  ui().CopySettingComboBox->setCurrentIndex(1);
  emit ui().CopySettingComboBox->activated(1);
  EXPECT_FALSE(ui().HomedirEdit->isEnabled());
  EXPECT_FALSE(ui().ReadCheckBox->isEnabled());
  for (QCheckBox* box : {ui().ReadCheckBox, ui().ListCheckBox, ui().InheritCheckBox}) box->setChecked(false);
  ui().NameEdit->setText("amy");
  ui().NTDomainRadio->setChecked(true);
  ui().NTDomainEdit->setText(" corp ");
  ui().ButtonOK->click();
  const TNewUserInfo info = form.Result();
  EXPECT_EQ(info.copyFrom, "bob");
  EXPECT_EQ(info.authText, "{NTAuth}corp");
  EXPECT_EQ(info.homeDir, "");
  EXPECT_EQ(info.homeAccess, "");
}

TEST_F(NewUserFormTest, AnonymousBoxFillsAndLocksTheName) {
  Open({});
  ui().AnonymousCheckBox->click();
  EXPECT_EQ(ui().NameEdit->text(), "anonymous");
  EXPECT_FALSE(ui().NameEdit->isEnabled());
  ui().AnonymousCheckBox->click();
  EXPECT_EQ(ui().NameEdit->text(), "");
  EXPECT_TRUE(ui().NameEdit->isEnabled());
}

class NewGroupFormTest : public ::testing::Test, public testing::TTestLanguage {
 protected:
  TNewGroupForm form{nullptr};
};

TEST_F(NewGroupFormTest, NamesAreCheckedAndKeptAsTyped) {
  TMessageBoxRecorder boxes;
  form.SetGroupNames({"staff", "admins"});
  form.show();
  Ui::NewGroupFrm& ui = form.Form();
  EXPECT_EQ(FromQ(ui.CopySettingComboBox->itemText(0)), L(kLangNoGroup));
  EXPECT_EQ(ui.CopySettingComboBox->itemText(1), "staff");  // the opener's order
  ui.NameEdit->setText("   ");
  ui.ButtonOK->click();
  ui.NameEdit->setText("STAFF");
  ui.ButtonOK->click();
  EXPECT_EQ(testing::BoxTexts(boxes), (Lines{L(kLangEnterNameGroup), L(kLangGroupWithThisNameExists)}));
  EXPECT_EQ(form.result(), 0);
  ui.NameEdit->setText(" R&D's ");
  ui.CopySettingComboBox->setCurrentIndex(2);
  ui.ButtonOK->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.Result().name, "R&D's");
  EXPECT_EQ(form.Result().copyFrom, "admins");
}

class NewUserWizardTest : public ::testing::Test, public testing::TTestLanguage {
 protected:
  Ui::NewUserWizardDlg& ui() { return wizard.Form(); }
  void Open(const Lines& names) {
    wizard.SetUserNames(names);
    wizard.show();
  }
  void Next() { wizard.next(); }
  TNewUserWizardDialog wizard{nullptr};
};

// A very long existing name must not push OK and Cancel off the screen.
TEST(NewAccountDialogWidthTest, ALongExistingNameKeepsTheDialogsNarrow) {
  testing::TTestLanguage language;
  const std::string longName(300, 'x');
  TNewUserForm form(nullptr);
  form.SetUserNames({"bob", longName});
  form.show();
  form.adjustSize();
  EXPECT_LT(form.width(), 800);
  EXPECT_EQ(form.Form().CopySettingComboBox->itemData(2, Qt::ToolTipRole).toString().toStdString(), longName);
  EXPECT_EQ(PickedName(form.Form().CopySettingComboBox, 2), longName);
  // Its open list too: it took the screen's whole width.
  QComboBox* copy = form.Form().CopySettingComboBox;
  copy->showPopup();
  EXPECT_LT(copy->view()->window()->width(), 600);
  copy->hidePopup();
  TNewUserWizardDialog wizard(nullptr);
  wizard.SetUserNames({"bob", longName});
  wizard.show();
  wizard.adjustSize();
  EXPECT_LT(wizard.width(), 800);
  TNewGroupForm group(nullptr);
  group.SetGroupNames({longName});
  group.show();
  group.adjustSize();
  EXPECT_LT(group.width(), 800);
}

TEST_F(NewUserWizardTest, FourStepsWithoutUploadsGiveReadListInherit) {
  Open({"bob"});
  EXPECT_EQ(FromQ(wizard.windowTitle()), L(kLangNewUserWizard_446));
  EXPECT_EQ(FromQ(wizard.buttonText(QWizard::NextButton)), L(kLangNext) + "  >>");
  ui().NameEdit->setText(" amy ");
  Next();
  EXPECT_EQ(wizard.currentId(), TNewUserWizardDialog::kAuthStep);
  EXPECT_EQ(ui().NameEdit->text(), "amy");
  ui().PasswordEdit->setText("s3cret");
  Next();
  EXPECT_EQ(wizard.currentId(), TNewUserWizardDialog::kCopyStep);
  Next();
  EXPECT_EQ(wizard.currentId(), TNewUserWizardDialog::kHomeStep);
  EXPECT_TRUE(wizard.currentPage()->isFinalPage());
  wizard.back();
  EXPECT_EQ(wizard.currentId(), TNewUserWizardDialog::kCopyStep);
  Next();
  EXPECT_EQ(wizard.currentId(), TNewUserWizardDialog::kHomeStep);
  const std::string home = ::testing::TempDir();  // a folder that exists: nothing to ask
  ui().HomeDirEdit->setText(ToQ(" " + home + " "));
  wizard.button(QWizard::FinishButton)->click();
  EXPECT_EQ(wizard.result(), QDialog::Accepted);
  const TNewUserInfo info = wizard.Result();
  EXPECT_EQ(info.name, "amy");
  EXPECT_EQ(info.authText, "{clear}s3cret");
  EXPECT_EQ(info.homeDir, home);
  EXPECT_EQ(info.homeAccess, "RLI,$(HOME)");
}

// Return in a field presses the step button, as the new user dialog's OK:
// Next on every step, then Finish.
TEST_F(NewUserWizardTest, ReturnInAFieldPressesTheStepButton) {
  TMessageBoxRecorder boxes;
  Open({});
  auto pressReturn = [](QWidget* field) {
    QApplication::processEvents();  // the page shown and its buttons laid out, as between two key strokes
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
  };
  ui().NameEdit->setText("amy");
  pressReturn(ui().NameEdit);
  EXPECT_EQ(wizard.currentId(), TNewUserWizardDialog::kAuthStep);
  ui().PasswordEdit->setText("s3cret");
  pressReturn(ui().PasswordEdit);
  EXPECT_EQ(wizard.currentId(), TNewUserWizardDialog::kCopyStep);
  Next();
  ui().HomeDirEdit->setText(ToQ(::testing::TempDir()));
  pressReturn(ui().HomeDirEdit);
  EXPECT_EQ(wizard.result(), QDialog::Accepted);
  EXPECT_EQ(wizard.Result().name, "amy");
}

TEST_F(NewUserWizardTest, UploadsGiveWriteAppendMakeButNoDelete) {
  Open({});
  EXPECT_FALSE(ui().CopyUserCheckBox->isEnabled());  // nobody to copy
  ui().NameEdit->setText("amy");
  Next();
  ui().LocalComputerRadio->setChecked(true);
  Next();
  Next();
  ui().HomeDirEdit->setText(ToQ(::testing::TempDir()));
  ui().UploadCheckBox->setChecked(true);
  wizard.button(QWizard::FinishButton)->click();
  EXPECT_EQ(wizard.Result().homeAccess, "RWALMI,$(HOME)");
  EXPECT_EQ(wizard.Result().authText, "{NTAuth}.");
}

TEST_F(NewUserWizardTest, CopyingEndsAtTheThirdStep) {
  TMessageBoxRecorder boxes;  // the empty password is asked about and kept
  Open({"carol", "Bob"});
  ui().NameEdit->setText("amy");
  Next();
  Next();
  EXPECT_EQ(ui().CopySettingComboBox->itemText(0), "Bob");
  EXPECT_FALSE(wizard.currentPage()->isFinalPage());
  ui().CopyUserCheckBox->setChecked(true);
  EXPECT_TRUE(ui().CopySettingComboBox->isEnabled());
  EXPECT_TRUE(wizard.currentPage()->isFinalPage());
  ui().CopySettingComboBox->setCurrentIndex(1);
  EXPECT_TRUE(wizard.button(QWizard::FinishButton)->isVisible());
  EXPECT_FALSE(wizard.button(QWizard::NextButton)->isVisible());
  wizard.button(QWizard::FinishButton)->click();
  EXPECT_EQ(wizard.result(), QDialog::Accepted);
  EXPECT_EQ(wizard.Result().copyFrom, "carol");
  EXPECT_EQ(wizard.Result().homeDir, "");
  EXPECT_EQ(wizard.Result().homeAccess, "");
  EXPECT_EQ(wizard.Result().authText, "{clear}");
  EXPECT_EQ(testing::BoxTexts(boxes), Lines{L(kLangPasswordEmptyServerWillLet)});
}

// A name holding a right-to-left override reads as another name when shown
// raw: the copy lists show its escape, and choosing it copies that user.
TEST_F(NewUserWizardTest, TheCopyListShowsFormatCharactersAsEscapesAndCopiesTheNameItself) {
  TMessageBoxRecorder boxes;
  Open({"rtl\u202Etxt.exe"});
  ui().NameEdit->setText("amy");
  Next();
  Next();
  EXPECT_EQ(ui().CopySettingComboBox->itemText(0).toStdString(), "rtl\\u202Etxt.exe");
  EXPECT_EQ(ui().CopySettingComboBox->itemData(0, Qt::ToolTipRole).toString().toStdString(), "rtl\\u202Etxt.exe");
  ui().CopyUserCheckBox->setChecked(true);
  wizard.button(QWizard::FinishButton)->click();
  EXPECT_EQ(wizard.Result().copyFrom, "rtl\u202Etxt.exe");

  TNewUserForm form(nullptr);
  form.SetUserNames({"rtl\u202Etxt.exe"});
  form.show();
  EXPECT_EQ(form.Form().CopySettingComboBox->itemText(1).toStdString(), "rtl\\u202Etxt.exe");
}

// An empty password lets the user in with any password, a home folder that
// does not exist lets it in nowhere: both are asked about before the
// account is made, and Cancel keeps the dialog or the wizard open.
TEST(NewAccountQuestionsTest, AnEmptyPasswordAndAMissingHomeAreConfirmed) {
  testing::TTestLanguage language;
  const std::string missing = ::testing::TempDir() + "no-such-home";
  const Lines asked{L(kLangPasswordEmptyServerWillLet), "\"" + missing + "\"\n" + L(kLangDirectoryDoesNotExistUser)};
  for (bool answer : {false, true}) {
    TMessageBoxRecorder boxes;
    boxes.answer = answer;
    TNewUserForm form(nullptr);
    form.SetUserNames({});
    form.show();
    form.Form().NameEdit->setText("amy");
    form.Form().HomedirEdit->setText(ToQ(missing));
    form.Form().ButtonOK->click();
    EXPECT_EQ(form.result() == QDialog::Accepted, answer);
    EXPECT_EQ(testing::BoxTexts(boxes), answer ? asked : Lines{asked[0]});
    if (answer) {
      EXPECT_EQ(form.Result().authText, "{clear}");
      EXPECT_EQ(form.Result().homeDir, missing);
    }
  }
  for (bool answer : {false, true}) {
    TMessageBoxRecorder boxes;
    boxes.answer = answer;
    TNewUserWizardDialog wizard(nullptr);
    wizard.SetUserNames({});
    wizard.show();
    wizard.Form().NameEdit->setText("amy");
    wizard.next();
    wizard.next();
    EXPECT_EQ(wizard.currentId(), answer ? TNewUserWizardDialog::kCopyStep : TNewUserWizardDialog::kAuthStep);
    if (!answer) continue;
    wizard.next();
    wizard.Form().HomeDirEdit->setText(ToQ(missing));
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_EQ(testing::BoxTexts(boxes), asked);
  }
}

// A home behind a symbolic link someone else could change (here in /tmp,
// which everyone may write) is refused by the engine: the dialog asks,
// naming the link, and Cancel keeps it open.
TEST(NewAccountQuestionsTest, AHomeBehindALinkOthersMayChangeIsConfirmed) {
  testing::TTestLanguage language;
  const std::string home = ::testing::TempDir() + "zora-linked-home-" + std::to_string(::getpid());
  ASSERT_EQ(::symlink("/", home.c_str()), 0);
  for (bool answer : {false, true}) {
    TMessageBoxRecorder boxes;
    boxes.answer = answer;
    TNewUserForm form(nullptr);
    form.SetUserNames({});
    form.show();
    form.Form().NameEdit->setText("amy");
    form.Form().PasswordEdit->setText("pw");
    form.Form().HomedirEdit->setText(ToQ(home));
    form.Form().ButtonOK->click();
    EXPECT_EQ(form.result() == QDialog::Accepted, answer);
    EXPECT_EQ(testing::BoxTexts(boxes), Lines{L(kLangServerWillNotFollowThese) + "\n\n" + home});
  }
  ::unlink(home.c_str());
}

TEST_F(NewUserWizardTest, FailingChecksKeepTheWizardOnItsStep) {
  TMessageBoxRecorder boxes;
  Open({"bob"});
  ui().NameEdit->setText("Bob");
  Next();
  EXPECT_EQ(wizard.currentId(), TNewUserWizardDialog::kNameStep);
  ui().NameEdit->setText("amy");
  Next();
  ui().PasswordEdit->setText("pw ");
  Next();
  EXPECT_EQ(wizard.currentId(), TNewUserWizardDialog::kAuthStep);
  ui().NTDomainRadio->setChecked(true);
  Next();
  EXPECT_EQ(wizard.currentId(), TNewUserWizardDialog::kAuthStep);
  ui().NTDomainEdit->setText("corp");
  Next();
  Next();
  ui().HomeDirEdit->setText("  ");
  wizard.button(QWizard::FinishButton)->click();
  EXPECT_EQ(wizard.currentId(), TNewUserWizardDialog::kHomeStep);
  EXPECT_EQ(testing::BoxTexts(boxes), (Lines{L(kLangUserWithThisNameExists), L(kLangPasswordCannotBeginEndWith),
                                             L(kLangEnterNameDomain_211), L(kLangEnterHomeDirectoryUser)}));
  EXPECT_EQ(wizard.result(), 0);
  wizard.reject();  // Escape
  EXPECT_EQ(wizard.Result().name, "");
}

// Enter on the next message box that shows, as a hurried user presses it;
// its text is kept in |text|.
void PressEnterOnNextBox(QWidget& over, std::string& text) {
  QTimer::singleShot(0, &over, [&over, &text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return PressEnterOnNextBox(over, text);
    text = FromQ(box->text());
    QTest::keyClick(box, Qt::Key_Return);
  });
}

// A name, then Enter three times in the wizard: the question "The password
// is empty: the server will let this user in with any password. Keep the
// empty password?" had OK as its default, so the account took any
// password. In every dialog that asks it, Enter keeps the account closed.
TEST(NewAccountQuestionsTest, EnterOnTheEmptyPasswordQuestionKeepsTheAccountClosed) {
  testing::TTestLanguage language;
  std::string asked;
  {
    TNewUserWizardDialog wizard(nullptr);
    wizard.SetUserNames({});
    testing::ShowActive(wizard);
    testing::TypeAndPress(wizard.Form().NameEdit, "c", Qt::Key_Return);
    ASSERT_EQ(wizard.currentId(), TNewUserWizardDialog::kAuthStep);
    PressEnterOnNextBox(wizard, asked);
    wizard.Form().PasswordEdit->setFocus();
    QTest::keyClick(wizard.Form().PasswordEdit, Qt::Key_Return);
    EXPECT_EQ(asked, L(kLangPasswordEmptyServerWillLet));
    EXPECT_EQ(wizard.currentId(), TNewUserWizardDialog::kAuthStep);
    wizard.reject();
    EXPECT_EQ(wizard.Result().name, "");
  }
  {
    asked.clear();
    TNewUserForm form(nullptr);
    form.SetUserNames({});
    testing::ShowActive(form);
    form.Form().HomedirEdit->setText("/");
    PressEnterOnNextBox(form, asked);
    testing::TypeAndPress(form.Form().NameEdit, "c", Qt::Key_Return);
    EXPECT_EQ(asked, L(kLangPasswordEmptyServerWillLet));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Result().name, "");
  }
  {
    asked.clear();
    TUserAuthDialog auth(nullptr);
    auth.SetPassword("{clear}old");
    testing::ShowActive(auth);
    PressEnterOnNextBox(auth, asked);
    QTest::keyClick(auth.findChild<QLineEdit*>("PasswordEdit1"), Qt::Key_Return);
    EXPECT_EQ(asked, L(kLangPasswordEmptyServerWillLet));
    EXPECT_TRUE(auth.isVisible());
    EXPECT_EQ(auth.Password(), "{clear}old");
  }
}

// A password pasted into the masked field was cut to 32 characters
// unseen, and the account then logged in only as its first 32: the new
// user dialog and the wizard hand it on whole.
TEST(NewAccountQuestionsTest, APastedPasswordIsHandedOnWhole) {
  testing::TTestLanguage language;
  TMessageBoxRecorder boxes;
  const QString password = QString(40, QLatin1Char('x')) + QString::fromUtf8("\u00FC!");
  const std::string stored = "{clear}" + FromQ(password);
  TNewUserForm form(nullptr);
  form.SetUserNames({});
  form.show();
  form.Form().NameEdit->setText("amy");
  form.Form().PasswordEdit->insert(password);
  form.Form().HomedirEdit->setText("/");
  form.Form().ButtonOK->click();
  EXPECT_EQ(form.Result().authText, stored);
  TNewUserWizardDialog wizard(nullptr);
  wizard.SetUserNames({});
  wizard.show();
  wizard.Form().NameEdit->setText("amy");
  wizard.next();
  wizard.Form().PasswordEdit->insert(password);
  wizard.next();
  wizard.next();
  wizard.Form().HomeDirEdit->setText("/");
  wizard.button(QWizard::FinishButton)->click();
  EXPECT_EQ(wizard.Result().authText, stored);
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
}  // namespace ZORASRV
