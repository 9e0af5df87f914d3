#include "admin/main/config_tree_filter.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include <string>
#include <vector>

#include "admin/base/xml_file.h"
#include "admin/main/config_tree_model.h"
#include "admin/main/config_tree_testing.h"
#include "admin/model/conf_data.h"

namespace ZORASRV {
namespace {

using testing::FakeEngine;
using testing::NoDialogs;
using testing::Setting;

class ConfigTreeFilterTest : public ::testing::Test {
 protected:
  ConfigTreeFilterTest() {
    TXMLFile file;
    file.LoadText(Setting({"bob", "Tina", "carl", "Ren\u00e9e"}, {{"staff", {"tim", "al"}}, {"crew", {"ann"}}, {"tints", {}}}));
    tree.Build(file.Root());
    tree.SetServerText("server");
  }
  // What the filter shows, depth first: "name(children...)".
  std::string Shown(const QModelIndex& parent = {}) const {
    std::string text;
    for (int row = 0; row < filter.rowCount(parent); ++row) {
      const QModelIndex index = filter.index(row, 0, parent);
      text += (row ? " " : "") + filter.NodeOf(index)->text;
      if (filter.rowCount(index) > 0) text += "(" + Shown(index) + ")";
    }
    return text;
  }

  FakeEngine engine;
  NoDialogs dialogs;
  TConfigTreeModel tree{engine, dialogs};
  TConfigTreeFilter filter{tree};
  QAbstractItemModelTester tester{&filter, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

// A user or group shows when its name holds the text, letter case aside; a
// group's users show with it when the group's name does; a group shows with
// the users that match; the server always shows.
TEST_F(ConfigTreeFilterTest, ShowsTheAccountsWhoseNamesHoldTheText) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"", "server(Ren\u00e9e Tina bob carl crew(ann) staff(al tim) tints)"},
      {"ti", "server(Tina staff(tim) tints)"},
      {"TIN", "server(Tina tints)"},
      {"staff", "server(staff(al tim))"},
      {"a", "server(Tina carl crew(ann) staff(al tim))"},
      {"nobody", "server"},
      {"\u00e9", "server(Ren\u00e9e)"},
      {"\u00c9E", "server(Ren\u00e9e)"},
      {"", "server(Ren\u00e9e Tina bob carl crew(ann) staff(al tim) tints)"},
  };
  for (const auto& c : cases) {
    filter.SetFindText(QString::fromUtf8(c.text));
    EXPECT_EQ(Shown(), c.shown) << c.text;
  }
}

// The rows shown stand for the tree's own nodes, both ways; a node the find
// hides has no row.
TEST_F(ConfigTreeFilterTest, RowsAndNodesAnswerEachOther) {
  filter.SetFindText("ti");
  TConfTreeNode* tim = tree.FindNode(kUserConfType, "tim");
  const QModelIndex shown = filter.IndexOf(tim);
  ASSERT_TRUE(shown.isValid());
  EXPECT_EQ(filter.NodeOf(shown), tim);
  EXPECT_EQ(filter.NodeOf(shown.parent()), tim->parent);
  EXPECT_FALSE(filter.IndexOf(tree.FindNode(kUserConfType, "al")).isValid());
  EXPECT_EQ(filter.NodeOf(filter.IndexOf(tree.ServerNode())), tree.ServerNode());
}

// What changes in the tree while finding is found too: an account made or
// renamed to a matching name shows, one renamed away goes.
TEST_F(ConfigTreeFilterTest, ChangesOfTheTreeAreFoundAsTheyCome) {
  filter.SetFindText("ti");
  TConfTreeNode* made = nullptr;
  tree.CreateUser({"", "tiger", "", "/srv/tiger", "RL,$(HOME)"}, tree.FindNode(kGroupConfType, "crew"),
                  [&](TConfTreeNode* node, const TSendResult&) { made = node; });
  ASSERT_NE(made, nullptr);
  tree.RenameNode(tree.FindNode(kUserConfType, "bob"), "tilly", [](const TSendResult&) {});
  tree.RenameNode(tree.FindNode(kUserConfType, "Tina"), "nina", [](const TSendResult&) {});
  EXPECT_EQ(Shown(), "server(tilly crew(tiger) staff(tim) tints)");
}

}  // namespace
}  // namespace ZORASRV
