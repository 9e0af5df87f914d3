/*
 * Drives the options dialog as a user would and checks what reaches the shared settings object,
 * along with the about dialog's labels. SetUp gives each test a fresh temporary home folder and
 * builds the settings anew, so values one test writes are never seen by the next. The dialog reads
 * the settings when it is constructed and writes them only in SaveOptions. Most tests therefore
 * set AppConf before building the form and compare AppConf only after that call. Keyboard tests
 * first show the dialog active, because key presses go to the focused widget.
 */
#include "admin/main/OptionsFrm.h"

#include <gtest/gtest.h>

#include <QComboBox>

#include <QApplication>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableWidget>

#include "admin/base/app_conf.h"
#include "admin/base/app_folders.h"
#include "admin/base/lang_names.h"
#include "admin/base/lang_table.h"
#include "admin/base/path_util.h"
#include "admin/dialogs/keys_testing.h"
#include "admin/dialogs/message_box.h"
#include "admin/main/AboutDlg.h"
#include "tests/support/temp_dir.h"

namespace ZORASRV {
namespace {

class OptionsFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loaded before any form is built, because the captions, choices and refusal texts the tests
    // compare all come from the language table through T.
    LoadLanguage(std::string(ZORA_SOURCE_DIR) + "/lang/lang.xml");
    SetHomeFolder(home.path());
    // Freed first so the settings object is made again under the new home folder rather than kept
    // from an earlier test.
    FreeAppConf();
    GetAppConf();
  }
  void TearDown() override {
    // Frees the settings and clears the home folder so that no later test finds this test's file
    // or values.
    FreeAppConf();
    SetHomeFolder("");
  }
  // The table's text for |index|, the same words the dialog shows, so the expectations follow
  // whichever language file is loaded.
  static std::string T(size_t index) { return LangStr[index].text; }

  zora_testing::TempDir home;
};

TEST_F(OptionsFormTest, OkWithoutChangesKeepsEveryValueAndSavesTheFile) {
  AppConf->SetServerStartType(TServerStart::kManually);
  AppConf->SetLogMaxLines(123);
  // The third limit is the largest 32-bit unsigned value and the second is 0; both must come back
  // unchanged after a save.
  AppConf->SetListMaxItems({4, 0, 4294967295u, 7});
  AppConf->SetTrayPopupHint("conns $(CURCONNS)");
  TOptionsForm form(nullptr);
  const auto shown = form.RowValues();
  // Rows 0 to 2 are pick lists, so RowValues gives their shown caption; row 1 was not set and
  // shows what the fresh settings hold.
  EXPECT_EQ(shown[0], T(kLangManually));
  EXPECT_EQ(shown[1], T(kLangWhenThisProgramExits));
  EXPECT_EQ(shown[2], T(kLangNo));
  EXPECT_EQ(shown[3], "123");
  form.SaveOptions();
  EXPECT_EQ(AppConf->ServerStartType(), TServerStart::kManually);
  EXPECT_EQ(AppConf->LogMaxLines(), 123u);
  EXPECT_EQ(AppConf->ListMaxItems(), (TListLimits{4, 0, 4294967295u, 7}));
  EXPECT_EQ(AppConf->TrayPopupHint(), "conns $(CURCONNS)");
  // A second form reads the saved settings anew; equal rows show that saving and reloading lose
  // nothing.
  TOptionsForm again(nullptr);
  EXPECT_EQ(again.RowValues(), shown);
  EXPECT_TRUE(Appconf::FileExists(HomePath("tovakadmin.xml")));
}

// Tab goes from value to value, the choices' and the numbers' alike, as
// in every grid of the program (the table's own Tab went to the next row's
// caption); Escape in a cell being edited takes back its value and leaves
// the dialog open.
TEST_F(OptionsFormTest, TabGoesFromValueToValueAndEscapeTakesBackTheCell) {
  AppConf->SetLogMaxLines(123);
  TOptionsForm form(nullptr);
  // Shown and activated so the editor and the Tab presses get real keyboard focus.
  testing::ShowActive(form);
  auto* grid = form.findChild<QTableWidget*>("GeneralListEditor");
  grid->setCurrentCell(3, 1);
  grid->editItem(grid->item(3, 1));
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  // Escape closes the editor without committing, so the typed 77 never reaches the cell.
  testing::TypeAndPress(editor, "77", Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.RowValues()[3], "123");
  // From the log's line limit through the four list limits.
  grid->setCurrentCell(3, 1);
  // Focus starts on the grid itself: the first Tab is caught by the grid's event filter, and later
  // ones by the delegate's filter on each opened editor.
  grid->setFocus();
  // Rows 4 to 7 are the four list limits; each Tab commits the current cell and opens the next
  // row's value column for editing.
  for (int row = 4; row < 8; ++row) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_EQ(grid->currentRow(), row);
    EXPECT_EQ(grid->currentColumn(), 1) << "row " << row;
  }
  // Shift+Tab from row 7 steps back one row and stays in the value column.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  QApplication::processEvents();
  EXPECT_EQ(grid->currentRow(), 6);
  EXPECT_EQ(grid->currentColumn(), 1);
}

