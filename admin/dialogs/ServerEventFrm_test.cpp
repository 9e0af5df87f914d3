/*
 * Tests the event command editor on a fixture in which each of the twelve events holds a distinct
 * line and the configuration carries one advanced rule. The tests drive the form through its
 * widgets and its public methods. `TModalScript` plays the user of a modal dialog opened during
 * the test, either the file picker or the form itself when it is opened through the model's edit.
 * The last test reads the fake engine's recorded calls to see what OK and Cancel send.
 */
#include "admin/dialogs/ServerEventFrm.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <gtest/gtest.h>

#include "admin/base/lang_names.h"
#include "admin/dialogs/dialogs_testing.h"
#include "admin/dialogs/modal_runner.h"
#include "admin/model/model_testing.h"

namespace ZORASRV {
namespace {

using testing::FakeEngine;
using testing::L;
using testing::RealDialogs;

class ServerEventFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::FillTestLanguage();
    // Line i is "/bin/prog" plus i, so the text on show tells which slot is loaded; row 5 shows
    // "/bin/prog5".
    for (size_t i = 0; i < kEventTypeCount; ++i) events.lines[i] = "/bin/prog" + std::to_string(i);
    // A rule the dialog never shows; the last test checks that it still reaches the sent text.
    events.advanced = {"<rule a=\"1\">x</rule>"};
    form = std::make_unique<TServerEventForm>();
    form->LoadEvents(events);
  }
  FakeEngine engine;
  RealDialogs dialogs;
  // Built on the fake engine, whose recorded server calls the last test reads.
  TServerEventConf events{engine, dialogs};
  std::unique_ptr<TServerEventForm> form;
};

TEST_F(ServerEventFormTest, ListsTheTwelveEventsAndTheMacros) {
  EXPECT_EQ(FromQ(form->windowTitle()), L(kLangEventActions_438));
  EXPECT_EQ(FromQ(form->findChild<QLabel*>("CmdLabel")->text()), L(kLangProgramRun));
  ASSERT_EQ(form->EventList()->count(), 12);
  EXPECT_EQ(form->EventList()->item(5)->text(), "On File Uploaded");
  EXPECT_EQ(form->VarList()->count(), 8);
  EXPECT_EQ(form->VarList()->item(4)->text(), "$(FILE)");
  EXPECT_EQ(form->CurrentEventForTesting(), 0);
  EXPECT_EQ(form->CmdEdit()->text(), "/bin/prog0");
}

TEST_F(ServerEventFormTest, AnEditedLineIsKeptTrimmedWhenAnotherEventIsChosen) {
  // `setCurrentRow` emits `currentRowChanged`, so this goes through the connected `ChooseEvent` as
  // a click would.
  form->EventList()->setCurrentRow(5);
  EXPECT_EQ(form->CmdEdit()->text(), "/bin/prog5");
  // Leading blanks and a trailing blank and tab are trimmed when the line is kept; "&" and "<x>"
  // stay as typed.
  form->CmdEdit()->setText("  /usr/bin/logger $(FILE) & <x> \t");
  form->EventList()->setCurrentRow(7);
  EXPECT_EQ(form->CmdEdit()->text(), "/bin/prog7");
  form->EventList()->setCurrentRow(5);
  EXPECT_EQ(form->CmdEdit()->text(), "/usr/bin/logger $(FILE) & <x>");
}

TEST_F(ServerEventFormTest, AMacroIsInsertedAtTheCaret) {
  form->CmdEdit()->setText("/bin/x  --y");
  // Position 7 lies between the two blanks of "/bin/x  --y", so inserting "$(FILE)" gives "/bin/x
  // $(FILE) --y".
  form->CmdEdit()->setCursorPosition(7);
  form->InsertMacro(4);
  EXPECT_EQ(form->CmdEdit()->text(), "/bin/x $(FILE) --y");
  // The selection covers "/bin/x" (six characters), which the double-clicked item 0 replaces.
  form->CmdEdit()->setSelection(0, 6);
  emit form->VarList()->itemDoubleClicked(form->VarList()->item(0));
  EXPECT_EQ(form->CmdEdit()->text(), "$(USER) $(FILE) --y");
}

