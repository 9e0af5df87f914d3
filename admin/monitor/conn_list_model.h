#pragma once

// TConnListModel: the live connections as the connection list and the
// connection tree show them, one row per live record of a TConnTable in
// ascending identifier order. Columns: identifier, user, address, state,
// directory or transfer file, and (for the tree) the caption.
//
// The model owns the table's changes that rows follow: records are added
// and retired through it, and Refresh rewrites a record's row when its
// texts changed (only then, so a view repaints only what moved).

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>

#include <functional>
#include <memory>

#include "admin/monitor/conn_table.h"

namespace ZORASRV {

class TConnListModel : public QAbstractTableModel {
 public:
  enum Column { kIdColumn, kUserColumn, kAddressColumn, kStateColumn, kPlaceColumn, kCaptionColumn, kColumns };
  static constexpr int kImageRole = Qt::UserRole + 1;
  static constexpr int kIdRole = Qt::UserRole + 2;

  explicit TConnListModel(TConnTable& table, QObject* parent = nullptr);

  void SetHeaders(const QStringList& headers);
  void SetImageProvider(std::function<QIcon(int)> provider) { images_ = std::move(provider); }

  TConnTable& TableForTesting() { return table_; }
  // Adds a live record and fills its row.
  TConnData* Add(std::unique_ptr<TConnData> record, uint32_t tick);
  // Retires the record of |id| (TConnTable::Retire); false when none.
  bool Retire(uint32_t id, uint32_t tick);
  // Frees every live record and empties the list.
  void FreeLive();
  // Brings the row of |record| up to date with the record.
  void Refresh(TConnData& record);
  // The identifier shown at |row|.
  uint32_t IdAt(int row) const { return table_.At(static_cast<size_t>(row))->id; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  TConnTable& table_;
  QStringList headers_;
  std::function<QIcon(int)> images_;
};

}  // namespace ZORASRV