// Enter in a cell ends its edit and leaves the dialog open (it had closed
// it as OK); Ctrl+Enter saves what the open cell holds.
TEST_F(OptionsFormTest, EnterEndsTheCellsEditAndStaysCtrlEnterSaves) {
  TOptionsForm form(nullptr);
  testing::ShowActive(form);
  auto* grid = form.findChild<QTableWidget*>("GeneralListEditor");
  const auto typeInto = [&](int row, const QString& text, Qt::KeyboardModifiers modifiers) {
    grid->setCurrentCell(row, 1);
    grid->editItem(grid->item(row, 1));
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    testing::TypeAndPress(editor, text, Qt::Key_Return, modifiers);
    QApplication::processEvents();
  };
  // The check drops the leading zero before the value is stored, so the cell shows 500; plain
  // Enter must not accept the dialog.
  typeInto(3, "0500", Qt::NoModifier);
  EXPECT_TRUE(form.isVisible());
  EXPECT_NE(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.RowValues()[3], "500");
  // Enter on row 0's pick list must neither close nor accept the dialog.
  testing::TypeAndPress(grid->cellWidget(0, 1), QString(), Qt::Key_Enter);
  EXPECT_TRUE(form.isVisible()) << "a pick row";
  // With Ctrl the same key commits the open cell and accepts, and RowValues then reads the
  // committed 77.
  typeInto(4, "77", Qt::ControlModifier);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.RowValues()[4], "77");
}

// A typed "-1" would be stored as 4294967295, "2.5" as 2 and "abc" as 0
// (no limit): the number cells refuse each with a box and keep what they
// held.
TEST_F(OptionsFormTest, NumberCellsRefuseNegativeNumbersFractionsAndLetters) {
  // Collects the boxes the refusals raise, so the test can count them and read their texts.
  TMessageBoxRecorder boxes;
  AppConf->SetLogMaxLines(123);
  TOptionsForm form(nullptr);
  testing::ShowActive(form);
  auto* grid = form.findChild<QTableWidget*>("GeneralListEditor");
  // Each entry is typed into the same row and refused; the cell keeps 123 because setModelData
  // returns before setData.
  for (const char* typed : {"-1", "2.5", "1,5", "abc"}) {
    grid->setCurrentCell(3, 1);
    grid->editItem(grid->item(3, 1));
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    testing::TypeAndPress(editor, typed, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(form.RowValues()[3], "123") << typed;
  }
  // One box per refusal; each text is the row's caption, a colon and the refusal, as the delegate
  // builds it. Only the texts for the fraction and the letters are checked.
  ASSERT_EQ(boxes.boxes.size(), 4u);
  EXPECT_EQ(boxes.boxes[1].text, grid->item(3, 0)->text().toStdString() + ": " + T(kLangNumberMustWholeNumberWithout));
  EXPECT_EQ(boxes.boxes[3].text, grid->item(3, 0)->text().toStdString() + ": " + T(kLangNumberWrittenWithDigitsOnly));
}

TEST_F(OptionsFormTest, ChoicesAndTypedNumbersReachTheSettingsOnlyThroughSave) {
  TOptionsForm form(nullptr);
  // Pick rows are set by caption; number rows go through the same check the delegate uses, and a
  // refused number leaves the cell as it was.
  form.SetRowValueForTesting(0, T(kLangWithSystem));
  form.SetRowValueForTesting(2, T(kLangYes));
  // The check trims the spaces, so the cell holds 99.
  form.SetRowValueForTesting(4, "  99 ");
  form.SetRowValueForTesting(5, "0");
  EXPECT_EQ(form.RowValues()[4], "99");
  EXPECT_EQ(form.RowValues()[5], "0");
  // A dialog left with Cancel changes nothing.
  EXPECT_EQ(AppConf->ServerStartType(), TServerStart::kWithProgram);
  form.SaveOptions();
  // Row 0 becomes the start mode, row 2 the silent mode, and rows 4 and 5 the first two list
  // limits; 0 is accepted.
  EXPECT_EQ(AppConf->ServerStartType(), TServerStart::kWithSystem);
  EXPECT_TRUE(AppConf->SilentModeOnMinimize());
  EXPECT_EQ(AppConf->ListMaxItems()[0], 99u);
  EXPECT_EQ(AppConf->ListMaxItems()[1], 0u);
}

TEST_F(OptionsFormTest, TypedCellsTakeTenCharactersAndMacrosGoToTheCaret) {
  TOptionsForm form(nullptr);
  auto* grid = form.findChild<QTableWidget*>("GeneralListEditor");
  ASSERT_NE(grid, nullptr);
  // The column's delegate builds an editor directly, without opening a cell, so its validator can
  // be tested alone.
  QWidget* editor = grid->itemDelegateForColumn(1)->createEditor(grid->viewport(), {}, grid->model()->index(3, 1));
  auto* line = qobject_cast<QLineEdit*>(editor);
  ASSERT_NE(line, nullptr);
  // Past ten characters a paste is refused whole, never cut to a number
  // that was not typed.
  line->insert("12345678901");
  EXPECT_EQ(line->text(), "");
  line->insert("1234567890");
  EXPECT_EQ(line->text(), "1234567890");
  delete editor;

  auto* memo = form.findChild<QPlainTextEdit*>("PopHintMemo");
  memo->setPlainText("ab");
  QTextCursor cursor = memo->textCursor();
  // Puts the caret between a and b, where the macro of list row 0 is inserted.
  cursor.setPosition(1);
  memo->setTextCursor(cursor);
  form.InsertMacro(0);
  EXPECT_EQ(form.HintTemplate(), "a$(CURCONNS)b");
  form.InsertMacro(99);  // no such row: nothing
  EXPECT_EQ(form.HintTemplate(), "a$(CURCONNS)b");
  // Selecting page 1 runs the tree's change handler, which builds the title from the item's
  // caption.
  form.ShowPage(1);
  EXPECT_EQ(form.windowTitle().toStdString(), T(kLangOptions_412) + " -> " + T(kLangTrayIconHint));
}

// The tray hint is a free text of tovakadmin.xml: U+FFFF in it is refused
// with a word (the dialog stays open) rather than saved as U+FFFD; a
// noncharacter the document can hold is kept.
TEST_F(OptionsFormTest, AHintNoDocumentCanHoldIsRefusedWithAWord) {
  TMessageBoxRecorder boxes;
  TOptionsForm form(nullptr);
  auto* memo = form.findChild<QPlainTextEdit*>("PopHintMemo");
  // The OK handler refuses U+FFFF, shows the hint page and a box; the result stays Rejected
  // because accept is never called.
  memo->setPlainText(QString::fromUtf8("conns \uFFFF"));
  form.findChild<QAbstractButton*>("ButtonOK")->click();
  EXPECT_EQ(form.result(), QDialog::Rejected);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, T(kLangThisCharacterCannotKeptSettings));
  // U+1FFFE is also a noncharacter, but the document can hold it, so OK accepts and the text is
  // saved unchanged.
  memo->setPlainText(QString::fromUtf8("conns \U0001FFFE"));
  form.findChild<QAbstractButton*>("ButtonOK")->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  form.SaveOptions();
  EXPECT_EQ(AppConf->TrayPopupHint(), "conns \U0001FFFE");
}