TEST_F(ServerEventFormTest, BrowsingReplacesTheWholeLine) {
  form->CmdEdit()->setText("/bin/old $(USER)");
  // Answers the file picker the click opens: it selects "/bin/sh" and accepts.
  TModalScript script([](QDialog& dialog) {
    auto* picker = qobject_cast<QFileDialog*>(&dialog);
    picker->selectFile("/bin/sh");
    return int(QDialog::Accepted);
  });
  form->BrowseButton()->click();
  EXPECT_EQ(form->CmdEdit()->text(), "/bin/sh");
}

// A tab, U+0001 and CR LF pasted into a command line: zoradevent.xml could
// not hold them; they become blanks, which the engine splits at anyway.
TEST_F(ServerEventFormTest, PastedControlCharactersBecomeBlanks) {
  form->CmdEdit()->clear();
  // A tab, U+0001 and CR LF each end up as one blank, so "\r\n" before "y" gives a single blank in
  // "x y".
  form->CmdEdit()->insert(QString::fromUtf8("/bin/prog\t$(USER)\x01x\r\ny"));
  // `Confirm` keeps the edit box text in slot 0 before `SaveEvents` copies the lines out.
  form->Confirm();
  TServerEventConf saved = events;
  form->SaveEvents(saved);
  EXPECT_EQ(saved.lines[0], "/bin/prog $(USER) x y");
}

// The engine splits the line at blanks: a program whose path holds one is
// put in quotes, which the engine drops.
TEST_F(ServerEventFormTest, APickedProgramWithBlanksIsQuoted) {
  // The file name holds a blank, so the expected edit box text is the whole path inside double
  // quotes.
  const std::string program = ::testing::TempDir() + "my prog.sh";
  TModalScript script([&](QDialog& dialog) {
    qobject_cast<QFileDialog*>(&dialog)->selectFile(ToQ(program));
    return int(QDialog::Accepted);
  });
  form->BrowseButton()->click();
  EXPECT_EQ(FromQ(form->CmdEdit()->text()), "\"" + program + "\"");
}

// Through the model: OK sends the twelve lines with the advanced rules as
// they were read; a line cleared to blanks empties its event; Cancel sends
// nothing.
TEST_F(ServerEventFormTest, EditSendsTheLinesOnlyOnOk) {
  {
    TModalScript script([](QDialog& dialog) {
      auto* f = qobject_cast<TServerEventForm*>(&dialog);
      // Calls `ChooseEvent` directly, the path that moves the list row with signals blocked. Event
      // 8 is set to blanks only, which trims to "".
      f->ChooseEvent(3);
      f->CmdEdit()->setText("/bin/echo $(USER) '$(FILE)'");
      f->ChooseEvent(8);
      f->CmdEdit()->setText("   ");
      f->Confirm();
      return f->result();
    });
    // `EditNow` opens the form through the model, and the script above stands as the user.
    // `Applied` reports that OK sent the change.
    EXPECT_TRUE(testing::EditNow(events).Applied());
  }
  EXPECT_EQ(events.lines[3], "/bin/echo $(USER) '$(FILE)'");
  EXPECT_EQ(events.lines[8], "");
  EXPECT_EQ(events.lines[0], "/bin/prog0");
  ASSERT_EQ(engine.server.Calls().size(), 1u);
  const std::string& sent = engine.server.Calls()[0].args[0];
  // The apostrophes reach the sent text as "&apos;", so the text is escaped on its way to the
  // engine.
  EXPECT_NE(sent.find("/bin/echo $(USER) &apos;$(FILE)&apos;"), std::string::npos);
  EXPECT_NE(sent.find("<rule a=\"1\">x</rule>"), std::string::npos);

  // Calls are cleared so the Cancel half counts only its own.
  engine.server.ClearCalls();
  TModalScript cancel([](QDialog& dialog) {
    auto* f = qobject_cast<TServerEventForm*>(&dialog);
    f->CmdEdit()->setText("/bin/changed");
    return int(QDialog::Rejected);
  });
  // A rejected form gives `kCancelled`, sends nothing and leaves the model's lines as they were.
  EXPECT_EQ(testing::EditNow(events).status, TSendStatus::kCancelled);
  EXPECT_TRUE(engine.server.Calls().empty());
  EXPECT_EQ(events.lines[0], "/bin/prog0");
}

}  // namespace
}  // namespace ZORASRV
