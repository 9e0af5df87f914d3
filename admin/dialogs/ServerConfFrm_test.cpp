/*
 * Tests for TServerConfForm, the server settings dialog. Each test fills a TServerConf, loads it
 * into the form and then types into grid rows with TypeInto, presses keys, or drives the modal
 * list editors through TModalScript. It then checks three things: what each row shows, the message
 * boxes recorded, and what SaveToServer writes back into a copy of the configuration. Many tests
 * build a fresh form for each case, so a value typed or refused in one case cannot show up in the
 * next. The last test goes through the model's edit path and checks which engine calls are sent.
 */
#include "admin/dialogs/ServerConfFrm.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "admin/base/field_checks.h"
#include "admin/base/lang_names.h"
#include "admin/base/text_util.h"
#include "admin/dialogs/BoundItemsFrm.h"
#include "admin/dialogs/account_dialogs_testing.h"
#include "admin/dialogs/OrderItemsFrm.h"
#include "admin/dialogs/dialogs_testing.h"
#include "admin/dialogs/keys_testing.h"
#include "admin/dialogs/message_box.h"
#include "admin/dialogs/modal_runner.h"
#include "admin/dialogs/ordered_list_editor.h"
#include "admin/dialogs/property_grid.h"
#include "admin/model/model_testing.h"

namespace ZORASRV {
namespace {

using testing::FakeEngine;
using testing::L;
using testing::RealDialogs;
using testing::TypeInto;
using F = TServerConfForm;
using Items = std::vector<std::string>;

// Shared fixture: a configuration wired to a fake engine and the real dialogs, a form built after
// the test language is filled, and a recorder for the message boxes the form raises.
class ServerConfFormTest : public ::testing::Test {
 protected:
  // The language must be filled before the form is built, because the form takes its captions,
  // pick texts and titles from it when constructed.
  void SetUp() override {
    testing::FillTestLanguage();
    // These three values are the baseline that the "kept" and "saved" expectations below compare
    // against, for example port "21" after a refused port.
    server.port = "21";
    server.ip = "0.0.0.0";
    server.type = "normal";
    form = std::make_unique<TServerConfForm>();
  }
  // Reads a row's displayed text from the fixture's form, not a fresh one.
  std::string Shown(int page, int row) { return form->Grid(page)->Value(row); }
  // Saves into a copy, so that the fixture's configuration keeps its loaded values and can still
  // be compared against after the save.
  TServerConf Saved() {
    TServerConf copy = server;
    form->SaveToServer(copy);
    return copy;
  }

