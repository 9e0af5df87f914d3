// The user and group property sheets: what each row shows of the account,
// and what the sheet writes back.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <QListWidget>
#include <QTreeWidget>

#include "admin/base/field_checks.h"
#include "admin/base/lang_names.h"
#include "admin/base/path_util.h"
#include "admin/dialogs/GroupConfFrm.h"
#include "admin/dialogs/OrderItemsFrm.h"
#include "admin/dialogs/ServerConfFrm.h"
#include "admin/dialogs/TimeSelectFrm.h"
#include "admin/dialogs/UserAuthDlg.h"
#include "admin/base/text_util.h"
#include "admin/dialogs/UserConfFrm.h"
#include "admin/dialogs/VdirItemsFrm.h"
#include "admin/dialogs/account_dialogs_testing.h"
#include "admin/dialogs/keys_testing.h"
#include "admin/dialogs/modal_runner.h"
#include "admin/dialogs/ordered_list_editor.h"
#include "admin/dialogs/property_grid.h"
#include "admin/model/model_testing.h"
#include "admin/model/user_conf.h"
#include "admin/model/zserver_source.h"
#include "admin/model/zserver_source_testing.h"
#include "ui_AccountSheetFrm.h"
#include "ui_TimeSelectFrm.h"
#include "ui_UserAuthDlg.h"

namespace ZORASRV {
namespace {

using Lines = std::vector<std::string>;
using testing::L;
using testing::NoDialogs;

class NoEngine : public testing::TAnsweringSource {
 public:
  ZorasvcLib::IZServer* Server() override { return nullptr; }
};

class UserSheetTest : public ::testing::Test, public testing::TTestLanguage {
 protected:
  UserSheetTest() {
    user.name = "bob";
    user.password = "$y$j9T$salt$digest";
    user.homedir = "/srv/ftp/bob";
    user.explicit_ssl_logintype = "regular";
    user.maxdownloadspeed = "1048576";
    user.maxuploadspeed = "1000";  // not a whole number of kilobytes
    user.maxuploadfilesize = (uint64_t{5} << 32) + 1;  // above 32 bits, not whole megabytes
    user.sessiontimeout = "90";
    user.welcomefile = "welcome.txt";
    user.diraccess.items = {"RLI,$(HOME)", "RWLI,$(HOME)/in", "RL,/srv/pub//"};
    user.ipaccess.items = {"+127.0.0.1", "-10.*"};
    user.ipaccess.deny_nomatch = true;
    VdirConf vdir;
    vdir.virtualname = "pub";
    vdir.realpath = "/srv/pub";
    vdir.mappedtopath = "/srv/ftp/bob";
    vdir.visibleinlist = true;
    user.virtualdir.items = {vdir};
    user.virtuallink.items = {"docs,/srv/docs"};
    user.uploadaccess.allow_nomatch = false;
    user.ratio.countmethod = "bytes_allsession";
    user.currentcredit = (uint64_t{1} << 33) + 7;
    user.maxquota = 10 * 1048576 + 5;
    user.currentquota = 3 * 1048576 + 1;
    user.autodelete.autodeletetime = "2030-05-06T07:08:09";
  }
  TPropertyGrid* Grid(int page) { return sheet.Grid(page); }
  TUserConf Saved() {
    TUserConf out(engine, dialogs);
    out.name = user.name;
    sheet.SaveToUser(out);
    return out;
  }

