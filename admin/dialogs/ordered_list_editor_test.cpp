/*
 * Tests TOrderedItems directly from a table of cases, then TOrderedListEditor through its buttons,
 * its list widget and its itemChosen signal. Each editor test starts from a new editor holding a,
 * b and c. Its item maker counts every call in asked and answers next, so a test refuses an item
 * by resetting next. The widget tests drive the editor as a user would, by clicking buttons or
 * setting the list's current row, and check both Items() and what the list widget shows.
 */
#include "admin/dialogs/ordered_list_editor.h"

#include <QListWidget>
#include <QToolButton>
#include <gtest/gtest.h>

#include "admin/base/lang_names.h"
#include "admin/dialogs/dialogs_testing.h"

namespace ZORASRV {
namespace {

using testing::L;
using Items = std::vector<std::string>;

// Each case starts from a, b, c with the given selection, where -1 means none. For example, "add
// inserts before the selection" has 2 ("c") selected: Add("n") goes in at 2, giving a b n c, and
// the selection follows c to 3. Delete leaves nothing selected. A move that cannot happen (up on
// the first item, down on the last) changes nothing and keeps the selection.
TEST(OrderedItemsTest, EditsFollowTheSelection) {
  struct Case {
    const char* name;
    int selected;
    // The Add lambdas answer true themselves and do not pass on a result from Add. The other
    // lambdas pass on the edit's own answer.
    std::function<bool(TOrderedItems&)> edit;
    bool changed;
    Items after;
    int selectedAfter;
  } cases[] = {
      {"add appends and selects", -1, [](auto& l) { l.Add("n"); return true; }, true, {"a", "b", "c", "n"}, 3},
      {"add inserts before the selection", 2, [](auto& l) { l.Add("n"); return true; }, true, {"a", "b", "n", "c"}, 3},
      {"add at the top", 0, [](auto& l) { l.Add("n"); return true; }, true, {"n", "a", "b", "c"}, 1},
      {"replace", 1, [](auto& l) { return l.Replace("n"); }, true, {"a", "n", "c"}, 1},
      {"replace without selection", -1, [](auto& l) { return l.Replace("n"); }, false, {"a", "b", "c"}, -1},
      {"delete", 1, [](auto& l) { return l.Delete(); }, true, {"a", "c"}, -1},
      {"delete without selection", -1, [](auto& l) { return l.Delete(); }, false, {"a", "b", "c"}, -1},
      {"up", 2, [](auto& l) { return l.MoveUp(); }, true, {"a", "c", "b"}, 1},
      {"up on the first", 0, [](auto& l) { return l.MoveUp(); }, false, {"a", "b", "c"}, 0},
      {"down", 0, [](auto& l) { return l.MoveDown(); }, true, {"b", "a", "c"}, 1},
      {"down on the last", 2, [](auto& l) { return l.MoveDown(); }, false, {"a", "b", "c"}, 2},
      {"down without selection", -1, [](auto& l) { return l.MoveDown(); }, false, {"a", "b", "c"}, -1},
  };
  for (const Case& c : cases) {
    // Each case gets a new list, so no case sees another case's edits.
    TOrderedItems list;
    list.SetItems({"a", "b", "c"});
    list.Select(c.selected);
    EXPECT_EQ(c.edit(list), c.changed) << c.name;
    EXPECT_EQ(list.Items(), c.after) << c.name;
    EXPECT_EQ(list.Selected(), c.selectedAfter) << c.name;
  }
}

class OrderedListEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test language is filled before the editor is made, so the buttons built in its
    // constructor find their texts.
    testing::FillTestLanguage();
    editor = std::make_unique<TOrderedListEditor>();
    editor->SetItems({"a", "b", "c"});
    // The maker counts every call in asked and answers next, which is "n" unless a test resets it
    // to refuse the item.
    editor->SetItemMaker([this]() -> std::optional<std::string> {
      ++asked;
      return next;
    });
  }
  std::unique_ptr<TOrderedListEditor> editor;
  std::optional<std::string> next = "n";
  int asked = 0;
};

