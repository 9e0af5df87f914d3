/*
 * Tests of TConfigTreeModel against a FakeEngine that answers every call before it returns and
 * NoDialogs, so each change's continuation has already run when the call under test is back. The
 * free helpers below turn those continuations into return values. The fixture builds the tree from
 * a text made by Setting and watches every change with a QAbstractItemModelTester. Per-member
 * answers set with SetAnswer make the engine refuse a call, and the tests check that the tree and
 * the object list then stay as they were.
 */
#include "admin/main/config_tree_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include <string>
#include <vector>

#include "admin/base/exception.h"
#include "admin/base/xml_file.h"
#include "admin/dialogs/message_box.h"
#include "admin/model/conf_dialogs.h"
#include "admin/model/server_conf.h"
#include "admin/model/user_conf.h"
#include "admin/model/zserver_source.h"
#include "admin/main/config_tree_testing.h"

namespace ZORASRV {
namespace {

using testing::FakeEngine;
using testing::NoDialogs;
using testing::Setting;
using testing::Shape;

// The tree's changes as the test engine answers them: at once, before the
// call returns.
bool Moved(TConfigTreeModel& model, TConfTreeNode* user, TConfTreeNode* target) {
  // Stays false when the continuation never runs, so a change that was never answered reads as not
  // applied.
  bool applied = false;
  model.MoveUser(user, target, [&](const TSendResult& result) { applied = result.Applied(); });
  return applied;
}
TConfTreeNode* CreatedUser(TConfigTreeModel& model, const TNewUserInfo& info, TConfTreeNode* selected) {
  // Stays null both when the engine refused the account and when the continuation never ran.
  TConfTreeNode* made = nullptr;
  model.CreateUser(info, selected, [&](TConfTreeNode* node, const TSendResult&) { made = node; });
  return made;
}
bool Deleted(TConfigTreeModel& model, TConfTreeNode* node) {
  bool applied = false;
  model.DeleteNode(node, [&](const TSendResult& result) { applied = result.Applied(); });
  return applied;
}

class ConfigTreeModelTest : public ::testing::Test {
 protected:
  void Build(const std::string& setting) {
    TXMLFile file;
    file.LoadText(setting);
    model.Build(file.Root());
  }
  // FindNode gives null for a missing name, so a later dereference of a failed lookup crashes
  // rather than fails.
  TConfTreeNode* Find(int kind, const std::string& name) { return model.FindNode(kind, name); }

