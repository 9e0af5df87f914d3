#pragma once

// TPropertyGrid: the key/value grid of the settings dialogs and property
// sheets (the designed value-list editor). Two columns: a fixed caption and
// an editor that is always shown. No title row, so row 0 is the first key.
// Rows are added once when the form is made; loading and saving then only
// read and write values, by the row index that Add* returned.
//
// Row kinds:
//  - text: a line edit, with a limit on what may be typed (0 = none; a
//    value the program sets is never cut, see line_validator.h); a free
//    text (no limit: a reply text, a path) may be longer than its cell, so
//    its tool tip shows it whole, wrapped;
//  - number: a text row that takes a whole number up to a maximum when it
//    is left (CheckWholeNumber, field_checks.h): letters, a sign, a
//    fraction or a number above the maximum are refused with a word;
//  - pick: a drop-down list of fixed texts; fixed (only a choice from the
//    list, the designed read-only pick row) or editable (typing allowed,
//    with a length limit); a fixed row shows a value outside its list too;
//  - flag: a fixed pick row of kLangYes (on) and kLangNo (off);
//  - button: a line edit with a "..." button beside it; read-only unless
//    typing is allowed; the button runs the row's handler.
// Any row can be made read-only (shown greyed, e.g. for inherited values).
//
// Checking on leaving: when the user leaves a value he edited (focus out,
// Return, or a choice from a pick list), the row's validator gets the
// value, may rewrite it, and the rewritten value is put back in the row.
// A validator that refuses returns a message (empty: it has said why itself,
// or need not), and for a message the grid shows an error
// box "<window title> CR LF <caption>: <message>" (the designed exception
// box) and the dialog stays open with the fallback the validator set, or,
// when it left the value as typed, with the row's last accepted value.
// Return in a row commits that row: it is checked as leaving it is, and the
// key goes no further, so it never presses the dialog's default button
// (dialog_keys.h: OK and Ctrl+Enter save). Escape in a row being edited
// gives it back its last accepted value and goes no further either; only
// an Escape outside an edit reaches the dialog (Cancel). Tab and Shift+Tab
// go from value to value.
//
// The grid's size hint holds every row, so a grid given a fixed vertical
// size policy shows all its rows (the grids above a list on one page).
// Values are UTF-8 texts. GUI thread only.

#include <QTableWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QComboBox;
class QLineEdit;
class QToolButton;

namespace ZORASRV {

class TPropertyGrid : public QTableWidget {
  Q_OBJECT

 public:
  // Tidies |value| in place; nullopt accepts it, a text refuses it with
  // that message (an empty one refuses without a box).
  using Validator = std::function<std::optional<std::string>(std::string& value)>;
  using ButtonHandler = std::function<void(int row)>;

  enum class TPick { kFixed, kEditable };

  explicit TPropertyGrid(QWidget* parent = nullptr);

  // Each returns the new row's index.
  int AddTextRow(const std::string& caption, int maxLength = 0);
  int AddNumberRow(const std::string& caption, int maxLength, uint64_t maximum);
  int AddPickRow(const std::string& caption, const std::vector<std::string>& items, TPick pick = TPick::kFixed,
                 int maxLength = 0);
  int AddFlagRow(const std::string& caption);
  int AddButtonRow(const std::string& caption, ButtonHandler onClick, bool typing = false, int maxLength = 0);

  void SetValidator(int row, Validator validator);
  // Replaces the list of a pick row (the value is kept).
  void SetPickItems(int row, const std::vector<std::string>& items);

  int RowCount() const { return static_cast<int>(rows_.size()); }
  std::string Caption(int row) const;
  std::string Value(int row) const;
  void SetValue(int row, std::string_view value);
  // Flag rows: on exactly when the row shows kLangYes.
  bool FlagValue(int row) const;
  void SetFlagValue(int row, bool on);

  // What leaving an edited row does: runs its validator on the current
  // value and writes the result back. False when the validator refused
  // (its error box has been shown). Rows without a validator pass.
  bool CheckRow(int row);
  // Checks the row whose editor is |focus| when its value was edited, as
  // leaving it does; false when the validator refused.
  bool FinishEdit(const QWidget* focus);

  // The row's editor: a QLineEdit (text, number, button rows) or a
  // QComboBox (pick and flag rows); for tests and for focus.
  QWidget* Editor(int row) const;
  // The typing limit of a row with a line edit; 0 for none.
  int MaxLength(int row) const;
  QToolButton* Button(int row) const;
  // Gives the value column of the first row the focus (the designed
  // "value column made current").
  void FocusValueColumn();

  // The width the caption column wants (its longest caption).
  int CaptionWidth() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct Row {
    std::string caption;
    QLineEdit* edit = nullptr;   // text, number, button rows; the combo's own edit when editable
    QComboBox* combo = nullptr;  // pick and flag rows
    QToolButton* button = nullptr;
    Validator validator;
    ButtonHandler onClick;
    bool checking = false;
    // The value the program set or the validator last accepted: a refused
    // value goes back to it.
    std::string accepted;
  };

  int AppendRow(const std::string& caption, QWidget* editor);
  QLineEdit* NewLineEdit(int maxLength);
  void ConnectLeaving(int row, QLineEdit* edit);
  static void ShowWholeAsTip(QLineEdit* edit);
  void FitRowHeights();
  void FitCaptionColumn();

  std::vector<Row> rows_;
};

// FinishEdit of the grid that holds |focus|; true when none does.
bool FinishGridEdit(QWidget* focus);

// Validators of common rows (field_checks.h): a whole number up to
// |maximum| (CheckWholeNumber); a number whose unit takes decimals, a quota
// in megabytes (CheckDecimalNumber); a port from 1 to 65535 (CheckPort).
TPropertyGrid::Validator NumberValidator(uint64_t maximum);
TPropertyGrid::Validator DecimalValidator(uint64_t maximum);
TPropertyGrid::Validator PortValidator();

}  // namespace ZORASRV
