#pragma once

// TQuickSettingsEditor: one value-list editor of the quick settings: a key
// column and an always-shown editor per row (a line edit, or a drop-down
// for yes/no and pick rows, typing allowed only in editable picks). When
// the user leaves a value he changed, the checker tidies it and the tidied
// text is put back; a value the refuser refuses is said in an error box
// ("<key>: <word>") and the row gets back its last accepted value.
//
// The grid is never scrolled: its size hints, the minimum included, are
// its whole size (every row, each key whole, each editor as wide as its
// longest value), so the panel that holds it makes room for all of it.

#include <QTableWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "admin/monitor/quick_settings.h"

namespace ZORASRV {

class TQuickSettingsEditor : public QTableWidget {
 public:
  using Checker = std::function<std::string(size_t row, const std::string& value)>;
  using Refuser = std::function<std::optional<std::string>(size_t row, const std::string& value)>;

  explicit TQuickSettingsEditor(QWidget* parent = nullptr);

  // Builds the rows (once).
  void SetRows(const std::vector<TQuickRow>& rows, Checker checker, Refuser refuser = {});
  void SetValues(const std::vector<std::string>& values);
  std::vector<std::string> Values() const;
  // Tidies the value of |row| as leaving it does.
  void CheckRow(size_t row);
  QWidget* Editor(size_t row) const;

  // Every row, each key and value whole.
  QSize NeededSize() const;
  QSize sizeHint() const override { return NeededSize(); }
  QSize minimumSizeHint() const override { return NeededSize(); }

 private:
  std::string Value(size_t row) const;
  void SetValue(size_t row, const std::string& value);

  std::vector<TQuickRow> rows_;
  Checker checker_;
  Refuser refuser_;
  // What each row showed last before the user typed: a refused value gives
  // way to it.
  std::vector<std::string> accepted_;
  bool checking_ = false;
};

}  // namespace ZORASRV
