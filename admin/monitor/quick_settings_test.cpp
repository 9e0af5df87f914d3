/*
 * Tests the quick-settings mapping and the grid editor against the shipped language texts. The
 * mapping tests cover the row tables, the round trip from configuration objects to display texts
 * and back, the unit conversions and the cell checks. The editor tests build a real
 * TQuickSettingsEditor and drive its line edits, combo boxes, Tab key and size hints.
 */
#include "admin/monitor/quick_settings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QLineEdit>

#include "admin/base/lang_names.h"
#include "admin/dialogs/message_box.h"
#include "admin/model/model_testing.h"
#include "admin/monitor/monitor_testing.h"
#include "admin/monitor/quick_settings_editor.h"

namespace ZORASRV {
namespace {

class QuickSettingsTest : public ::testing::Test {
 protected:
  // Loads the shipped language, so expected texts such as "All addresses", "Yes" and "Plain FTP"
  // match the LangStr entries the code compares with.
  QuickSettingsTest() { testing::LoadShippedLanguage(); }
  testing::FakeEngine engine;
  testing::ScriptedDialogs dialogs;
  // The configuration objects are built on the fake engine and scripted dialogs.
  TServerConf server{engine, dialogs};
  TUserConf user{engine, dialogs};
};

TEST_F(QuickSettingsTest, ServerRowsShowAndApply) {
  const auto rows = ServerQuickRows({"127.0.0.1", "10.0.0.5"});
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0].key, "ServerType");
  // The all-addresses pick comes first, then the given addresses in their order.
  EXPECT_EQ(rows[1].picks, (std::vector<std::string>{"All addresses", "127.0.0.1", "10.0.0.5"}));
  EXPECT_EQ(rows[7].key, "DelToRecyleBin");

  server.type = "explicit_ssl";
  server.ip = "0.0.0.0";
  server.port = "2121";
  server.maxconnections = "50";
  server.FXPenable = false;
  auto values = ShowServerQuickSettings(server);
  EXPECT_EQ(values[0], "Explicit SSL (AUTH)");
  EXPECT_EQ(values[1], "All addresses");
  EXPECT_EQ(values[5], "Yes") << "Anti-FXP yes: FXP is off";
  // Applying the shown texts unchanged must give back the same fields.
  ApplyServerQuickSettings(values, server);
  EXPECT_EQ(server.type, "explicit_ssl");
  EXPECT_EQ(server.ip, "0.0.0.0");
  EXPECT_FALSE(server.FXPenable);

  // An unknown type shows as plain FTP and is written back as "regular", not kept as "normal".
  server.type = "normal";
  values = ShowServerQuickSettings(server);
  EXPECT_EQ(values[0], "Plain FTP");
  values[3] = "7";
  // Row 6 is LowerCasePath; "No" turns it off.
  values[6] = "No";
  ApplyServerQuickSettings(values, server);
  EXPECT_EQ(server.type, "regular");
  EXPECT_EQ(server.maxconnections, "7");
  EXPECT_FALSE(server.lowercasepath);
}

// A cell holds what it shows: tidied, or refused with the word the dialogs
// say for the same setting. " 300.1.1.1 " never becomes "All addresses"
// (every address of the machine), nor "abc" 0 (no limit), nor 70000 the
// largest port, nor 0 port 21.
TEST_F(QuickSettingsTest, ServerCellsAreTidiedOrRefused) {
  // The refusal words are read from the language table, so the cases hold whatever the shipped
  // texts say.
  const std::string digits = LangStr[kLangNumberWrittenWithDigitsOnly].text;
  const std::string port = LangStr[kLangPortNumberFrom165535].text;
  const std::string address = LangStr[kLangAddressNotValidIpv4Address].text;
  // tidied is what ValidateServerQuickCell returns and refusal the word from
  // ServerQuickCellRefusal, empty for none. A refused value comes back from the tidier as typed,
  // blanks included.
  const struct {
    size_t row;
    const char* typed;
    std::string tidied, refusal;
  } cases[] = {
      {2, " 2121 ", "2121", ""},
      {2, "70000", "70000", port},
      {2, "0", "0", port},
      {2, "abc", "abc", port},
      {1, " 10.0.0.1 ", "10.0.0.1", ""},
      {1, "All addresses", "All addresses", ""},
      {1, " 300.1.1.1 ", " 300.1.1.1 ", address},
      {1, "127", "127", address},
      {3, "007", "7", ""},
      {4, "x", "x", digits},
      {3, "99999999999", "99999999999", "The number can be at most 4294967295."},
  };
  // The row and the typed text name the failing case in the output.
  for (const auto& c : cases) {
    EXPECT_EQ(ValidateServerQuickCell(c.row, c.typed), c.tidied) << c.row << " " << c.typed;
    EXPECT_EQ(ServerQuickCellRefusal(c.row, c.typed).value_or(""), c.refusal) << c.row << " " << c.typed;
  }
}

