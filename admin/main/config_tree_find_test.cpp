#include "admin/main/config_tree_find.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include <string>

#include "admin/base/xml_file.h"
#include "admin/dialogs/keys_testing.h"
#include "admin/main/config_tree_model.h"
#include "admin/main/config_tree_testing.h"
#include "admin/model/conf_data.h"

namespace ZORASRV {
namespace {

using testing::FakeEngine;
using testing::NoDialogs;
using testing::Setting;

class ConfigTreeFindTest : public ::testing::Test {
 protected:
  ConfigTreeFindTest() {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    layout->addWidget(view);
    TXMLFile file;
    file.LoadText(Setting({"bob", "Tina"}, {{"crew", {"ann"}}, {"staff", {"al", "tim"}}, {"tints", {}}}));
    tree.Build(file.Root());
    tree.SetServerText("server");
    view->expand(find.IndexOf(tree.ServerNode()));
    testing::ShowActive(window);
  }
  TConfTreeNode* Node(int kind, const char* name) { return tree.FindNode(kind, name); }
  bool Open(int kind, const char* name) { return view->isExpanded(find.IndexOf(Node(kind, name))); }
  // The rows the view shows, in order, through the groups that are open.
  std::string Shown(const QModelIndex& parent = {}) {
    std::string text;
    QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(parent); ++row) {
      const QModelIndex index = model->index(row, 0, parent);
      text += " " + find.NodeOf(index)->text;
      if (view->isExpanded(index)) text += Shown(index);
    }
    return text;
  }

  FakeEngine engine;
  NoDialogs dialogs;
  TConfigTreeModel tree{engine, dialogs};
  QWidget window;
  QLineEdit* field = new QLineEdit(&window);
  QTreeView* view = new QTreeView(&window);
  TConfigTreeFind find{*field, *view, tree};
};

// Each keystroke shows what the text finds at once, groups opened; Enter
// chooses the first account found and goes to the tree; Esc shows the whole
// tree again as it was open, the chosen account in view.
TEST_F(ConfigTreeFindTest, TypingFindsEnterChoosesEscapeShowsTheWholeTreeAgain) {
  view->expand(find.IndexOf(Node(kGroupConfType, "crew")));
  field->setFocus();
  QTest::keyClicks(field, "t");
  EXPECT_EQ(Shown(), " server Tina staff al tim tints");
  QTest::keyClick(field, Qt::Key_I);
  QTest::keyClick(field, Qt::Key_M);
  EXPECT_EQ(Shown(), " server staff tim");

  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(find.NodeOf(view->currentIndex()), Node(kUserConfType, "tim"));
  EXPECT_EQ(QApplication::focusWidget(), view);

  field->setFocus();
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_EQ(Shown(), " server Tina bob crew ann staff al tim tints");
  EXPECT_TRUE(Open(kGroupConfType, "crew"));
  EXPECT_EQ(find.NodeOf(view->currentIndex()), Node(kUserConfType, "tim"));
}

// A group that matches is chosen by Enter when no account before it does;
// a text that finds nothing chooses nothing.
TEST_F(ConfigTreeFindTest, EnterChoosesTheFirstAccountWhoseOwnNameMatches) {
  const struct {
    const char* typed;
    const char* chosen;
  } cases[] = {{"staf", "staff"}, {"ann", "ann"}, {"TI", "Tina"}, {"zzz", ""}};
  for (const auto& c : cases) {
    view->setCurrentIndex({});
    testing::TypeAndPress(field, c.typed, Qt::Key_Return);
    const TConfTreeNode* chosen = find.NodeOf(view->currentIndex());
    EXPECT_EQ(chosen ? chosen->text : "", c.chosen) << c.typed;
  }
}

// The tree read again while finding shows what the text finds, opened.
TEST_F(ConfigTreeFindTest, ATreeReadAgainIsFoundToo) {
  field->setText("ann");
  TXMLFile file;
  file.LoadText(Setting({"anna"}, {{"crew", {"ann", "zed"}}}));
  tree.Build(file.Root());
  EXPECT_EQ(Shown(), " server anna crew ann");
}

}  // namespace
}  // namespace ZORASRV
