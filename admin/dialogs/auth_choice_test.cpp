#include "admin/dialogs/auth_choice.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "admin/base/lang_names.h"
#include "admin/dialogs/UserAuthDlg.h"
#include "admin/dialogs/dialogs_testing.h"
#include "admin/dialogs/message_box.h"
#include "admin/dialogs/account_dialogs_testing.h"
#include "ui_UserAuthDlg.h"

namespace ZORASRV {
namespace {

using testing::L;

TEST(AuthChoiceTest, StoredValuesOpenAsTheirChoice) {
  struct Case {
    const char* value;
    TAuthKind kind;
    const char* domain;
  } cases[] = {
      {"{clear}secret", TAuthKind::kPassword, ""},
      {"$y$j9T$abc$def", TAuthKind::kPassword, ""},  // a digest
      {"", TAuthKind::kPassword, ""},
      {"{NTAuth}", TAuthKind::kPassword, ""},  // the marker alone names no account
      {"{NTAuth}.", TAuthKind::kLocalAccount, ""},
      {"{NTAuth}corp.example", TAuthKind::kDomainAccount, "corp.example"},
      {"{ntauth}.", TAuthKind::kPassword, ""},  // the marker counts with its case
  };
  for (const Case& c : cases) {
    const TAuthChoice choice = AuthChoiceOf(c.value);
    EXPECT_EQ(choice.kind, c.kind) << c.value;
    EXPECT_EQ(choice.domain, c.domain) << c.value;
  }
}

TEST(AuthChoiceTest, NewAccountTexts) {
  EXPECT_EQ(NewAccountAuthText(TAuthKind::kPassword, " pw ", "ignored"), "{clear} pw ");
  EXPECT_EQ(NewAccountAuthText(TAuthKind::kPassword, "", ""), "{clear}");
  EXPECT_EQ(NewAccountAuthText(TAuthKind::kLocalAccount, "x", "corp"), "{NTAuth}.");
  EXPECT_EQ(NewAccountAuthText(TAuthKind::kDomainAccount, "x", "  corp \t"), "{NTAuth}corp");
}

class UserAuthDialogTest : public ::testing::Test, public testing::TTestLanguage {
 protected:
  void Open(const std::string& value) {
    dialog.SetPassword(value);
    dialog.show();
  }
  void ClickOK() { ui().ButtonOK->click(); }
  Ui::UserAuthDlg& ui() { return dialog.Form(); }

