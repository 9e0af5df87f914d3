#pragma once

// TListSortProxy: sorts a monitor list for its view by the comparison kind
// of each column (list_sort.h). The source model's rows keep their order;
// a header click goes through Click, which applies the click rule.

#include <QSortFilterProxyModel>

#include <string>
#include <vector>

#include "admin/monitor/list_sort.h"

namespace ZORASRV {

class TListSortProxy : public QSortFilterProxyModel {
 public:
  // |kinds|: one per column (missing ones are text). With |sorted| the
  // list keeps itself sorted from the start (column 0, ascending, by that
  // column's kind);
  // otherwise it shows the source order until the first click.
  TListSortProxy(std::vector<TColumnKind> kinds, bool sorted, QObject* parent = nullptr);

  // Sorts by |column| as a click on its header does.
  void Click(int column);
  const TListSortState& State() const { return state_; }
  bool Sorted() const { return sorted_; }

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  std::vector<TColumnKind> kinds_;
  TListSortState state_;
  bool sorted_;
};

}  // namespace ZORASRV
