/*
 * Tests reading, composing and writing message files, and the editor as played through
 * TModalScript with message boxes caught by TMessageBoxRecorder. Each test gets a fresh temporary
 * folder set as the engine home, so bare names resolve into it. The editor tests check that an
 * untouched file is left byte for byte, that an edited one keeps its encoding or becomes UTF-8
 * only after consent, that refused names and failed writes keep the dialog open, and that
 * oversized, unreadable or linked files end the opening before the dialog is shown.
 */
#include "admin/dialogs/message_file.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "admin/base/engine_place.h"
#include "admin/base/lang_names.h"
#include "admin/base/text_util.h"
#include "admin/dialogs/MacroFileFrm.h"
#include "admin/dialogs/dialogs_testing.h"
#include "admin/dialogs/message_box.h"
#include "admin/dialogs/account_dialogs_testing.h"
#include "admin/dialogs/message_file_row.h"
#include "admin/dialogs/modal_runner.h"
#include "ui_MacroFileFrm.h"

namespace ZORASRV {
namespace {

using testing::L;
namespace fs = std::filesystem;

// Binary mode, so CR bytes reach the comparison as they lie in the file.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the file is complete before the
// next line reads it.
void WriteAll(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class MessageFileTest : public ::testing::Test, public testing::TTestLanguage {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart.
    folder = fs::temp_directory_path() / ("zora_msgfile_" + std::to_string(::getpid()));
    // Clears leftovers of a run that ended before TearDown.
    fs::remove_all(folder);
    fs::create_directories(folder / "other");
    // "other" serves as a folder outside the engine home.
    SetEngineHome(folder.string());
  }
  void TearDown() override {
    // Reset before removing, so no later test resolves bare names into a deleted folder.
    SetEngineHome(std::string());
    fs::remove_all(folder);
  }

  fs::path folder;
};

TEST_F(MessageFileTest, LinesEndAtAnyBreakAndAreWrittenWithCrLf) {
  WriteAll(folder / "w.txt", "one\rtwo\nthree\r\nfour");
  TMessageFile file;
  std::string error;
  ASSERT_TRUE(ReadMessageFile((folder / "w.txt").string(), file, error));
  // CR, LF and CR LF each end a line; the last line, without a break, gets none.
  EXPECT_EQ(file.text, "one\ntwo\nthree\nfour");
  // The raw bytes keep their original mix of line ends.
  EXPECT_EQ(file.bytes, "one\rtwo\nthree\r\nfour");
  EXPECT_EQ(file.encoding, TTextEncoding::kUtf8);
  // Composing ends every line, the last one too, with CR LF.
  EXPECT_EQ(ComposeMessageFile("Hi $(USER)\nbye", TTextEncoding::kUtf8), "Hi $(USER)\r\nbye\r\n");
  // A multi-line text keeps its line breaks and tabs, and nothing else of
  // the control characters.
  EXPECT_EQ(ComposeMessageFile("a\tb\x01\x7f\r\nc", TTextEncoding::kUtf8), "a\tb\r\nc\r\n");
  // Writing takes the bytes as given, without converting line ends.
  ASSERT_TRUE(WriteMessageFile((folder / "w.txt").string(), "raw\nbytes", error));
  EXPECT_EQ(ReadAll(folder / "w.txt"), "raw\nbytes");
}

// Message files are 8-bit text: bytes that are not UTF-8 are shown as
// Latin-1, and written back so when every character fits.
TEST_F(MessageFileTest, EightBitTextReadsAsLatin1AndComposesBackByteForByte) {
  const std::string latin =
      "Gr\xfc\xdf"
      "e $(USER)\r\n\xa9 2024\r\n";
  WriteAll(folder / "latin.txt", latin);
  TMessageFile file;
  std::string error;
  ASSERT_TRUE(ReadMessageFile((folder / "latin.txt").string(), file, error));
  // These bytes are not valid UTF-8, so the whole file reads as Latin-1.
  EXPECT_EQ(file.encoding, TTextEncoding::kLatin1);
  EXPECT_EQ(file.text, "Grüße $(USER)\n© 2024");
  // Each line of the original ended with CR LF, so composing gives back the exact bytes.
  EXPECT_EQ(ComposeMessageFile(file.text, TTextEncoding::kLatin1), latin);
  // The euro sign has no Latin-1 place, so the Latin-1 compose fails while the UTF-8 one succeeds.
  EXPECT_EQ(ComposeMessageFile("Grüße €", TTextEncoding::kLatin1), std::nullopt);
  EXPECT_EQ(ComposeMessageFile("Grüße €", TTextEncoding::kUtf8), "Grüße €\r\n");
  // Every sample is invalid UTF-8 in its own way, and each must read as Latin-1.
  for (const char* notUtf8 : {"\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\x80"}) {
    WriteAll(folder / "x.txt", notUtf8);
    ASSERT_TRUE(ReadMessageFile((folder / "x.txt").string(), file, error));
    EXPECT_EQ(file.encoding, TTextEncoding::kLatin1) << notUtf8;
  }
}

TEST_F(MessageFileTest, MissingFileReadsEmptyAndUnwritableFileIsReported) {
  TMessageFile file;
  // The stale text shows that reading a missing file resets the text.
  file.text = "stale";
  std::string error;
  EXPECT_TRUE(ReadMessageFile((folder / "none.txt").string(), file, error));
  EXPECT_EQ(file.text, "");
  EXPECT_FALSE(file.exists);
  // Missing parent folders are not created; the write fails and the error names the file.
  EXPECT_FALSE(WriteMessageFile((folder / "no" / "such" / "x.txt").string(), "x", error));
  EXPECT_NE(error.find("x.txt"), std::string::npos);
}

// An untouched file is not rewritten: its bytes, line ends and encoding
// stay as they are. An edited one keeps the encoding it was read in, or
// becomes UTF-8 only when the administrator agrees.
TEST_F(MessageFileTest, TheEditorWritesOnlyWhatWasEditedAndInItsEncoding) {
  const std::string latin =
      "Gr\xfc\xdf"
      "e $(USER)\n";
  const fs::path path = folder / "latin.txt";
  // Plays the user: act on the form, press OK, report the result; returns the row value
  // EditMessageFileRow gives back.
  auto run = [&](std::function<void(TMacroFileForm&)> act, const std::string& name = "latin.txt") {
    TModalScript user([&](QDialog& dialog) {
      auto& form = dynamic_cast<TMacroFileForm&>(dialog);
      act(form);
      form.Form().ButtonOK->click();
      return dialog.result();
    });
    return EditMessageFileRow(nullptr, "Welcome", name);
  };
  WriteAll(path, latin);
  std::string shown;
  // Without an edit the row keeps its bare name.
  EXPECT_EQ(run([&](TMacroFileForm& form) { shown = FromQ(form.Form().MacroFileMemo->toPlainText()); }), "latin.txt");
  EXPECT_EQ(shown, "Grüße $(USER)");
  EXPECT_EQ(ReadAll(path), latin) << "untouched: not written";

  // Appending makes the text edited; it still fits Latin-1, so it is written in Latin-1 with CR LF
  // line ends.
  run([](TMacroFileForm& form) { form.Form().MacroFileMemo->appendPlainText("Tschüs"); });
  EXPECT_EQ(ReadAll(path),
            "Gr\xfc\xdf"
            "e $(USER)\r\nTsch\xfcs\r\n")
      << "edited: still Latin-1";

  {
    TMessageBoxRecorder boxes;
    // Declining the switch to UTF-8 leaves the row unchanged and the file as it was.
    boxes.answer = false;
    EXPECT_EQ(run([](TMacroFileForm& form) { form.Form().MacroFileMemo->appendPlainText("5 €"); }), std::nullopt);
    EXPECT_EQ(testing::BoxTexts(boxes), std::vector<std::string>{L(kLangThisFileWasReadAs)});
    EXPECT_EQ(ReadAll(path),
              "Gr\xfc\xdf"
              "e $(USER)\r\nTsch\xfcs\r\n")
        << "refused: nothing written";
    boxes.answer = true;
    // Agreeing writes the whole text as UTF-8.
    run([](TMacroFileForm& form) { form.Form().MacroFileMemo->appendPlainText("5 €"); });
    EXPECT_EQ(ReadAll(path), "Grüße $(USER)\r\nTschüs\r\n5 €\r\n") << "agreed: UTF-8";
  }

  // Untouched under a new name: a copy, byte for byte.
  WriteAll(path, latin);
  const fs::path copy = folder / "other" / "copy.txt";
  // Only the name changes and the text stays untouched, so the new file is a byte-for-byte copy
  // with the original line ends.
  run([&](TMacroFileForm& form) { form.Form().FileEdit->setText(ToQ(copy.string())); });
  EXPECT_EQ(ReadAll(copy), latin);
}

TEST_F(MessageFileTest, EditorLeavesAnUntouchedFileAndKeepsTheBareName) {
  WriteAll(folder / "welcome.txt", "Hello $(USER)\nit is $(TIME)");
  std::vector<std::string> shown;
  TModalScript user([&](QDialog& dialog) {
    auto& form = dynamic_cast<TMacroFileForm&>(dialog);
    shown = {dialog.windowTitle().toStdString(), form.Form().FileEdit->text().toStdString(),
             form.Form().MacroFileMemo->toPlainText().toStdString()};
    form.Form().ButtonOK->click();
    return dialog.result();
  });
  EXPECT_EQ(EditMessageFileRow(nullptr, "Welcome (bob)", "welcome.txt"), "welcome.txt");
  // The name field shows the full path though the row held a bare name.
  EXPECT_EQ(shown, (std::vector<std::string>{"Welcome (bob)", (folder / "welcome.txt").string(),
                                             "Hello $(USER)\nit is $(TIME)"}));
  // Not edited, so not written: the file keeps its own line ends.
  EXPECT_EQ(ReadAll(folder / "welcome.txt"), "Hello $(USER)\nit is $(TIME)");
}

TEST_F(MessageFileTest, EditorCreatesAMissingFileInAnotherFolderAndKeepsItsPath) {
  const fs::path path = folder / "other" / "greet.txt";
  // Drives the form directly, without RunModal.
  TMacroFileForm form(nullptr);
  form.OpenFile(path.string());
  EXPECT_TRUE(form.Form().MacroFileMemo->toPlainText().isEmpty());
  form.Form().MacroFileMemo->setPlainText("new");
  form.show();
  form.Form().ButtonOK->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // A path outside the engine home comes back whole.
  EXPECT_EQ(MessageFileRowValue(form.FileName()), path.string());
  // A single line still gets its closing CR LF.
  EXPECT_EQ(ReadAll(path), "new\r\n");
}

TEST_F(MessageFileTest, RefusedNamesAndWriteFailuresKeepTheEditorOpen) {
  TMessageBoxRecorder boxes;
  TMacroFileForm form(nullptr);
  form.show();
  // The name is trimmed, then refused for its character.
  form.Form().FileEdit->setText("  we|come.txt ");
  form.Form().ButtonOK->click();
  EXPECT_EQ(form.Form().FileEdit->text(), "we|come.txt");
  EXPECT_TRUE(form.isVisible());
  // A missing folder makes the write fail; the second box names the file.
  form.Form().FileEdit->setText((folder / "missing" / "w.txt").c_str());
  form.Form().ButtonOK->click();
  EXPECT_TRUE(form.isVisible());
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].text, InvalidPathErrorText());
  EXPECT_NE(boxes.boxes[1].text.find("w.txt"), std::string::npos);