  TUserAuthDialog dialog{nullptr};
};

TEST_F(UserAuthDialogTest, CaptionsComeFromTheLanguage) {
  Open("");
  EXPECT_EQ(FromQ(dialog.windowTitle()), L(kLangPasswordLogin));
  EXPECT_EQ(FromQ(ui().PasswordCheck->text()), L(kLangPasswordThisServer_430));
  EXPECT_EQ(FromQ(ui().NTDomainRadio->text()), L(kLangAccountDomain));
  EXPECT_EQ(FromQ(ui().ButtonCancel->text()), L(kLangCancel));
}

TEST_F(UserAuthDialogTest, PasswordValueOpensEmptyAndNeverShowsTheOldPassword) {
  Open("{clear}secret");
  EXPECT_TRUE(ui().PasswordCheck->isChecked());
  EXPECT_FALSE(ui().NTAuthCheck->isChecked());
  EXPECT_TRUE(ui().PasswordEdit1->text().isEmpty());
  EXPECT_TRUE(ui().PasswordEdit1->isEnabled());
  EXPECT_FALSE(ui().NTDomainEdit->isEnabled());
  EXPECT_EQ(ui().PasswordEdit1->echoMode(), QLineEdit::Password);
}

TEST_F(UserAuthDialogTest, SystemAccountValuesOpenWithTheirAccount) {
  Open("{NTAuth}corp");
  EXPECT_TRUE(ui().NTAuthCheck->isChecked());
  EXPECT_TRUE(ui().NTDomainRadio->isChecked());
  EXPECT_EQ(ui().NTDomainEdit->text(), "corp");
  EXPECT_FALSE(ui().PasswordEdit1->isEnabled());

  TUserAuthDialog local(nullptr);
  local.SetPassword("{NTAuth}.");
  local.show();
  EXPECT_TRUE(local.Form().LocalComputerRadio->isChecked());
  EXPECT_TRUE(local.Form().NTDomainEdit->text().isEmpty());
}

TEST_F(UserAuthDialogTest, TheTwoBoxesAlwaysHoldOppositeStates) {
  Open("");
  ui().PasswordCheck->click();  // unchecks: system account
  EXPECT_TRUE(ui().NTAuthCheck->isChecked());
  EXPECT_TRUE(ui().LocalComputerRadio->isEnabled());
  EXPECT_FALSE(ui().PasswordEdit2->isEnabled());
  ui().NTAuthCheck->click();  // back to the password
  EXPECT_TRUE(ui().PasswordCheck->isChecked());
  EXPECT_FALSE(ui().NTDomainRadio->isEnabled());
}

TEST_F(UserAuthDialogTest, DifferentPasswordsAreRefusedAndNothingChanges) {
  TMessageBoxRecorder boxes;
  Open("{clear}old");
  ui().PasswordEdit1->setText("abc");
  ui().PasswordEdit2->setText("abC");
  ClickOK();
  EXPECT_EQ(testing::BoxTexts(boxes), std::vector<std::string>{L(kLangTwoPasswordsDiffer)});
  EXPECT_EQ(boxes.boxes[0].icon, TBoxIcon::kError);
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.Password(), "{clear}old");

  ui().PasswordEdit2->setText("abc");
  ClickOK();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Password(), "{clear}abc");
}

TEST_F(UserAuthDialogTest, APasswordWithBlanksAtItsEndsIsRefused) {
  TMessageBoxRecorder boxes;
  Open("{clear}old");
  ui().PasswordEdit1->setText(" secret");
  ui().PasswordEdit2->setText(" secret");
  ClickOK();
  EXPECT_EQ(testing::BoxTexts(boxes), std::vector<std::string>{L(kLangPasswordCannotBeginEndWith)});
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_EQ(dialog.Password(), "{clear}old");
}

// An empty password lets the user in with any password: it is asked about,
// and kept only when the administrator agrees.
TEST_F(UserAuthDialogTest, TwoEmptyPasswordsGiveAnEmptyPasswordOnceConfirmed) {
  TMessageBoxRecorder boxes;
  boxes.answer = false;
  Open("{clear}old");
  ClickOK();
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_EQ(dialog.Password(), "{clear}old");
  boxes.answer = true;
  ClickOK();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Password(), "{clear}");
  EXPECT_EQ(testing::BoxTexts(boxes), (std::vector<std::string>(2, L(kLangPasswordEmptyServerWillLet))));
}

TEST_F(UserAuthDialogTest, DomainChoiceNeedsADomainAndTrimsIt) {
  TMessageBoxRecorder boxes;
  Open("{NTAuth}corp");
  ui().NTDomainEdit->setText("   ");
  ClickOK();
  EXPECT_EQ(testing::BoxTexts(boxes), std::vector<std::string>{L(kLangEnterNameDomain_437)});
  EXPECT_TRUE(ui().NTDomainEdit->text().isEmpty());
  EXPECT_EQ(dialog.Password(), "{NTAuth}corp");

  ui().NTDomainEdit->setText("  other  ");
  ClickOK();
  EXPECT_EQ(dialog.Password(), "{NTAuth}other");
}

TEST_F(UserAuthDialogTest, LocalComputerIgnoresTheDomainField) {
  Open("{NTAuth}corp");
  ui().LocalComputerRadio->setChecked(true);
  ClickOK();
  EXPECT_EQ(dialog.Password(), "{NTAuth}.");
}

}  // namespace
}  // namespace ZORASRV
