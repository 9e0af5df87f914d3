// The rows bound to settings: each shows and writes back its own field,
// and a row added where its page's enumeration does not name it ends the
// program before the dialog is used.

#include <gtest/gtest.h>

#include "admin/dialogs/account_dialogs_testing.h"
#include "admin/dialogs/setting_rows.h"

namespace ZORASRV {
namespace {

struct Inner {
  std::string port;
};
struct Conf {
  bool on = false;
  Inner inner;
  std::string keyword;
};

class SettingRowsTest : public ::testing::Test, public testing::TTestLanguage {};

TEST_F(SettingRowsTest, EachRowShowsAndWritesItsOwnField) {
  TPropertyGrid grid;
  TSettingRows<Conf> rows;
  rows.Flag(&grid, grid.AddFlagRow("on"), &Conf::on);
  rows.Text(&grid, grid.AddTextRow("port"), [](auto& c) -> auto& { return c.inner.port; });
  rows.Mapped(
      &grid, grid.AddTextRow("keyword"), &Conf::keyword, [](const std::string& k) { return "<" + k + ">"; },
      [](const std::string& row) { return row.substr(1, row.size() - 2); });
  rows.Load(Conf{true, {"2121"}, "both"});
  EXPECT_EQ(grid.Value(1), "2121");
  EXPECT_EQ(grid.Value(2), "<both>");
  grid.SetFlagValue(0, false);
  grid.SetValue(1, "21");
  Conf saved{true, {"x"}, "x"};
  rows.Save(saved);
  EXPECT_FALSE(saved.on);
  EXPECT_EQ(saved.inner.port, "21");
  EXPECT_EQ(saved.keyword, "both");
}

TEST(SettingRowsDeathTest, ARowAddedWhereItsNameDoesNotSayEndsTheProgram) {
  EXPECT_EQ(RowAt(2, 2), 2);
  EXPECT_DEATH(RowAt(2, 3), "named 2 was added as row 3");
}

}  // namespace
}  // namespace ZORASRV
