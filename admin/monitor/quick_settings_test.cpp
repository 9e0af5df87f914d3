#include "admin/monitor/quick_settings.h"

#include <gtest/gtest.h>

#include <QComboBox>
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
  QuickSettingsTest() { testing::LoadShippedLanguage(); }
  testing::FakeEngine engine;
  testing::ScriptedDialogs dialogs;
  TServerConf server{engine, dialogs};
  TUserConf user{engine, dialogs};
};

TEST_F(QuickSettingsTest, ServerRowsShowAndApply) {
  const auto rows = ServerQuickRows({"127.0.0.1", "10.0.0.5"});
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0].key, "ServerType");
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
  ApplyServerQuickSettings(values, server);
  EXPECT_EQ(server.type, "explicit_ssl");
  EXPECT_EQ(server.ip, "0.0.0.0");
  EXPECT_FALSE(server.FXPenable);

  server.type = "normal";
  values = ShowServerQuickSettings(server);
  EXPECT_EQ(values[0], "Plain FTP");
  values[3] = "7";
  values[6] = "No";
  ApplyServerQuickSettings(values, server);
  EXPECT_EQ(server.type, "regular");
  EXPECT_EQ(server.maxconnections, "7");
  EXPECT_FALSE(server.lowercasepath);
}

TEST_F(QuickSettingsTest, ServerCellsAreTidied) {
  const std::pair<size_t, std::pair<const char*, const char*>> cases[] = {
      {2, {"70000", "65535"}},        {2, {"0", "21"}},           {2, {"abc", "21"}},
      {2, {" 2121 ", "2121"}},        {1, {"300.1.1.1", "All addresses"}},
      {1, {" 10.0.0.1 ", "10.0.0.1"}}, {1, {"All addresses", "All addresses"}},
      {3, {"007", "7"}},              {4, {"x", "0"}},
  };
  for (const auto& [row, texts] : cases) {
    EXPECT_EQ(ValidateServerQuickCell(row, texts.first), texts.second) << row << " " << texts.first;
  }
}

TEST_F(QuickSettingsTest, UserRowsConvertUnitsAndTidy) {
  ASSERT_EQ(UserQuickRows().size(), 12u);
  EXPECT_EQ(UserQuickRows()[1].key, "ExplicitSSLLoginType");
  user.explicit_ssl_logintype = "ssl";
  user.maxdownloadspeed = "10240";
  user.maxuploadfilesize = 5ull << 20;
  user.sessiontimeout = "600";
  auto values = ShowUserQuickSettings(user);
  EXPECT_EQ(values[1], "Secured only");
  EXPECT_EQ(values[3], "10");
  EXPECT_EQ(values[8], "5");
  EXPECT_EQ(values[9], "10");
  values[4] = "2";
  values[9] = ValidateUserQuickCell(9, "100000000");
  EXPECT_EQ(values[9], "71582788");
  ApplyUserQuickSettings(values, user);
  EXPECT_EQ(user.explicit_ssl_logintype, "ssl");
  EXPECT_EQ(user.maxuploadspeed, "2048");
  EXPECT_EQ(user.maxuploadfilesize, 5ull << 20);
  EXPECT_EQ(user.sessiontimeout, "4294967280");
  EXPECT_EQ(ValidateUserQuickCell(3, "9999999"), "4194303");
  EXPECT_EQ(ValidateUserQuickCell(5, "12abc"), "12");
}

TEST_F(QuickSettingsTest, EditorShowsChecksAndReadsBackTheRows) {
  TQuickSettingsEditor editor;
  editor.SetRows(ServerQuickRows({"127.0.0.1"}), ValidateServerQuickCell);
  server.port = "21";
  editor.SetValues(ShowServerQuickSettings(server));
  auto* port = qobject_cast<QLineEdit*>(editor.Editor(2));
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->maxLength(), 5);
  port->setText("70000");
  editor.CheckRow(2);
  EXPECT_EQ(port->text(), "65535");
  auto* type = qobject_cast<QComboBox*>(editor.Editor(0));
  ASSERT_NE(type, nullptr);
  EXPECT_FALSE(type->isEditable());
  EXPECT_EQ(type->count(), 3);
  auto* ip = qobject_cast<QComboBox*>(editor.Editor(1));
  ASSERT_TRUE(ip->isEditable());
  ip->setEditText(" 10.0.0.1 ");
  editor.CheckRow(1);
  EXPECT_EQ(editor.Values()[1], "10.0.0.1");
  EXPECT_EQ(editor.Values()[2], "65535");
}

// "-5" would be stored as 4294967291 and "2.5" as 2: a number row refuses
// them with a box, as the dialogs do, and gets back what it showed.
TEST_F(QuickSettingsTest, NumberCellsRefuseNegativeNumbersAndFractions) {
  TMessageBoxRecorder boxes;
  TQuickSettingsEditor editor;
  editor.SetRows(ServerQuickRows({"127.0.0.1"}), ValidateServerQuickCell, ServerQuickCellRefusal);
  server.port = "21";
  server.maxconnections = "9";
  editor.SetValues(ShowServerQuickSettings(server));
  const struct {
    size_t row;
    const char* typed;
    const char* shown;
    size_t word;
  } cases[] = {{3, "-5", "9", kLangNumberCannotNegative},
               {3, "2.5", "9", kLangNumberMustWholeNumberWithout},
               {2, "21,5", "21", kLangNumberMustWholeNumberWithout},
               {3, "12", "12", 0}};
  for (const auto& c : cases) {
    boxes.boxes.clear();
    auto* edit = qobject_cast<QLineEdit*>(editor.Editor(c.row));
    edit->setText(c.typed);
    editor.CheckRow(c.row);
    EXPECT_EQ(edit->text().toStdString(), c.shown) << c.typed;
    if (c.word == 0) {
      EXPECT_TRUE(boxes.boxes.empty()) << c.typed;
    } else {
      ASSERT_EQ(boxes.boxes.size(), 1u) << c.typed;
      EXPECT_EQ(boxes.boxes[0].text, ServerQuickRows({})[c.row].key + ": " + LangStr[c.word].text);
    }
  }
  EXPECT_EQ(UserQuickCellRefusal(9, "1.5"), LangStr[kLangNumberMustWholeNumberWithout].text);
  EXPECT_EQ(UserQuickCellRefusal(3, "-1"), LangStr[kLangNumberCannotNegative].text);
  EXPECT_EQ(UserQuickCellRefusal(1, "1.5"), std::nullopt) << "no number row";
}

// A grid given its least size shows every row and every value whole: its
// panel never hides a row behind a scroll bar.
TEST_F(QuickSettingsTest, AGridAtItsLeastSizeShowsEveryRowWhole) {
  for (const auto& rows : {ServerQuickRows({"255.255.255.255"}), UserQuickRows()}) {
    TQuickSettingsEditor grid;
    grid.SetRows(rows, [](size_t, const std::string& value) { return value; });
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