  NoEngine engine;
  NoDialogs dialogs;
  TUserConf user{engine, dialogs};
  TUserConfForm sheet{nullptr};
};

// The sheet's own pages stand among the list pages its form holds: Tab
// goes from the tree over OK and Cancel into whichever page is shown, of
// either kind.
TEST_F(UserSheetTest, TabGoesFromTheTreeIntoTheShownPage) {
  sheet.LoadFromUser(user);
  testing::ShowActive(sheet);
  for (int page : {TUserConfForm::kGeneralPage, TUserConfForm::kVdirPage, TUserConfForm::kIdlePage,
                   TUserConfForm::kUploadPage, TUserConfForm::kAutoDeletePage}) {
    sheet.ShowPage(page);
    sheet.Form().ConfTree->setFocus();
    for (int tab = 0; tab < 3; ++tab) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* shown = sheet.Form().Pages->currentWidget();
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == shown || shown->isAncestorOf(focus))
        << page << " " << (focus ? FromQ(focus->objectName()) + "/" + focus->metaObject()->className() : "none");
  }
}

TEST_F(UserSheetTest, RowsShowTheUsersOwnValuesInDisplayUnits) {
  sheet.LoadFromUser(user);
  struct Row {
    int page, row;
    std::string shown;
  } rows[] = {
      {TUserConfForm::kGeneralPage, TUserConfForm::kEnableRow, L(kLangYes)},
      {TUserConfForm::kGeneralPage, TUserConfForm::kSslLoginRow, L(kLangPlainOnly)},
      {TUserConfForm::kGeneralPage, TUserConfForm::kPasswordRow, "********"},
      {TUserConfForm::kGeneralPage, TUserConfForm::kHomeDirRow, "/srv/ftp/bob"},
      {TUserConfForm::kGeneralPage, TUserConfForm::kDownloadSpeedRow, "1024"},
      {TUserConfForm::kGeneralPage, TUserConfForm::kUploadSpeedRow, "0"},
      {TUserConfForm::kGeneralPage, TUserConfForm::kUploadSizeRow, "20480"},
      {TUserConfForm::kGeneralPage, TUserConfForm::kSessionTimeoutRow, "1"},
      {TUserConfForm::kGeneralPage, TUserConfForm::kWelcomeRow, "welcome.txt"},
      {TUserConfForm::kDirAccessPage, 0, "RLI,$(HOME);  RWLI,$(HOME)/in;  RL,/srv/pub//"},
      {TUserConfForm::kIpAccessPage, 0, "+127.0.0.1;-10.*"},
      {TUserConfForm::kIpAccessPage, 1, L(kLangDeny)},
      {TUserConfForm::kVdirPage, 0, "pub"},
      {TUserConfForm::kVlinkPage, 1, L(kLangNo)},
      {TUserConfForm::kUploadPage, 1, L(kLangDeny)},
      {TUserConfForm::kRatioPage, TUserConfForm::kCountMethodRow, L(kLangBytesOverAllSessions)},
      {TUserConfForm::kRatioPage, TUserConfForm::kCreditRow, "8589934599"},
      {TUserConfForm::kDiskQuotaPage, TUserConfForm::kMaxQuotaRow, "10"},
      {TUserConfForm::kDiskQuotaPage, TUserConfForm::kCurrentQuotaRow, "3"},
      {TUserConfForm::kAutoDeletePage, TUserConfForm::kAutoDeleteTimeRow, "2030-05-06T07:08:09"},
  };
  for (const Row& r : rows) EXPECT_EQ(Grid(r.page)->Value(r.row), r.shown) << r.page << "/" << r.row;
  EXPECT_EQ(FromQ(sheet.Form().VdirListBox->item(0)->text()), "pub,/srv/pub,/srv/ftp/bob,[visible]");
  EXPECT_EQ(sheet.Form().DirAccessListBox->count(), 3);
  EXPECT_EQ(FromQ(sheet.windowTitle()), L(kLangUserSettings_324) + " ( bob ) -> " + L(kLangGeneral_325));
}

TEST_F(UserSheetTest, UnchangedSheetWritesEveryValueBackAsItWasRead) {
  sheet.LoadFromUser(user);
  const TUserConf out = Saved();
  EXPECT_EQ(out.password, user.password);  // the digest is not touched
  EXPECT_EQ(out.maxuploadspeed, "1000");
  EXPECT_EQ(out.maxuploadfilesize, user.maxuploadfilesize);
  EXPECT_EQ(out.sessiontimeout, "90");
  EXPECT_EQ(out.currentcredit, user.currentcredit);
  EXPECT_EQ(out.maxquota, user.maxquota);
  EXPECT_EQ(out.currentquota, user.currentquota);
  EXPECT_EQ(out.explicit_ssl_logintype, "regular");
  EXPECT_EQ(out.ratio.countmethod, "bytes_allsession");
  EXPECT_EQ(out.Save(), [&] {
    TUserConf expected = user;
    return expected.Save();
  }());
}

// Typed numbers are tidied and saved in stored units; a typo is refused
// with a word and the row keeps its value: letters never become 0 (no
// limit), a number past the row's largest is never cut to it.
TEST_F(UserSheetTest, TypedNumbersAreTidiedOrRefusedWhenLeftAndSavedInStoredUnits) {
  TMessageBoxRecorder boxes;
  sheet.LoadFromUser(user);
  TPropertyGrid* g = Grid(TUserConfForm::kGeneralPage);
  EXPECT_EQ(testing::TypeInto(*g, TUserConfForm::kDownloadSpeedRow, "4194303"), "4194303");
  EXPECT_EQ(testing::TypeInto(*g, TUserConfForm::kSessionTimeoutRow, "2"), "2");
  EXPECT_EQ(testing::TypeInto(*g, TUserConfForm::kMaxConnsRow, " 007"), "7");
  TPropertyGrid* ratio = Grid(TUserConfForm::kRatioPage);
  // The credit is a 64-bit count: shown and taken whole.
  EXPECT_EQ(testing::TypeInto(*ratio, TUserConfForm::kCreditRow, "99999999999"), "99999999999");
  TPropertyGrid* quota = Grid(TUserConfForm::kDiskQuotaPage);
  EXPECT_EQ(testing::TypeInto(*quota, TUserConfForm::kMaxQuotaRow, "4096"), "4096");
  EXPECT_TRUE(boxes.boxes.empty());

  EXPECT_EQ(testing::TypeInto(*g, TUserConfForm::kUploadSpeedRow, "9999999"), "0");
  EXPECT_EQ(testing::TypeInto(*g, TUserConfForm::kUploadSizeRow, "abc"), "20480");
  EXPECT_EQ(testing::TypeInto(*ratio, TUserConfForm::kDownloadRatioRow, "x"), "0");
  EXPECT_EQ(testing::TypeInto(*ratio, TUserConfForm::kCreditRow, "18446744073709551616"), "99999999999");
  EXPECT_EQ(testing::BoxTexts(boxes).size(), 4u);
  EXPECT_NE(boxes.boxes[0].text.find(NumberAboveRefusal("4194303")), std::string::npos);
  EXPECT_NE(boxes.boxes[1].text.find(L(kLangNumberWrittenWithDigitsOnly)), std::string::npos);

  const TUserConf out = Saved();
  EXPECT_EQ(out.maxdownloadspeed, std::to_string(4194303u * 1024u));
  EXPECT_EQ(out.maxuploadspeed, "1000") << "the refused typo left the stored value";
  EXPECT_EQ(out.sessiontimeout, "120");
  EXPECT_EQ(out.maxuploadfilesize, user.maxuploadfilesize);
  EXPECT_EQ(out.maxconnections, "7");
  EXPECT_EQ(out.currentcredit, 99999999999u);
  EXPECT_EQ(out.maxquota, uint64_t{4096} << 20);
}

// 0.98 MB in use read "Used (MB) 0": the quota rows show megabytes with the
// decimals they need, take decimals typed, and an untouched row gives back
// the bytes it was given.
TEST_F(UserSheetTest, TheQuotaPageShowsMegabytesWithTheDecimalsTheyNeed) {
  user.currentquota = 1027604;
  user.maxquota = 1572864;
  sheet.LoadFromUser(user);
  TPropertyGrid& quota = *Grid(TUserConfForm::kDiskQuotaPage);
  EXPECT_EQ(quota.Value(TUserConfForm::kCurrentQuotaRow), "0.98");
  EXPECT_EQ(quota.Value(TUserConfForm::kMaxQuotaRow), "1.5");
  EXPECT_EQ(Saved().currentquota, 1027604u);
  EXPECT_EQ(Saved().maxquota, 1572864u);
  EXPECT_EQ(testing::TypeInto(quota, TUserConfForm::kMaxQuotaRow, " 2.50 "), "2.5");
  TMessageBoxRecorder boxes;
  EXPECT_EQ(testing::TypeInto(quota, TUserConfForm::kCurrentQuotaRow, "abc"), "0.98");
  EXPECT_EQ(boxes.boxes.size(), 1u) << "letters are refused, not read as 0";
  EXPECT_EQ(testing::TypeInto(quota, TUserConfForm::kCurrentQuotaRow, "0"), "0");
  EXPECT_EQ(Saved().maxquota, 2621440u);
  EXPECT_EQ(Saved().currentquota, 0u);
}

TEST_F(UserSheetTest, PasswordDialogDecidesTheStoredForm) {
  TMessageBoxRecorder boxes;
  struct Case {
    const char* stored;
    bool ok;
    std::function<void(Ui::UserAuthDlg&)> type;
    const char* saved;
  } cases[] = {
      {"$y$j9T$salt$digest", false, [](Ui::UserAuthDlg&) {}, "$y$j9T$salt$digest"},
      {"$y$j9T$salt$digest", true,
       [](Ui::UserAuthDlg& ui) {
         ui.PasswordEdit1->setText("n3w");
         ui.PasswordEdit2->setText("n3w");
       },
       "{clear}n3w"},
      {"{clear}old", true, [](Ui::UserAuthDlg&) {}, "{clear}"},
      {"{clear}old", true, [](Ui::UserAuthDlg& ui) { ui.PasswordCheck->click(); }, "{NTAuth}."},
      {"{NTAuth}corp", true, [](Ui::UserAuthDlg&) {}, "{NTAuth}corp"},  // the same domain again
      // A typed password is a password, whatever it holds: stored as typed,
      // "{NTAuth}." let the account in with the system user's password.
      {"{clear}old", true,
       [](Ui::UserAuthDlg& ui) {
         ui.PasswordEdit1->setText("{NTAuth}.");
         ui.PasswordEdit2->setText("{NTAuth}.");
       },
       "{clear}{NTAuth}."},
      // Typed exactly as the stored digest reads, it is a new password.
      {"$y$j9T$salt$digest", true,
       [](Ui::UserAuthDlg& ui) {
         ui.PasswordEdit1->setText("$y$j9T$salt$digest");
         ui.PasswordEdit2->setText("$y$j9T$salt$digest");
       },
       "{clear}$y$j9T$salt$digest"},
      // A password pasted in was cut to 32 characters unseen: it logged in
      // only as its first 32. Every character reaches the document.
      {"{clear}old", true,
       [](Ui::UserAuthDlg& ui) {
         for (QLineEdit* edit : {ui.PasswordEdit1, ui.PasswordEdit2}) edit->insert(QString(40, QLatin1Char('x')) + "!");
       },
       "{clear}xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx!"},
  };
  for (const Case& c : cases) {
    TUserConfForm form(nullptr);
    user.password = c.stored;
    form.LoadFromUser(user);
    TModalScript play([&](QDialog& dialog) {
      auto& auth = dynamic_cast<TUserAuthDialog&>(dialog);
      auth.show();
      c.type(auth.Form());
      if (!c.ok) return int(QDialog::Rejected);
      auth.Form().ButtonOK->click();
      return auth.result();
    });
    form.EditPassword();
    EXPECT_EQ(form.Grid(TUserConfForm::kGeneralPage)->Value(TUserConfForm::kPasswordRow), "********");
    TUserConf out(engine, dialogs);
    form.SaveToUser(out);
    EXPECT_EQ(out.password, c.saved) << c.stored;
  }
  // Only the empty password was asked about.
  EXPECT_EQ(testing::BoxTexts(boxes), std::vector<std::string>{L(kLangPasswordEmptyServerWillLet)});
}

// An empty password lets any password in: the administrator is asked, and
// Cancel keeps the dialog open with the old password in force.
TEST_F(UserSheetTest, AnEmptyPasswordIsKeptOnlyWhenConfirmed) {
  TMessageBoxRecorder boxes;
  boxes.answer = false;
  user.password = "{clear}old";
  TUserConfForm form(nullptr);
  form.LoadFromUser(user);
  bool stillOpen = false;
  TModalScript play([&](QDialog& dialog) {
    auto& auth = dynamic_cast<TUserAuthDialog&>(dialog);
    auth.show();
    auth.Form().ButtonOK->click();
    stillOpen = auth.isVisible();
    return auth.result();
  });
  form.EditPassword();
  EXPECT_TRUE(stillOpen);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].buttons, TBoxButtons::kOkCancelDefaultCancel);
  TUserConf out(engine, dialogs);
  form.SaveToUser(out);
  EXPECT_EQ(out.password, "{clear}old");
}

