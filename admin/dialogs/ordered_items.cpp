/*
 * Every edit keeps selected_ either kNone or a valid index into items_, so the callers never index
 * past the list.
 */
#include "admin/dialogs/ordered_items.h"

#include <utility>

namespace ZORASRV {

void TOrderedItems::SetItems(std::vector<std::string> items) {
  items_ = std::move(items);
  // A new list makes any old index meaningless, so the selection is dropped.
  selected_ = kNone;
}

void TOrderedItems::Select(int index) { selected_ = index >= 0 && index < Count() ? index : kNone; }

void TOrderedItems::Add(const std::string& text) {
  if (selected_ == kNone) {
    items_.push_back(text);
    selected_ = Count() - 1;
    return;
  }
  // Worked case: items a, b, c with b (1) selected; adding x gives a, x, b, c, and the increment
  // moves the selection to 2, still b.
  items_.insert(items_.begin() + selected_, text);
  ++selected_;
}

bool TOrderedItems::Replace(const std::string& text) {
  if (selected_ == kNone) return false;
  items_[selected_] = text;
  return true;
}

bool TOrderedItems::Delete() {
  if (selected_ == kNone) return false;
  items_.erase(items_.begin() + selected_);
  selected_ = kNone;
  return true;
}

bool TOrderedItems::MoveUp() {
  if (selected_ == kNone || selected_ == 0) return false;
  std::swap(items_[selected_ - 1], items_[selected_]);
  --selected_;
  return true;
}

bool TOrderedItems::MoveDown() {
  if (selected_ == kNone || selected_ + 1 >= Count()) return false;
  std::swap(items_[selected_], items_[selected_ + 1]);
  ++selected_;
  return true;
}

}  // namespace ZORASRV