  form.Form().FileEdit->setText("   ");  // blanks only: nothing written, empty row
  form.Form().ButtonOK->click();
  // A name of blanks alone is accepted without writing anything.
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(MessageFileRowValue(form.FileName()), "");
}

// A local user's 1 GiB sparse welcome file: the editor refuses it unread
// (the program's memory stays as it was: the end-to-end test measures it)
// and says which file and the bound; nor does it write a text the engine
// would not read.
TEST_F(MessageFileTest, AFileBeyondTheBoundIsRefusedUnreadAndNoneIsWritten) {
  const fs::path big = folder / "big.txt";
  WriteAll(big, "Hello");
  // Grows the file to 1 GiB without writing its contents.
  fs::resize_file(big, std::uintmax_t{1} << 30);
  TMessageFile file;
  std::string error;
  EXPECT_FALSE(ReadMessageFile(big.string(), file, error));
  EXPECT_EQ(error, big.string() + ": larger than 64 KiB");
  // Refused unread: no bytes were taken in.
  EXPECT_TRUE(file.bytes.empty());
  TMessageBoxRecorder boxes;
  // Fails the test if the dialog is shown at all.
  TModalScript user([](QDialog&) -> int { ADD_FAILURE() << "shown"; return QDialog::Accepted; });
  EXPECT_EQ(EditMessageFileRow(nullptr, "c", big.string()), std::nullopt);
  ASSERT_EQ(boxes.boxes.size(), 1u);

  // One byte over the bound is refused and no file is created; exactly the bound is accepted.
  EXPECT_FALSE(WriteMessageFile((folder / "w.txt").string(), std::string(64 * 1024 + 1, 'x'), error));
  EXPECT_EQ(error, (folder / "w.txt").string() + ": larger than 64 KiB");
  EXPECT_FALSE(fs::exists(folder / "w.txt"));
  EXPECT_TRUE(WriteMessageFile((folder / "w.txt").string(), std::string(64 * 1024, 'x'), error));
  ASSERT_TRUE(ReadMessageFile((folder / "w.txt").string(), file, error));
  EXPECT_EQ(file.bytes.size(), 64u * 1024);
}