// A home folder that does not exist is said when it is typed; OK keeps it
// (it may be made later), Cancel brings the row's value back.
TEST_F(UserSheetTest, AHomeFolderThatDoesNotExistIsSaidWhenTyped) {
  TMessageBoxRecorder boxes;
  user.homedir = ::testing::TempDir();
  sheet.LoadFromUser(user);
  TPropertyGrid* g = Grid(TUserConfForm::kGeneralPage);
  const std::string missing = ::testing::TempDir() + "no-such-folder";
  EXPECT_EQ(testing::TypeInto(*g, TUserConfForm::kHomeDirRow, missing), missing);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "\"" + missing + "\"\n" + L(kLangDirectoryDoesNotExistUser));
  EXPECT_EQ(Saved().homedir, ToLongPath(missing));
  boxes.answer = false;
  EXPECT_EQ(testing::TypeInto(*g, TUserConfForm::kHomeDirRow, missing + "2"), missing);
  EXPECT_EQ(testing::TypeInto(*g, TUserConfForm::kHomeDirRow, ::testing::TempDir()), ::testing::TempDir());
  EXPECT_EQ(boxes.boxes.size(), 2u) << "an existing folder is not asked about";
}

// The reported silent change: U+FFFF pasted into the home row was saved as
// U+FFFD. A control or invisible character in the home or welcome row is
// refused with a word, pasted (at the field) or set (a box), and the row
// keeps what it had.
TEST_F(UserSheetTest, AHiddenCharacterInAPathRowIsRefusedWithAWord) {
  TMessageBoxRecorder boxes;
  user.homedir = ::testing::TempDir();
  sheet.LoadFromUser(user);
  TPropertyGrid* g = Grid(TUserConfForm::kGeneralPage);
  auto* home = qobject_cast<QLineEdit*>(g->Editor(TUserConfForm::kHomeDirRow));
  for (const char* pasted : {"\uFFFF", "\u0085", "\u202E", "\u034F", "\uE000", "\t"}) {
    home->insert(QString::fromUtf8(pasted));
    EXPECT_EQ(FromQ(home->text()), ::testing::TempDir()) << pasted;
  }
  for (const int row : {int{TUserConfForm::kHomeDirRow}, int{TUserConfForm::kWelcomeRow}}) {
    const std::string before = g->Value(row);
    boxes.boxes.clear();
    EXPECT_EQ(testing::TypeInto(*g, row, "/srv/w.txt\u009B"), before) << row;
    ASSERT_EQ(boxes.boxes.size(), 1u) << row;
    const std::string& text = boxes.boxes[0].text;  // after the sheet's and the row's names
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), InvalidPathErrorText().size())), InvalidPathErrorText())
        << text;
  }
  EXPECT_EQ(Saved().homedir, ToLongPath(::testing::TempDir()));
  EXPECT_EQ(Saved().welcomefile.find("\u009B"), std::string::npos);
}