TEST_F(QuickSettingsTest, UserRowsConvertUnitsAndTidy) {
  // Twelve rows, in the order of the UserRow positions.
  ASSERT_EQ(UserQuickRows().size(), 12u);
  EXPECT_EQ(UserQuickRows()[1].key, "ExplicitSSLLoginType");
  user.explicit_ssl_logintype = "ssl";
  // 10240 bytes per second shows as 10 KB/s, 5 << 20 bytes as 5 MB and 600 seconds as 10 minutes.
  user.maxdownloadspeed = "10240";
  user.maxuploadfilesize = 5ull << 20;
  user.sessiontimeout = "600";
  auto values = ShowUserQuickSettings(user);
  EXPECT_EQ(values[1], "Secured only");
  EXPECT_EQ(values[3], "10");
  EXPECT_EQ(values[8], "5");
  EXPECT_EQ(values[9], "10");
  values[4] = "2";
  // Leading blanks and zeros go. The largest time-out, 71582788 minutes, applies as 71582788 * 60
  // = 4294967280 seconds.
  values[9] = ValidateUserQuickCell(9, " 071582788");
  EXPECT_EQ(values[9], "71582788");
  ApplyUserQuickSettings(values, user);
  EXPECT_EQ(user.explicit_ssl_logintype, "ssl");
  // 2 KB/s written back is 2 * 1024 = 2048 bytes.
  EXPECT_EQ(user.maxuploadspeed, "2048");
  EXPECT_EQ(user.maxuploadfilesize, 5ull << 20);
  EXPECT_EQ(user.sessiontimeout, "4294967280");
  // What the engine stores stays within 32 bits: past that, refused.
  EXPECT_EQ(UserQuickCellRefusal(9, "100000000"), "The number can be at most 71582788.");
  // 9999999 is over 4194303, the largest speed that stays within 32 bits once multiplied by 1024.
  EXPECT_EQ(UserQuickCellRefusal(3, "9999999"), "The number can be at most 4194303.");
  EXPECT_EQ(UserQuickCellRefusal(5, "12abc"), LangStr[kLangNumberWrittenWithDigitsOnly].text);
}

TEST_F(QuickSettingsTest, EditorShowsChecksAndReadsBackTheRows) {
  TQuickSettingsEditor editor;
  // No refuser is given, so CheckRow here only tidies.
  editor.SetRows(ServerQuickRows({"127.0.0.1"}), ValidateServerQuickCell);
  server.port = "21";
  editor.SetValues(ShowServerQuickSettings(server));
  auto* port = qobject_cast<QLineEdit*>(editor.Editor(2));
  ASSERT_NE(port, nullptr);
  // A paste past the row's five digits was cut to its first five, a port
  // nobody typed: it is refused whole and the cell keeps what it held.
  port->setText("21");
  // Six digits pasted into the five-digit port cell are refused by the validator and the text
  // stays "21"; five digits fit.
  port->selectAll();
  port->insert("212121");
  EXPECT_EQ(port->text(), "21");
  port->selectAll();
  port->insert("21212");
  EXPECT_EQ(port->text(), "21212");
  port->setText("02121");
  // CheckRow runs as leaving the cell would, and the leading zero is dropped.
  editor.CheckRow(2);
  EXPECT_EQ(port->text(), "2121");
  auto* type = qobject_cast<QComboBox*>(editor.Editor(0));
  ASSERT_NE(type, nullptr);
  // ServerType is a fixed pick of three types; IP is an editable pick.
  EXPECT_FALSE(type->isEditable());
  EXPECT_EQ(type->count(), 3);
  auto* ip = qobject_cast<QComboBox*>(editor.Editor(1));
  ASSERT_TRUE(ip->isEditable());
  ip->setEditText(" 10.0.0.1 ");
  editor.CheckRow(1);
  // Values reads the IP from the combo's edit text, tidied of blanks, and the port as tidied
  // above.
  EXPECT_EQ(editor.Values()[1], "10.0.0.1");
  EXPECT_EQ(editor.Values()[2], "2121");
}