TEST_F(OrderedListEditorTest, ButtonsCarryTheirCaptionsAndHints) {
  EXPECT_EQ(FromQ(editor->AddButtonForTesting()->text()), L(kLangAdd));
  EXPECT_EQ(FromQ(editor->DeleteButtonForTesting()->toolTip()), L(kLangDelete_17));
  EXPECT_EQ(FromQ(editor->ReplaceButtonForTesting()->text()), L(kLangReplace));
  EXPECT_EQ(FromQ(editor->UpButtonForTesting()->toolTip()), L(kLangMoveUp));
  EXPECT_EQ(FromQ(editor->DownButtonForTesting()->text()), L(kLangMoveDown));
}

TEST_F(OrderedListEditorTest, TheListShowsTheItemsAndTheSelection) {
  // Choose(1) selects "b". Add puts "n" in front of it at row 1, and the selection follows "b" to
  // row 2. Down then swaps "b" (row 2) with "c" (row 3), and the current row follows it to 3.
  editor->Choose(1);
  editor->AddButtonForTesting()->click();
  ASSERT_EQ(editor->ListForTesting()->count(), 4);
  EXPECT_EQ(editor->ListForTesting()->item(1)->text(), "n");
  EXPECT_EQ(editor->ListForTesting()->currentRow(), 2);
  EXPECT_EQ(editor->Items(), (Items{"a", "n", "b", "c"}));
  editor->DownButtonForTesting()->click();
  EXPECT_EQ(editor->Items(), (Items{"a", "n", "c", "b"}));
  EXPECT_EQ(editor->ListForTesting()->item(3)->text(), "b");
  EXPECT_EQ(editor->ListForTesting()->currentRow(), 3);
}

// There are two asks: Add asks with no item selected, and Replace asks once Choose(0) has selected
// an item. With both refused, the items and the selection stay as they were.
TEST_F(OrderedListEditorTest, ARefusedItemLeavesTheListAsItWas) {
  next.reset();
  EXPECT_FALSE(editor->Add());
  editor->Choose(0);
  EXPECT_FALSE(editor->Replace());
  EXPECT_EQ(editor->Items(), (Items{"a", "b", "c"}));
  EXPECT_EQ(editor->Selected(), 0);
  EXPECT_EQ(asked, 2);
}

TEST_F(OrderedListEditorTest, ReplaceWithoutSelectionDoesNotAskForAnItem) {
  // With nothing selected, Replace answers false before it calls the maker, so asked stays 0.
  EXPECT_FALSE(editor->Replace());
  EXPECT_EQ(asked, 0);
}

TEST_F(OrderedListEditorTest, ChoosingAnItemTellsTheDialog) {
  std::vector<std::pair<int, QString>> chosen;
  QObject::connect(editor.get(), &TOrderedListEditor::itemChosen,
                   [&](int index, const QString& text) { chosen.emplace_back(index, text); });
  // Setting the row stands in for the user's choice: the editor answers it with itemChosen and
  // takes the row as its selection.
  editor->ListForTesting()->setCurrentRow(2);  // what a click or an arrow key does
  ASSERT_FALSE(chosen.empty());
  EXPECT_EQ(chosen.back(), std::make_pair(2, QString("c")));
  EXPECT_EQ(editor->Selected(), 2);
  // The count is kept so the test can see whether Delete's own change of the list's row emitted
  // itemChosen. Deleting the selected item leaves no selection.
  size_t before = chosen.size();
  editor->DeleteButtonForTesting()->click();
  EXPECT_EQ(chosen.size(), before) << "the editor's own changes choose nothing";
  EXPECT_EQ(editor->Selected(), -1);
}

// An entry can hold a path with a right-to-left override: the list shows
// its escape, and choosing it gives the dialog the entry itself.
TEST_F(OrderedListEditorTest, TheListShowsFormatCharactersAsEscapesAndChoosingGivesTheEntry) {
  // The list's text holds the escape sequence in place of the format character, while itemChosen
  // hands back the entry with the character itself.
  editor->SetItems({"RL,/srv/\u202Egpj.exe"});
  EXPECT_EQ(editor->ListForTesting()->item(0)->text().toStdString(), "RL,/srv/\\u202Egpj.exe");
  QString chosen;
  QObject::connect(editor.get(), &TOrderedListEditor::itemChosen, [&](int, const QString& text) { chosen = text; });
  editor->ListForTesting()->setCurrentRow(0);
  EXPECT_EQ(chosen.toStdString(), "RL,/srv/\u202Egpj.exe");
}

}  // namespace
}  // namespace ZORASRV