TEST_F(OptionsFormTest, AboutShowsTheProjectsVersionAndAHomePageOnlyWhenThereIsOne) {
  // The home page address is a global; it is saved here and restored at the end so other tests see
  // it unchanged.
  const std::string saved = HomepageUrl;
  HomepageUrl.clear();
  TAboutDialog without(nullptr);
  // With an empty address both address labels are hidden, and the version label still shows the
  // fixed name and the build version.
  EXPECT_TRUE(without.findChild<QLabel*>("URLLabel")->isHidden());
  EXPECT_TRUE(without.findChild<QLabel*>("VisitWebLabel")->isHidden());
  EXPECT_EQ(without.findChild<QLabel*>("VersionLabel")->text().toStdString(),
            std::string("Ostrel FTP Server, version ") + ZORA_VERSION);
  HomepageUrl = "https://example.org/ftp";
  TAboutDialog with(nullptr);
  EXPECT_FALSE(with.findChild<QLabel*>("URLLabel")->isHidden());
  EXPECT_TRUE(with.findChild<QLabel*>("URLLabel")->text().contains("https://example.org/ftp"));
  HomepageUrl = saved;
}

TEST_F(OptionsFormTest, ALargerFontKeepsEveryChoiceWhole) {
  const uint32_t size = LangFontSize;
  // The larger font is set before the form is built, because the constructor applies it and
  // LoadOptions sizes the grid with it.
  LangFontSize = 20;
  TOptionsForm options(nullptr);
  options.show();
  QApplication::processEvents();
  const auto choices = options.findChildren<QComboBox*>();
  ASSERT_FALSE(choices.isEmpty());
  for (QComboBox* choice : choices)
    EXPECT_GE(choice->width(), choice->sizeHint().width()) << choice->currentText().toStdString();
  LangFontSize = size;
}

TEST_F(OptionsFormTest, EveryVisibleTextComesFromTheLanguageTable) {
  TOptionsForm options(nullptr);
  TAboutDialog about(nullptr);
  for (QWidget* dialog : {static_cast<QWidget*>(&options), static_cast<QWidget*>(&about)}) {
    EXPECT_FALSE(dialog->windowTitle().startsWith('#'));
    for (QLabel* label : dialog->findChildren<QLabel*>())
      EXPECT_FALSE(label->text().startsWith('#')) << label->objectName().toStdString();
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
      EXPECT_FALSE(button->text().startsWith('#')) << button->objectName().toStdString();
  }
}

}  // namespace
}  // namespace ZORASRV
