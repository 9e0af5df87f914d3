#include "admin/monitor/list_sort_proxy.h"

namespace ZORASRV {

TListSortProxy::TListSortProxy(std::vector<TColumnKind> kinds, bool sorted, QObject* parent)
    : QSortFilterProxyModel(parent), kinds_(std::move(kinds)), sorted_(sorted) {
  setDynamicSortFilter(true);
  // The first column compares by its own kind from the start: identifiers
  // as numbers ("7, 8, 9, 13"), not as texts ("13, 7, 8, 9").
  if (!kinds_.empty()) state_.kind = kinds_[0];
  if (sorted_) sort(0, Qt::AscendingOrder);
}

void TListSortProxy::Click(int column) {
  const TColumnKind kind =
      column >= 0 && static_cast<size_t>(column) < kinds_.size() ? kinds_[static_cast<size_t>(column)]
                                                                   : TColumnKind::kText;
  state_ = ClickColumn(state_, column, kind);
  sorted_ = true;
  // The direction lives in lessThan, so the proxy itself always sorts
  // ascending; invalidate even when column and order stay the same.
  if (sortColumn() == column) {
    invalidate();
  } else {
    sort(column, Qt::AscendingOrder);
  }
}

bool TListSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const std::string a = left.data(Qt::DisplayRole).toString().toStdString();
  const std::string b = right.data(Qt::DisplayRole).toString().toStdString();
  const int order = CompareCells(a, b, state_.kind);
  return state_.descending ? order > 0 : order < 0;
}

}  // namespace ZORASRV
