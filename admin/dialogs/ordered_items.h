#pragma once

// TOrderedItems: the working copy of an ordered list of one-line items and
// its selection, with the edits every list editor of the dialogs offers
// (the rule list, the traffic items, and the user and group list pages'
// item editors). The list has the order the user gives it.
//
//  - Add: with an item selected, the text is inserted before it and the
//    selection stays on the same item (now one further down); with none
//    selected it is appended and becomes the selected item.
//  - Replace: the selected item takes the text and stays selected.
//  - Delete: the selected item goes; nothing is selected afterwards.
//  - MoveUp / MoveDown: the selected item changes place with its neighbour
//    and the selection moves with it; nothing at the ends.
// Each answers false, changing nothing, when it has nothing to act on.

#include <string>
#include <vector>

namespace ZORASRV {

class TOrderedItems {
 public:
  static constexpr int kNone = -1;

  void SetItems(std::vector<std::string> items);
  const std::vector<std::string>& Items() const { return items_; }
  int Count() const { return static_cast<int>(items_.size()); }

  int Selected() const { return selected_; }
  // Selects |index|; an index outside the list selects nothing.
  void Select(int index);

  void Add(const std::string& text);
  bool Replace(const std::string& text);
  bool Delete();
  bool MoveUp();
  bool MoveDown();

 private:
  std::vector<std::string> items_;
  int selected_ = kNone;
};

}  // namespace ZORASRV