TEST_F(UserSheetTest, CountMethodsPairWithTheirTexts) {
  for (const char* keyword : {"bytes_persession", "files_persession", "bytes_allsession", "files_allsession"})
    EXPECT_EQ(TextToCountMethod(CountMethodToText(keyword)), keyword);
  EXPECT_EQ(CountMethodToText("odd"), L(kLangFilesOverAllSessions));
  EXPECT_EQ(TextToCountMethod("odd"), "files_allsession");
  user.explicit_ssl_logintype = "";
  sheet.LoadFromUser(user);
  EXPECT_EQ(Grid(TUserConfForm::kGeneralPage)->Value(TUserConfForm::kSslLoginRow), L(kLangSecuredOnly));
  EXPECT_EQ(Saved().explicit_ssl_logintype, "ssl");
}

TEST_F(UserSheetTest, ListEditorsReplaceTheWorkingCopiesOnlyOnOk) {
  sheet.LoadFromUser(user);
  std::vector<std::string> allowed;
  int answer = QDialog::Rejected;
  TModalScript play([&](QDialog& dialog) {
    if (auto* vdirs = dynamic_cast<TVdirItemsForm*>(&dialog)) {
      allowed = vdirs->AllowedDirsForTesting();
      vdirs->SetItems({"pub,/srv/pub,/srv/ftp/bob,[link]", "short,/x"});
    } else if (auto* rules = dynamic_cast<TOrderItemsForm*>(&dialog)) {
      rules->SetItems({"+127.0.0.1", "-10.*"});
    }
    return answer;
  });
  sheet.ListPagesForTesting().EditVdirs();  // Cancel
  EXPECT_EQ(Grid(TUserConfForm::kVdirPage)->Value(0), "pub");
  EXPECT_EQ(allowed, (Lines{"/srv/ftp/bob", "/srv/ftp/bob/in", "/srv/pub"}));

  answer = QDialog::Accepted;
  sheet.ListPagesForTesting().EditVdirs();
  EXPECT_EQ(sheet.Form().VdirListBox->count(), 2);  // the short line is shown, not kept
  sheet.ListPagesForTesting().EditIpRules();
  EXPECT_EQ(Grid(TUserConfForm::kIpAccessPage)->Value(0), "+127.0.0.1;  -10.*");
  testing::Choose(*Grid(TUserConfForm::kUploadPage), 1, L(kLangAllow));
  const TUserConf out = Saved();
  ASSERT_EQ(out.virtualdir.items.size(), 1u);
  EXPECT_TRUE(out.virtualdir.items[0].showaslink);
  EXPECT_FALSE(out.virtualdir.items[0].visibleinlist);
  EXPECT_TRUE(out.uploadaccess.allow_nomatch);
  EXPECT_TRUE(out.ipaccess.deny_nomatch);
}

