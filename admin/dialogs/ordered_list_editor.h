#pragma once

// TOrderedListEditor: the list part of every list editor dialog (the rule
// list editor, the traffic item editor, and the item editors of the user
// and group sheets): the items in a list, one per line, in the order the
// user gives them, and the five buttons Add, Replace, Delete, Move up and
// Move down: flat buttons with glyphs whose tool tips are language strings
// 16, 18, 17, 19 and 20.
// The edits and the selection follow TOrderedItems (ordered_items.h).
//
// The dialog around it owns the fields an item is typed in. For Add and
// Replace the editor asks the dialog's item maker for the new item's text:
// the maker reads, checks and tidies its fields (writing the tidied texts
// back into them), shows any message itself, and answers the item text, or
// nullopt to leave the list as it is. When the user chooses an item the
// editor emits itemChosen, and the dialog shows that item in its fields.
//
// The list and the buttons are named ItemsListBox, ButtonAdd, ButtonReplace,
// ButtonDel, ButtonUp and ButtonDown.
//
// An entry typed into the fields and neither added nor put in place of
// another is pending (the dialog names its fields with WatchFields): the
// dialog's OK asks first whether to add it (SettlePendingEntry), so that
// nothing typed is dropped without a word.
//
// The dialog puts the opener's items in with SetItems before it is shown
// and reads Items() after it closed with OK. GUI thread only.

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "admin/dialogs/ordered_items.h"

class QListWidget;
class QToolButton;

namespace ZORASRV {

class TOrderedListEditor : public QWidget {
  Q_OBJECT

 public:
  using ItemMaker = std::function<std::optional<std::string>()>;

  explicit TOrderedListEditor(QWidget* parent = nullptr);

  void SetItemMaker(ItemMaker maker) { maker_ = std::move(maker); }
  // The dialog's fields: line edits and check boxes. A change there (typed,
  // or a browsed folder) makes the entry pending until it is added,
  // replaces an item, or the fields show a chosen item. They are no part of
  // the dialog's state (escape_key.h): what they hold counts as a change
  // only while it is pending.
  void WatchFields(const std::vector<QWidget*>& fields);
  // What the dialog's OK runs first: true to close. With an entry pending
  // (a field edited and a line edit holding text) it asks
  // (kLangFieldsHoldEntryThatHas): Yes adds it (true when it was added, else
  // the dialog stays with the refusal shown), No drops it, Cancel stays.
  bool SettlePendingEntry();
  // An entry is pending: a field edited and a line edit holding text.
  bool HasPendingEntry() const;

  void SetItems(const std::vector<std::string>& items);
  const std::vector<std::string>& Items() const { return items_.Items(); }
  int Selected() const { return items_.Selected(); }
  // Selects |index| (none when outside the list) as the user's click
  // does, itemChosen included.
  void Choose(int index);

  // The buttons. Add and Replace ask the item maker first (Replace only
  // when an item is selected). Each answers true when the list changed.
  bool Add();
  bool Replace();
  bool Delete();
  bool MoveUp();
  bool MoveDown();

  QListWidget* ListForTesting() const { return list_; }
  QToolButton* AddButtonForTesting() const { return add_; }
  QToolButton* ReplaceButtonForTesting() const { return replace_; }
  QToolButton* DeleteButtonForTesting() const { return delete_; }
  QToolButton* UpButtonForTesting() const { return up_; }
  QToolButton* DownButtonForTesting() const { return down_; }

 signals:
  void itemChosen(int index, const QString& text);
  void itemsChanged();

 private:
  enum class TGlyph { kAdd, kReplace, kDelete, kUp, kDown };
  QToolButton* NewButton(const char* name, size_t langIndex, TGlyph glyph);
  void Show();
  void Changed(bool changed);

  TOrderedItems items_;
  ItemMaker maker_;
  std::vector<QWidget*> fields_;
  bool pending_ = false;
  QListWidget* list_;
  QToolButton* add_;
  QToolButton* replace_;
  QToolButton* delete_;
  QToolButton* up_;
  QToolButton* down_;
  bool showing_ = false;
};

}  // namespace ZORASRV