TEST_F(MessageFileTest, UnreadableFileEndsTheOpeningWithTheRowUnchanged) {
  // A folder where a file is expected exists but cannot be read.
  fs::create_directories(folder / "dir.txt");  // exists, cannot be read as a file
  TMessageBoxRecorder boxes;
  TModalScript user([](QDialog&) -> int { ADD_FAILURE() << "shown"; return QDialog::Accepted; });
  EXPECT_EQ(EditMessageFileRow(nullptr, "c", "dir.txt"), std::nullopt);
  EXPECT_EQ(boxes.boxes.size(), 1u);
}

// The program runs as root; the welcome file lies in a folder a local user
// may change (this test's own, in /tmp), who makes it a link to a file of
// root's. The editor neither shows that file nor, when the link comes while
// it is open, writes the edited text into it: a box names the link.
TEST_F(MessageFileTest, TheEditorNeitherShowsNorRewritesAFileThroughAPlantedLink) {
  const std::string secret = "root:secret:19000::::::\n";
  WriteAll(folder / "other" / "shadow", secret);
  fs::create_symlink(folder / "other" / "shadow", folder / "welcome.txt");
  const std::string link = (folder / "welcome.txt").string();
  const std::string refusal = link + ": the symbolic link " + link +
                              ", or a folder on the way to it, is owned or writable by a user other than root";
  {
    TMessageBoxRecorder boxes;
    TModalScript user([](QDialog&) -> int { ADD_FAILURE() << "shown"; return QDialog::Accepted; });
    // Refused before the dialog is shown; the box names the link.
    EXPECT_EQ(EditMessageFileRow(nullptr, "c", "welcome.txt"), std::nullopt);
    EXPECT_EQ(testing::BoxTexts(boxes), std::vector<std::string>{refusal});
  }

  fs::remove(folder / "welcome.txt");
  WriteAll(folder / "welcome.txt", "Hello\n");
  TMessageBoxRecorder boxes;
  TMacroFileForm form(nullptr);
  form.OpenFile(link);
  form.show();
  // The link replaces the file after opening and before OK.
  fs::remove(folder / "welcome.txt");
  fs::create_symlink(folder / "other" / "shadow", folder / "welcome.txt");
  form.Form().MacroFileMemo->appendPlainText("added by the administrator");
  form.Form().ButtonOK->click();
  // The write is refused and the dialog stays open.
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(testing::BoxTexts(boxes), std::vector<std::string>{refusal});
  // The link's target keeps its content and the link stays in place.
  EXPECT_EQ(ReadAll(folder / "other" / "shadow"), secret);
  EXPECT_TRUE(fs::is_symlink(folder / "welcome.txt"));
}