TEST_F(UserSheetTest, ExpiryPickerWritesTheMomentInTheRowsForm) {
  sheet.LoadFromUser(user);
  TModalScript play([](QDialog& dialog) {
    auto& picker = dynamic_cast<TTimeSelectForm&>(dialog);
    EXPECT_EQ(picker.Form().DatePicker->date(), QDate(2030, 5, 6));
    picker.Form().DatePicker->setDate(QDate(2003, 1, 31));
    picker.Form().TimePicker->setTime(QTime(18, 0, 0));
    picker.Form().ButtonOK->click();
    return picker.result();
  });
  sheet.EditExpiry();
  EXPECT_EQ(Saved().autodelete.autodeletetime, "2003-01-31T18:00:00");
}

// A moment the calendar does not have, set through the socket, was shown
// as text while the picker opened on today; with expiry on, the engine
// refused the account's logins and deleted it at its next start. The sheet
// refuses expiry on with such a moment: at OK (on the expiry page) and
// when the flag is switched on; a readable moment passes.
TEST_F(UserSheetTest, ExpiryOnWithAMomentThatCannotBeReadIsRefused) {
  TMessageBoxRecorder boxes;
  user.autodelete.enable = true;
  user.autodelete.autodeletetime = "2024-02-30T25:61:00";
  sheet.LoadFromUser(user);
  // Shown as what it is, not as a moment: the row says why at once.
  auto* moment = static_cast<QLineEdit*>(Grid(TUserConfForm::kAutoDeletePage)->Editor(TUserConfForm::kAutoDeleteTimeRow));
  EXPECT_TRUE(moment->toolTip().contains(Lang(kLangExpiryMomentTimeCannotRead).toHtmlEscaped())) << moment->toolTip().toStdString();
  EXPECT_EQ(moment->palette().color(QPalette::Text), QColor(Qt::red));
  testing::ShowActive(sheet);
  sheet.Form().ButtonOK->click();
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_EQ(sheet.Form().Pages->currentIndex(), TUserConfForm::kAutoDeletePage);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, L(kLangExpiryMomentTimeCannotRead)) << "the test language has no $(TIME)";

  TPropertyGrid& expiry = *Grid(TUserConfForm::kAutoDeletePage);
  testing::Choose(expiry, TUserConfForm::kAutoDeleteEnableRow, L(kLangNo));
  testing::Choose(expiry, TUserConfForm::kAutoDeleteEnableRow, L(kLangYes));
  EXPECT_EQ(expiry.Value(TUserConfForm::kAutoDeleteEnableRow), L(kLangNo)) << "switching it on is refused too";
  EXPECT_EQ(boxes.boxes.size(), 2u);

  expiry.SetValue(TUserConfForm::kAutoDeleteTimeRow, "2024-02-29T23:59:00");
  EXPECT_FALSE(moment->toolTip().contains(Lang(kLangExpiryMomentTimeCannotRead).toHtmlEscaped()));
  EXPECT_NE(moment->palette().color(QPalette::Text), QColor(Qt::red));
  testing::Choose(expiry, TUserConfForm::kAutoDeleteEnableRow, L(kLangYes));
  sheet.Form().ButtonOK->click();
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
  EXPECT_EQ(boxes.boxes.size(), 2u);
  EXPECT_TRUE(IsReadableMoment("2024-02-29T23:59:00"));
  EXPECT_FALSE(IsReadableMoment("2023-02-29T23:59:00"));
  EXPECT_FALSE(IsReadableMoment("2024-02-30T25:61:00"));
}