  // Declared before |server|, which is built from it; members are initialised in declaration
  // order, so the engine and dialogs exist when |server| is constructed.
  FakeEngine engine;
  RealDialogs dialogs;
  TServerConf server{engine, dialogs};
  std::unique_ptr<TServerConfForm> form;
  // Collects each message box the form raises as an entry whose text the tests read; the tests
  // clear it between cases themselves.
  TMessageBoxRecorder boxes;
};

// Top-level item 6 is the traffic page, matching kTrafficPage in the page enum, so the tree order
// and the enum order agree.
TEST_F(ServerConfFormTest, TheTreeChoosesPagesAndTheirTexts) {
  auto* tree = form->findChild<QTreeWidget*>("ConfTree");
  ASSERT_EQ(tree->topLevelItemCount(), 10);
  EXPECT_EQ(FromQ(tree->topLevelItem(6)->text(0)), L(kLangTrafficControl));
  EXPECT_EQ(form->CurrentPageForTesting(), F::kGeneralPage);
  // The window title is the dialog title, " -> ", and then the current page's name, and it changes
  // with ShowPage.
  EXPECT_EQ(FromQ(form->windowTitle()), L(kLangServerSettings_236) + " -> " + L(kLangGeneral_237));
  form->ShowPage(F::kReplyPage);
  EXPECT_EQ(form->CurrentPageForTesting(), F::kReplyPage);
  EXPECT_EQ(FromQ(form->windowTitle()), L(kLangServerSettings_236) + " -> " + L(kLangServerReplies));
  EXPECT_EQ(FromQ(form->findChild<QLabel*>("ConfTitleText")->text()), L(kLangServerReplies));
  EXPECT_EQ(FromQ(form->findChild<QLabel*>("HintText")->text()), L(kLangTextsServerSendsItsReplies));
  EXPECT_EQ(FromQ(form->findChild<QPushButton*>("ButtonOK")->text()), L(kLangOk));
  EXPECT_EQ(FromQ(form->findChild<QLabel*>("OutboundLabel")->text()), L(kLangOutboundDownloads));
  EXPECT_GE(form->minimumWidth(), 500);
  // Every caption of every page shows whole at the smallest size.
  form->show();
  form->resize(form->minimumSize());
  for (int page = 0; page < F::kPageCount; ++page) {
    form->ShowPage(page);
    QApplication::processEvents();
    TPropertyGrid* grid = form->Grid(page);
    EXPECT_GE(grid->columnWidth(0), grid->CaptionWidth()) << page;
  }
  EXPECT_GE(form->minimumHeight(), 350);
}

// Each case names the page's total row count, one row's caption and that row's character limit. A
// limit of -1 skips the limit check; a reply row expects a limit of 0.
TEST_F(ServerConfFormTest, RowsHaveTheDesignedCaptionsCountsAndLimits) {
  struct Case {
    int page, rows, row;
    std::string caption;
    int maxLength;
  } cases[] = {
      {F::kGeneralPage, 12, F::kPortRow, L(kLangPort_254), 5},
      {F::kGeneralPage, 12, F::kMaxConnsRow, L(kLangMaximumConnections_255), 10},
      {F::kGeneralPage, 12, F::kLoginTimeoutRow, L(kLangLoginTimeLimitSeconds), 5},
      {F::kIpAccessPage, 2, 1, L(kLangWhenNoRuleMatches_265), -1},
      {F::kPassivePage, 5, F::kIgnoreOutIpRow, L(kLangClientsToldLocalAddress), 20},
      {F::kAntiHammerPage, 6, 2, L(kLangBlockSeconds), 5},
      {F::kAntiHammerPage, 6, 3, L(kLangRefusedLogins), 5},
      {F::kAntiHammerPage, 6, 4, L(kLangRefusedLoginsWithinSeconds), 5},
      {F::kAntiHammerPage, 6, 5, L(kLangBlockSecondsAfterRefusedLogins), 5},
      {F::kDirCachePage, 2, 0, L(kLangMostCachedListings), 10},
      {F::kFreeFilesPage, 1, 0, L(kLangFreeFiles_278), -1},
      {F::kTrafficPage, 3, 2, L(kLangInboundUploads), -1},
      {F::kFileLogPage, 15, 14, L(kLangRepliesOtherCommands), -1},
      {F::kScreenLogPage, 13, 3, L(kLangConnectionsLogins), -1},
      {F::kReplyPage, 14, 13, L(kLangLoginFailed), 0},
  };
  for (const Case& c : cases) {
    TPropertyGrid* grid = form->Grid(c.page);
    EXPECT_EQ(grid->RowCount(), c.rows) << c.page;
    EXPECT_EQ(grid->Caption(c.row), c.caption) << c.page;
    // List rows and pick rows have no typed limit to compare, so those cases carry -1.
    if (c.maxLength >= 0) {
      EXPECT_EQ(grid->MaxLength(c.row), c.maxLength) << c.caption;
    }
  }
}

TEST_F(ServerConfFormTest, LoadingShowsStoredValuesInTheirDisplayTexts) {
  struct Case {
    std::function<void(TServerConf&)> set;
    int page, row;
    std::string shown;
  } cases[] = {
      {[](auto& s) { s.type = "implicit_ssl"; }, F::kGeneralPage, F::kTypeRow, L(kLangImplicitSsl)},
      {[](auto& s) { s.type = "explicit_ssl"; }, F::kGeneralPage, F::kTypeRow, L(kLangExplicitSslAuth)},
      {[](auto& s) { s.type = "normal"; }, F::kGeneralPage, F::kTypeRow, L(kLangPlainFtp)},
      {[](auto& s) { s.ip = "0.0.0.0"; }, F::kGeneralPage, F::kIpRow, L(kLangAllAddresses)},
      {[](auto& s) { s.ip = "10.1.2.3"; }, F::kGeneralPage, F::kIpRow, "10.1.2.3"},
      {[](auto& s) { s.transfertimeout = "60000"; }, F::kGeneralPage, F::kTransferTimeoutRow, "60"},
      {[](auto& s) { s.FXPenable = true; }, F::kGeneralPage, F::kFxpRow, L(kLangNo)},
      {[](auto& s) { s.FXPenable = false; }, F::kGeneralPage, F::kFxpRow, L(kLangYes)},
      {[](auto& s) { s.lowercasepath = false; }, F::kGeneralPage, F::kLowerCaseRow, L(kLangNo)},
      {[](auto& s) { s.welcomefile = "a&b<c>d'e\"f"; }, F::kGeneralPage, F::kWelcomeRow, "a&b<c>d'e\"f"},
      {[](auto& s) { s.ipaccess.items = {"+1.*", "-2.*", "+3.*"}; }, F::kIpAccessPage, 0, "+1.*;-2.*;+3.*"},
      {[](auto& s) { s.ipaccess.deny_nomatch = true; }, F::kIpAccessPage, 1, L(kLangDeny)},
      {[](auto& s) { s.ipaccess.deny_nomatch = false; }, F::kIpAccessPage, 1, L(kLangAllow)},
      {[](auto& s) { s.passivemode.ip = "0.0.0.0"; }, F::kPassivePage, F::kPasvIpRow, L(kLangAddressControlConnection)},
      {[](auto& s) { s.passivemode.out_ip = ""; }, F::kPassivePage, F::kOutIpRow, L(kLangListeningAddress_271)},
      {[](auto& s) { s.passivemode.out_ip = "ftp.example.org"; }, F::kPassivePage, F::kOutIpRow, "ftp.example.org"},
      {[](auto& s) { s.trafficcontrol.outbound = {"1,2,/a", "3,4,/b"}; }, F::kTrafficPage, 1, "1,2,/a;  3,4,/b"},
      {[](auto& s) { s.log.logfiletype = "weekly"; }, F::kFileLogPage, F::kLogFileTypeRow, L(kLangEveryWeek)},
      {[](auto& s) { s.log.logfiletype = "nochange"; }, F::kFileLogPage, F::kLogFileTypeRow, L(kLangNeverOneFile)},
      {[](auto& s) { s.log.logfiletype = "Weekly"; }, F::kFileLogPage, F::kLogFileTypeRow, L(kLangNeverOneFile)},
      {[](auto& s) { s.log.file_log.log_nomatch = true; }, F::kFileLogPage, F::kLogNoMatchRow, L(kLangLog_12)},
      {[](auto& s) { s.log.screen_log.log_nomatch = false; }, F::kScreenLogPage, 2, L(kLangDoNotLog)},
      {[](auto& s) { s.log.screen_log.logip = {"+1.*", "-2.*"}; }, F::kScreenLogPage, 1, "+1.*;-2.*"},
      {[](auto& s) { s.log.file_log.log_morereply = false; }, F::kFileLogPage, 14, L(kLangNo)},
      {[](auto& s) { s.replies.texts[0] = "Hi $(USER) & <you>"; }, F::kReplyPage, 0, "Hi $(USER) & <you>"},
  };
  // The fixture's server is copied for each case, so a field set in one case does not carry into
  // the next.
  for (const Case& c : cases) {
    TServerConf s = server;
    c.set(s);
    TServerConfForm fresh;
    fresh.LoadFromServer(s);
    EXPECT_EQ(fresh.Grid(c.page)->Value(c.row), c.shown) << c.page << "/" << c.row;
  }
}

// Every page is loaded with non-default values, including markup characters in texts and a
// time-out of "60500" ms that shows as a fraction. The save must then reproduce both serialised
// forms unchanged.
TEST_F(ServerConfFormTest, SavingUntouchedPagesKeepsTheConfigurationsText) {
  server.type = "explicit_ssl";
  server.ip = "192.168.0.1";
  server.welcomefile = "a&b<c>d'e\"f";
  server.ipaccess.items = {"+1.*", "-2.2.2.2/8"};
  server.ipaccess.deny_nomatch = true;
  server.freefiles.items = {"readme.txt", "*.nfo"};
  server.passivemode = {};
  server.passivemode.port_begin = "40000";
  server.passivemode.port_end = "40100";
  server.passivemode.ip = "0.0.0.0";
  server.passivemode.ignoreout_ip = "192.168.0.0/16";
  server.transfertimeout = "60500";
  server.trafficcontrol.enable = true;
  server.trafficcontrol.inbound = {"5,6,/up"};
  server.log.logfile = "server.log";
  server.log.logfiletype = "monthly";
  server.log.file_log.enable = true;
  server.log.file_log.log_command = false;
  server.log.file_log.logip = {"+127.*"};
  server.log.screen_log.log_nomatch = false;
  for (size_t i = 0; i < kReplyTextCount; ++i) server.replies.texts[i] = "reply " + std::to_string(i) + " &<>\"'";
  form->LoadFromServer(server);
  TServerConf saved = Saved();
  // Comparing the engine-facing texts, rather than field by field, also checks that any conversion
  // the form applies on load and save round-trips.
  EXPECT_EQ(saved.Save(), server.Save());
  EXPECT_EQ(saved.SaveReplies(), server.SaveReplies());
}

// "normal" and "nochange" are shown as the plain FTP and single-file pick texts. Saving writes the
// keyword of the chosen pick, so the unknown keyword is replaced by the default one.
TEST_F(ServerConfFormTest, KeywordsTheDialogDoesNotKnowAreSavedAsItsDefaults) {
  server.type = "normal";
  server.log.logfiletype = "nochange";
  form->LoadFromServer(server);
  TServerConf saved = Saved();
  EXPECT_EQ(saved.type, "regular");
  EXPECT_EQ(saved.log.logfiletype, "single");
}

// Each case types into one row of a fresh form, checks the tidied text the row then shows, and
// checks the stored value after saving. No case may raise a box.
TEST_F(ServerConfFormTest, TypedValuesAreTidiedWhenLeftAndSaved) {
  server.transfertimeout = "1000";
  struct Case {
    int page, row;
    std::string typed, shown;
    std::function<std::string(const TServerConf&)> member;
    std::string saved;
  } cases[] = {
      {F::kGeneralPage, F::kIpRow, " 192.168.1.7 ", "192.168.1.7", [](auto& s) { return s.ip; }, "192.168.1.7"},
      {F::kGeneralPage, F::kPortRow, "02121", "2121", [](auto& s) { return s.port; }, "2121"},
      {F::kGeneralPage, F::kMaxConnsRow, "0050", "50", [](auto& s) { return s.maxconnections; }, "50"},
      {F::kGeneralPage, F::kLoginTimeoutRow, "99999", "99999", [](auto& s) { return s.logintimeout; }, "99999"},
      {F::kGeneralPage, F::kTransferTimeoutRow, "600", "600", [](auto& s) { return s.transfertimeout; }, "600000"},
      // The engine counts milliseconds: a typed fraction is kept to them.
      {F::kGeneralPage, F::kTransferTimeoutRow, "2.5", "2.5", [](auto& s) { return s.transfertimeout; }, "2500"},
      {F::kGeneralPage, F::kTransferTimeoutRow, " 0.0015", "0.001", [](auto& s) { return s.transfertimeout; }, "1"},
      {F::kGeneralPage, F::kTransferTimeoutRow, "4294967.295", "4294967.295",
       [](auto& s) { return s.transfertimeout; }, "4294967295"},
      {F::kGeneralPage, F::kWelcomeRow, "  hello.txt ", "hello.txt", [](auto& s) { return s.welcomefile; },
       "hello.txt"},
      {F::kGeneralPage, F::kWelcomeRow, "", "", [](auto& s) { return s.welcomefile; }, ""},
      {F::kPassivePage, F::kPasvIpRow, "127.0.0.1", "127.0.0.1", [](auto& s) { return s.passivemode.ip; }, "127.0.0.1"},
      {F::kPassivePage, F::kPortBeginRow, "04100", "4100", [](auto& s) { return s.passivemode.port_begin; }, "4100"},
      {F::kPassivePage, F::kOutIpRow, " ftp.example.org ", "ftp.example.org",
       [](auto& s) { return s.passivemode.out_ip; }, "ftp.example.org"},
      {F::kPassivePage, F::kOutIpRow, "203.0.113.5", "203.0.113.5", [](auto& s) { return s.passivemode.out_ip; },
       "203.0.113.5"},
      {F::kPassivePage, F::kOutIpRow, L(kLangListeningAddress_271), L(kLangListeningAddress_271),
       [](auto& s) { return s.passivemode.out_ip; }, ""},
      {F::kAntiHammerPage, 0, "123456", "12345", [](auto& s) { return s.antihammer.connections; }, "12345"},
      {F::kAntiHammerPage, 3, "60", "60", [](auto& s) { return s.antihammer.failedlogins; }, "60"},
      {F::kAntiHammerPage, 4, "3600", "3600", [](auto& s) { return s.antihammer.failedinseconds; }, "3600"},
      {F::kAntiHammerPage, 5, "7200", "7200", [](auto& s) { return s.antihammer.failedblockseconds; }, "7200"},
      {F::kDirCachePage, 1, "65535", "65535", [](auto& s) { return s.dircache.timeout; }, "65535"},
      {F::kPassivePage, F::kIgnoreOutIpRow, " 192.168.*.* ", "192.168.*.*",
       [](auto& s) { return s.passivemode.ignoreout_ip; }, "192.168.*.*"},      {F::kFileLogPage, F::kLogFileRow, "a&b<c>d'e\"f.log", "a&b<c>d'e\"f.log", [](auto& s) { return s.log.logfile; },
       "a&b<c>d'e\"f.log"},
      {F::kReplyPage, 0, "Welcome & <b>\"'", "Welcome & <b>\"'", [](auto& s) { return s.replies.texts[0]; },
       "Welcome & <b>\"'"},
      {F::kReplyPage, 13, "", "", [](auto& s) { return s.replies.texts[13]; }, ""},
      // A pasted line break would let the engine send a second reply: the
      // row takes no control character.
      {F::kReplyPage, 1, "Bad\r\n230 Logged in\t.", "Bad 230 Logged in .", [](auto& s) { return s.replies.texts[1]; },
       "Bad 230 Logged in ."},
  };
  for (const Case& c : cases) {
    TServerConfForm fresh;
    // Reply 13 is made non-empty before each load, so typing "" into it is a real change, and
    // saving an empty reply can be told apart from leaving it untouched.
    server.replies.texts[13] = "not empty";
    fresh.LoadFromServer(server);
    // TypeInto returns what the row shows once the edit is committed, which is the tidied text:
    // "02121" becomes "2121" and " 0.0015" becomes "0.001". The latter is kept to whole
    // milliseconds, so it is saved as "1".
    EXPECT_EQ(TypeInto(*fresh.Grid(c.page), c.row, c.typed), c.shown) << c.typed;
    TServerConf saved = server;
    fresh.SaveToServer(saved);
    EXPECT_EQ(c.member(saved), c.saved) << c.typed;
  }
  // None of the tidying cases raises a box: trimming, dropping leading zeros and rounding to
  // milliseconds happen without a word.
  EXPECT_TRUE(boxes.boxes.empty());
}

// A port of letters would be stored as 0 (a random port at the next start),
// a negative number as a huge one and a fraction cut: such values are
// refused with a box and the row keeps what it held, so OK saves the
// stored value.
// Each typo would be saved as another value, often "no limit": refused
// with its word, and the row keeps what it held.
TEST_F(ServerConfFormTest, TyposInPortsAndNumbersAreRefusedAndTheRowKeepsItsValue) {
  // Non-empty stored values are set here so that a refusal visibly falls back to them. The
  // time-out "60500" shows as "60.5". Rows with no stored value fall back to "".
  server.maxconnections = "100";
  server.maxconns_perip = "4";
  server.transfertimeout = "60500";
  server.antihammer.inseconds = "60";
  server.dircache.maxcachedlisting = "100";
  struct Case {
    int page, row;
    std::string typed, shown, refusal;
    std::function<std::string(const TServerConf&)> member;
    std::string saved;
  } cases[] = {
      {F::kGeneralPage, F::kPortRow, "ab", "21", L(kLangPortNumberFrom165535), [](auto& s) { return s.port; }, "21"},
      {F::kGeneralPage, F::kPortRow, "", "21", L(kLangEnterPortNumber), [](auto& s) { return s.port; }, "21"},
      {F::kGeneralPage, F::kPortRow, "0", "21", L(kLangPortNumberFrom165535), [](auto& s) { return s.port; }, "21"},
      {F::kGeneralPage, F::kPortRow, "70000", "21", L(kLangPortNumberFrom165535), [](auto& s) { return s.port; }, "21"},
      {F::kGeneralPage, F::kMaxConnsPerIpRow, "-5", "4", L(kLangNumberCannotNegative),
       [](auto& s) { return s.maxconns_perip; }, "4"},
      {F::kGeneralPage, F::kTransferTimeoutRow, "-3", "60.5", L(kLangNumberCannotNegative),
       [](auto& s) { return s.transfertimeout; }, "60500"},
      {F::kAntiHammerPage, 2, "-1", "", L(kLangNumberCannotNegative), [](auto& s) { return s.antihammer.blockseconds; },
       ""},
      // A fraction would be cut without a word.
      {F::kAntiHammerPage, 1, "2.5", "60", L(kLangNumberMustWholeNumberWithout),
       [](auto& s) { return s.antihammer.inseconds; }, "60"},
      {F::kDirCachePage, 0, "1.5", "100", L(kLangNumberMustWholeNumberWithout),
       [](auto& s) { return s.dircache.maxcachedlisting; }, "100"},
      {F::kPassivePage, F::kPortBeginRow, "-1", "", L(kLangPortNumberFrom165535),
       [](auto& s) { return s.passivemode.port_begin; }, ""},
      {F::kPassivePage, F::kPortBeginRow, "0", "", L(kLangPortNumberFrom165535),
       [](auto& s) { return s.passivemode.port_begin; }, ""},
      {F::kPassivePage, F::kPortEndRow, "99999", "", L(kLangPortNumberFrom165535),
       [](auto& s) { return s.passivemode.port_end; }, ""},
      {F::kPassivePage, F::kPortEndRow, "0", "", L(kLangPortNumberFrom165535),
       [](auto& s) { return s.passivemode.port_end; }, ""},
      {F::kPassivePage, F::kPortEndRow, "", "", L(kLangEnterPortNumber),
       [](auto& s) { return s.passivemode.port_end; }, ""},
      // Letters would read as 0, "no limit".
      {F::kGeneralPage, F::kMaxConnsRow, "abc", "100", L(kLangNumberWrittenWithDigitsOnly),
       [](auto& s) { return s.maxconnections; }, "100"},
      {F::kGeneralPage, F::kTransferTimeoutRow, "x", "60.5", L(kLangNumberWrittenWithDigitsOnly),
       [](auto& s) { return s.transfertimeout; }, "60500"},
      // Past the largest a number was cut to it without a word.
      {F::kAntiHammerPage, 2, "99999", "", NumberAboveRefusal("65535"),
       [](auto& s) { return s.antihammer.blockseconds; }, ""},
      {F::kDirCachePage, 0, "4294967296", "100", NumberAboveRefusal("65535"),
       [](auto& s) { return s.dircache.maxcachedlisting; }, "100"},
      {F::kGeneralPage, F::kTransferTimeoutRow, "5000000", "60.5", NumberAboveRefusal("4294967.295"),
       [](auto& s) { return s.transfertimeout; }, "60500"},
      {F::kGeneralPage, F::kTransferTimeoutRow, "4294967.296", "60.5", NumberAboveRefusal("4294967.295"),
       [](auto& s) { return s.transfertimeout; }, "60500"},
      {F::kPassivePage, F::kIgnoreOutIpRow, "10.0.0.256", "", L(kLangAddressUpFourPartsJoined),
       [](auto& s) { return s.passivemode.ignoreout_ip; }, ""},
  };
  // A fresh form per case, with the page shown first, so that the refusal's box carries that
  // page's window title.
  for (const Case& c : cases) {
    boxes.boxes.clear();
    TServerConfForm fresh;
    fresh.LoadFromServer(server);
    fresh.ShowPage(c.page);
    EXPECT_EQ(TypeInto(*fresh.Grid(c.page), c.row, c.typed), c.shown) << c.typed;
    ASSERT_EQ(boxes.boxes.size(), 1u) << c.typed;
    // The refusal text has four parts: the window title, CR LF, the row's caption, ": ", then the
    // specific reason.
    EXPECT_EQ(boxes.boxes[0].text,
              FromQ(fresh.windowTitle()) + "\r\n" + fresh.Grid(c.page)->Caption(c.row) + ": " + c.refusal);
    TServerConf saved = server;
    fresh.SaveToServer(saved);
    EXPECT_EQ(c.member(saved), c.saved) << c.typed;
  }
}

// Pasted control characters would make zorad.xml invalid XML: in every
// row each run of them becomes a blank as it comes in.
// The log file and welcome file rows hold paths: a control or invisible
// character pasted there is refused with a word, never changed (it used to
// become a blank, and U+FFFF a U+FFFD), and one the program was given is
// refused when the row is left.
TEST_F(ServerConfFormTest, APastedControlOrHiddenCharacterInAPathIsRefused) {
  // The file log page is shown, so its row editor exists and is laid out before text is inserted
  // into it directly.
  form->LoadFromServer(server);
  form->ShowPage(F::kFileLogPage);
  auto* edit = qobject_cast<QLineEdit*>(form->Grid(F::kFileLogPage)->Editor(F::kLogFileRow));
  const QString before = edit->text();
  // Each paste replaces the whole selection; when the paste is refused, the editor text is left
  // exactly as it was before.
  for (const char* pasted : {"a\001b.log", "a\u202Eb.log", "a\uFFFF.log"}) {
    edit->selectAll();
    edit->insert(QString::fromUtf8(pasted));
    EXPECT_EQ(edit->text(), before) << pasted;
  }
  auto* welcome = qobject_cast<QLineEdit*>(form->Grid(F::kGeneralPage)->Editor(F::kWelcomeRow));
  // A pasted line break in the welcome row is refused as well. No box is counted for it, and the
  // saved welcome file stays at the loaded value.
  welcome->insert(QString::fromUtf8("wel\r\ncome.txt"));
  TServerConf saved = Saved();
  EXPECT_EQ(saved.log.logfile, FromQ(before));
  EXPECT_EQ(saved.welcomefile, server.welcomefile);
  EXPECT_EQ(boxes.boxes.size(), 0u);
}

// A typo in an address never widens it: "All addresses" would make a
// loopback-only server listen on every address, and "127" would be read as
// 0.0.0.127. Refused, and the row keeps the address it held.
TEST_F(ServerConfFormTest, InvalidAddressesAreRefusedAndTheRowKeepsItsAddress) {
  // Three distinct valid addresses are loaded, so each refused case can show which row's value was
  // kept.
  server.ip = "127.0.0.1";
  server.passivemode.ip = "127.0.0.2";
  server.passivemode.out_ip = "203.0.113.5";
  form->LoadFromServer(server);
  struct Case {
    int page, row;
    std::string typed, kept, caption;
  } cases[] = {
      {F::kGeneralPage, F::kIpRow, "127.0.0.300", "127.0.0.1", L(kLangListeningAddress_252)},
      {F::kGeneralPage, F::kIpRow, " 300.1.1.1 ", "127.0.0.1", L(kLangListeningAddress_252)},
      {F::kGeneralPage, F::kIpRow, "127", "127.0.0.1", L(kLangListeningAddress_252)},
      {F::kGeneralPage, F::kIpRow, "10.1", "127.0.0.1", L(kLangListeningAddress_252)},
      {F::kGeneralPage, F::kIpRow, "255.255.255.255", "127.0.0.1", L(kLangListeningAddress_252)},
      {F::kGeneralPage, F::kIpRow, "host", "127.0.0.1", L(kLangListeningAddress_252)},
      {F::kPassivePage, F::kPasvIpRow, "1.2.3.4.5", "127.0.0.2", L(kLangPassiveListeningAddress)},
      {F::kPassivePage, F::kOutIpRow, "1.2.3.999", "203.0.113.5", L(kLangAddressAnnouncedClients)},
  };
  for (const Case& c : cases) {
    boxes.boxes.clear();
    form->ShowPage(c.page);
    EXPECT_EQ(TypeInto(*form->Grid(c.page), c.row, c.typed), c.kept) << c.typed;
    ASSERT_EQ(boxes.boxes.size(), 1u) << c.typed;
    EXPECT_EQ(boxes.boxes[0].text,
              FromQ(form->windowTitle()) + "\r\n" + c.caption + ": " + L(kLangAddressNotValidIpv4Address));
  }
}

// "Address announced to clients" took "host name.example" and markup
// without a word, and the engine then announced its own address: only an
// address or a host name the engine can look up is taken.
TEST_F(ServerConfFormTest, TheAnnouncedAddressIsAnAddressOrAHostNameOrRefused) {
  // The loaded host name is what each refused case must fall back to, and what is saved after all
  // four refusals.
  server.passivemode.out_ip = "ftp.example.org";
  form->LoadFromServer(server);
  form->ShowPage(F::kPassivePage);
  TPropertyGrid& grid = *form->Grid(F::kPassivePage);
  // Each typed value is refused with exactly one box, whose text names the announced-address row
  // and asks for an address.
  for (const char* typed : {"host name.example", "a&b<c>\"'e", "ftp_example.org", "-ftp.example.org"}) {
    boxes.boxes.clear();
    EXPECT_EQ(TypeInto(grid, F::kOutIpRow, typed), "ftp.example.org") << typed;
    EXPECT_EQ(testing::BoxTexts(boxes), Items{FromQ(form->windowTitle()) + "\r\n" + L(kLangAddressAnnouncedClients) +
                                              ": " + L(kLangGiveIpv4AddressFourNumbers)})
        << typed;
  }
  EXPECT_EQ(Saved().passivemode.out_ip, "ftp.example.org");
  boxes.boxes.clear();
  // Blanks around a host name are trimmed, and a trailing dot is accepted; the row shows
  // "ftp-2.example.net.".
  EXPECT_EQ(TypeInto(grid, F::kOutIpRow, " ftp-2.example.net. "), "ftp-2.example.net.");
  // A blank entry falls back to the listening-address text, and saving that text stores "", which
  // means the engine announces its listening address.
  EXPECT_EQ(TypeInto(grid, F::kOutIpRow, "  "), L(kLangListeningAddress_271));
  EXPECT_EQ(Saved().passivemode.out_ip, "");
  EXPECT_TRUE(boxes.boxes.empty());
}

// A reply text pasted into its row was cut to 32,767 characters without a
// word: it is held whole and saved whole.
TEST_F(ServerConfFormTest, APastedReplyTextIsSavedWhole) {
  // The reply row is filled by inserting text into its editor, which is how a paste arrives,
  // rather than through TypeInto.
  form->LoadFromServer(server);
  auto* row = qobject_cast<QLineEdit*>(form->Grid(F::kReplyPage)->Editor(0));
  // 40,000 letters plus " $(USER)" comes to 40,008 characters, beyond the 32,767 at which pasted
  // text used to be cut.
  const std::string pasted = std::string(40000, 'w') + " $(USER)";
  row->selectAll();
  row->insert(ToQ(pasted));
  EXPECT_EQ(Saved().replies.texts[0], pasted);
}

// Enter in a value cell commits that cell (checked as leaving it is) and
// leaves the dialog open: as OK it saved every page, half-made edits and a
// refused row's fallback included. OK and Ctrl+Enter save.
TEST_F(ServerConfFormTest, EnterCommitsTheCellAndStaysCtrlEnterSaves) {
  // Each case types into one row and presses Enter; |boxes| is how many refusals that one press
  // should raise.
  struct Case {
    int page, row;
    std::string typed, shown;
    size_t boxes;
  } cases[] = {
      {F::kGeneralPage, F::kPortRow, "02121", "2121", 0},
      {F::kGeneralPage, F::kIpRow, "300.1.1.1", "127.0.0.1", 1},
      {F::kGeneralPage, F::kIpRow, "127.0.0.2", "127.0.0.2", 0},
      {F::kPassivePage, F::kOutIpRow, "1.2.3.999", L(kLangListeningAddress_271), 1},
      {F::kAntiHammerPage, 0, "007", "7", 0},
      {F::kReplyPage, 0, "Hello", "Hello", 0},
      {F::kGeneralPage, F::kFxpRow, "", L(kLangNo), 0},  // a pick row
  };
  for (const Case& c : cases) {
    boxes.boxes.clear();
    server.ip = "127.0.0.1";
    TServerConfForm fresh;
    fresh.LoadFromServer(server);
    testing::ShowActive(fresh);
    fresh.ShowPage(c.page);
    // Both the main Return key and the keypad Enter key are pressed on the same row in turn, and
    // each must commit only that cell.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      // The pick row case types nothing and only presses the key, which must leave its chosen text
      // as it was.
      testing::TypeAndPress(fresh.Grid(c.page)->Editor(c.row), c.typed.empty() ? QString() : ToQ(c.typed), key);
      EXPECT_TRUE(fresh.isVisible()) << c.typed;
      EXPECT_NE(fresh.result(), QDialog::Accepted) << c.typed;
      EXPECT_EQ(fresh.Grid(c.page)->Value(c.row), c.shown) << c.typed;
      EXPECT_EQ(boxes.boxes.size(), c.boxes) << c.typed;
      boxes.boxes.clear();
    }
  }