TEST_F(MessageFileTest, DoubleClickedMacroGoesInAtTheCaretOrOverTheSelection) {
  TMacroFileForm form(nullptr);
  // The list holds 37 macros; the first and last are checked for order.
  ASSERT_EQ(form.Form().MacroVarList->count(), 37);
  EXPECT_EQ(form.Form().MacroVarList->item(0)->text(), "$(CLIENTIP)");
  EXPECT_EQ(form.Form().MacroVarList->item(36)->text(), "$(YEAR)");
  QPlainTextEdit* memo = form.Form().MacroFileMemo;
  memo->setPlainText("Hello !");
  QTextCursor cursor = memo->textCursor();
  // The caret sits before "!".
  cursor.setPosition(6);
  memo->setTextCursor(cursor);
  QListWidgetItem* user = form.Form().MacroVarList->findItems("$(USER)", Qt::MatchExactly).front();
  form.Form().MacroVarList->setCurrentItem(user);
  // Emits the signal directly, as a double click would.
  emit form.Form().MacroVarList->itemDoubleClicked(user);
  EXPECT_EQ(memo->toPlainText(), "Hello $(USER)!");

  cursor.setPosition(0);
  // Selects "Hello", which the macro then replaces.
  cursor.setPosition(5, QTextCursor::KeepAnchor);  // "Hello"
  memo->setTextCursor(cursor);
  emit form.Form().MacroVarList->itemDoubleClicked(user);
  EXPECT_EQ(memo->toPlainText(), "$(USER) $(USER)!");
}

TEST_F(MessageFileTest, EditorCannotBeMadeSmallerThanItsMinimum) {
  TMacroFileForm form(nullptr);
  EXPECT_GE(form.minimumWidth(), 350);
  EXPECT_GE(form.minimumHeight(), 250);
  EXPECT_EQ(FromQ(form.Form().FileLabel->text()), L(kLangFile));
}

}  // namespace
}  // namespace ZORASRV