// Each sheet's opening printed "Setting a QCompleter on non-editable
// QComboBox is not allowed." once per pick row.
TEST(SheetsTest, OpeningASheetPrintsNoQtWarningAboutItsPickLists) {
  testing::FillTestLanguage();
  static std::vector<std::string> said;
  said.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (text.contains("QComboBox") || text.contains("QCompleter")) said.push_back(text.toStdString());
      });
  {
    TUserConfForm user(nullptr);
    TGroupConfForm group(nullptr);
    TServerConfForm server(nullptr);
  }
  qInstallMessageHandler(previous);
  EXPECT_EQ(said, std::vector<std::string>{});
}

// A box of a dialog not shown yet (the welcome-file editor refusing its
// file before it opens) stood in a corner of the screen: it stands over
// the nearest shown window it belongs to.
TEST_F(UserSheetTest, ABoxOfADialogNotShownYetStandsOverItsSheet) {
  testing::ShowActive(sheet);
  QDialog editor(&sheet);
  EXPECT_EQ(BoxOwner(&editor), &sheet);
  editor.show();
  EXPECT_EQ(BoxOwner(&editor), &editor);
}

// Enter in a value cell commits it and leaves the sheet open; it had
// closed the sheet as OK with every page's unfinished edits.
TEST_F(UserSheetTest, EnterCommitsTheCellAndStaysCtrlEnterSaves) {
  sheet.LoadFromUser(user);
  testing::ShowActive(sheet);
  TPropertyGrid& general = *Grid(TUserConfForm::kGeneralPage);
  testing::TypeAndPress(general.Editor(TUserConfForm::kMaxConnsRow), "007", Qt::Key_Return);
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_NE(sheet.result(), QDialog::Accepted);
  EXPECT_EQ(general.Value(TUserConfForm::kMaxConnsRow), "7");
  testing::TypeAndPress(general.Editor(TUserConfForm::kEnableRow), QString(), Qt::Key_Enter);
  EXPECT_TRUE(sheet.isVisible()) << "a pick row";
  sheet.ShowPage(TUserConfForm::kIdlePage);
  testing::TypeAndPress(Grid(TUserConfForm::kIdlePage)->Editor(TUserConfForm::kIdleTimeoutRow), "0300", Qt::Key_Return,
                        Qt::ControlModifier);
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
  EXPECT_EQ(Saved().idle.timeout, "300");
  EXPECT_EQ(Saved().maxconnections, "7");
}

