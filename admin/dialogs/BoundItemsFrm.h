#pragma once

// TBoundItemsForm: the traffic item editor, the modal dialog in which the
// user edits one of the server's two traffic-control item lists (outbound
// or inbound). Each item limits the traffic below one directory and is
// typed as three fields; in the list it is one line: the traffic number, a
// comma, the duration number, a comma and the directory (which may itself
// hold commas). An item is checked as the engine reads it: both numbers
// whole and at least 1 (the engine leaves out an item with 0, which would
// limit nothing), the directory a full path. The opener sets the caption
// and the items, runs it with RunModal and reads Items() after OK.


#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "admin/dialogs/base_dialog.h"

class QLineEdit;
class QToolButton;

namespace Ui {
class BoundItemsFrm;
}

namespace ZORASRV {

class TOrderedListEditor;

class TBoundItemsForm : public TBaseDialog {
  Q_OBJECT

 public:
  explicit TBoundItemsForm(QWidget* owner = nullptr);
  ~TBoundItemsForm() override;

  void SetItems(const std::vector<std::string>& items);
  std::vector<std::string> Items() const;
  // OK: an item typed but not added is asked about first
  // (TOrderedListEditor::SettlePendingEntry).
  void accept() override;

  // The item the fields give, as Add and Replace form it: the fields tidied
  // (and written back); nullopt, changing nothing, when the directory is
  // empty, and with a box saying why when a field is refused.
  std::optional<std::string> FormItem();

  QLineEdit* DirEdit() const;
  QLineEdit* TrafficEdit() const;
  QLineEdit* DurationEdit() const;
  QToolButton* BrowseButton() const;
  TOrderedListEditor* Editor() const;

 private:
  void ShowItem(const std::string& item);
  // Shows |word| and gives nullopt: FormItem's refusal.
  std::nullopt_t Refuse(const std::string& word);

  std::unique_ptr<Ui::BoundItemsFrm> ui_;
};

}  // namespace ZORASRV
