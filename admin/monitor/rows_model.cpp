/*
 * Keeps rows in a deque in arrival order, always appending at the back, and maps each shown row to
 * its stored one through Stored. With the newest on top, Stored(0) is the last stored row. Add,
 * Trim and Clear wrap each deque change in Qt's insert, remove or reset calls so that attached
 * views stay in step.
 */
#include "admin/monitor/rows_model.h"

#include "platform/text/visible_text.h"

namespace ZORASRV {

using platform::text::VisibleText;

TRowsModel::TRowsModel(int columns, bool newestOnTop, QObject* parent)
    : QAbstractTableModel(parent), columns_(columns), newestOnTop_(newestOnTop) {}

// The signal covers columns 0 to columns_ - 1, so it is skipped for a model with no columns, where
// that range would be empty.
void TRowsModel::SetHeaders(const QStringList& headers) {
  headers_ = headers;
  if (columns_ > 0) emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
}

void TRowsModel::Add(TRow row) {
  // Pads missing cells with empty strings and drops extra ones, so data can index any column below
  // columns_.
  row.cells.resize(static_cast<size_t>(columns_));
  // Storage always appends; only the shown position changes: row 0 when the newest is on top, else
  // one past the last row.
  const int at = newestOnTop_ ? 0 : static_cast<int>(rows_.size());
  beginInsertRows(QModelIndex(), at, at);
  rows_.push_back(std::move(row));
  endInsertRows();
}

void TRowsModel::Trim(size_t limit) {
  // Trims only when the excess passes kTrimBatch. With a limit of 100, 150 rows stay; at 151 rows,
  // 51 are dropped.
  if (limit == 0 || rows_.size() <= limit + kTrimBatch) return;
  const int drop = static_cast<int>(rows_.size() - limit);
  // The oldest rows sit at the deque's front, but they are shown at the bottom when the newest is
  // on top. With 151 rows and a limit of 100, that removes shown rows 100 to 150.
  const int first = newestOnTop_ ? static_cast<int>(limit) : 0;
  beginRemoveRows(QModelIndex(), first, first + drop - 1);
  rows_.erase(rows_.begin(), rows_.begin() + drop);
  endRemoveRows();
}

void TRowsModel::Clear() {
  if (rows_.empty()) return;
  beginResetModel();
  rows_.clear();
  endResetModel();
}

const TRow& TRowsModel::RowAt(size_t row) const { return rows_[Stored(row)]; }

const std::string& TRowsModel::CellForTesting(size_t row, int column) const {
  return RowAt(row).cells[static_cast<size_t>(column)];
}

int TRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TRowsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant TRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || static_cast<size_t>(index.row()) >= rows_.size()) return {};
  const TRow& row = RowAt(static_cast<size_t>(index.row()));
  if (role == Qt::DisplayRole)
    return QString::fromStdString(VisibleText(row.cells[static_cast<size_t>(index.column())]));
  if (role == kImageRole && index.column() == 0) return row.image;
  if (role == Qt::DecorationRole && index.column() == 0 && images_) return images_(row.image);
  return {};
}

QVariant TRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers_.size()) {
    return headers_[section];
  }
  return {};
}

}  // namespace ZORASRV