TEST_F(UserSheetTest, PagesChangeTitleAndHint) {
  sheet.LoadFromUser(user);
  sheet.ShowPage(TUserConfForm::kRatioPage);
  EXPECT_EQ(FromQ(sheet.windowTitle()), L(kLangUserSettings_324) + " ( bob ) -> " + L(kLangRatio));
  EXPECT_EQ(FromQ(sheet.Form().HintText->text()), L(kLangDownloadsEarnedByUploadsRatio));
  EXPECT_GE(sheet.minimumWidth(), 500);
  EXPECT_GE(sheet.minimumHeight(), 350);
}

// A name or path holding a right-to-left override reads as another when
// shown raw ("rtl\u202Etxt.exe" as "rtlexe.txt"): titles, captions, rows
// and lists that show them show their escapes; what is saved is the text.
TEST_F(UserSheetTest, NamesAndPathsShowFormatCharactersAsEscapes) {
  user.name = "rtl\u202Etxt.exe";
  user.diraccess.items = {"RL,/srv/\u202Egpj.exe"};
  sheet.LoadFromUser(user);
  EXPECT_EQ(FromQ(sheet.windowTitle()), L(kLangUserSettings_324) + " ( rtl\\u202Etxt.exe ) -> " + L(kLangGeneral_325));
  EXPECT_EQ(FromQ(sheet.Form().DirAccessListBox->item(0)->text()), "RL,/srv/\\u202Egpj.exe");
  EXPECT_EQ(Grid(TUserConfForm::kDirAccessPage)->Value(0), "RL,/srv/\\u202Egpj.exe");
  std::string caption;
  TModalScript play([&](QDialog& dialog) {
    caption = FromQ(dialog.windowTitle());
    return int(QDialog::Rejected);
  });
  sheet.EditWelcomeFile();
  EXPECT_EQ(caption, L(kLangWelcomeFile_352) + " ( rtl\\u202Etxt.exe )");
  EXPECT_EQ(Saved().diraccess.items, user.diraccess.items);
}

