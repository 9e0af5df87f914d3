#pragma once

// TOptionsForm: the options dialog: the administration program's own
// settings (how the FTP server is started and stopped, silent mode in the
// tray, the views' line and row limits on the General page; the tray
// hint's template on its own page). It reads the settings when made and
// writes them only in SaveOptions, which its opener calls after OK; the
// opener then carries the start mode to the engine.

#include <QDialog>

#include <array>
#include <memory>
#include <string>

#include "admin/main/options_rows.h"

namespace Ui {
class TOptionsForm;
}

class QTreeWidgetItem;

namespace ZORASRV {

class TOptionsForm : public QDialog {
  Q_OBJECT

 public:
  explicit TOptionsForm(QWidget* owner);
  ~TOptionsForm() override;

  // The rows' values as shown now, and the tray hint's text.
  std::array<std::string, kOptionRowCount> RowValues() const;
  void SetRowValueForTesting(size_t row, const std::string& value);
  std::string HintTemplate() const;
  // Shows page 0 (General) or 1 (tray hint).
  void ShowPage(int page);
  // Inserts the macro of row |index| of the macro list at the memo's caret
  // (replacing a selection); nothing for a row that does not exist.
  void InsertMacro(int index);

  // Writes every row and the hint into the settings and saves the file.
  void SaveOptions();

 private:
  void LoadOptions();
  void OptionTreeChange(QTreeWidgetItem* item);

  std::unique_ptr<Ui::TOptionsForm> ui_;
};

}  // namespace ZORASRV
