/*
 * Exposes the live records of a TConnTable as a Qt table model. Each table change is wrapped in
 * the matching begin/end notification, so attached views keep their row indices in step with the
 * table. Cell texts come from the shown fields that Refresh caches on each record, not from the
 * record's current fields, so a view sees a change only after Refresh.
 */
#include "admin/monitor/conn_list_model.h"

#include "platform/text/visible_text.h"

namespace ZORASRV {

using platform::text::VisibleText;

TConnListModel::TConnListModel(TConnTable& table, QObject* parent) : QAbstractTableModel(parent), table_(table) {}

void TConnListModel::SetHeaders(const QStringList& headers) {
  headers_ = headers;
  emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

TConnData* TConnListModel::Add(std::unique_ptr<TConnData> record, uint32_t tick) {
  TConnData* added = record.get();
  // Retiring through the model first announces the row removal of any live record with the same
  // identifier; the table's own Insert would otherwise drop it without the views hearing.
  Retire(added->id, tick);
  // The row is computed before the insertion because beginInsertRows must be told where the new
  // row will land.
  const int at = static_cast<int>(table_.InsertRow(added->id));
  beginInsertRows(QModelIndex(), at, at);
  table_.Insert(std::move(record), tick);
  endInsertRows();
  // A new record's shownImage of -1 never matches, so this call always fills the cached texts and
  // announces the row.
  Refresh(*added);
  return added;
}

bool TConnListModel::Retire(uint32_t id, uint32_t tick) {
  const int row = table_.RowOf(id);
  if (row < 0) return false;
  beginRemoveRows(QModelIndex(), row, row);
  table_.Retire(id, tick);
  endRemoveRows();
  return true;
}

void TConnListModel::FreeLive() {
  beginResetModel();
  table_.FreeLive();
  endResetModel();
}

void TConnListModel::Refresh(TConnData& record) {
  TConnCells cells = record.ListCells();
  std::string caption = record.Caption();
  const int image = record.ImageIndex();
  // ListCells may append a '/' to the current directory, so it runs even when nothing ends up
  // emitted.
  if (cells == record.shownCells && caption == record.shownCaption && image == record.shownImage) return;
  record.shownCells = std::move(cells);
  record.shownCaption = std::move(caption);
  record.shownImage = image;
  const int row = table_.RowOf(record.id);
  // A retired record still gets its cached texts updated, but it has no row to announce.
  if (row < 0) return;
  emit dataChanged(index(row, 0), index(row, kColumns - 1));
}

int TConnListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(table_.LiveCount());
}

int TConnListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant TConnListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || static_cast<size_t>(index.row()) >= table_.LiveCount()) return {};
  const TConnData& record = *table_.At(static_cast<size_t>(index.row()));
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      // Columns 0 to 4 index shownCells directly; the caption column is the one after them.
      if (column == kCaptionColumn) return QString::fromStdString(VisibleText(record.shownCaption));
      return QString::fromStdString(VisibleText(record.shownCells[static_cast<size_t>(column)]));
    case kIdRole: return record.id;
    case kImageRole: return record.shownImage;
    case Qt::DecorationRole:
      // Only the identifier and caption columns carry an icon, and only when a provider was set.
      if ((column == kIdColumn || column == kCaptionColumn) && images_) return images_(record.shownImage);
      return {};
    default: return {};
  }
}

QVariant TConnListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers_.size()) {
    return headers_[section];
  }
  return {};
}

}  // namespace ZORASRV