class GroupSheetTest : public ::testing::Test, public testing::TTestLanguage {
 protected:
  NoEngine engine;
  NoDialogs dialogs;
  TGroupConf group{engine, dialogs};
  TGroupConfForm sheet{nullptr};
};

TEST_F(GroupSheetTest, ShowsOnlyTheListsAndKeepsEverythingElse) {
  group.name = "R&D";
  group.password = "{clear}x";
  group.maxconnections = "3";
  group.diraccess.items = {"RL,/srv/team"};
  group.uploadaccess.items = {"-*.exe"};
  sheet.LoadFromGroup(group);
  EXPECT_EQ(FromQ(sheet.windowTitle()), L(kLangGroupSettings_387) + " ( R&D ) -> " + L(kLangDirectoryRights_326));
  EXPECT_EQ(sheet.Form().ConfTree->topLevelItemCount(), 5);
  TGroupConf out = group;
  out.diraccess.items.clear();
  sheet.SaveToGroup(out);
  EXPECT_EQ(out.Save(), group.Save());

  std::vector<std::string> allowed = {"not asked"};
  TModalScript play([&](QDialog& dialog) {
    allowed = dynamic_cast<TVdirItemsForm&>(dialog).AllowedDirsForTesting();
    return int(QDialog::Rejected);
  });
  sheet.ListPagesForTesting().EditVdirs();
  // The group's own rights: with none given, a folder the group's rights
  // list drew "No directory right of this group covers this real path".
  EXPECT_EQ(allowed, std::vector<std::string>{"/srv/team"});
  EXPECT_GE(sheet.minimumHeight(), 300);
}

TEST_F(GroupSheetTest, EnterStaysCtrlEnterSaves) {
  sheet.LoadFromGroup(group);
  testing::ShowActive(sheet);
  testing::TypeAndPress(sheet.Form().IPAccessListEditor->Editor(1), QString(), Qt::Key_Return);
  EXPECT_TRUE(sheet.isVisible());
  testing::TypeAndPress(sheet.Form().IPAccessListEditor->Editor(1), QString(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace ZORASRV