  FakeEngine engine;
  NoDialogs dialogs;
  // Declared after engine and dialogs so they are built before the model and destroyed after it;
  // the tester, declared last, goes first.
  TConfigTreeModel model{engine, dialogs};
  // Every change keeps the rows, parents and indexes the views are told
  // of in step with the nodes.
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(ConfigTreeModelTest, BuildsServerGroupsAndUsersSortedUsersFirstThenByteWise) {
  model.SetServerText("FTP server");
  // Names sort byte-wise, so "Bob" (B is 66) comes before "anna" (a is 97); the users come first,
  // then "Admins" before "staff". That gives 8 nodes: the server, 3 users, 2 groups and 2 users
  // inside staff.
  Build(Setting({"zoe", "Bob", "anna"}, {{"staff", {"tim", "Al"}}, {"Admins", {}}}));
  EXPECT_EQ(Shape(*model.ServerNode()), "FTP server(Bob anna zoe Admins staff(Al tim))");
  EXPECT_EQ(model.NodeCount(), 8u);
  ASSERT_NE(model.ServerConf(), nullptr);
  EXPECT_EQ(model.ServerConf()->port, "21");
  // One object per node: the server's settings plus the 7 accounts.
  EXPECT_EQ(model.ConfList().size(), 8u);
  // Node and object point at each other.
  TConfTreeNode* tim = Find(kUserConfType, "tim");
  ASSERT_NE(tim, nullptr);
  EXPECT_EQ(tim->data->TreeNode(), tim);
  EXPECT_EQ(tim->imageIndex, kUserImage);
  EXPECT_EQ(tim->parent->imageIndex, kGroupImage);
  // The model's rows follow the nodes.
  const QModelIndex server = model.index(0, 0);
  EXPECT_EQ(model.rowCount(server), 5);
  // Rows 0 to 2 under the server are the three users, so row 3 is the first group.
  EXPECT_EQ(model.data(model.index(3, 0, server), Qt::DisplayRole).toString(), "Admins");
  EXPECT_EQ(model.parent(model.IndexOf(tim)), model.IndexOf(tim->parent));
}

// A name holding a right-to-left override reads as another name when shown
// raw ("rtl\u202Etxt.exe" as "rtlexe.txt"): the tree shows its escape, and
// a label edit starts from the name itself.
TEST_F(ConfigTreeModelTest, NamesShowFormatCharactersAsEscapesAndAreEditedAsTheyAre) {
  Build(Setting({"rtl\u202Etxt.exe"}, {{"crew\u2066", {}}}));
  const QModelIndex user = model.IndexOf(Find(kUserConfType, "rtl\u202Etxt.exe"));
  const QModelIndex group = model.IndexOf(Find(kGroupConfType, "crew\u2066"));
  // The display role shows the format character as its escape text, while the edit role at 256
  // hands the editor the raw name.
  EXPECT_EQ(model.data(user, Qt::DisplayRole).toString().toStdString(), "rtl\\u202Etxt.exe");
  EXPECT_EQ(model.data(group, Qt::DisplayRole).toString().toStdString(), "crew\\u2066");
  EXPECT_EQ(model.data(user, Qt::EditRole).toString().toStdString(), "rtl\u202Etxt.exe");
}

TEST_F(ConfigTreeModelTest, MissingOrEmptyUsersElementThrowsAndKeepsTheServerNode) {
  for (const std::string text : {"<server><server_conf><port>21</port></server_conf></server>",
                                 "<server><server_conf><port>21</port></server_conf><users/></server>"}) {
    // A fresh model for each text, so each starts with the server node alone, as the fixture's
    // model already holds a tree.
    TConfigTreeModel fresh(engine, dialogs);
    TXMLFile file;
    file.LoadText(text);
    EXPECT_THROW(fresh.Build(file.Root()), Exception) << text;
    EXPECT_EQ(fresh.NodeCount(), 1u);
    // The server settings were read before the users element was found missing, and they are kept.
    EXPECT_NE(fresh.ServerConf(), nullptr);
  }
}

TEST_F(ConfigTreeModelTest, RenameReachesTheEngineAndTheLabelFollowsOnlyWhenAccepted) {
  Build(Setting({"bob", "carl"}, {{"staff", {}}}));
  TConfTreeNode* bob = Find(kUserConfType, "bob");
  // The label follows once the engine has taken the name (at once here).
  model.setData(model.IndexOf(bob), "zed", Qt::EditRole);
  EXPECT_EQ(bob->text, "zed");
  // No SetServerText was called, so the server's label is empty and the shape opens with the
  // bracket; "zed" now sorts after "carl".
  EXPECT_EQ(Shape(*model.ServerNode()), "(carl zed staff)");
  EXPECT_EQ(engine.server.Calls().back().member, "ChangeUserName");

  // With false as the last argument the engine answers without applying, so the label below keeps
  // "staff".
  engine.server.SetAnswer("ChangeGroupName", ZorasvcLib::S_OK, false);
  TConfTreeNode* staff = Find(kGroupConfType, "staff");
  model.setData(model.IndexOf(staff), "crew", Qt::EditRole);
  EXPECT_EQ(staff->text, "staff");
  // The server's label cannot be edited.
  EXPECT_FALSE(model.flags(model.IndexOf(model.ServerNode())) & Qt::ItemIsEditable);
  EXPECT_TRUE(model.flags(model.IndexOf(staff)) & Qt::ItemIsEditable);
}

// A label edit is checked as a new account's name: nothing reaches the
// engine for an empty or taken name.
TEST_F(ConfigTreeModelTest, RenamedLabelsAreCheckedAsNewNames) {
  Build(Setting({"bob", "carl"}, {{"staff", {}}, {"crew", {}}}));
  TMessageBoxRecorder boxes;
  TConfTreeNode* bob = Find(kUserConfType, "bob");
  TConfTreeNode* staff = Find(kGroupConfType, "staff");
  const size_t callsBefore = engine.server.Calls().size();
  struct Case {
    TConfTreeNode* node;
    const char* typed;
  } refused[] = {{bob, ""},   {bob, "   "},    {bob, "CARL"},       {bob, "b\tob"},
                 {staff, ""}, {staff, "Crew"}, {staff, "st\001aff"}};
  for (const Case& c : refused) EXPECT_FALSE(model.setData(model.IndexOf(c.node), c.typed, Qt::EditRole)) << c.typed;
  EXPECT_EQ(engine.server.Calls().size(), callsBefore);
  // One message box per refused case, 7 in all, and no engine call.
  EXPECT_EQ(boxes.boxes.size(), 7u);
  EXPECT_EQ(bob->text, "bob");
  // The blanks are trimmed, and a name that differs from the node's own only in letter case is not
  // counted as taken.
  model.setData(model.IndexOf(bob), " Bob ", Qt::EditRole);  // its own name in other letters
  EXPECT_EQ(bob->text, "Bob");
}

TEST_F(ConfigTreeModelTest, UsersMoveOntoGroupsOrTheServerOnly) {
  Build(Setting({"bob"}, {{"staff", {"tim"}}, {"crew", {}}}));
  TConfTreeNode* bob = Find(kUserConfType, "bob");
  TConfTreeNode* tim = Find(kUserConfType, "tim");
  TConfTreeNode* staff = Find(kGroupConfType, "staff");
  TConfTreeNode* crew = Find(kGroupConfType, "crew");
  EXPECT_FALSE(model.CanMove(bob, model.ServerNode()));  // its parent already
  EXPECT_FALSE(model.CanMove(bob, tim));                 // onto a user
  EXPECT_FALSE(model.CanMove(staff, crew));              // a group is not dragged
  EXPECT_FALSE(model.CanMove(tim, staff));               // its own group

  ASSERT_TRUE(Moved(model, tim, crew));
  EXPECT_EQ(engine.server.Calls().back().args, (std::vector<std::string>{"tim", "crew"}));
  ASSERT_TRUE(Moved(model, bob, staff));
  ASSERT_TRUE(Moved(model, tim, model.ServerNode()));
  // Moving onto the server node sends an empty group name.
  EXPECT_EQ(engine.server.Calls().back().args, (std::vector<std::string>{"tim", ""}));
  // Tim is back at the top as a user, and the groups sort as crew before staff, with bob now
  // inside staff.
  EXPECT_EQ(Shape(*model.ServerNode()), "(tim crew staff(bob))");

  engine.server.SetAnswer("ChangeUserGroup", ZorasvcLib::S_OK, false);
  EXPECT_FALSE(Moved(model, tim, crew));
  EXPECT_EQ(tim->parent, model.ServerNode());
}

TEST_F(ConfigTreeModelTest, NewUserGoesIntoTheGroupOfTheSelection) {
  Build(Setting({"bob"}, {{"staff", {"tim"}}}));
  TConfTreeNode* staff = Find(kGroupConfType, "staff");
  struct Case {
    TConfTreeNode* selected;
    std::string name;
    std::string group;
  };
  // The group is the selection itself when it is a group and its parent when it is a user inside a
  // group. A top-level user, the server node or no selection gives the empty group, which is the
  // server node.
  const Case cases[] = {{staff, "u1", "staff"},
                        {Find(kUserConfType, "tim"), "u2", "staff"},
                        {Find(kUserConfType, "bob"), "u3", ""},
                        {model.ServerNode(), "u4", ""},
                        {nullptr, "u5", ""}};
  for (const Case& c : cases) {
    TNewUserInfo info{"", c.name, "{clear}pw", "/srv/new/", "RLI,$(HOME)"};
    TConfTreeNode* node = CreatedUser(model, info, c.selected);
    ASSERT_NE(node, nullptr) << c.name;
    const auto& call = engine.server.Calls().back();
    EXPECT_EQ(call.member, "AddUser");
    EXPECT_EQ(call.args[1], c.group) << c.name;
    EXPECT_EQ(node->parent->text, c.group.empty() ? model.ServerNode()->text : c.group);
    const auto* user = static_cast<const TUserConf*>(node->data);
    // The trailing slash given in the info is dropped from the home directory.
    EXPECT_EQ(user->homedir, "/srv/new");
    EXPECT_EQ(user->diraccess.items, std::vector<std::string>{"RLI,$(HOME)"});
  }
}

TEST_F(ConfigTreeModelTest, CopiedUserKeepsTheSourceHomeAndRefusedCreationsLeaveNoTrace) {
  Build(Setting({"bob"}, {}));
  // When copying from "bob" the given home directory is ignored; the source's home is taken, while
  // the password comes from the info.
  TNewUserInfo info{"bob", "ann", "{clear}x", "/ignored", "RW,$(HOME)"};
  TConfTreeNode* ann = CreatedUser(model, info, nullptr);
  ASSERT_NE(ann, nullptr);
  EXPECT_EQ(static_cast<const TUserConf*>(ann->data)->homedir, "/srv/bob");
  EXPECT_EQ(static_cast<const TUserConf*>(ann->data)->password, "{clear}x");

  engine.server.SetAnswer("AddUser", ZorasvcLib::S_OK, false);
  engine.server.SetAnswer("AddGroup", ZorasvcLib::S_OK, false);
  const size_t objects = model.ConfList().size();
  TSendResult outcome;
  // Starting at a non-null node tells a continuation that reported null apart from one that never
  // ran.
  TConfTreeNode* made = model.ServerNode();
  const auto heard = [&](TConfTreeNode* node, const TSendResult& result) { made = node, outcome = result; };
  model.CreateUser({"", "dup", "", "/x", "R,$(HOME)"}, nullptr, heard);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(outcome.status, TSendStatus::kRefused) << "the window tells it";
  EXPECT_EQ(outcome.member, "AddUser");
  made = model.ServerNode();
  model.CreateGroup({"g", ""}, heard);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(outcome.status, TSendStatus::kRefused);
  EXPECT_EQ(outcome.member, "AddGroup");
  EXPECT_EQ(model.ConfList().size(), objects);
  // Only the server, bob and ann remain, so both refused creations added no node and no object.
  EXPECT_EQ(model.NodeCount(), 3u);
}

TEST_F(ConfigTreeModelTest, DeleteRemovesNodeAndObjectOnlyWhenTheEngineDeleted) {
  Build(Setting({"bob", "carl"}, {}));
  engine.server.SetAnswer("DeleteUser", ZorasvcLib::S_OK, false);
  EXPECT_FALSE(Deleted(model, Find(kUserConfType, "bob")));
  EXPECT_EQ(model.UserNames().size(), 2u);
  engine.server.SetAnswer("DeleteUser", ZorasvcLib::S_OK, true);
  EXPECT_TRUE(Deleted(model, Find(kUserConfType, "bob")));
  EXPECT_EQ(model.UserNames(), std::vector<std::string>{"carl"});
  EXPECT_EQ(Shape(*model.ServerNode()), "(carl)");
  // The server node cannot be deleted; the continuation reports the change as not applied.
  EXPECT_FALSE(Deleted(model, model.ServerNode()));
}

}  // namespace
}  // namespace ZORASRV