// "-5" would be stored as 4294967291, "2.5" as 2 and " 300.1.1.1 " as
// every address: a cell refuses them with a box, as the dialogs do, and
// gets back what it showed.
TEST_F(QuickSettingsTest, CellsRefuseTyposAndKeepWhatTheyShowed) {
  // The recorder collects the message boxes, so the test can count them and read their text.
  TMessageBoxRecorder boxes;
  TQuickSettingsEditor editor;
  editor.SetRows(ServerQuickRows({"127.0.0.1"}), ValidateServerQuickCell, ServerQuickCellRefusal);
  server.port = "21";
  server.maxconnections = "9";
  server.ip = "127.0.0.1";
  // These values become each row's accepted text, the one a refused cell returns to.
  editor.SetValues(ShowServerQuickSettings(server));
  const struct {
    size_t row;
    const char* typed;
    const char* shown;
    size_t word;
  } cases[] = {{3, "-5", "9", kLangNumberCannotNegative},
               {3, "2.5", "9", kLangNumberMustWholeNumberWithout},
               {2, "21,5", "21", kLangPortNumberFrom165535},
               {3, "abc", "9", kLangNumberWrittenWithDigitsOnly},
               {1, " 300.1.1.1 ", "127.0.0.1", kLangAddressNotValidIpv4Address},
               {3, "12", "12", 0}};
  // The cases share one editor and run in order. A refusal never changes the accepted text, so
  // each refusal on row 3 returns to 9, and the last, accepted case leaves 12.
  for (const auto& c : cases) {
    boxes.boxes.clear();
    QWidget* cell = editor.Editor(c.row);
    auto* edit = qobject_cast<QLineEdit*>(cell);
    // IP is an editable combo, and its line edit is the one typed into.
    if (auto* combo = qobject_cast<QComboBox*>(cell)) edit = combo->lineEdit();
    edit->setText(c.typed);
    editor.CheckRow(c.row);
    EXPECT_EQ(edit->text().toStdString(), c.shown) << c.typed;
    if (c.word == 0) {
      EXPECT_TRUE(boxes.boxes.empty()) << c.typed;
    } else {
      ASSERT_EQ(boxes.boxes.size(), 1u) << c.typed;
      // The box text is the row's key, a colon and the refusal word.
      EXPECT_EQ(boxes.boxes[0].text, ServerQuickRows({})[c.row].key + ": " + LangStr[c.word].text);
    }
  }
  EXPECT_EQ(UserQuickCellRefusal(9, "1.5"), LangStr[kLangNumberMustWholeNumberWithout].text);
  EXPECT_EQ(UserQuickCellRefusal(3, "-1"), LangStr[kLangNumberCannotNegative].text);
  // Row 1 is the login type, a pick with no number check.
  EXPECT_EQ(UserQuickCellRefusal(1, "1.5"), std::nullopt) << "no number row";
}

// Tab goes from value to value; the table's own Tab went to the next row's
// key, two Tabs a row.
TEST_F(QuickSettingsTest, TabGoesFromValueToValue) {
  QWidget window;
  auto* editor = new TQuickSettingsEditor(&window);
  editor->SetRows(ServerQuickRows({"127.0.0.1"}), ValidateServerQuickCell);
  window.show();
  // The window must be shown and active for focus and key clicks to reach the editors.
  QApplication::setActiveWindow(&window);
  QApplication::processEvents();
  // Starting at Port, two Tabs must reach MaxConnections and then MaxConnsPerIP.
  editor->Editor(2)->setFocus();
  for (size_t row = 3; row < 5; ++row) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), editor->Editor(row)) << row;
  }
}

// A grid given its least size shows every row and every value whole: its
// panel never hides a row behind a scroll bar.
TEST_F(QuickSettingsTest, AGridAtItsLeastSizeShowsEveryRowWhole) {
  // The widest IPv4 address makes the IP pick as wide as it can get.
  for (const auto& rows : {ServerQuickRows({"255.255.255.255"}), UserQuickRows()}) {
    TQuickSettingsEditor grid;
    // An identity checker, since only the rows and sizes matter here.
    grid.SetRows(rows, [](size_t, const std::string& value) { return value; });
    // At its least size, each row's value cell must lie inside the viewport, each key must fit its
    // column, and each combo must be no narrower than it asks.
    grid.resize(grid.minimumSizeHint());
    grid.show();
    for (int row = 0; row < grid.rowCount(); ++row) {
      const QString key = grid.item(row, 0)->text();
      EXPECT_TRUE(grid.viewport()->rect().contains(grid.visualRect(grid.model()->index(row, 1)))) << key.toStdString();
      EXPECT_GE(grid.columnWidth(0), grid.fontMetrics().horizontalAdvance(key)) << key.toStdString();
      if (auto* pick = qobject_cast<QComboBox*>(grid.Editor(static_cast<size_t>(row)))) {
        EXPECT_GE(pick->width(), pick->sizeHint().width()) << key.toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace ZORASRV
