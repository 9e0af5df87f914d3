#pragma once

// TRowsModel: a list of text rows for the monitor's transfer, past- and
// refused-connection lists. Rows arrive one at a time; a list shows the
// newest either at the top (transfers) or at the bottom (past and refused
// connections), and is trimmed from its oldest end in batches. Rows are
// held in arrival order in a deque, so adding and trimming are O(1) at
// either end whichever way the list shows them.
//
// Each row carries an image index (Qt::DecorationRole through the image
// provider, and kImageRole) and, for past connections, the finished
// connection it shows.

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin/monitor/conn_data.h"

namespace ZORASRV {

struct TRow {
  std::vector<std::string> cells;
  int image = 0;
  std::shared_ptr<const TPastConn> past;
};

class TRowsModel : public QAbstractTableModel {
 public:
  static constexpr int kImageRole = Qt::UserRole + 1;
  static constexpr size_t kTrimBatch = 50;

  TRowsModel(int columns, bool newestOnTop, QObject* parent = nullptr);

  void SetHeaders(const QStringList& headers);
  void SetImageProvider(std::function<QIcon(int)> provider) { images_ = std::move(provider); }

  // Adds a row as the newest; missing cells are empty.
  void Add(TRow row);
  // When more than |limit| + kTrimBatch rows are held, drops the oldest
  // until |limit| remain; a limit of 0 never trims.
  void Trim(size_t limit);
  void Clear();
  size_t Count() const { return rows_.size(); }
  // The row shown at |row| (0 = top).
  const TRow& RowAt(size_t row) const;
  // The text of a shown cell.
  const std::string& CellForTesting(size_t row, int column) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  size_t Stored(size_t row) const { return newestOnTop_ ? rows_.size() - 1 - row : row; }

  int columns_;
  bool newestOnTop_;
  QStringList headers_;
  std::deque<TRow> rows_;
  std::function<QIcon(int)> images_;
};

}  // namespace ZORASRV