  // This second part uses the fixture's form: Ctrl plus a key acts as OK, but only after the row
  // being edited has been committed and checked.
  form->LoadFromServer(server);
  testing::ShowActive(*form);
  TPropertyGrid& general = *form->Grid(F::kGeneralPage);
  // With "-5" the row is refused, so Ctrl+Return leaves the dialog open with a single box, instead
  // of saving the fallback.
  testing::TypeAndPress(general.Editor(F::kMaxConnsPerIpRow), "-5", Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(form->isVisible()) << "a refused row keeps the dialog open";
  ASSERT_EQ(boxes.boxes.size(), 1u);
  // A valid "0042" is tidied to "42" first and then the dialog is accepted, so the saved value is
  // the tidied one.
  testing::TypeAndPress(general.Editor(F::kMaxConnsPerIpRow), "0042", Qt::Key_Enter, Qt::ControlModifier);
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(Saved().maxconns_perip, "42") << "the row was checked before saving";
}

// A reply text is often longer than its cell: the row's tool tip shows it
// whole, wrapped.
TEST_F(ServerConfFormTest, ALongReplyTextShowsWholeAsItsRowsToolTip) {
  // The text is long and contains markup characters, to check both the wrapping and the escaping
  // of the tool tip.
  const std::string text = "Welcome to the archive of <Example & Co>. " + std::string(300, 'x') + " end";
  server.replies.texts[0] = text;
  form->LoadFromServer(server);
  QWidget* row = form->Grid(F::kReplyPage)->Editor(0);
  // The tool tip is the reply text HTML-escaped inside a paragraph, so "<Example & Co>" shows
  // literally and is not taken as markup.
  EXPECT_EQ(row->toolTip(), "<p>" + ToQ(text).toHtmlEscaped() + "</p>");
  EXPECT_TRUE(Qt::mightBeRichText(row->toolTip())) << "so that it wraps";
  // Emptying the row clears its tool tip, rather than leaving an empty paragraph.
  TypeInto(*form->Grid(F::kReplyPage), 0, "");
  EXPECT_TRUE(row->toolTip().isEmpty());
}

// The row said the character was not allowed and saved it all the same:
// it refuses it, as its words say, and keeps what it held.
TEST_F(ServerConfFormTest, AWelcomeFileWithARefusedCharacterIsRefused) {
  // A valid stored name gives the refused entry something to fall back to.
  server.welcomefile = "welcome.txt";
  form->LoadFromServer(server);
  // The '|' makes the whole entry refused; the row goes back to "welcome.txt" and raises one box.
  EXPECT_EQ(TypeInto(*form->Grid(F::kGeneralPage), F::kWelcomeRow, "wel|come.txt"), "welcome.txt");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  // The box text is only required to contain the path error text, because it is also prefixed with
  // the title and caption.
  EXPECT_NE(boxes.boxes[0].text.find(InvalidPathErrorText()), std::string::npos) << boxes.boxes[0].text;
  EXPECT_EQ(Saved().welcomefile, "welcome.txt");
}

// Opens the IP rule editor twice: once accepted with additions, once cancelled after a deletion.
TEST_F(ServerConfFormTest, TheRuleEditorReplacesTheWorkingListOnlyOnOk) {
  server.ipaccess.items = {"+1.*"};
  form->LoadFromServer(server);
  std::string title;
  {
    TModalScript script([&](QDialog& dialog) {
      auto* rules = qobject_cast<TOrderItemsForm*>(&dialog);
      title = FromQ(rules->windowTitle());
      // The first two adds are signed rules and are taken; "bad" has no sign and is refused with
      // one box, leaving it out of the list.
      rules->ItemEdit()->setText("-10.0.0.0/8");
      rules->Editor()->Add();
      rules->ItemEdit()->setText("+192.168.*");
      rules->Editor()->Add();
      rules->ItemEdit()->setText("bad");
      rules->Editor()->Add();
      return int(QDialog::Accepted);
    });
    form->EditIpRules();
  }
  EXPECT_EQ(title, L(kLangIpAccessRules));
  EXPECT_EQ(boxes.boxes.size(), 1u) << "the unsigned rule was refused";
  // The second rule went in before the first added one, which stayed chosen.
  EXPECT_EQ(form->IpRulesForTesting(), (Items{"+1.*", "+192.168.*", "-10.0.0.0/8"}));
  // The grid row joins the working list with ";" and no blanks, unlike the traffic rows.
  EXPECT_EQ(Shown(F::kIpAccessPage, 0), "+1.*;+192.168.*;-10.0.0.0/8");
  EXPECT_EQ(form->ListBoxForTesting(F::kIpAccessPage)->count(), 3);
  {
    // The script deletes the first rule and then cancels, so the deletion must not reach the
    // working list.
    TModalScript script([](QDialog& dialog) {
      auto* rules = qobject_cast<TOrderItemsForm*>(&dialog);
      rules->Editor()->Choose(0);
      rules->Editor()->Delete();
      return int(QDialog::Rejected);
    });
    form->EditIpRules();
  }
  EXPECT_EQ(form->IpRulesForTesting().size(), 3u) << "Cancel in the rule editor changes nothing";
  EXPECT_EQ(Saved().ipaccess.items, form->IpRulesForTesting());
  // The working list is written into the configuration only when SaveToServer runs; the fixture's
  // server still holds the loaded single rule.
  EXPECT_EQ(server.ipaccess.items, Items{"+1.*"}) << "nothing reaches the configuration before the save";
}

// Each case opens one list editor, adds one entry, accepts, and checks what is saved into that
// list.
TEST_F(ServerConfFormTest, EachListButtonOpensItsEditor) {
  struct Case {
    std::function<void()> edit;
    std::string title;
    std::string typed;
    std::function<Items(const TServerConf&)> member;
  } cases[] = {
      {[&] { form->EditFreeFiles(); }, L(kLangFreeFiles_213), " readme.txt ",
       [](auto& s) { return s.freefiles.items; }},
      {[&] { form->EditFileLogIps(); }, L(kLangFileLogAddressRules), "+127.*",
       [](auto& s) { return s.log.file_log.logip; }},
      {[&] { form->EditScreenLogIps(); }, L(kLangScreenLogAddressRules), "-10.*",
       [](auto& s) { return s.log.screen_log.logip; }},
  };
  for (const Case& c : cases) {
    std::string title;
    TModalScript script([&](QDialog& dialog) {
      auto* rules = qobject_cast<TOrderItemsForm*>(&dialog);
      title = FromQ(rules->windowTitle());
      rules->ItemEdit()->setText(ToQ(c.typed));
      rules->Editor()->Add();
      return int(QDialog::Accepted);
    });
    c.edit();
    EXPECT_EQ(title, c.title);
    // The free file typed with surrounding blanks is saved trimmed, as "readme.txt".
    EXPECT_EQ(c.member(Saved()), Items{TrimBlanks(c.typed)}) << c.title;
  }
  EXPECT_EQ(Shown(F::kFileLogPage, F::kLogIpRow), "+127.*");
  EXPECT_EQ(Shown(F::kScreenLogPage, 1), "-10.*");
  std::string refused;
  // A log rule without a leading "+" or "-" is refused with the log rule text, as the last box
  // raised.
  TModalScript script([&](QDialog& dialog) {
    auto* rules = qobject_cast<TOrderItemsForm*>(&dialog);
    rules->ItemEdit()->setText("127.0.0.1");
    rules->Editor()->Add();
    return int(QDialog::Accepted);
  });
  form->EditFileLogIps();
  ASSERT_FALSE(boxes.boxes.empty());
  EXPECT_EQ(boxes.boxes.back().text, L(kLangLogRuleBeginsWithLog)) << "an unsigned log rule";
}

// Traffic items are entered as three fields, a traffic figure, a duration and a directory, which
// are joined into one "traffic,duration,dir" item.
TEST_F(ServerConfFormTest, TrafficItemsAreEditedInTheirOwnEditor) {
  server.trafficcontrol.outbound = {"1,2,/a"};
  form->LoadFromServer(server);
  std::string title;
  {
    TModalScript script([&](QDialog& dialog) {
      auto* items = qobject_cast<TBoundItemsForm*>(&dialog);
      title = FromQ(items->windowTitle());
      items->TrafficEdit()->setText("100");
      items->DurationEdit()->setText("60");
      items->DirEdit()->setText("/srv/ftp");
      items->Editor()->Add();
      return int(QDialog::Accepted);
    });
    form->EditOutboundList();
  }
  EXPECT_EQ(title, L(kLangOutboundTrafficLimits));
  // Traffic rows join their items with ";" followed by two blanks, so "1,2,/a" and the new item
  // read "1,2,/a;  100,60,/srv/ftp".
  EXPECT_EQ(Shown(F::kTrafficPage, F::kOutboundRow), "1,2,/a;  100,60,/srv/ftp");
  EXPECT_EQ(form->ListBoxForTesting(F::kTrafficPage)->count(), 2);
  EXPECT_EQ(Saved().trafficcontrol.outbound, (Items{"1,2,/a", "100,60,/srv/ftp"}));
  {
    // The inbound editor is only opened and cancelled; the list started empty and must stay empty.
    TModalScript script([&](QDialog& dialog) {
      title = FromQ(dialog.windowTitle());
      return int(QDialog::Rejected);
    });
    form->EditInboundList();
  }
  EXPECT_EQ(title, L(kLangInboundTrafficLimits));
  EXPECT_TRUE(Saved().trafficcontrol.inbound.empty());
}

// With its first port above its last the engine would hand out one port
// only: OK refuses it on the passive page and stays; a range the right way
// round, or one port, closes.
TEST_F(ServerConfFormTest, OkRefusesAPassiveRangeWhoseFirstPortIsAboveItsLast) {
  // The range 5000 to 5100 is valid on load. Typing 6000 as the first port makes the pair wrong
  // only together, since each row passes on its own.
  server.passivemode.port_begin = "5000";
  server.passivemode.port_end = "5100";
  form->LoadFromServer(server);
  testing::ShowActive(*form);
  TypeInto(*form->Grid(F::kPassivePage), F::kPortBeginRow, "6000");
  // OK is pressed from the general page, so the test can see that the refusal switches back to the
  // passive page.
  form->ShowPage(F::kGeneralPage);
  form->findChild<QPushButton*>("ButtonOK")->click();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->CurrentPageForTesting(), F::kPassivePage);
  EXPECT_EQ(testing::BoxTexts(boxes), Items{L(kLangFirstPassivePortAboveLast)});
  // With both ports at 6000 the range is a single port and is taken. The dialog closes, and the
  // box count stays at the one from the first refusal.
  TypeInto(*form->Grid(F::kPassivePage), F::kPortEndRow, "6000");
  form->findChild<QPushButton*>("ButtonOK")->click();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(boxes.boxes.size(), 1u);
}

// A block of 0 seconds was taken for both brakes: the engine then blocked
// each address it counted and let it go at once, "blocked for 0 s" and
// "no longer blocked" for every attempt. OK refuses a brake that is on
// with no block time, on the anti-hammer page; a brake that is off may
// keep 0.
TEST_F(ServerConfFormTest, OkRefusesABrakeThatIsOnWithABlockOfZeroSeconds) {
  // The first loop pass tests the connection brake, the second the failed-login brake, each with
  // its own count row and block row.
  for (const auto& [count, block] : {std::pair{F::kConnectionsRow, F::kBlockSecondsRow},
                                     std::pair{F::kFailedLoginsRow, F::kFailedBlockSecondsRow}}) {
    boxes.boxes.clear();
    // Both brakes start off, with counts 0 and blocks 0. Turning on one count to 5 is what makes
    // its zero block refused.
    server.antihammer.connections = server.antihammer.failedlogins = "0";
    server.antihammer.blockseconds = server.antihammer.failedblockseconds = "0";
    TServerConfForm fresh;
    fresh.LoadFromServer(server);
    testing::ShowActive(fresh);
    TPropertyGrid& grid = *fresh.Grid(F::kAntiHammerPage);
    // The count alone is typed; the matching block row still holds "0", which OK then refuses.
    TypeInto(grid, count, "5");
    fresh.ShowPage(F::kGeneralPage);
    fresh.findChild<QPushButton*>("ButtonOK")->click();
    EXPECT_TRUE(fresh.isVisible()) << count;
    EXPECT_EQ(fresh.CurrentPageForTesting(), F::kAntiHammerPage);
    EXPECT_EQ(testing::BoxTexts(boxes), Items{L(kLangBrakeThatBlocksAtLeast)});
    TypeInto(grid, block, "1");
    fresh.findChild<QPushButton*>("ButtonOK")->click();
    EXPECT_EQ(fresh.result(), QDialog::Accepted) << count;
    TServerConf saved = server;
    fresh.SaveToServer(saved);
    // After a block of 1 is typed, only that brake's block field is expected to be saved as "1".
    EXPECT_EQ(count == F::kConnectionsRow ? saved.antihammer.blockseconds : saved.antihammer.failedblockseconds, "1");
  }
  // Both brakes off, both blocks 0: taken.
  TServerConfForm off;
  off.LoadFromServer(server);
  testing::ShowActive(off);
  off.findChild<QPushButton*>("ButtonOK")->click();
  EXPECT_EQ(off.result(), QDialog::Accepted);
}

// The model's Edit with this dialog: OK sends the settings and the reply
// texts; an address refused in the dialog and then Cancel sends nothing.
TEST_F(ServerConfFormTest, EditSendsTheChangedServerOnlyOnOk) {
  {
    // The script types into the dialog that the model's edit opens and then accepts it: a new port
    // and a reply with markup characters.
    TModalScript script([](QDialog& dialog) {
      auto* f = qobject_cast<TServerConfForm*>(&dialog);
      TypeInto(*f->Grid(F::kGeneralPage), F::kPortRow, "2121");
      TypeInto(*f->Grid(F::kReplyPage), 0, "Hello <&>");
      return int(QDialog::Accepted);
    });
    // An accepted edit sends two calls in order: the settings, then the reply texts. In both, text
    // is sent XML-escaped, so "<&>" arrives as "&lt;&amp;&gt;".
    EXPECT_TRUE(testing::EditNow(server).Applied());
  }
  const auto& calls = engine.server.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].member, "serverConfig");
  EXPECT_NE(calls[0].args[0].find("<port>2121</port>"), std::string::npos);
  EXPECT_EQ(calls[1].member, "serverReplyConfig");
  EXPECT_NE(calls[1].args[0].find("Hello &lt;&amp;&gt;"), std::string::npos);

  // The recorded calls are cleared, so the cancelled edit below must add none.
  engine.server.ClearCalls();
  {
    TModalScript script([](QDialog& dialog) {
      auto* f = qobject_cast<TServerConfForm*>(&dialog);
      // The address is refused with a box while the dialog is open; the dialog is then cancelled.
      TypeInto(*f->Grid(F::kGeneralPage), F::kIpRow, "1.2.3.4.5");
      TypeInto(*f->Grid(F::kGeneralPage), F::kPortRow, "21");
      return int(QDialog::Rejected);
    });
    EXPECT_EQ(testing::EditNow(server).status, TSendStatus::kCancelled);
  }
  EXPECT_TRUE(engine.server.Calls().empty());
  // The port "2121" comes from the first, accepted edit. The cancelled edit, which typed "21",
  // left it unchanged.
  EXPECT_EQ(server.port, "2121");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_NE(boxes.boxes[0].text.find(L(kLangAddressNotValidIpv4Address)), std::string::npos);
}

}  // namespace
}  // namespace ZORASRV
